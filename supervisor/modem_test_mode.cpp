// TEST mode on a serial node's modem.
#include "supervisor/modem_test_mode.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>

#include "common/conwin.h"
#include "common/node_config.h"
#include "common/node_config_io.h"
#include "common/text.h"
#include "platform/clock.h"
#include "platform/console_signals.h"
#include "platform/file.h"
#include "supervisor/modem.h"
#include "supervisor/modem_line.h"
#include "supervisor/node_loop_util.h"
#include "supervisor/node_table.h"
#include "supervisor/operator_util.h"
#include "supervisor/screen.h"
#include "supervisor/session_control.h"

using namespace platform;

namespace {

constexpr int kLineBuffer = 512;
// Upper bound in milliseconds for DELAY1 to DELAY3; it also keeps the value within the 16 bits it
// is cast to when stored.
constexpr int kDelayMax = 2500;

template <std::size_t N>
std::string field(const char (&f)[N]) {
  // An owned, terminated copy, so that callers can pass c_str() to a printf format.
  return std::string(config_text(f));
}

void show_help(int index) {
  const node_config& c = *node(index).image;
  (void)conwin::set_cursor(1, 1);
  console_printf("\r\n           - - - TEST MODE FOR Node%02d (\"%s\") - - -\r\n\r\n", index + 1,
                 field(c.DEVICENAME).c_str());
  console_printf(" /CHANGE - KEYWORD=\"string\"    (ie: /CHANGE REINIT=\"AT Z\")\r\n");
  console_printf("           Notes: - accepted keywords are those appearing in the /SHOW command\r\n");
  console_printf("                  - to apply changes to modem, use /REINIT or /INIT command\r\n");
  console_printf("   /EXIT - End TEST mode, return to BBS\r\n");
  console_printf("   /HELP - This help screen\r\n");
  console_printf("   /INIT - sends modem initialization strings\r\n");
  console_printf(" /REINIT - sends modem reinitialization strings\r\n");
  console_printf("   /SAVE - Save changes to the TARNINIT.%u file\r\n", static_cast<unsigned>(index + 1));
  console_printf("   /SHOW - shows contents of initialization strings\r\n");
  console_printf("\r\n");
}

// The operator's line while TEST mode waits for it, and what the modem's
// answers tell of a call.  The typed line is kept here, not read back
// from the screen: the modem's output moves the cursor while the line
// waits.  Both threads write to the console under `m`.
struct test_console {
  std::mutex m;
  // True only while read_field waits for keys; row, col and typed describe what is on the screen
  // only during that time.
  bool field_open = false;
  int row = 1, col = 1;          // where the field starts
  std::string typed;
  // Fed and read by the reader thread alone, so it is used without the lock; rate and
  // unnamed_connect are written under it.
  result_collector result;       // the modem's result line being read
  std::int32_t rate = 0;         // the rate of a call the modem answered
  bool unnamed_connect = false;  // a CONNECT whose rate no code names
};

// Backspace and redraw count columns from the field's start on a single row, so the typed line has
// to stay short enough not to wrap.
constexpr std::size_t kFieldWidth = 78;

void put_typed(const std::string& text) {
  for (char ch : text) conwin::put_screen_char(static_cast<std::uint8_t>(ch));
}

// The modem's text above the waiting field, the field drawn again below.
void show_modem_text(test_console& tc, const std::string& text) {
  // Held from the erase to the redraw, so a key echoed by read_field cannot land in the middle of
  // the modem's text.
  std::lock_guard lk(tc.m);
  if (tc.field_open) {
    (void)conwin::set_cursor(tc.row, tc.col);
    // One blank for each typed character wipes the field: "ATZ" is covered by three. The cursor
    // then goes back, and the modem's text starts where the field stood.
    put_typed(std::string(tc.typed.size(), ' '));
    (void)conwin::set_cursor(tc.row, tc.col);
  }
  console_printf("%s", text.c_str());
  if (!tc.field_open) return;
  int row = 0, col = 0;
  conwin::get_cursor(row, col);
  // Text that stopped in mid-line gets a line end first, so the field reopens at column 1 with its
  // full width.
  if (col != 1) console_printf("\r\n");
  // The new start must be stored, since the next erase and each backspace position the cursor from
  // it.
  conwin::get_cursor(tc.row, tc.col);
  put_typed(tc.typed);
}

// A result line of the modem: a connect it reported, or its end.
void note_result(test_console& tc, const node_config& c) {
  std::string_view line(tc.result.line);
  if (line.empty()) return;
  // The rate is looked up before the lock is taken. Each branch below sets one of the two marks
  // and clears the other, or clears both, so they never hold together; a line such as "OK" leaves
  // them as they were.
  std::int32_t r = result_line_rate(line, c);
  std::lock_guard lk(tc.m);
  if (r != 0) {
    tc.rate = r;
    tc.unnamed_connect = false;
  } else if (line.rfind("CONNECT", 0) == 0) {
    tc.rate = 0;
    tc.unnamed_connect = true;
  } else if (line.rfind("NO CARRIER", 0) == 0) {
    // The call is over, so nothing is left for end_test_mode_call to pass on or hang up.
    tc.rate = 0;
    tc.unnamed_connect = false;
  }
}

// What the modem sends, to the console, while `on` holds.
void com_to_display(int index, const std::atomic<bool>* on, test_console* tc) {
  SerialLine& port = line_of(index).serial;
  const node_config& c = *node(index).image;
  char buf[1056];
  // Checked once per pass, so the join in modem_test_mode waits for at most the pass under way,
  // including its 100 ms sleep.
  while (on->load()) {
    QueueCount q;
    if (port.receive_queue(q) != NO_ERROR || q.count == 0) {
      sleep_ms(100);
      continue;
    }
    std::size_t got = 0;
    // At most 1024 bytes are asked for, which fits the buffer; anything beyond that stays queued
    // for the next pass.
    if (port.read(buf, q.count < 1024 ? q.count : 1024, got) != NO_ERROR || got == 0) {
      sleep_ms(100);  // a line that fails is not read again at once
      continue;
    }
    std::string out;
    for (std::size_t k = 0; k < got; ++k) {
      out += buf[k];
      // A bare CR gets a LF so that the following text does not overwrite the line: "OK\rAT" is
      // shown as "OK\r\nAT". A CR that ends the block is left alone, because its LF may come with
      // the next read.
      if (buf[k] == '\r' && k + 1 < got && buf[k + 1] != '\n') out += '\n';
      // Done for each byte rather than once per block, so several result lines arriving together
      // are each looked at.
      if (tc->result.feed(buf[k])) note_result(*tc, c);
    }
    show_modem_text(*tc, out);
  }
}

// The operator's line: typed at the cursor, 78 columns; nothing when no
// key will come (tarn is being stopped).
std::optional<std::string> read_field(test_console& tc) {
  {
    // The cursor is read and the field opened under one lock; otherwise modem text printed in
    // between would leave row and col pointing at the wrong place.
    std::lock_guard lk(tc.m);
    conwin::set_colors(15, 0, 0);
    conwin::get_cursor(tc.row, tc.col);
    tc.typed.clear();
    tc.field_open = true;
  }
  for (;;) {
    // The wait is outside the lock, so the reader thread can go on showing the modem's text while
    // no key comes.
    std::uint16_t key = conwin::wait_key();
    std::lock_guard lk(tc.m);
    auto ch = static_cast<std::uint8_t>(key & 0xFF);
    // The empty optional means stop, and differs from an empty string, which is just Enter on an
    // empty line.
    if (key == 0 || stop_requested()) {
      tc.field_open = false;
      return std::nullopt;
    }
    // Enter (13) and Esc (27) both end the field and hand over what was typed.
    if (ch == 13 || ch == 27) {
      tc.field_open = false;
      return tc.typed;
    }
    if (ch == 8) {
      if (tc.typed.empty()) continue;
      tc.typed.pop_back();
      (void)conwin::set_cursor(tc.row, tc.col);
      // The added blank wipes the removed character: "ATZ" is redrawn as "AT" and a space, then
      // the cursor is set two columns after the start.
      put_typed(tc.typed + " ");
      (void)conwin::set_cursor(tc.row, tc.col + static_cast<int>(tc.typed.size()));
      continue;
    }
    if (ch < 32 || ch == 127 || ch == 224) continue;  // control and extended keys
    if (tc.typed.size() >= kFieldWidth) {
      conwin::beep();
      continue;
    }
    tc.typed += static_cast<char>(ch);
    conwin::put_screen_char(ch);
  }
}

void test_send(int index, std::string text, long pause_ms) {
  // With a quote in the text, only what stands between the first two quotes is sent: ATDT "123" X
  // sends 123. Without a closing quote, the rest of the text is taken.
  if (auto q = text.find('"'); q != std::string::npos) {
    console_printf("\r\n%s", text.c_str());
    auto e = text.find('"', q + 1);
    text = text.substr(q + 1, e == std::string::npos ? std::string::npos : e - q - 1);
  }
  if (!text.empty() && text.back() == '\n') text.pop_back();
  // The text leaves with a closing CR whether or not it had one: "ATZ\r\n" and "ATZ" both become
  // "ATZ\r", and an empty text becomes a single CR.
  if (text.empty() || text.back() != '\r') text += '\r';
  node_line& line = line_of(index);
  (void)line.write("\r");
  sleep_ms(100);
  (void)line.write(text);
  line.flush();
  // The caller is held here, which is what spaces out the strings send_init sends one after
  // another.
  sleep_ms(pause_ms);
}

// The format must take exactly one string. The value is passed as its argument, so a percent sign
// in a setting is printed as it stands.
void send_named(int index, const char* format, const std::string& value, long pause_ms) {
  console_printf(format, value.c_str());
  test_send(index, value, pause_ms);
}

// Reads the image in memory, so a /CHANGE takes effect here without a /SAVE. Both forms escape,
// hang up, reset and finish with REINIT; the full form puts the three STARTUP strings before it,
// each followed by its own configured delay.
void send_init(int index, bool full) {
  const node_config& c = *node(index).image;
  send_named(index, full ? "Sending ESC_CMDMODE \"%s\"\r\n" : "Sending ESC_CMDMOE \"%s\"\r\n", field(c.ESC_CMDMODE),
             c.ESC_GRDTIME);
  send_named(index, "Sending ONHOOK \"%s\"\r\n", field(c.ONHOOK), 200);
  send_named(index, "Sending MODEMRESET \"%s\"\r\n", field(c.MODEMRESET), 500);
  if (full) {
    send_named(index, "Sending STARTUP1 \"%s\"\r\n", field(c.STARTUP1), c.DELAY1);
    send_named(index, "Sending STARTUP2 \"%s\"\r\n", field(c.STARTUP2), c.DELAY2);
    send_named(index, "Sending STARTUP3 \"%s\"\r\n", field(c.STARTUP3), c.DELAY3);
  }
  send_named(index, "Sending REINIT \"%s\"\r\n", field(c.REINIT), 500);
}

void save(int index) {
  std::string name = "tarninit." + std::to_string(index + 1);
  // Only a file that is already there is written over; the command does not create one. Node index
  // 0 belongs to tarninit.1.
  if (!os_exists(name)) {
    console_printf("Error - file \"%s\" not found!\r\n", name.c_str());
    return;
  }
  if (rc_t rc = save_node_config(name, *node(index).image)) {
    console_printf("Error %u opening \"%s\"\r\n", rc, name.c_str());
    return;
  }
  console_printf("\"%s\" successfully saved\r\n", name.c_str());
}

template <std::size_t N>
void set_text(char (&f)[N], const std::string& value, std::size_t room) {
  set_config_text(f, std::string_view(value).substr(0, room));
}

void set_slot(char* slot, std::size_t size, const std::string& value, std::size_t room) {
  std::string v = value.substr(0, room);
  // Clearing the whole slot removes the tail of a longer old value, and copying at most size - 1
  // bytes leaves a closing zero. A 4-byte slot given "CONNECT" with room 3 holds "CON" and a zero.
  std::memset(slot, 0, size);
  std::memcpy(slot, v.data(), v.size() < size ? v.size() : size - 1);
}

// The position is the index into RC and the ERC slot tables, so the order must match theirs: 4 is
// 1200 and 8 is 12000.
const char* const kSpeeds[RC_SPEED_COUNT] = {"110",  "150",  "300",   "600",   "1200", "2400",
                                             "4800", "9600", "12000", "14400", "19200"};

// The ERC slots differ in size, so they are reached by byte offset; k must be below
// RC_SPEED_COUNT.
char* erc_slot(erc_block& b, int k) { return reinterpret_cast<char*>(&b) + ERC_SLOT_OFFSET[k]; }
const char* erc_slot(const erc_block& b, int k) { return reinterpret_cast<const char*>(&b) + ERC_SLOT_OFFSET[k]; }

// strnlen keeps the read inside a slot that is full and has no closing zero.
std::string slot_text(const char* slot, std::size_t size) { return std::string(slot, strnlen(slot, size)); }

// The slash commands that only show or change the settings; false for
// any other line.  The modem's answers wait for their lines.
bool console_command(int index, const std::string& text, test_console& tc) {
  node_config& c = *node(index).image;
  std::lock_guard lk(tc.m);
  if (text.rfind("/HELP", 0) == 0) show_help(index);
  else if (text.rfind("/SHOW", 0) == 0) console_printf("%s", modem_settings_text(c).c_str());
  else if (text.rfind("/SAVE", 0) == 0) save(index);
  else if (text.rfind("/CHANGE ", 0) == 0) console_printf("%s", apply_modem_change(c, text.substr(8)).c_str());
  else return false;
  return true;
}

// A call the modem answered while TEST mode read the line: served by the
// node loop when its rate is known, else hung up (the line re-armed).
void end_test_mode_call(int index, const test_console& tc) {
  if (tc.rate != 0) {
    node(index).answered_rate = tc.rate;
  } else if (tc.unnamed_connect) {
    show_message("Node%02d: a call answered during TEST mode is hung up", index + 1);
    send_reinit(index);
  }
}

}  // namespace

