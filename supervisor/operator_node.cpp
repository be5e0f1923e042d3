// The node commands ("n COMMAND"), the messages to callers and the remote
// sysop's requests.
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/caller_lock.h"
#include "common/conwin.h"
#include "common/text.h"
#include "common/user_rec.h"
#include "platform/console.h"
#include "platform/file.h"
#include "platform/named_lock.h"
#include "platform/segment.h"
#include "supervisor/ace.h"
#include "supervisor/modem.h"
#include "supervisor/modem_line.h"
#include "supervisor/modem_test_mode.h"
#include "supervisor/node_loop.h"
#include "supervisor/node_loop_util.h"
#include "supervisor/operator.h"
#include "supervisor/operator_util.h"
#include "supervisor/screen.h"
#include "supervisor/screen_help.h"
#include "supervisor/screen_hooks.h"
#include "supervisor/session_control.h"
#include "supervisor/startup.h"

using namespace platform;

namespace {

// The room of an operator slot's text, and of a message in it once framed.
constexpr std::size_t kSlotText = STATUS_LINE_SIZE - 1;

// A plain prefix test without a word boundary. A text shorter than the word gives a shorter substr
// and fails. `rest` gets what follows, its leading blank included: "TIME +5" taken with "TIME"
// leaves " +5". On a failure `rest` is untouched, so the chain in node_command can go on with the
// same variable.
bool take(std::string_view text, std::string_view word, std::string& rest) {
  if (text.substr(0, word.size()) != word) return false;
  rest = std::string(text.substr(word.size()));
  return true;
}

void no_caller(int number) { show_message("No caller online on Node%02d", number); }

// The state lives in a flag file in the node's session directory, MAILONLY.2 for index 1: MAIL
// creates it, ALL deletes it. The node's kind is asked only for MAIL; ALL deletes the flag on any
// node.
void calls(int index, std::string rest) {
  remove_spaces(rest);
  const node_config& c = *node(index).image;
  std::string flag = dir_file(config_text(c.SESSION_DIR), "MAILONLY." + std::to_string(index + 1));
  if (rest.rfind("MAIL", 0) == 0) {
    if (!is_serial_node(index)) {
      if (tarn_globals().sysbell_on) dos_beep(50, 333);
      show_message("Not a MODEM node. Command ignored!");
      return;
    }
    File f;
    // An existing flag is left as it is; only its presence counts here, nothing is written into
    // it.
    if (!os_exists(flag))
      (void)os_open(flag, OPEN_ACTION_FAIL_IF_EXISTS | OPEN_ACTION_CREATE_IF_NEW,
                    OPEN_ACCESS_WRITEONLY | OPEN_SHARE_DENYNONE, f);
  } else if (rest.rfind("ALL", 0) == 0) {
    (void)os_delete(flag);
  } else {
    if (tarn_globals().sysbell_on) dos_beep(50, 333);
    show_message("Syntax: CALLS MAIL  or  CALLS ALL");
  }
}

// Shared by OFFHOOK and ONHOOK, `off` choosing both the refusal and the configured modem string. A
// node that isn't serial is passed over without a message. The call is checked before sending, as
// the command would go down the line the caller is using.
void modem_hook(int index, bool off) {
  if (!is_serial_node(index)) return;
  const node_config& c = *node(index).image;
  if (to_lower(c.ACTIVE) != 'y') {
    show_message(off ? "Can't send OFFHOOK to inactive node!" : "Can't send ONHOOK to inactive node!");
    return;
  }
  if (node(index).in_call) {
    show_message(off ? "Can't send OFFHOOK while caller online!" : "Can't send ONHOOK while caller online!");
    return;
  }
  send_modem_cmd(line_of(index), config_text(off ? c.OFFHOOK : c.ONHOOK));
}

// CALL_MINUTES counts against the caller, so more time means a smaller value: with 10 in the
// field, "+5" leaves 5 and "-7" then makes it 12. A text without a sign changes nothing and shows
// nothing.
void session_time(int index, std::string rest) {
  node_config& c = *node(index).image;
  int number = index + 1;
  if (!node(index).in_call) {
    no_caller(number);
    return;
  }
  remove_spaces(rest);
  // Must come before the atoi below, which starts one character in and would begin past the
  // terminator of an empty string.
  if (rest.empty()) return;
  int n = std::atoi(rest.c_str() + 1);
  if (rest[0] == '+') {
    c.CALL_MINUTES -= n;
    show_message("Session time on Node%02d increased by %d minutes", number, n);
  } else if (rest[0] == '-') {
    c.CALL_MINUTES += n;
    show_message("Session time on Node%02d decreased by %d minutes", number, n);
  }
}

// Writes the level into the session's user record in shared memory. The image's CALLER_LEVEL is
// not changed here; it only supplies the "from" value of the closing message.
void caller_level(int index, const std::string& rest) {
  int number = index + 1;
  if (!node(index).in_call) {
    no_caller(number);
    return;
  }
  int n = std::atoi(rest.c_str());
  Segment seg;
  // The size is checked as well because the segment is then used as a user_rec; in a shorter one
  // the write could land past its end.
  if (Segment::attach(user_segment_name(number), seg) != NO_ERROR || seg.size() < sizeof(user_rec)) {
    show_message("No one online on Node%02d", number);
    return;
  }
  {
    // The session changes the record under the same lock.
    NamedLock held;
    (void)lock_caller_segment(number, held);
    seg.as<user_rec>()->LEVEL = static_cast<std::uint16_t>(n);
  }
  show_message("User on Node%02d - level changed from %d to %d", number, int(node(index).image->CALLER_LEVEL), n);
}

// Brings a node back that is marked 'n'. The checks all come before the first change, so a refusal
// leaves the image and the globals as they were.
void activate(int index) {
  node_config& c = *node(index).image;
  int number = index + 1;
  if (c.ACTIVE != 'n') {
    show_message("Node%02d (\"%s\") Must be INACTIVE first!", number, std::string(config_text(c.DEVICENAME)).c_str());
    return;
  }
  if (node(index).in_call) {
    show_message("Node%02d already Active!", number);
    return;
  }
  if (!os_exists("tarninit." + std::to_string(number))) {
    show_message("File \"TARNINIT.%d\" not found.", number);
    return;
  }
  tarn_globals_t& g = tarn_globals();
  // single_node is global: it names this node while the configuration is loaded and the modem
  // started, and gets its former value back at the end. A return added in between would have to
  // restore it too.
  int former = g.single_node;
  g.single_node = number;
  c.ACTIVE = 'y';
  load_node_configs();
  // Asked after the load, so the start-up goes out only if the node still counts as active then.
  if (node_active(index)) send_modem_startup(index);
  g.single_node = former;
}

// A request in remote mode gets the same "No caller" answer as a node without a call, since the
// switch concerns the local screen.
void switch_to(int index) {
  if (!node(index).in_call || in_remote_mode()) {
    no_caller(index + 1);
    return;
  }
  node_config& c = *node(index).image;
  // Only 0 is raised to 1; another value already there is kept.
  if (c.LOCAL_DISPLAY == 0) c.LOCAL_DISPLAY = 1;
  (void)select_session(index);
}

// The kinds are refused first, then a line in use, so modem_test_mode is reached only by a node
// that is neither pipe nor console and has no call.
void test_node(int index) {
  int number = index + 1;
  if (is_pipe_node(index)) show_message("Node%d is not a modem! Test denied.", number);
  else if (is_console_node(index)) show_message("Can't test console!");
  else if (node(index).in_call) show_message("Node%d is in use. Try again after caller logs off!", number);
  else modem_test_mode(index);
}

// The parser writes straight into the node's slot and shows its own errors, so only the success is
// reported here.
void schedule_shutdown(int index, const std::string& rest) {
  int hh = 0, mm = 0;
  if (!parse_shutdown_time(rest, index + 1, node(index).shutdown, hh, mm)) return;
  show_message("SHUTDOWN ON Node%02d SCHEDULED AT %02d:%02d", index + 1, hh, mm);
}

// Also takes back deactivate_pending, even when INACTIVE had set it; but only if a shutdown was
// scheduled, otherwise it returns before touching anything.
void cancel_shutdown(int index) {
  node_state& n = node(index);
  if (!n.shutdown.enabled) {
    show_message("SHUTDOWN NOT SCHEDULED FOR Node%02d", index + 1);
    return;
  }
  n.shutdown = shutdown_slot{};
  n.deactivate_pending = false;
  show_message("SHUTDOWN FOR Node%02d CANCELLED", index + 1);
}

// The panel window from this node on (three panels; the last three at
// most), redrawn whole.
void top(int number) {
  // With 17 nodes the highest start is 15, which shows 15 to 17: "17 TOP" therefore gives 15.
  console_state().top_node = number < NODE_COUNT - 2 ? number : NODE_COUNT - 2;
  draw_logo();
}

// A "#" command for the session in operator slot 0 (no OPCMD_NEW).
void slot_command(int index, const char* text) { set_config_text(node(index).image->OPCMD_TEXT[0], text); }

// Adds nothing to the text, so line ends are the caller's part. The console node is skipped.
void write_line(int index, std::string_view text) {
  if (is_console_node(index)) return;
  (void)line_of(index).write(text);
}

// "?": the console's rows 1 to 20, without the command row.
void send_screen_copy(int index) {
  // Built whole and sent in one write: 19 rows of 79 cells plus CR LF, then an empty line, 19 * 81
  // + 2 = 1541 bytes.
  std::string text;
  for (int row = 1; row <= 20; ++row) {
    if (row == COMMAND_ROW) continue;
    for (int col = 1; col <= 79; ++col) text += static_cast<char>(conwin::read_cell_char(row, col));
    text += "\r\n";
  }
  text += "\r\n";
  write_line(index, text);
}

}  // namespace

