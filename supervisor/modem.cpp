/*
 * Takes a serial node from a closed port to a greeted caller and back again. Opening tries the
 * device several times, sets the line parameters and marks the node inactive when either fails.
 * Modem sequences are built as timed_steps, which a caller runs in its own loop or waits out
 * through run_all. Result lines become a signed rate, and the sign must be kept until
 * send_connect_text turns it into EC_CONNECT and returns the plain rate. line.kind chooses between
 * the serial and the pipe path, and messages are dropped when session_host() has no hook for them.
 */
#include "supervisor/modem.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "platform/clock.h"
#include "platform/path.h"
#include "supervisor/session_control.h"
#include "supervisor/session_host.h"
#include "supervisor/timed_steps.h"
#include "common/text.h"

using namespace platform;

namespace {


void tell(const std::string& text) {
  if (session_host().show_message) session_host().show_message(text);
}

void panel(int index, int row, std::string_view text) {
  if (session_host().panel_write) session_host().panel_write(index, row, text);
}

std::string devname(const node_config& cfg) { return std::string(config_text(cfg.DEVICENAME)); }

void pause(long ms) {
  if (ms > 0) sleep_ms(ms);
}

// The rates of the result codes in the order they are tried.
constexpr int kPlainOrder[] = {10, 8, 9, 7, 6, 5, 4, 3, 2, 1, 0};  // 19200 12000 14400 9600 ...
// Differs from the plain order only in trying 14400 (index 9) before 12000 (index 8).
constexpr int kEcOrder[] = {10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0};     // 19200 14400 12000 9600 ...

// A prefix match, so the code "1" also fits the line "13" and the order in which codes are tried
// decides. An empty code is refused because it would be a prefix of whatever line came in.
bool starts_with_code(std::string_view line, std::string_view code) {
  return !code.empty() && line.substr(0, code.size()) == code;
}

// Finds slot k by its byte offset in the block. The text ends at the first NUL or at the slot's
// size, so a slot filled to its last byte needs no terminator. The view points into the block and
// must not outlive it.
std::string_view erc_slot(const erc_block& block, int k) {
  const char* base = reinterpret_cast<const char*>(&block) + ERC_SLOT_OFFSET[k];
  std::size_t size = ERC_SLOT_SIZE[k];
  std::size_t n = 0;
  while (n < size && base[n]) ++n;
  return {base, n};
}

}  // namespace

// ---- line parameters ----

std::uint8_t parity_code(char letter) {
  // The cast matters: tolower is undefined for a negative char, which a letter above 127 can be.
  switch (std::tolower(static_cast<unsigned char>(letter))) {
    case 'o': return PARITY_ODD;
    case 'e': return PARITY_EVEN;
    case 'm': return PARITY_MARK;
    case 's': return PARITY_SPACE;
    default: return PARITY_NONE;
  }
}

std::uint8_t stop_bits_code(std::string_view text) {
  if (text == "2") return STOP_2;
  if (text == "1.5") return STOP_1_5;
  return STOP_1;
}

std::string serial_device_path(std::string_view devicename) {
  std::string com = com_device_path(devicename);
  // A changed name means com_device_path recognised a COM port; an unchanged one is resolved as a
  // path instead.
  if (com != devicename) return com;
  return resolve_path(devicename);
}

int set_line_params(node_line& line, const node_config& cfg, int index, std::uint32_t rate,
                    char parity, int databits, std::string_view stopbits) {
  // The console and pipe nodes have no port to set up, which counts as success. CONSOLE_NODE
  // counts from 1 and index from 0, hence the - 1.
  if (index == CONSOLE_NODE - 1 || line.kind != NODE_KIND_SERIAL) return 0;
  SerialLine& port = line.serial;
  const std::string dev = devname(cfg);
  const int number = index + 1;
  if (port.set_bit_rate(rate) != NO_ERROR) {
    tell(str_printf("Bitrate error on \"%s\" (Node%02d)\r\n", dev.c_str(), number));
    return 1;
  }
  LineControl lc{static_cast<std::uint8_t>(databits), parity_code(parity), stop_bits_code(stopbits)};
  if (port.set_line_control(lc) != NO_ERROR) {
    tell(str_printf("Line characteristics error on \"%s\" (Node%02d)\r\n", dev.c_str(), number));
    tell(str_printf("portnum=%d baud=%d \r\n", index, static_cast<int>(rate)));
    tell(str_printf("par=%c dbits=%d sbits=%s\r\n", parity ? parity : ' ', databits,
                std::string(stopbits).c_str()));
    return 1;
  }
  SerialDcb dcb;
  // Time-outs are in hundredths of a second: 100 is one second, which then_drain turns into 1000
  // ms.
  dcb.write_timeout = 100;
  dcb.read_timeout = 100;
  dcb.handshake = DCB_DTR_ON | DCB_CTS_OUTPUT;
  dcb.flow = DCB_RTS_ON;
  dcb.timeouts = DCB_READ_WAIT_SOME;
  dcb.error_char = dcb.break_char = dcb.xon_char = dcb.xoff_char = 0;
  if (port.set_dcb(dcb) != NO_ERROR) {
    tell(str_printf("Device control block error on \"%s\" (Node%02d)\r\n", dev.c_str(), number));
    return 1;
  }
  // The first mask raises signals, the second keeps them: DTR goes on and 0xFF drops none of the
  // others.
  if (port.set_modem_control(SIG_DTR, 0xFF) != NO_ERROR) {
    tell(str_printf("Modem control error on \"%s\" (Node%02d)\r\n", dev.c_str(), number));
    return 1;
  }
  return 0;
}