std::string apply_modem_change(node_config& c, const std::string& text) {
  auto q = text.find('"');
  if (q == std::string::npos) return "\r\n Syntax is: /CHANGE KEYWORD=\"string\"\r\n";
  auto e = text.find('"', q + 1);
  // Takes the rest of the line when the closing quote is absent. An empty pair of quotes gives an
  // empty value, which clears a text setting.
  std::string value = text.substr(q + 1, e == std::string::npos ? std::string::npos : e - q - 1);
  std::string key = text.substr(0, q);
  // For RC_12000 = "CONNECT 12000", the part before the quote loses its equals sign and then its
  // blanks, leaving RC_12000.
  if (auto eq = key.find('='); eq != std::string::npos) key.resize(eq);
  remove_spaces(key);
  // The whole keyword: RC_12000 is not RC_1200.
  if (key == "ESC_CMDMODE") set_text(c.ESC_CMDMODE, value, 10);
  else if (key == "ONHOOK") set_text(c.ONHOOK, value, 10);
  else if (key == "OFFHOOK") set_text(c.OFFHOOK, value, 10);
  else if (key == "ANSWERCMD") set_text(c.ANSWERCMD, value, 10);
  else if (key == "TARN_MODEM") set_text(c.TARN_MODEM, value, 25);
  else if (key == "MODEMRESET") set_text(c.MODEMRESET, value, 80);
  else if (key == "STARTUP1") set_text(c.STARTUP1, value, 80);
  else if (key == "STARTUP2") set_text(c.STARTUP2, value, 80);
  else if (key == "STARTUP3") set_text(c.STARTUP3, value, 80);
  else if (key == "REINIT") set_text(c.REINIT, value, 80);
  else if (key == "DELAY1" || key == "DELAY2" || key == "DELAY3") {
    // Five characters at most keep atoi far from overflow. "2500" passes, "2501" is over the
    // limit, and "-1" fails on its minus sign; a refusal returns before the field is touched.
    std::string digits = value.substr(0, 5);
    remove_spaces(digits);
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos ||
        std::atoi(digits.c_str()) > kDelayMax)
      return "\r\n Invalid " + key + ". Only 0 to 2500 accepted (milliseconds)\r\n";
    std::int16_t v = static_cast<std::int16_t>(std::atoi(digits.c_str()));
    if (key == "DELAY1") c.DELAY1 = v;
    else if (key == "DELAY2") c.DELAY2 = v;
    else c.DELAY3 = v;
  } else if (key == "ANSWERTYPE") {
    // An empty value becomes 0 and is refused like a wrong letter. The accepted letter is stored
    // in lower case, while STARTUP_TYPE below is stored in upper case.
    char t = value.empty() ? 0 : to_lower(value[0]);
    if (t != 'r' && t != 'a') return "\r\n Invalid Answertype. Only R or A accepted (Ring, Autoanswer)\r\n";
    c.ANSWERTYPE = t;
  } else if (key == "STARTUP_TYPE") {
    char t = value.empty() ? 0 : to_upper(value[0]);
    if (t != 'W' && t != 'F') return "\r\n Invalid Startup Type. Only W or F accepted (Windowed, Fullscreen)\r\n";
    c.STARTUP_TYPE = t;
  } else {
    bool known = false;
    for (int k = 0; k < RC_SPEED_COUNT && !known; ++k) {
      if (key == std::string("RC_") + kSpeeds[k]) {
        set_slot(c.RC[k], sizeof c.RC[k], value, 3);
        known = true;
      } else if (key == std::string("ERC_") + kSpeeds[k]) {
        // A 4-byte slot takes three characters and the larger ones four, leaving room for the
        // zero: ERC_14400="1440" is kept as "144", ERC_4800="48ARQ" as "48AR".
        set_slot(erc_slot(c.ERC, k), ERC_SLOT_SIZE[k], value, ERC_SLOT_SIZE[k] == 4 ? 3 : 4);
        known = true;
      }
    }
    if (!known) return "\r\n Unknown keyword \"" + key + "\"\r\n";
  }
  return "";
}

