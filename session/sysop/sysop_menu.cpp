// The sysop menu and its two small dialogues: the file-base utilities
// (search by area, name or uploader, each file opened in the change menu's
// sysop form) and the choice of a node's activity log or snoop.
#include "session/sysop/sysop_menu.h"

#include <cstdlib>
#include <string>

#include "common/field_text.h"
#include "common/file_rec.h"
#include "common/node_config.h"
#include "common/text.h"
#include "common/user_rec.h"
#include "session/core/globals.h"
#include "session/core/startup.h"
#include "session/display/display.h"
#include "session/files/file_change.h"
#include "session/files/files.h"
#include "session/line/activity.h"
#include "session/line/input.h"
#include "session/line/output.h"
#include "session/menus/bases.h"
#include "session/menus/child.h"
#include "session/menus/menu.h"
#include "session/sysop/msg_editor.h"
#include "session/sysop/print_users.h"
#include "session/sysop/sysop_tools.h"
#include "session/sysop/user_editor.h"

namespace {

node_config& cfg() { return *session().node_cfg; }
user_rec& me() { return *session().online_user; }

// Both sides are compared as unsigned 16-bit values, and a level equal to the item's is enough.
bool allowed(int i) { return std::uint16_t(cfg().SYSMENU_LVL[i]) <= me().LEVEL; }

// 255 counts as base 0, in the prompt as well as in comparisons with a record's FILEBASE.
unsigned base_number(std::uint8_t b) { return b == 255 ? 0u : unsigned(b); }

// One answer of at most MAX characters, blanks removed.
std::string answer(std::uint16_t max) {
  // Because blanks are removed, an answer of blanks alone comes back empty, which the dialogues
  // below treat as quitting or as the default.
  std::string a = read_line_as(max, false);
  remove_spaces(a);
  return a;
}
// With HOTKEYS set, one character is the whole answer; otherwise two are accepted and the callers
// look at the first alone.
std::string key_answer() { return answer(me().HOTKEYS ? 1 : 2); }

// The items that reach other users' data refuse a caller below the
// sysop's level, whatever level the menu gives them.
bool sysop_or_refuse() {
  // A refusal has already been explained on the screen when this returns false, so the caller just
  // goes back to the menu.
  if (caller_is_sysop()) return true;
  put_string(str_printf("\r\n\r\nSorry, that option is not available to level %d users!\r\n", int(me().LEVEL)));
  return false;
}

void run_seam(const std::function<void()>& seam) {
  // Calling an empty std::function throws bad_function_call, so an item that has not been wired
  // gets a message instead.
  if (seam) seam();
  else put_line("\r\n Not available on this system.");
}

// ---- the file utilities ----

bool ask_next_file() {
  for (;;) {
    put_string("[N]ext File (default), [Q]uit (N,Q) => ");
    std::string a = key_answer();
    put_string("\r\n");
    // An empty answer means the next file. It is also what a dying session gives, so the loop ends
    // here and the caller's own check of session_ending stops the search.
    const char k = a.empty() ? 'N' : to_upper(a[0]);
    if (k == 'N') return true;
    if (k == 'Q') return false;
    put_string("\a\r\n");
  }
}

// Walks the whole file database by record number and opens each live match of the area in the
// change form, asking after each whether to go on.
void search_by_area() {
  set_colour(2, 0);
  put_string("\r\nLetter of Area to match => ");
  set_colour(7, 0);
  std::string a = answer(2);
  put_string("\r\n");
  if (a.empty()) return;
  const char area = to_upper(a[0]);
  // A digit or sign ends the search with a message; only the letters A to Z name areas.
  if (area < 'A' || area > 'Z') {
    set_colour(4, 0);
    put_string("\a\r\nInvalid Area!\r\n");
    return;
  }
  // The base and the record count are taken once, before the walk, so records appended meanwhile
  // are not visited.
  const std::uint8_t base = std::uint8_t(base_number(session().cur_filebase.load()));
  const std::uint32_t total = bases().filedb.count();
  for (std::uint32_t n = 0; n < total && !session().session_ending.load(); ++n) {
    if (!read_cur_file(n)) break;
    const file_rec& r = files().cur_file;
    // Other bases can share the database file, so the area letter alone does not identify a match.
    // Deleted and expired files are passed over; file_expired takes no argument and depends on the
    // record read just above.
    if (to_upper(r.AREA) != area || r.FILEBASE != base || r.DELETED || file_expired()) continue;
    // No record is passed: the form works on the current file, which read_cur_file has set.
    file_change(CHANGE_SYSOP);
    if (!ask_next_file()) break;
  }
}

// Asks again after a miss and returns after one hit, unlike the area search, which goes through
// all its matches.
void search_by_name() {
  for (;;) {
    put_string("\r\n");
    set_colour(2, 0);
    put_string("Filename (or #nnnn) (blank quits) => ");
    set_colour(7, 0);
    std::string name = answer(18);
    put_string("\r\n");
    if (name.empty() || session().session_ending.load()) return;
    upper_string(name);
    // Names are looked up with a dot even when they have no extension: README becomes README.
    // while USERS.TXT stays as typed.
    if (name.find('.') == std::string::npos) name += '.';
    if (find_file(name) != 0) {
      file_change(CHANGE_SYSOP);
      return;
    }
    set_colour(4, 0);
    put_string("\a\r\nFile not found! Check your spelling.\r\n\r\n");
  }
}

void search_by_user() {
  for (;;) {
    put_string("\r\n");
    set_colour(2, 0);
    put_string("UserID (/idnum or blank to quit) => ");
    set_colour(7, 0);
    std::string id = answer(6);
    put_string("\r\n");
    if (id.empty() || session().session_ending.load()) return;
    // Both forms of the ID are taken: /12 loses its slash and 12 stays, and each lists the uploads
    // of user 12.
    if (id[0] == '/') id.erase(0, 1);
    // At most six characters were read, so the number is at most 999999 and fits the signed 32-bit
    // argument.
    list_user_uploads(std::int32_t(std::strtoul(id.c_str(), nullptr, 10)));
  }
}

// Each search comes back to this question when it is done; a blank answer or the end of the
// session leaves it.
void file_utilities() {
  for (;;) {
    if (session().session_ending.load()) return;
    put_string("\r\n");
    set_colour(2, 0);
    put_string("Search by A)rea, F)ilename or U)ser (A,F,U - blank quits) => ");
    set_colour(7, 0);
    std::string a = key_answer();
    put_string("\r\n");
    if (a.empty()) return;
    switch (to_upper(a[0])) {
      case 'A': search_by_area(); break;
      case 'F': search_by_name(); break;
      case 'U': search_by_user(); break;
      default: put_string("\a"); break;
    }
  }
}

// Choosing a base comes back to this question, so that the next choice works in the new base.
// Adding files and the utilities return to the sysop menu instead.
void file_submenu() {
  for (;;) {
    if (session().session_ending.load()) return;
    put_string("\r\n B)ase, F)ile Utils, A)dd Files (B,F,A) (blank quits) => ");
    std::string a = key_answer();
    put_string("\r\n");
    if (a.empty()) return;
    switch (to_upper(a[0])) {
      case 'A': add_file(); return;
      case 'B': (void)choose_filebase(); break;
      case 'F': file_utilities(); return;
      default: put_string("\a\r\n"); break;
    }
  }
}

// ---- the activity item ----

void activity_item() {
  // A plain number shows that node's activity log, while a number after a question mark snoops on
  // the node: 5 opens activity.5 and ?5 follows node 5 live.
  for (;;) {
    put_string(str_printf("\r\n Activity for which node (1-%d) => ", NODE_COUNT));
    std::string a = answer(3);
    put_string("\r\n");
    if (a.empty() || session().session_ending.load()) return;
    if (a[0] == '?') {
      // No range check is needed here, because snoop_node itself reports a number below 1 or a
      // node without a snoop segment.
      const int n = std::atoi(a.c_str() + 1);
      if (n == int(session().node_number.load())) put_line("Can't snoop on yourself!");
      else snoop_node(n);
      return;
    }
    const int n = std::atoi(a.c_str());
    // Text that is no number becomes 0 through atoi and is refused here with the numbers out of
    // range.
    if (n < 1 || n > NODE_COUNT) {
      put_string("\a");
      continue;
    }
    std::string path = dir_file(config_text(cfg().SYSOUT_DIR), str_printf("activity.%d", n));
    if (show_activity(path) != 0) {
      set_colour(4, 0);
      put_string("\a\r\nError - '" + path + "' not found\r\n");
      set_colour(3, 0);
    }
    return;
  }
}

void remote_item() {
  if (session().line_type.load() == LINE_CONSOLE)
    put_string("\a\r\n Remote \"Sysop Console\" not available on local node!");
  else
    remote_console();
  put_string("\r\n");
}

void show_display(const char* name) { (void)show_file(dir_file(config_text(cfg().DISPLAY_DIR), name)); }

// One item; true when the menu ends with CODE.
bool run_item(int i, int& code) {
  switch (i) {
    // CODE is set just where the result is true; with false the menu is drawn again and CODE is
    // not looked at.
    case sysmenu::QUIT: code = 0; return true;
    case sysmenu::HELP:
      // A result of 0 from show_file means that nothing was shown.
      if (show_file(dir_file(config_text(cfg().HELP_DIR), "SYSHELP")) == 0) put_line("Help not available!");
      put_string("\r\n");
      (void)press_enter();
      return false;
    case sysmenu::GOODBYE:
      if (cfg().VERIFY_GOODBYE) {
        put_string("Disconnect? (Y/N) => ");
        // Any key other than Y keeps the caller connected and returns to the menu.
        if (get_key() != 'Y') return false;
      }
      code = -1;
      return true;
    case sysmenu::OPT1: show_display("SYSOPT1"); return false;
    case sysmenu::OPT2: show_display("SYSOPT2"); return false;
    default: break;
  }
  // The items handled above are open to whomever the menu's own level admits. Everything from here
  // on needs SYSOP_LVL as well, so an item that touches other users' data belongs in the second
  // switch.
  if (!sysop_or_refuse()) return false;
  switch (i) {
    case sysmenu::CMD: run_shell(); break;
    case sysmenu::PRINT: run_seam(sysop_seams().print_users); break;
    case sysmenu::MSG: run_seam(sysop_seams().msg_editor); break;
    case sysmenu::USER: run_seam(sysop_seams().user_editor); break;
    case sysmenu::FILE: file_submenu(); break;
    case sysmenu::ACTIVITY: activity_item(); break;
    case sysmenu::REMOTE: remote_item(); break;
    case sysmenu::STATS: db_stats(); break;
    default: break;
  }
  return false;
}

option_menu menu_spec() {
  option_menu m;
  m.options = sysmenu::COUNT;
  m.keys = cfg().SYSMENU_KEY;
  m.texts = cfg().SYSMENU_TXT;
  m.header = config_text(cfg().SYSMENU_HDR);
  m.file = dir_file(config_text(cfg().MENU_DIR), "SYSMENU");
  m.probe = dir_file(config_text(cfg().MENU_DIR), "sysmenu");
  m.allowed = allowed;
  return m;
}

// Base 7 with no message base chosen, stored as 255, reads "FileBase 007, MsgBase 000".
std::string prompt_start() {
  return str_printf("FileBase %03u, MsgBase %03u\r\nSysop Menu (", base_number(session().cur_filebase.load()),
                    base_number(session().cur_msgbase.load()));
}

}  // namespace