// The kind is set before the open because set_line_params does nothing on a line that is not
// serial. It stays set when the open fails.
rc_t try_open_serial(const node_config& cfg, node_line& line) {
  line.kind = NODE_KIND_SERIAL;
  return SerialLine::open(serial_device_path(devname(cfg)), cfg.OPENMODE == 'n', line.serial);
}

// Takes the code of the last attempt, whoever made it. A failed open or failed parameters both end
// with ACTIVE 'n'; in the second case the port is already open, so it is closed again before
// returning.
rc_t finish_serial_open(node_config& cfg, node_line& line, int index, rc_t rc) {
  const std::string dev = devname(cfg);
  if (rc != NO_ERROR) {
    tell(str_printf("Error opening \"%s\" (rc=%u)", dev.c_str(), rc));
    cfg.ACTIVE = 'n';
    return rc;
  }
  if (set_line_params(line, cfg, index, cfg.BAUDRATE, cfg.PARITY, cfg.DATABITS,
                      config_text(cfg.STOPBITS)) != 0) {
    tell(str_printf("Error initializing \"%s\" (Node%02d)\r\n", dev.c_str(), index + 1));
    cfg.ACTIVE = 'n';
    (void)close_line(line, cfg, index);
    // set_line_params gives only 0 or 1 and has already told which step failed, so one general
    // code stands for them.
    return ERROR_GEN_FAILURE;
  }
  tell(str_printf("Opened \"%s\" (Node%02d)\r\n", dev.c_str(), index + 1));
  return NO_ERROR;
}

// To be called once after each failed attempt, with the count so far: 1 gives 0, 2 to 9 give 500,
// 10 stops the node's session and gives 500, 11 gives -1. A repeated call with 10 would stop the
// session again.
long serial_open_retry(int attempts_made, int index) {
  if (attempts_made >= SERIAL_OPEN_ATTEMPTS) return -1;
  if (attempts_made == 1) return 0;  // the first retry follows at once
  if (attempts_made == SERIAL_OPEN_ATTEMPTS - 1) stop_session(index);  // a session may still hold the port
  return 500;
}

rc_t open_serial_port(node_config& cfg, node_line& line, int index) {
  rc_t rc = try_open_serial(cfg, line);
  // One attempt before the loop and up to ten inside it make 11. When they all fail, the pauses
  // are 0, nine times 500 and a last 500, so the caller is held for about 5 seconds.
  for (int made = 1; rc != NO_ERROR && made <= SERIAL_OPEN_ATTEMPTS; ++made) {
    long wait = serial_open_retry(made, index);
    // After the last attempt its pause still comes before the message.
    pause(wait < 0 ? 500 : wait);
    if (wait < 0) break;
    rc = try_open_serial(cfg, line);
  }
  return finish_serial_open(cfg, line, index, rc);
}