// Fills the slot step by step: "23:75" is refused for its minutes but leaves hour 23 behind.
// `enabled` is set only after both parts have passed. `number` serves the messages alone, and
// every failure shows its own.
bool parse_shutdown_time(const std::string& text, int number, shutdown_slot& slot, int& hh, int& mm) {
  std::string t = text;
  remove_spaces(t);
  if (t.empty() || t[0] < '0' || t[0] > '9') {
    show_message("SHUTDOWN - SYNTAX ERROR");
    return false;
  }
  auto colon = t.find(':');
  if (colon == std::string::npos) {
    show_message("SHUTDOWN - syntax error");
    return false;
  }
  hh = std::atoi(t.c_str());
  if (hh < 0 || hh > 23) {
    show_message("Invalid SHUTDOWN 'hh' parm for Node%02d", number);
    return false;
  }
  slot.hour = hh;
  mm = std::atoi(t.c_str() + colon + 1);
  // The character after the colon is tested by itself because atoi turns "23:" or "23:x" into
  // minute 0, which the range check would accept.
  if (colon + 1 >= t.size() || t[colon + 1] < '0' || t[colon + 1] > '9' || mm < 0 || mm > 59) {
    show_message("Invalid SHUTDOWN 'mm' parm for Node%02d", number);
    return false;
  }
  slot.minute = mm;
  slot.enabled = true;
  // Cleared so that a newly set time gives its warnings again.
  for (bool& w : slot.warned) w = false;
  return true;
}