// One object for the whole process, empty until wire_sysop fills it.
sysop_seams_t& sysop_seams() {
  static sysop_seams_t seams;
  return seams;
}

// The level alone, as the supervisor checks it for the remote console.
bool caller_is_sysop() { return me().LEVEL >= std::uint16_t(cfg().SYSOP_LVL); }

// The outer loop draws the menu and runs one item; the inner one repeats the prompt until a choice
// is made. The menu files are looked up once on entry, while the prompt is built anew each round
// because an item may have changed the base.
int sysop_menu() {
  log_activity("IN SYSOP MENU");
  menu().block_state = 0;
  option_menu spec = menu_spec();
  find_menu_files(spec);
  for (;;) {
    if (session().session_ending.load()) return 0;
    reset_stop_flags();
    // A waiting chat request leaves the menu with 0, the same result as quitting.
    if (session().chat_request.load()) return 0;
    std::string prompt = prompt_start();
    if (!draw_option_menu(spec, prompt)) continue;
    int option = -1;
    for (;;) {
      send_menu_prompt(prompt);
      option = read_menu_choice(spec);
      // Chat and the end of the session are told apart from a mere unusable answer, which is
      // negative too but only brings the prompt back.
      if (option == MENU_CHAT || option == MENU_ENDING) return 0;
      if (option >= 0) break;
    }
    put_string("\r\n");
    int code = 0;
    if (run_item(option, code)) return code;
  }
}

void wire_sysop() {
  startup_seams().sysop_menu = sysop_menu;
  menu_seams().show_record_counts = show_record_counts;
  // The values follow the order of the struct's members. All three have the same type, so two of
  // them swapped would compile and open the wrong tool.
  sysop_seams() = {msgdb_editor, userdb_editor, print_userdb};
}