rc_t close_line(node_line& line, const node_config& cfg, int index) {
  if (line.kind == NODE_KIND_PIPE) {
    rc_t rc = line.pipe.close();
    line.kind = 0;
    return rc;
  }
  SerialLine& port = line.serial;
  // A second close of a serial line ends here without touching the port.
  if (!port.is_open()) return NO_ERROR;
  (void)port.flush_output();
  SerialDcb dcb;
  dcb.write_timeout = 100;
  dcb.read_timeout = 100;
  dcb.handshake = DCB_DSR_INPUT;  // DTR off
  dcb.flow = DCB_BREAK_REPLACE;   // RTS off
  dcb.timeouts = DCB_READ_NORMAL;
  dcb.error_char = dcb.break_char = dcb.xon_char = dcb.xoff_char = 0;
  // A failure here or in the modem control is only reported; the port is still closed, so that it
  // is not left held.
  if (port.set_dcb(dcb) != NO_ERROR)
    tell(str_printf("Error Setting DCB Info for Node%02d for Reset", index + 1));
  // The reverse of the masks used at opening: 0x00 raises nothing, and 0xFE clears bit 0, which is
  // DTR, so the modem hangs up.
  if (port.set_modem_control(0x00, 0xFE) != NO_ERROR)
    tell(str_printf("Modem control error on \"%s\" (Node%02d)\r\n", devname(cfg).c_str(), index + 1));
  rc_t rc = port.close();
  line.kind = 0;
  return rc;
}

void drain_line(node_line& line) {
  if (line.kind == NODE_KIND_PIPE) {
    char c;
    while (line.read_byte(c, 0)) {
    }
    return;
  }
  if (!line.serial.is_open()) return;
  char c;
  std::size_t got = 0;
  // Stops at the first read that brings no byte, whether by time-out or by error. On a quiet line
  // this costs one full read time-out, which is why the queued sequences use then_drain instead.
  while (line.serial.read(&c, 1, got) == NO_ERROR && got == 1) {
  }
}

void send_modem_cmd(node_line& line, std::string_view text) {
  if (!line.is_open()) return;
  std::string s(text);
  s += '\r';
  (void)line.write(s);
}

void send_line(node_line& line, std::string_view text) {
  if (!line.is_open()) return;
  std::string s(text);
  s += "\r\n";
  (void)line.write(s);
}

namespace {

// Takes what the line holds now, without waiting; true when there was any.
bool take_waiting_input(node_line& line) {
  if (line.kind == NODE_KIND_PIPE) {
    bool any = false;
    char c;
    while (line.read_byte(c, 0)) any = true;
    return any;
  }
  SerialLine& port = line.serial;
  bool any = false;
  QueueCount q;
  char buf[256];
  // Asking for the queue count first keeps the read from waiting for bytes that have not come.
  // With 600 bytes queued the reads ask for 256, 256 and 88.
  while (port.is_open() && port.receive_queue(q) == NO_ERROR && q.count != 0) {
    std::size_t got = 0;
    std::size_t want = q.count < sizeof buf ? q.count : sizeof buf;
    // A read that fails or brings nothing must end the loop, since the count might stay above zero
    // and keep it turning.
    if (port.read(buf, want, got) != NO_ERROR || got == 0) break;
    any = true;
  }
  return any;
}

// drain_line as a step: the line is read dry until it has been quiet for
// its read time-out, the time a waiting read would have given up.
void then_drain(timed_steps& steps, node_line& line) {
  // quiet_since lives in the step between its runs, and -1 makes the clock start at the first run
  // rather than when the step was queued. The line is held by reference and must outlive the
  // steps.
  steps.then([&line, quiet_since = -1L]() mutable {
    const long now = monotonic_ms();
    if (quiet_since < 0 || take_waiting_input(line)) quiet_since = now;
    const long quiet_for = line.kind == NODE_KIND_SERIAL ? line.serial.dcb().read_timeout * 10L : 0;
    // With a time-out of 100, quiet_for is 1000 ms. Input taken at 300 ms moves quiet_since there,
    // so the step ends at 1300 ms if nothing more comes. Until then it asks to run again after 50
    // ms at most.
    const long left = quiet_since + quiet_for - now;
    if (left <= 0 || !line.is_open()) return step_done();
    return step_again(left < 50 ? left : 50);
  });
}

void then_cmd(timed_steps& steps, node_line& line, std::string text, long pause_ms) {
  // The step owns its text, so the command is the one configured when it was queued. The pause is
  // handed back with step_done and follows the command, which gives the modem time to act before
  // the next one.
  steps.then([&line, text = std::move(text), pause_ms] {
    send_modem_cmd(line, text);
    return step_done(pause_ms > 0 ? pause_ms : 0);
  });
}

// The hang-up escape as a Hayes modem takes it: the escape alone, with
// no CR, between two guard times of silence.  An empty escape sends the
// CR alone, as any empty command does.
void then_escape(timed_steps& steps, node_line& line, const node_config& cfg) {
  const std::string esc(config_text(cfg.ESC_CMDMODE));
  const long guard = cfg.ESC_GRDTIME > 0 ? cfg.ESC_GRDTIME : 0;
  if (esc.empty()) {
    then_cmd(steps, line, esc, guard);
    return;
  }
  steps.then_pause(guard);
  steps.then([&line, esc, guard] {
    if (line.is_open()) (void)line.write(esc);
    return step_done(guard);
  });
}

// Back to command mode, on hook, reset: the head of both sequences.
void then_modem_reset_head(timed_steps& steps, node_line& line, const node_config& cfg) {
  then_escape(steps, line, cfg);
  then_cmd(steps, line, std::string(config_text(cfg.ONHOOK)), 200);
  then_cmd(steps, line, std::string(config_text(cfg.MODEMRESET)), 500);
}

void then_modem_reinit_tail(timed_steps& steps, node_line& line, const node_config& cfg) {
  // The modem's answers to the commands are read away last, so that they are not taken for result
  // lines of the next call.
  then_cmd(steps, line, std::string(config_text(cfg.REINIT)), 500);
  then_drain(steps, line);
}

}  // namespace