std::string modem_settings_text(const node_config& c) {
  std::string s;
  auto line = [&](const char* format, const std::string& v) { s += str_printf(format, v.c_str()) + "\r\n"; };
  line(" TARN_MODEM=\"%s\"", field(c.TARN_MODEM));
  line("ESC_CMDMODE=\"%s\"", field(c.ESC_CMDMODE));
  line("     ONHOOK=\"%s\"", field(c.ONHOOK));
  line("    OFFHOOK=\"%s\"", field(c.OFFHOOK));
  line(" MODEMRESET=\"%s\"", field(c.MODEMRESET));
  line(" ANSWERCMD=\"%s\"", field(c.ANSWERCMD));
  // An unset type is shown as a blank, so that no zero byte gets into the listing.
  s += str_printf(" ANSWERTYPE=\"%c\"\r\n", c.ANSWERTYPE ? c.ANSWERTYPE : ' ');
  line("   STARTUP1=\"%s\"", field(c.STARTUP1));
  line("   STARTUP2=\"%s\"", field(c.STARTUP2));
  line("   STARTUP3=\"%s\"", field(c.STARTUP3));
  line("     REINIT=\"%s\"", field(c.REINIT));
  s += str_printf("     DELAY1=\"%u\"\r\n", static_cast<unsigned>(c.DELAY1));
  s += str_printf("     DELAY2=\"%u\"\r\n", static_cast<unsigned>(c.DELAY2));
  s += str_printf("     DELAY3=\"%u\"\r\n", static_cast<unsigned>(c.DELAY3));
  // Two speeds share a row; with an odd count the last one, 19200, stands alone.
  for (int k = 0; k < RC_SPEED_COUNT; k += 2) {
    auto pair = [&](int j, int rc_width) {
      std::string rc = "RC_" + std::string(kSpeeds[j]), erc = "ERC_" + std::string(kSpeeds[j]);
      return str_printf("%*s=\"%4s\"%*s=\"%4s\"", rc_width, rc.c_str(), slot_text(c.RC[j], 4).c_str(), 11,
                        erc.c_str(), slot_text(erc_slot(c.ERC, j), ERC_SLOT_SIZE[j]).c_str());
    };
    s += pair(k, 11);
    if (k + 1 < RC_SPEED_COUNT) s += pair(k + 1, 10);
    s += "\r\n";
  }
  s += str_printf("STARTUP_TYPE=\"%c\"\r\n", c.STARTUP_TYPE ? to_upper(c.STARTUP_TYPE) : ' ');
  return s;
}