// Takes "number blank command". A line without a blank, a number with other characters, one
// outside 1 to NODE_COUNT and a node without an image are dropped silently; only an unknown
// command word gets an answer.
void node_command(const std::string& line) {
  auto blank = line.find(' ');
  if (blank == std::string::npos) return;
  for (std::size_t k = 0; k < blank; ++k)
    if (line[k] < '0' || line[k] > '9') return;
  int number = std::atoi(line.c_str());
  if (number < 1 || number > NODE_COUNT) return;
  int index = number - 1;
  if (node(index).image == nullptr) return;
  node_config& c = *node(index).image;
  std::size_t k = blank;
  while (k < line.size() && line[k] == ' ') ++k;
  // A view into `line`, which outlives it; the handlers get copies through `rest`.
  const std::string_view t = std::string_view(line).substr(k);
  std::string rest;
  // Words match only at the start, so ACTIVE can't catch INACTIVE nor BELL catch NOBELL. Order
  // matters for one pair: SHUTDOWN CANCEL must stand before SHUTDOWN, which would otherwise take
  // "CANCEL" for a time and answer with a syntax error.
  if (take(t, "MSG ", rest)) send_node_message(index, rest);
  else if (take(t, "BLOCKWRITE OFF", rest)) c.BLOCK_WRITES = 0;
  else if (take(t, "BLOCKWRITE ON", rest)) c.BLOCK_WRITES = 1;
  else if (take(t, "TEST", rest)) test_node(index);
  else if (take(t, "INACTIVE", rest)) node(index).deactivate_pending = true;
  else if (take(t, "ANNOUNCE", rest)) c.ANNOUNCE_ONLY = 'Y';
  else if (take(t, "NORMAL", rest)) c.ANNOUNCE_ONLY = 'N';
  else if (take(t, "CALLS", rest)) calls(index, rest);
  else if (take(t, "LOCKOUT", rest)) slot_command(index, "#LOCKOUT");
  else if (take(t, "SYSCHAT", rest)) {
    // SYSCHAT needs a caller, while LOCKOUT above is put into the slot with or without one.
    if (node(index).in_call) slot_command(index, "#SYSCHAT");
    else no_caller(number);
  } else if (take(t, "SHUTDOWN CANCEL", rest)) cancel_shutdown(index);
  else if (take(t, "SHUTDOWN", rest)) schedule_shutdown(index, rest);
  else if (take(t, "ACTIVE", rest)) activate(index);
  else if (take(t, "SWITCH", rest)) switch_to(index);
  else if (take(t, "OFFHOOK", rest)) modem_hook(index, true);
  else if (take(t, "ONHOOK", rest)) modem_hook(index, false);
  else if (take(t, "NOYELL", rest)) c.NOYELL = 1;
  else if (take(t, "YELL", rest)) c.NOYELL = 0;
  else if (take(t, "NOBELL", rest)) c.NOBELL = 1;
  else if (take(t, "BELL", rest)) c.NOBELL = 0;
  else if (take(t, "INFO", rest)) show_node_info(number);
  else if (take(t, "NOPRINT", rest)) c.PRINT_ON = 0;
  else if (take(t, "PRINT", rest)) c.PRINT_ON = 1;
  else if (take(t, "FORCEOFF", rest)) {
    if (node(index).in_call) {
      // Marks the session to end and leaves deactivate_pending alone, so the call is dropped but
      // the node isn't marked for deactivation as with INACTIVE.
      set_shared_byte(c.SESSION_STATE, SESSION_END_NOW);
      show_message("Emulating Dropped Carrier on Node%02d", number);
    } else {
      no_caller(number);
    }
  } else if (take(t, "TIME", rest)) session_time(index, rest);
  else if (take(t, "LEVEL", rest)) caller_level(index, rest);
  else if (take(t, "TOP", rest)) top(number);
  else invalid_command();
}

