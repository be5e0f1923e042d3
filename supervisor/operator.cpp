// The operator's command line and tarn's own commands ("*").
#include "supervisor/operator.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/conwin.h"
#include "common/text.h"
#include "platform/console.h"
#include "platform/file.h"
#include "platform/process.h"
#include "platform/version.h"
#include "supervisor/ace.h"
#include "supervisor/node_loop_util.h"
#include "supervisor/node_table.h"
#include "supervisor/operator_util.h"
#include "supervisor/screen.h"
#include "supervisor/screen_help.h"
#include "supervisor/session_control.h"
#include "supervisor/startup.h"

using namespace platform;

namespace {

// Holds the first key, the 65 column input field and the closing zero, with room to spare.
constexpr int kCommandSize = 101;

void shutdown_all(const std::string& rest);
void local_logon(const std::string& rest, bool play);

// A program command: "text",MODE.
void program_command(std::string text) {
  // tarn_command passes only text with a quote at the front or right after one blank or comma, so
  // one or two characters go. The typed line *"dir /w",NOWAIT leaves dir /w",NOWAIT here, with the
  // closing quote at 6 and the mode word from 8.
  text.erase(0, text[0] == '"' ? 1 : 2);
  auto close = text.find("\",");
  if (close == std::string::npos) {
    show_message("Syntax Error: Missing Parm 2 (WAIT, NOWAIT, DETACH)");
    return;
  }
  std::string program = text.substr(0, close);
  std::string word = text.substr(close + 2);
  while (!word.empty() && word[0] == ' ') word.erase(0, 1);
  // Only the mode word is raised to capitals; the program text was cut off before this and keeps
  // its case.
  upper_string(word);
  // Each test looks at the start of the word only, so text after the mode does no harm. NOWAIT
  // cannot be taken for WAIT, as the match must begin at position 0.
  int mode = word.rfind("NOWAIT", 0) == 0 ? RUN_NOWAIT
             : word.rfind("WAIT", 0) == 0 ? RUN_WAIT
             : word.rfind("DETACH", 0) == 0 ? RUN_DETACH
                                            : -1;
  if (mode < 0) {
    show_message("Syntax Error: Parm 2 not WAIT, NOWAIT or DETACH");
    return;
  }
  (void)run_command(program, mode);
}

void priority(std::string rest) {
  operator_state_t& o = operator_state();
  squeeze_spaces(rest);
  if (!rest.empty() && rest[0] == '?') {
    show_message("Priority: Class=%u Level=%u", o.priority_class, o.priority_level);
    return;
  }
  auto blank = rest.find(' ');
  if (blank == std::string::npos) {
    show_message("Error - Syntax is: PRTY class level");
    return;
  }
  int cls = std::atoi(rest.c_str());
  int level = std::atoi(rest.c_str() + blank + 1);
  if (cls < 0 || cls > 4) {
    show_message("Error - Class not in range of 0-4");
    return;
  }
  if (level < 0 || level > 31) {
    show_message("Error - Level not in range of 0-31");
    return;
  }
  (void)set_priority(PRIORITY_SCOPE_PROCESS, cls, level, own_pid());
  // Class 0 stands for no change of class, so the remembered one is kept for the display: after
  // PRTY 2 10, PRTY 0 5 shows Class=2 Level=5.
  if (cls != 0) o.priority_class = cls;
  o.priority_level = level;
  show_message("Priority: Class=%u Level=%u", o.priority_class, o.priority_level);
}

// The gaps are 0 and 8, black and dark grey in the PC palette.
bool console_colour(int n) { return (n >= 1 && n <= 7) || (n >= 9 && n <= 15); }

void colours(std::string rest) {
  console_state_t& cs = console_state();
  squeeze_spaces(rest);
  const char* syntax = "SYNTAX:   * COLOR UPDT MSG EXIT    (ranges are 1-7 and 9-15)";
  auto b1 = rest.find(' ');
  // A missing first blank is carried over into b2, so the one test below catches both one and two
  // missing numbers.
  auto b2 = b1 == std::string::npos ? b1 : rest.find(' ', b1 + 1);
  if (b2 == std::string::npos) {
    show_message("Error - Syntax is: COLOR updtcolor msgcolor exitcolor");
    show_message("%s", syntax);
    return;
  }
  int* targets[] = {&cs.update_colour, &cs.message_colour, &cs.exit_colour};
  // Where each number starts; atoi stops at the blank after it. For "14 10 12" the blanks are at 2
  // and 5, so the numbers start at 0, 3 and 6.
  std::size_t at[] = {0, b1 + 1, b2 + 1};
  for (int k = 0; k < 3; ++k) {
    int n = std::atoi(rest.c_str() + at[k]);
    if (!console_colour(n)) {
      show_message("%s", syntax);
      return;
    }
    *targets[k] = n;
  }
}

void logo_colour(std::string rest, bool frame) {
  remove_spaces(rest);
  int n = std::atoi(rest.c_str());
  console_state_t& cs = console_state();
  if (n < 1 || n > 31) {
    show_message(frame ? "Valid FrameColor Range is 1 to 31" : "Valid LogoColor Range is 1 to 31");
    return;
  }
  if (frame) {
    cs.frame_colour = n;
    // draw_logo takes no arguments, so the flag in the console state is raised for this one draw
    // and dropped right after, before another redraw can see it.
    cs.keep_help_page = true;
    draw_logo();
    cs.keep_help_page = false;
  } else {
    cs.logo_colour = n;
    cs.logo_only = true;
    draw_logo();
    cs.logo_only = false;
  }
}

// Both forms only mark the active nodes. The node loop's idle_end takes a marked node out of
// service once it has no waits left, so a caller's node goes after the call. ENDNOW also asks the
// running session to end, which brings that moment forward.
void end_all(bool now) {
  show_message(now ? "Terminating TARN" : "TARN set to terminate after last caller disconnects");
  for (int i = 0; i < NODE_COUNT; ++i) {
    if (!node_active(i)) continue;
    if (now) set_shared_byte(node(i).image->SESSION_STATE, SESSION_END_NOW);
    node(i).deactivate_pending = true;
  }
}

// Only nodes with a schedule are touched: one marked by END alone keeps its mark and still goes
// inactive.
void cancel_all_shutdowns() {
  bool any = false;
  for (int i = 0; i < NODE_COUNT; ++i) {
    if (!node(i).shutdown.enabled) continue;
    any = true;
    node(i).shutdown = shutdown_slot{};
    node(i).deactivate_pending = false;
  }
  show_message(any ? "SHUTDOWN FOR ALL PORTS CANCELLED" : "SHUTDOWN WAS NOT IN EFFECT");
}

void shutdown_all(const std::string& rest) {
  int hh = 0, mm = 0;
  // The time is parsed into node 0's slot first; when that fails, the slots of the other nodes
  // stay as they were.
  if (!parse_shutdown_time(rest, 1, node(0).shutdown, hh, mm)) return;
  // The whole slot is copied, warning flags included, so it replaces an earlier schedule of the
  // node's own, on inactive nodes too.
  for (int i = 1; i < NODE_COUNT; ++i) node(i).shutdown = node(0).shutdown;
  show_message("SHUTDOWN ON ALL PORTS SCHEDULED AT %02d:%02d", hh, mm);
}

// tarn's kopyfile: its notes on the message line.
int copy_for_playback(const std::string& from, const std::string& to) {
  File in;
  if (rc_t rc = os_open(from, OPEN_ACTION_OPEN_IF_EXISTS | OPEN_ACTION_FAIL_IF_NEW,
                        OPEN_ACCESS_READONLY | OPEN_SHARE_DENYNONE, in)) {
    show_message("Error %u opening \"%s\"", rc, from.c_str());
    return 1;
  }
  File out;
  if (rc_t rc = os_open(to, OPEN_ACTION_REPLACE_IF_EXISTS | OPEN_ACTION_CREATE_IF_NEW,
                        OPEN_ACCESS_READWRITE | OPEN_SHARE_DENYNONE, out)) {
    show_message("Error %u creating \"%s\"", rc, to.c_str());
    return 1;
  }
  char buf[4096];
  // Ends with 0 when a read brings no more bytes. A failed read or write closes and deletes the
  // target, so that no partial copy is left to be played back.
  for (;;) {
    std::size_t got = 0, put = 0;
    if (rc_t rc = os_read(in.fd(), buf, sizeof buf, got)) {
      show_message("Error %u reading \"%s\"", rc, from.c_str());
      out.close();
      (void)os_delete(to);
      return 1;
    }
    if (got == 0) return 0;
    if (rc_t rc = os_write(out.fd(), buf, got, put)) {
      show_message("Error %u writing \"%s\"", rc, to.c_str());
      out.close();
      (void)os_delete(to);
      return 1;
    }
  }
}

void local_logon(const std::string& rest, bool play) {
  tarn_globals_t& g = tarn_globals();
  node_session& s = session_of(CONSOLE_INDEX);
  // Everything from " RMAIL:" on is cut from the console session's argument, so that a local logon
  // does not carry it along.
  if (auto at = s.argument.find(" RMAIL:"); at != std::string::npos) s.argument.resize(at);
  if (g.local_logon_pending) {
    show_message("Already logged on locally! Type \"%d SWITCH\"", CONSOLE_NODE);
    return;
  }
  // A line run for a remote node or by the timer cannot log on at the console.
  if (in_remote_mode()) return;
  std::size_t k = 0;
  while (k < rest.size() && rest[k] == ' ') ++k;
  // The number picks whose configuration is used, not where the session runs: LOGON 3 reads
  // tarninit.3 into the console node's image. Without a digit the console node's own file is
  // taken.
  int number = k < rest.size() && rest[k] >= '0' && rest[k] <= '9' ? std::atoi(rest.c_str() + k) : CONSOLE_NODE;
  if (number < 1 || number > NODE_COUNT) {
    show_message("Error - specified local logon node not in range of 1 to %d", NODE_COUNT);
    return;
  }
  g.local_config_node = number;
  std::string name = "tarninit." + std::to_string(number);
  if (!os_exists(name)) {
    show_message("File \"%s\" not found", name.c_str());
    return;
  }
  node_config* c = node(CONSOLE_INDEX).image;
  File f;
  if (os_open(name, OPEN_ACTION_OPEN_IF_EXISTS | OPEN_ACTION_FAIL_IF_NEW,
              OPEN_ACCESS_READWRITE | OPEN_SHARE_DENYNONE | OPEN_FLAGS_NOINHERIT, f) != NO_ERROR) {
    c->ACTIVE = 'n';
    return;
  }
  // The file is read straight into the console node's live image, so after a failed read its
  // content is in doubt and the node is marked inactive.
  if (read_node_config(f.fd(), c) != 1) {
    c->ACTIVE = 'n';
    return;
  }
  // The version text must match exactly. The image has been filled from the file by now, and a
  // mismatch goes to fatal_exit instead of just refusing the logon.
  if (config_text(c->TARN_VERSION) != TARN_VERSION_TEXT) {
    show_message("Version Error: TARNINIT.%d is for v%s - TARN.EXE is for v%s\r\n", number,
                 std::string(config_text(c->TARN_VERSION)).c_str(), TARN_VERSION_TEXT);
    fatal_exit(1);
  }
  // The node is made active whatever the file says, since the idle step has to visit it for the
  // logon to happen.
  c->ACTIVE = 'y';
  node(CONSOLE_INDEX).line_handle = 0;
  f.close();
  // This can be tested only now, as the setting comes from the file just read.
  if (to_upper(c->ANNOUNCE_ONLY) == 'Y') {
    show_message("Node%02d is in \"announce only\" mode - local logon denied", number);
    return;
  }
  // Nothing connects here: idle_step sees this flag at the console node's next visit and starts
  // the call. Until it is cleared, a second LOGON is refused above.
  g.local_logon_pending = true;
  if (play)
    (void)copy_for_playback("vrecord." + std::to_string(number), "vplay." + std::to_string(number));
  set_session_type(CONSOLE_INDEX);
}

// A plain prefix test that does not ask for a word end. rest is set only on a match, and keeps the
// blank that follows the word unless the word itself includes it.
bool take(std::string_view text, std::string_view word, std::string& rest) {
  if (text.substr(0, word.size()) != word) return false;
  rest = std::string(text.substr(word.size()));
  return true;
}

void tarn_command(std::string text, const std::string& as_typed) {
  tarn_globals_t& g = tarn_globals();
  // A quote marks a program to run. It gets the line as typed, while the commands below work on
  // the text in capitals.
  if (!text.empty() && (text[0] == '"' || (text.size() > 1 && (text[0] == ' ' || text[0] == ',') && text[1] == '"'))) {
    program_command(as_typed);
    return;
  }
  std::size_t k = 0;
  while (k < text.size() && text[k] == ' ') ++k;
  const std::string_view t = std::string_view(text).substr(k);
  std::string rest;
  // As take matches prefixes, a longer command must come before a shorter one it begins with:
  // ENDNOW before END, SHUTDOWN CANCEL before SHUTDOWN. Swapped, ENDNOW would run as END and let
  // the callers stay on.
  if (take(t, "REFRESH", rest)) {
    restore_screen();
    draw_logo();
  } else if (take(t, "PRTY", rest)) {
    priority(rest);
  } else if (take(t, "HELP", rest)) {
    show_command_help();
  } else if (take(t, "LOGOCOLOR", rest)) {
    logo_colour(rest, false);
  } else if (take(t, "FRAMECOLOR", rest)) {
    logo_colour(rest, true);
  } else if (take(t, "COLOR", rest)) {
    colours(rest);
  } else if (take(t, "PLAY", rest)) {
    local_logon(rest, true);
  } else if (take(t, "LOGON", rest)) {
    local_logon(rest, false);
  } else if (take(t, "MSG ", rest)) {
    for (int i = 0; i < NODE_COUNT; ++i) send_node_message(i, rest);
  } else if (take(t, "SYSBELL ON", rest)) {
    g.sysbell_on = true;
  } else if (take(t, "SYSBELL OFF", rest)) {
    g.sysbell_on = false;
  } else if (take(t, "ENDNOW", rest)) {
    end_all(true);
  } else if (take(t, "END", rest)) {
    end_all(false);
  } else if (take(t, "SHUTDOWN CANCEL", rest)) {
    cancel_all_shutdowns();
  } else if (take(t, "SHUTDOWN", rest)) {
    shutdown_all(rest);
  } else if (take(t, "ACE INIT", rest)) {
    read_ace_file();
  } else if (take(t, "NOAUTO", rest)) {
    g.auto_on = false;
  } else if (take(t, "AUTO", rest)) {
    g.auto_on = true;
  } else if (take(t, "QCB", rest)) {
    show_message("No Callback's Queued");
  } else if (take(t, "CONDENSE OFF", rest) || take(t, "CONDENSE ON", rest)) {
    // The panels are always shown whole.
  } else {
    invalid_command();
  }
}

}  // namespace