// The panel changes when the sequence is queued, not when its first step runs. Texts and delays
// are copied from cfg at the same moment, so a later change to cfg does not reach a queued
// sequence.
void queue_modem_startup(timed_steps& steps, node_line& line, const node_config& cfg, int index) {
  panel(index, 0, "ACTIVE - SENDING MODEM STARTUP SEQUENCE");
  panel(index, 1, " ");
  panel(index, 2, " ");
  then_modem_reset_head(steps, line, cfg);
  then_cmd(steps, line, std::string(config_text(cfg.STARTUP1)), cfg.DELAY1);
  then_cmd(steps, line, std::string(config_text(cfg.STARTUP2)), cfg.DELAY2);
  then_cmd(steps, line, std::string(config_text(cfg.STARTUP3)), cfg.DELAY3);
  then_modem_reinit_tail(steps, line, cfg);
}

void queue_modem_reinit(timed_steps& steps, node_line& line, const node_config& cfg) {
  then_modem_reset_head(steps, line, cfg);
  then_modem_reinit_tail(steps, line, cfg);
}

void send_modem_startup_strings(node_line& line, const node_config& cfg, int index) {
  timed_steps steps;
  queue_modem_startup(steps, line, cfg, index);
  // Blocks through the pauses; the steps refer to line, which the caller keeps until this returns.
  steps.run_all();
}

void reinit_modem(node_line& line, const node_config& cfg) {
  timed_steps steps;
  queue_modem_reinit(steps, line, cfg);
  steps.run_all();
}

// ---- result lines ----

std::int32_t parse_connect_speed(std::string_view line, const node_config& cfg) {
  std::string_view verbose = config_text(cfg.VERBOSE_CONNECT);
  std::size_t start = std::string_view::npos;
  // With VERBOSE_CONNECT set, only that text followed by a blank introduces a number, and the two
  // standard words are not looked for.
  if (!verbose.empty()) {
    std::size_t at = line.find(verbose);
    if (at != std::string_view::npos) {
      std::size_t after = at + verbose.size();
      if (after < line.size() && line[after] == ' ' && after + 1 < line.size()) start = after + 1;
    }
  } else {
    std::size_t at = line.find("CARRIER ");
    // Both words are 8 characters long with their blank, so "CONNECT 2400" has its number at 8.
    // CARRIER is preferred when a line holds both.
    if (at == std::string_view::npos) at = line.find("CONNECT ");
    if (at != std::string_view::npos && at + 8 < line.size()) start = at + 8;
  }
  if (start == std::string_view::npos) return 0;
  std::string digits;
  for (char c : line.substr(start)) {
    if (c == ' ') continue;
    // The first other character ends the number: "CONNECT 2400/ARQ" gives 2400.
    if (!std::isdigit(static_cast<unsigned char>(c))) break;
    digits += c;
  }
  if (digits.empty()) return 0;
  // 32 bits, so 38400 and 57600 are rates; a number past that is none.
  std::int64_t v = 0;
  for (char c : digits) {
    v = v * 10 + (c - '0');
    // Checked after each digit, so that a long run of digits cannot overflow v either.
    if (v > INT32_MAX) return 0;
  }
  return static_cast<std::int32_t>(v);
}