// Two ways out: for the console or a session whose activity isn't 0 the text goes into one of
// three operator slots; otherwise it is written straight to the line with a bell, and only then
// does the operator see a confirmation.
void send_node_message(int index, std::string_view message) {
  std::string text(message);
  squeeze_spaces(text);
  node_state& n = node(index);
  if (!n.in_call || n.image == nullptr) return;
  node_config& c = *n.image;
  if (is_console_node(index) || shared_byte(c.SESSION_ACTIVITY) != 0) {
    // Stored as the session shows it: a text that starts with "<".
    std::string framed = "<<" + text.substr(0, kSlotText - 4) + ">>";
    // Stays 0 when all three slots are taken, so the message in slot 0 is then replaced.
    int slot = 0;
    for (int s = 0; s < 3; ++s)
      if (shared_byte(c.OPCMD_NEW[s]) == 0) {
        slot = s;
        break;
      }
    // The flag goes down before the text changes and up after it, so a raised flag never stands
    // beside a half-written text.
    set_shared_byte(c.OPCMD_NEW[slot], 0);
    set_config_text(c.OPCMD_TEXT[slot], framed);
    set_shared_byte(c.OPCMD_NEW[slot], 1);
    return;
  }
  write_line(index, "\a\r\n\r\n<<" + text + ">>\r\n\r\n");
  show_message("Message sent to Node%02d", index + 1);
}

