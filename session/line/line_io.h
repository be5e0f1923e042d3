#pragma once
// What the output and input layers need of the caller's line, the local
// screen and keyboard, whatever kind of line the node has.  The session
// layers speak only through these; the kinds of line are told apart here.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/rc.h"
#include "platform/serial.h"

// ---- the caller's line ----

// Points the file layer at the session: its caller output, local console,
// log, input check and end, and the node's configuration.  Once at start-up.
void wire_file_layer_hooks();

// Takes over the caller's line handle (LINE_HANDLE, or the console) for
// the line type already set.
[[nodiscard]] platform::rc_t attach_caller_line(int handle);

// Writes to the caller's line through the file layer (a pipe takes its
// bytes one at a time there).
[[nodiscard]] platform::rc_t line_write(const void* buf, std::size_t len, std::size_t& written);
// Reads what the line holds, up to len bytes, without waiting (a pipe
// client that must be asked is asked by the file layer).
[[nodiscard]] platform::rc_t line_read(void* buf, std::size_t len, std::size_t& got);
// Waits up to ms for input on the line (or its end); true when something
// can be read.
[[nodiscard]] bool line_wait_input(int ms);
// A pipe client that sends nothing until asked (CLIENT_KIND 'H', no
// transfer on the line): its input is never waited for, only read (the
// read asks it and waits for the answer).
[[nodiscard]] bool line_needs_asking();

// The far end is still there: a serial line's carrier, a pipe that is
// not closing; always on the console.
[[nodiscard]] bool line_carrier();

// Serial lines only (false / 0 on the others).
[[nodiscard]] bool serial_char_arrived();  // the event word's "character received"
[[nodiscard]] bool serial_cts_hold();      // output waits for CTS
[[nodiscard]] std::uint16_t serial_receive_count();
[[nodiscard]] std::uint16_t serial_transmit_count();
void serial_wait_sent();                   // until the transmit queue is empty
void serial_flush_input();
// Around a transfer program on the line: the device control block read
// and set, the modem control signals, output resumed and an XON sent
// ahead of anything queued.
[[nodiscard]] platform::rc_t serial_get_dcb(platform::SerialDcb& dcb);
[[nodiscard]] platform::rc_t serial_set_dcb(const platform::SerialDcb& dcb);
[[nodiscard]] platform::rc_t serial_modem_control(std::uint8_t on_mask, std::uint8_t off_mask);
[[nodiscard]] platform::rc_t serial_start_transmit();
[[nodiscard]] platform::rc_t serial_send_xon();

// Named pipes only: one byte peeked without taking it.
struct pipe_look {
  platform::rc_t rc = platform::NO_ERROR;  // not 0: the peek failed
  bool closing = false;                     // closing or disconnected
  bool has_byte = false;
  std::uint8_t byte = 0;
  std::size_t waiting = 0;                  // bytes in the pipe
};
[[nodiscard]] pipe_look pipe_peek();

// ---- other files (logs, printer, hardcopy, playback) ----
[[nodiscard]] platform::rc_t handle_write(int h, const void* buf, std::size_t len,
                                          std::size_t& written);
[[nodiscard]] platform::rc_t handle_read(int h, void* buf, std::size_t len, std::size_t& got);
void handle_close(int h);
// Opens an existing file (or creates a new one), deny none.
[[nodiscard]] platform::rc_t handle_open(const std::string& path, bool create, bool write_only,
                                         int& h);

// ---- shared segments ----
// Allocates a named shared segment of size bytes (zero-filled); nullptr
// and the code in rc when that fails.  It lives until the process ends.
[[nodiscard]] std::uint8_t* alloc_shared(std::string_view name, std::size_t size,
                                         platform::rc_t& rc);

// ---- the local screen and keyboard ----

// Writes to the session's own screen (the local echo, local notes).
void local_write(std::string_view text);
// Writes to the session's standard output (the threads' warnings).
void stdout_write(std::string_view text);
// Cursor of the local screen, both from 1.
void local_cursor(int& row, int& col);
// Sets the local screen's row count; false when that mode is refused.
[[nodiscard]] bool local_set_rows(int rows);

struct local_key {
  std::uint8_t ch = 0;    // 0 (or 0xE0) for an extended key
  std::uint8_t scan = 0;  // scan code of an extended key
};
// A key waiting at the local keyboard, left there.
[[nodiscard]] bool kbd_peek(local_key& k);
// Takes a key, waiting up to ms (-1: for ever); false when none came.
[[nodiscard]] bool kbd_read(local_key& k, int ms);

// ---- the session process ----

// Priority class (0-4) and level (0-31) of the session process.
[[nodiscard]] platform::rc_t get_priority(int& klass, int& level);
[[nodiscard]] platform::rc_t set_priority(int klass, int level);

// The line layer back to its start: the line given up (closed), the
// shared segments freed, the priority taken from node_config again.
// Part of reset_session.
void reset_line_layer();

// Seconds since midnight, local time.
[[nodiscard]] std::int32_t seconds_of_day();