void modem_test_mode(int index) {
  node_state& n = node(index);
  if (is_console_node(index)) {
    show_message("Can't test console");
    return;
  }
  if (n.image->ACTIVE == 'n') {
    show_message("Inactive Node");
    return;
  }
  if (in_remote_mode()) return;
  save_screen();
  console_printf("\033[2J");
  // The reader thread works through pointers to these two locals, so it must be joined before this
  // function returns.
  std::atomic<bool> on{true};
  test_console tc;
  n.test_mode = true;
  std::thread reader(com_to_display, index, &on, &tc);
  show_help(index);
  conwin::cursor_on();
  for (;;) {
    node_line& line = line_of(index);
    (void)line.write("\r");
    line.flush();
    sleep_ms(100);
    // Waits up to 40 times 250 ms, 10 seconds, for the reader thread to empty the receive queue,
    // so that the field normally opens below the modem's answer. A queue that cannot be read ends
    // the wait too.
    for (int k = 0; k < 40; ++k) {  // bounded: a modem that never stops talking
      QueueCount q;
      if (line.serial.receive_queue(q) != NO_ERROR || q.count == 0) break;
      sleep_ms(250);
    }
    {
      std::lock_guard lk(tc.m);
      console_printf("\r\n");
    }
    std::optional<std::string> typed = read_field(tc);
    if (!typed || stop_requested()) break;
    std::string text = *typed;
    if (is_blank(text)) continue;
    {
      std::lock_guard lk(tc.m);
      console_printf("\r\n");
    }
    // Commands and keywords thus match in any case, but quoted values and text meant for the modem
    // are raised to upper case as well.
    upper_string(text);
    cut_eol(text);
    while (!text.empty() && text.back() == ' ') text.pop_back();
    if (text.rfind("/EX", 0) == 0) break;
    // These two run without tc.m, unlike what console_command handles, so the modem's answers
    // appear during their pauses. A line that is no known command goes to the modem as typed text.
    if (text.rfind("/INIT", 0) == 0) send_init(index, true);
    else if (text.rfind("/REINIT", 0) == 0) send_init(index, false);
    else if (text[0] != '/' || !console_command(index, text, tc)) test_send(index, text, 500);
  }
  on = false;
  // The reader must have ended before the screen is restored, or it could print over it; after the
  // join, tc can also be read without the lock.
  reader.join();
  n.test_mode = false;
  restore_screen();
  conwin::cursor_off();
  end_test_mode_call(index, tc);
}
