#pragma once
// Serial nodes: opening a port and setting its line parameters, the modem
// command sequences, writing commands and text to a line, turning the
// modem's result line into a connect rate, closing a line, and the
// banner a caller gets on connecting.
//
// Connect rates are 32-bit: 0 no connect, a positive value a plain
// connect at that rate, a negative value an error-corrected connect at
// the absolute rate.
//
// Messages go to the operator's message line and the node's panel
// through session_host() (show_message, panel_write).
#include <cstdint>
#include <string>
#include <string_view>

#include "common/node_config.h"
#include "platform/rc.h"
#include "platform/version.h"
#include "supervisor/modem_line.h"
#include "supervisor/timed_steps.h"

// ---- line parameters ----

// PARITY letter (any case) to its code: n 0, o 1, e 2, m 3, s 4, else 0.
[[nodiscard]] std::uint8_t parity_code(char letter);
// STOPBITS text: "2" 2, "1.5" 1, "1" 0, anything else 0.
[[nodiscard]] std::uint8_t stop_bits_code(std::string_view text);
// DEVICENAME to a device path: COMn, a DOS path, or a Linux path.
[[nodiscard]] std::string serial_device_path(std::string_view devicename);

// Sets up a serial node's port: bit rate, line characteristics, device
// control block, DTR.  0 when set up, 1 after a reported failure.
[[nodiscard]] int set_line_params(node_line& line, const node_config& cfg, int index,
                                  std::uint32_t rate, char parity, int databits,
                                  std::string_view stopbits);

// Opens DEVICENAME into the node's line: up to 11 attempts (the previous
// session of the node stopped after the tenth), then the line parameters.
// 0 on success ("Opened ..."); otherwise the code, the node made inactive.
[[nodiscard]] platform::rc_t open_serial_port(node_config& cfg, node_line& line, int index);
// The same in parts, for a caller that does not wait in between: one
// attempt; the pause before the next attempt after `attempts_made`
// failed ones (-1: none is left, though the last one still pauses 500 ms);
// and the end (the message and the line parameters, or the node inactive).
inline constexpr int SERIAL_OPEN_ATTEMPTS = 11;
[[nodiscard]] platform::rc_t try_open_serial(const node_config& cfg, node_line& line);
[[nodiscard]] long serial_open_retry(int attempts_made, int index);
platform::rc_t finish_serial_open(node_config& cfg, node_line& line, int index, platform::rc_t rc);

// Closes a line; a serial port is reset and its DTR dropped first.
[[nodiscard]] platform::rc_t close_line(node_line& line, const node_config& cfg, int index);

// Reads and drops pending input (each read waits up to the port's read
// time-out; a pipe's reads do not wait).
void drain_line(node_line& line);

// The text and CR; the text, CR and LF.  Nothing on a line that is not open.
void send_modem_cmd(node_line& line, std::string_view text);
void send_line(node_line& line, std::string_view text);

// The start-up sequence (with STARTUP1-3) or the re-initialisation
// sequence after a call, each ending with the line read dry.  Each begins
// with the hang-up escape: ESC_CMDMODE alone (no CR) between two pauses
// of ESC_GRDTIME.  Appended to steps for the node loop to run, or sent
// at once (waiting for its pauses).
void queue_modem_startup(timed_steps& steps, node_line& line, const node_config& cfg, int index);
void queue_modem_reinit(timed_steps& steps, node_line& line, const node_config& cfg);
void send_modem_startup_strings(node_line& line, const node_config& cfg, int index);
void reinit_modem(node_line& line, const node_config& cfg);

// ---- result lines ----

[[nodiscard]] std::int32_t parse_connect_speed(std::string_view line, const node_config& cfg);
[[nodiscard]] std::int32_t match_rc_codes(std::string_view line, const node_config& cfg);
[[nodiscard]] std::int32_t match_erc_codes(std::string_view line, const node_config& cfg);
// The rate a result line stands for, by ERRORCHECK: 'n' the RC codes
// alone, else the error-corrected codes first.
[[nodiscard]] std::int32_t result_line_rate(std::string_view line, const node_config& cfg);

// Collects a modem result line byte by byte in its 100-byte buffer (99
// characters); bytes past that are dropped until the line ends.
struct result_collector {
  char line[100] = {};
  int pos = 0;
  // True when c ended a line (CR or LF); the line is then in `line`.
  bool feed(char c);
  void clear() { pos = 0; line[0] = 0; }
};

// A rate the port is set to when DTELOCKED is 'n' (the DTE rates; not
// 12000 or 14400).
[[nodiscard]] bool is_port_rate(std::uint32_t rate);
// CONNECT_BAUD's value for a rate: unsigned 16 bits, 65535 at most.
[[nodiscard]] std::uint16_t connect_baud_value(std::int32_t rate);

// Seconds from the ring to now, both seconds since midnight: a wait that
// runs past midnight counts on (23:59:50 to 00:00:05 is 15 seconds).
[[nodiscard]] std::int32_t ring_wait_elapsed(std::int32_t ring_time, std::int32_t now);

// ---- connecting ----

// "\fVORLAN BBS (r) ver 6.00D2 - Running under Linux v6.1".
[[nodiscard]] std::string banner_text(const platform::OsVersion& os);

// Connect steps 4 and 5 on a line node: the serial preamble, a pause of
// 100 ms, the banner, the error-correction note and "Connected at %d
// baud".  Sets EC_CONNECT.  Returns the plain rate.
inline constexpr long CONNECT_BANNER_PAUSE_MS = 100;
std::int32_t send_connect_banner(node_line& line, node_config& cfg, std::int32_t rate);
// Its two halves, around the pause.
void send_connect_preamble(node_line& line, std::int32_t rate);
std::int32_t send_connect_text(node_line& line, node_config& cfg, std::int32_t rate);