operator_state_t& operator_state() {
  static operator_state_t state;
  return state;
}

void reset_operator() {
  operator_state() = operator_state_t{};
  reset_ace();
}

// True while run_remote_line is running a line, as it raises one of these flags before and drops
// it after.
bool in_remote_mode() {
  const tarn_globals_t& g = tarn_globals();
  return g.in_remote_request || g.in_timed_command;
}

void invalid_command() {
  if (tarn_globals().sysbell_on) dos_beep(50, 333);
  else show_message("Invalid Command");
}

void run_operator_line(std::string line) {
  cut_eol(line);
  while (!line.empty() && line.back() == ' ') line.pop_back();
  // A program's text keeps its case: the host's names are case-sensitive.
  const std::string as_typed = line;
  // The copy is taken after the trimming and before the capitals, so both strings have the same
  // length and dropping the first character from each keeps them in step.
  upper_string(line);
  // Past this test there is a first character, which both the choice below and substr(1) rely on.
  // An empty line ends without a beep.
  if (line.empty()) return;
  if (line[0] == '*') tarn_command(line.substr(1), as_typed.substr(1));
  else if (line[0] >= '0' && line[0] <= '9') node_command(line);
  else dos_beep(50, 333);
}

void operator_command(char first_key) {
  console_state_t& cs = console_state();
  set_color(14);
  (void)conwin::set_cursor(COMMAND_ROW, 1);
  conwin::cursor_off();
  console_printf("Command => ");
  set_color(15);
  // Any other key leaves just the prompt drawn and is dropped; only * or a digit can begin a
  // command.
  if (first_key != '*' && !(first_key >= '0' && first_key <= '9')) {
    set_color(cs.update_colour);
    return;
  }
  char buffer[kCommandSize] = {};
  // The key that opened the prompt has already been read, so it is put in front by hand, and the
  // field fills the buffer from position 1, one column to its right. The zeroed buffer closes the
  // string even if nothing more is typed.
  buffer[0] = first_key;
  conwin::cursor_on();
  (void)conwin::set_cursor(COMMAND_ROW, 12);
  console_printf("%c", first_key);
  (void)conwin::input_field(buffer + 1, COMMAND_ROW, 13, 65);
  conwin::cursor_off();
  (void)conwin::set_cursor(COMMAND_ROW, 12);
  // Blanks out just as many columns as were typed, before the command runs and writes its own
  // output.
  console_printf("%s", std::string(std::strlen(buffer), ' ').c_str());
  run_operator_line(buffer);
  set_color(cs.update_colour);
}

void run_remote_line(const std::string& line, bool timed) {
  tarn_globals_t& g = tarn_globals();
  // A reference, so that the same flag is raised before the line runs and dropped after it. Left
  // up, it would make later keyboard logons be refused as remote.
  bool& flag = timed ? g.in_timed_command : g.in_remote_request;
  flag = true;
  (void)conwin::set_cursor(COMMAND_ROW, 12);
  // From column 12, 68 characters reach column 79, so a long line does not run past the row. Only
  // the display is cut; the whole line is run.
  console_printf("%s", line.substr(0, 68).c_str());
  (void)conwin::set_cursor(COMMAND_ROW, 12);
  console_printf("%s", std::string(68, ' ').c_str());
  run_operator_line(line);
  flag = false;
  set_color(console_state().update_colour);
}
