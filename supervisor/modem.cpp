#include "supervisor/modem.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "platform/clock.h"
#include "platform/path.h"
#include "supervisor/session_control.h"
#include "supervisor/session_host.h"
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
constexpr int kEcOrder[] = {10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0};     // 19200 14400 12000 9600 ...

bool starts_with_code(std::string_view line, std::string_view code) {
  return !code.empty() && line.substr(0, code.size()) == code;
}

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
  if (com != devicename) return com;
  return resolve_path(devicename);
}

int set_line_params(node_line& line, const node_config& cfg, int index, std::uint32_t rate,
                    char parity, int databits, std::string_view stopbits) {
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
  if (port.set_modem_control(SIG_DTR, 0xFF) != NO_ERROR) {
    tell(str_printf("Modem control error on \"%s\" (Node%02d)\r\n", dev.c_str(), number));
    return 1;
  }
  return 0;
}

rc_t open_serial_port(node_config& cfg, node_line& line, int index) {
  line.kind = NODE_KIND_SERIAL;
  const std::string dev = devname(cfg);
  const std::string path = serial_device_path(dev);
  const bool exclusive = cfg.OPENMODE == 'n';
  rc_t rc = SerialLine::open(path, exclusive, line.serial);
  for (int attempt = 2; rc != NO_ERROR && attempt <= 11; ++attempt) {
    rc = SerialLine::open(path, exclusive, line.serial);
    if (rc == NO_ERROR) break;
    if (attempt == 10) stop_session(index);  // a session may still hold the port
    pause(500);
  }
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
    return ERROR_GEN_FAILURE;
  }
  tell(str_printf("Opened \"%s\" (Node%02d)\r\n", dev.c_str(), index + 1));
  return NO_ERROR;
}

rc_t close_line(node_line& line, const node_config& cfg, int index) {
  if (line.kind == NODE_KIND_PIPE) {
    rc_t rc = line.pipe.close();
    line.kind = 0;
    return rc;
  }
  SerialLine& port = line.serial;
  if (!port.is_open()) return NO_ERROR;
  (void)port.flush_output();
  SerialDcb dcb;
  dcb.write_timeout = 100;
  dcb.read_timeout = 100;
  dcb.handshake = DCB_DSR_INPUT;  // DTR off
  dcb.flow = DCB_BREAK_REPLACE;   // RTS off
  dcb.timeouts = DCB_READ_NORMAL;
  dcb.error_char = dcb.break_char = dcb.xon_char = dcb.xoff_char = 0;
  if (port.set_dcb(dcb) != NO_ERROR)
    tell(str_printf("Error Setting DCB Info for Node%02d for Reset", index + 1));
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

// Back to command mode, on hook, reset: the head of both sequences.
void modem_reset_head(node_line& line, const node_config& cfg) {
  send_modem_cmd(line, config_text(cfg.ESC_CMDMODE));
  pause(cfg.ESC_GRDTIME);
  send_modem_cmd(line, config_text(cfg.ONHOOK));
  pause(200);
  send_modem_cmd(line, config_text(cfg.MODEMRESET));
  pause(500);
}

void modem_reinit_tail(node_line& line, const node_config& cfg) {
  send_modem_cmd(line, config_text(cfg.REINIT));
  pause(500);
  drain_line(line);
}

}  // namespace

void send_modem_startup_strings(node_line& line, const node_config& cfg, int index) {
  panel(index, 0, "ACTIVE - SENDING MODEM STARTUP SEQUENCE");
  panel(index, 1, " ");
  panel(index, 2, " ");
  modem_reset_head(line, cfg);
  send_modem_cmd(line, config_text(cfg.STARTUP1));
  pause(cfg.DELAY1);
  send_modem_cmd(line, config_text(cfg.STARTUP2));
  pause(cfg.DELAY2);
  send_modem_cmd(line, config_text(cfg.STARTUP3));
  pause(cfg.DELAY3);
  modem_reinit_tail(line, cfg);
}

void reinit_modem(node_line& line, const node_config& cfg) {
  modem_reset_head(line, cfg);
  modem_reinit_tail(line, cfg);
}

// ---- result lines ----

std::int32_t parse_connect_speed(std::string_view line, const node_config& cfg) {
  std::string_view verbose = config_text(cfg.VERBOSE_CONNECT);
  std::size_t start = std::string_view::npos;
  if (!verbose.empty()) {
    std::size_t at = line.find(verbose);
    if (at != std::string_view::npos) {
      std::size_t after = at + verbose.size();
      if (after < line.size() && line[after] == ' ' && after + 1 < line.size()) start = after + 1;
    }
  } else {
    std::size_t at = line.find("CARRIER ");
    if (at == std::string_view::npos) at = line.find("CONNECT ");
    if (at != std::string_view::npos && at + 8 < line.size()) start = at + 8;
  }
  if (start == std::string_view::npos) return 0;
  std::string digits;
  for (char c : line.substr(start)) {
    if (c == ' ') continue;
    if (!std::isdigit(static_cast<unsigned char>(c))) break;
    digits += c;
  }
  if (digits.empty()) return 0;
  // 32 bits, so 38400 and 57600 are rates; a number past that is none.
  std::int64_t v = 0;
  for (char c : digits) {
    v = v * 10 + (c - '0');
    if (v > INT32_MAX) return 0;
  }
  return static_cast<std::int32_t>(v);
}

std::int32_t match_rc_codes(std::string_view line, const node_config& cfg) {
  std::int32_t rate = parse_connect_speed(line, cfg);
  if (rate > 0) return rate;
  for (int k : kPlainOrder)
    if (starts_with_code(line, config_text(cfg.RC[k]))) return RC_SPEEDS[k];
  return 0;
}

std::int32_t match_erc_codes(std::string_view line, const node_config& cfg) {
  std::int32_t rate = parse_connect_speed(line, cfg);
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
  std::int64_t r = rate < 0 ? -static_cast<std::int64_t>(rate) : rate;
  return static_cast<std::uint16_t>(r > 65535 ? 65535 : r);
}

std::int32_t ring_wait_elapsed(std::int32_t ring_time, std::int32_t now) {
  constexpr std::int32_t day = 86400;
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

std::int32_t send_connect_banner(node_line& line, node_config& cfg, std::int32_t rate) {
  if (line.kind == NODE_KIND_SERIAL) {
    send_line(line, "\x05\x08\x05\x08");
    if (rate > 0) {
      const std::string blanks = std::string(80, ' ') + "\r\n";
      send_line(line, blanks);
      send_line(line, blanks);
    }
  }
  pause(100);
  send_line(line, banner_text(os_version()));
  cfg.EC_CONNECT = 0;
  if (rate < 0) {
    rate = -rate;
    (void)line.write("Modem Error Correction Detected. ");
    cfg.EC_CONNECT = 1;
  }
  send_line(line, str_printf("Connected at %d baud", static_cast<int>(rate)));
  return rate;
}