std::int32_t match_rc_codes(std::string_view line, const node_config& cfg) {
  std::int32_t rate = parse_connect_speed(line, cfg);
  // A rate spelled out in the line wins over the codes.
  if (rate > 0) return rate;
  for (int k : kPlainOrder)
    if (starts_with_code(line, config_text(cfg.RC[k]))) return RC_SPEEDS[k];
  return 0;
}

std::int32_t match_erc_codes(std::string_view line, const node_config& cfg) {
  std::int32_t rate = parse_connect_speed(line, cfg);
  // A spelled-out rate stays positive even here; only a code from the three families gives a
  // negative one. ERC is tried through all its rates before ERCA, and ERCA before ERCB.
  if (rate > 0) return rate;
  for (const erc_block* family : {&cfg.ERC, &cfg.ERCA, &cfg.ERCB})
    for (int k : kEcOrder)
      if (starts_with_code(line, erc_slot(*family, k))) return -static_cast<std::int32_t>(RC_SPEEDS[k]);
  return 0;
}

std::int32_t result_line_rate(std::string_view line, const node_config& cfg) {
  if (cfg.ERRORCHECK == 'n') return match_rc_codes(line, cfg);
  std::int32_t rate = match_erc_codes(line, cfg);
  return rate != 0 ? rate : match_rc_codes(line, cfg);
}

// The finished line stays in the buffer only until the next byte is fed, so it must be used before
// that. CR LF ends two lines, the second one empty, and callers have to skip it.
bool result_collector::feed(char c) {
  if (c == '\r' || c == '\n') {
    line[pos] = 0;
    pos = 0;
    return true;
  }
  if (pos < static_cast<int>(sizeof line) - 1) line[pos++] = c;  // a longer line is cut
  return false;
}

bool is_port_rate(std::uint32_t rate) {
  constexpr std::uint32_t rates[] = {110,  150,  300,   600,   1200,  2400,
                                     4800, 9600, 19200, 38400, 57600, 115200};
  return std::find(std::begin(rates), std::end(rates), rate) != std::end(rates);
}

std::uint16_t connect_baud_value(std::int32_t rate) {
  // Widened before the sign is changed, since the lowest 32-bit value has no positive counterpart.
  // -9600 gives 9600, and 115200 gives 65535.
  std::int64_t r = rate < 0 ? -static_cast<std::int64_t>(rate) : rate;
  return static_cast<std::uint16_t>(r > 65535 ? 65535 : r);
}

std::int32_t ring_wait_elapsed(std::int32_t ring_time, std::int32_t now) {
  constexpr std::int32_t day = 86400;
  // The remainder keeps the sign of the difference: from 86390 to 5 it is -86385, and adding a day
  // gives 15.
  std::int32_t d = (now - ring_time) % day;
  return d < 0 ? d + day : d;
}

// ---- connecting ----

std::string banner_text(const OsVersion& os) {
  std::string text = "\fVORLAN BBS (r) ver ";
  text += TARN_VERSION_TEXT;
  text += " - Running under ";
  text += os.name.empty() ? "Linux" : os.name;
  text += str_printf(" v%d.%d", os.major, os.minor);
  return text;
}

void send_connect_preamble(node_line& line, std::int32_t rate) {
  if (line.kind != NODE_KIND_SERIAL) return;
  send_line(line, "\x05\x08\x05\x08");
  if (rate > 0) {
    // The text has its own line end and send_line adds another, so each of the two sends is 80
    // blanks and two line ends. An error-corrected connect, with its negative rate, gets none.
    const std::string blanks = std::string(80, ' ') + "\r\n";
    send_line(line, blanks);
    send_line(line, blanks);
  }
}

std::int32_t send_connect_text(node_line& line, node_config& cfg, std::int32_t rate) {
  send_line(line, banner_text(os_version()));
  // Cleared first, so that a flag from the previous call does not last into a plain connect.
  cfg.EC_CONNECT = 0;
  if (rate < 0) {
    rate = -rate;
    (void)line.write("Modem Error Correction Detected. ");
    cfg.EC_CONNECT = 1;
  }
  send_line(line, str_printf("Connected at %d baud", static_cast<int>(rate)));
  return rate;
}

// Both halves need the signed rate: the first tests for a positive one, the second for a negative
// one. This waits out the pause; a loop that must not wait calls the halves itself.
std::int32_t send_connect_banner(node_line& line, node_config& cfg, std::int32_t rate) {
  send_connect_preamble(line, rate);
  pause(CONNECT_BANNER_PAUSE_MS);
  return send_connect_text(line, cfg, rate);
}