// Handles mark, node number, then "?", "*..." or "n ...". The level check comes first, so a
// refused caller's text is neither shown nor run. A level equal to SYSOP_LVL is enough.
void remote_request(int index, char* text) {
  const node_config& c = *node(index).image;
  int number = index + 1;
  // Skips the two mark bytes; strnlen keeps the read inside the status line even if no terminator
  // is found there.
  std::string request(text + 2, strnlen(text + 2, STATUS_LINE_SIZE - 2));
  if (!node(index).in_call || c.CALLER_LEVEL < c.SYSOP_LVL) {
    show_message("Request from Node%02d refused: caller level %d below %d", number, int(c.CALLER_LEVEL),
                 int(c.SYSOP_LVL));
    return;
  }
  // The session writes its node number in decimal; the answer goes to the
  // node that carried the request whatever number the text names.
  std::string own = std::to_string(number);
  // On node 12 "12* SYSBELL OFF" becomes "* SYSBELL OFF", and on node 2 "22 INFO" becomes "2
  // INFO". If the text doesn't begin with the own number, one character is dropped instead.
  request.erase(0, request.rfind(own, 0) == 0 ? own.size() : 1);
  show_message("Request from Node%02d: %s", number, request.c_str());
  if (request.empty()) return;
  if (request[0] == '?') {
    send_screen_copy(index);
    return;
  }
  if (request[0] != '*' && !(request[0] >= '0' && request[0] <= '9')) return;
  // `body` serves only the quote test. Blanks and commas are skipped because a program command may
  // be typed as *"x", * "x" or *,"x".
  std::string body = request.substr(1);
  while (!body.empty() && (body[0] == ' ' || body[0] == ',')) body.erase(0, 1);
  if (request[0] == '*' && !body.empty() && body[0] == '"') {
    // No shell sees a caller's text, a sysop's on line included.
    show_message("Request from Node%02d: programs are started only at the console", number);
    return;
  }
  // Set only around the run: the hook from wire_operator reads it to copy output to the requester.
  // Left set, later console output would go to that caller as well.
  operator_state().echo_index = index;
  run_remote_line(request, false);
  operator_state().echo_index = -1;
}

void wire_operator() {
  node_loop_hooks_t& h = node_loop_hooks();
  h.operator_command = operator_command;
  h.check_stop_file = check_stop_file;
  h.check_shutdown = check_shutdown;
  h.read_ace_file = read_ace_file;
  h.announce = announce;
  screen_hooks_t& s = screen_hooks();
  s.remote_request = remote_request;
  s.run_due_ace = run_due_ace;
  // Looks up echo_index at each call, so this one wiring serves whichever node is asking; at -1
  // nothing is written.
  s.echo_to_requester = [](std::string_view text) {
    int i = operator_state().echo_index;
    if (i >= 0) write_line(i, text);
  };
}
