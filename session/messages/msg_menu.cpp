/*
 * Runs the message menu for one session. msg_menu copies the caller's saved conference letters
 * into the working group, describes the options from the node's configuration, then loops: draw,
 * read a choice, hand it to run_option. Work done by other message rooms is reached through the
 * pointers in msg_menu_seams, which are tested before each call. The choice of conference is
 * shared through bases().conf_choice: 0 is no choice yet, '0' all combined, '*' the letters in
 * group_confs, and a capital letter one conference. The loop returns 0 to go back and -1 for
 * goodbye.
 */
#include "session/messages/msg_menu.h"

#include <string>

#include "common/file_layer.h"
#include "common/node_config.h"
#include "common/text.h"
#include "common/user_rec.h"
#include "session/core/globals.h"
#include "session/display/display.h"
#include "session/line/activity.h"
#include "session/line/input.h"
#include "session/line/output.h"
#include "session/logon/logon_screens.h"
#include "session/menus/bases.h"
#include "session/menus/menu.h"

namespace {

constexpr std::size_t CONF_LETTERS = 26;
constexpr std::uint16_t GROUP_ANSWER_MAX = 30;

node_config& cfg() { return *session().node_cfg; }
user_rec& me() { return *session().online_user; }

// Raised only around the CHECK option's call, so that code running inside the mailbox check can
// learn through mailbox_check_from_menu who started it.
bool& from_menu_flag() {
  static bool flag = false;
  return flag;
}

std::uint16_t option_level(int i) { return static_cast<std::uint16_t>(cfg().MSGMENU_LVL[i]); }
// The caller's level must reach the option's: an option at 50 admits a caller at 50 and refuses
// one at 49.
bool allowed(int i) { return option_level(i) <= me().LEVEL; }

bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

unsigned cur_base() { return session().cur_msgbase.load(); }
const char* base_name() { return bases().msgbase_name.c_str(); }

// A letter list as 26 slots, zero where it holds nothing.
std::string slots(const std::string& list) {
  // A longer list is cut at 26 before the fill, so the result has one fixed length: "ABC" gives
  // three letters and 23 zeros. Loops over it skip the zeros with is_letter.
  std::string out = list.substr(0, CONF_LETTERS);
  out.resize(CONF_LETTERS, 0);
  return out;
}

// Reads a line of at most MAX characters: in command mode no line end is
// echoed after it; in answer mode an empty line is an answer.
std::string read_answer(std::uint16_t max, bool command_mode) {
  return read_line_as(max, false, command_mode ? std::optional<bool>(true) : std::nullopt);
}

void show_display(std::string_view dir, std::string_view name) {
  (void)show_file(dir_file(dir, name));
}

// The group letters into group_confs and CONFERENCES alike.
void set_group(const std::string& letters) {
  // Both copies drop what lies past the 26th letter. The one in the user record is what msg_menu
  // reads back on its next entry.
  std::string group = slots(letters);
  bases().group_confs = group;
  set_field_letters(me().CONFERENCES, letters.substr(0, CONF_LETTERS));
}

// ---- choose_conference ----

void list_conferences() {
  put_string("Conferences available to you:\r\n");
  put_line("0 = All conference areas combined");
  put_line("* = Select a group of conferences");
  const bool hide_comment = me().LEVEL < static_cast<std::uint16_t>(cfg().SYSOP_LVL) && cur_base() == 0;
  const int page = int(cfg().MORE_ADJUST) + int(me().LINES_PAGE);
  // Starts at 3 for the lines already on the screen. With a page of 24 and no hidden area, the
  // first pause comes after the 21st letter, when the counter reaches 24.
  int counter = 3;
  for (char c : slots(bases().read_confs)) {
    if (!is_letter(c)) continue;
    ++counter;
    char up = to_upper(c);
    if (hide_comment && up == to_upper(cfg().COMMENT_AREA)) continue;
    put_line(std::string(1, up) + " = " + bases().conf_names[up - 'A']);
    // The test for a positive page comes first: it turns paging off for a length of 0 or less and
    // keeps the remainder from dividing by zero.
    if (page > 0 && counter % page == 0) {
      (void)press_enter();
      counter = 1;
    }
  }
}

// '*': the group typed; false when the prompt is to be asked again.
bool choose_group() {
  put_string("Enter Conference Letter(s) for grouping (ie: ABCHK) => ");
  std::string typed = read_answer(GROUP_ANSWER_MAX, false);
  if (is_blank(typed)) return false;
  std::string letters;
  for (char c : typed)
    if (is_letter(c)) letters += to_upper(c);
  // Text without a single letter rings the bell, while a blank line above is refused silently.
  // Both make choose_conference ask its own prompt again.
  if (letters.empty()) {
    put_string("\a");
    return false;
  }
  // Capitals on both sides let the search match. With "ABD" readable, typing "d,a,d,c" yields DADC
  // and then the group DA: the second D is a duplicate and C is not readable.
  std::string readable = slots(bases().read_confs);
  upper_string(readable);
  std::string group;
  // Each readable letter once, in the order typed.
  for (char c : letters)
    if (readable.find(c) != std::string::npos && group.find(c) == std::string::npos) group += c;
  set_group(group);
  bases().conf_choice = '*';
  return true;
}

}  // namespace

// The function-local static is built on first use, so a room can install its pointers through this
// reference at any point of the start.
msg_menu_seams_t& msg_menu_seams() {
  static msg_menu_seams_t seams;
  return seams;
}

bool mailbox_check_from_menu() { return from_menu_flag(); }

// The installed pointers go too: after a reset the rooms must set them again before the menu can
// reach them.
void reset_msg_menu() {
  msg_menu_seams() = msg_menu_seams_t{};
  from_menu_flag() = false;
}

void choose_conference() {
  set_colour(15, 0);
  put_line(str_printf("\r\n MessageBase %u - \"%s\"", cur_base(), base_name()));
  set_colour(11, 0);
  put_string("\r\n");
  std::string readable = slots(bases().read_confs);
  int letters = 0;
  for (char c : readable) letters += is_letter(c) ? 1 : 0;
  if (letters == 0) {
    put_string("\a");
    put_line("Sorry, SYSOP has not authorized you to READ from ANY conference areas!");
    return;
  }
  list_conferences();
  // With a group in force, its letters are shown and written to the user record again, without the
  // zero slots.
  if (bases().conf_choice == '*') {
    put_string("\r\n\r\n Currently viewing conferences: ");
    std::string group;
    for (char c : slots(bases().group_confs))
      if (is_letter(c)) group += c;
    put_string(group);
    set_field_letters(me().CONFERENCES, group);
  }
  // The answer is turned into a capital before it is looked up, so the list searched must hold
  // capitals as well.
  upper_string(readable);
  for (;;) {
    put_string("\r\n\r\n Enter Default Conference Area => ");
    std::string answer = read_answer(me().HOTKEYS ? 1 : 2, true);
    remove_spaces(answer);
    char c = answer.empty() ? 0 : to_upper(answer[0]);
    if (c == '*') {
      if (choose_group()) return;
      continue;
    }
    // Choosing all conferences also replaces any earlier group, in memory and in the user record,
    // with every readable letter.
    if (c == '0') {
      bases().conf_choice = '0';
      std::string all;
      for (char r : readable)
        if (is_letter(r)) all += r;
      set_group(all);
      return;
    }
    if (c == 0) {
      // An empty answer meets the first empty slot of a short list.
      if (letters < int(CONF_LETTERS)) {
        bases().conf_choice = 0;
        return;
      }
    } else if (is_letter(c) && readable.find(c) != std::string::npos) {
      bases().conf_choice = static_cast<std::uint8_t>(c);
      return;
    }
    put_string("\a");
  }
}

void change_msgbase() {
  unsigned before = cur_base();
  (void)choose_msgbase();
  // The base number decides, not the result of choose_msgbase: picking the same base again logs
  // nothing and starts no mailbox check.
  if (cur_base() != before) {
    log_activity(str_printf("Changed MSGBASE to %u (%s)", cur_base(), base_name()));
    put_string("\r\n");
    if (msg_menu_seams().check_mailbox) msg_menu_seams().check_mailbox('A');
  }
  put_string("\r\n");
}

namespace {

option_menu msg_menu_spec() {
  option_menu m;
  m.options = MSG_OPTIONS;
  m.keys = cfg().MSGMENU_KEY;
  m.texts = cfg().MSGMENU_TXT;
  m.header = config_text(cfg().MSGMENU_HDR);
  m.file = dir_file(config_text(cfg().MENU_DIR), "MSGMENU");
  m.probe = dir_file(config_text(cfg().MENU_DIR), "msgmenu");
  m.allowed = allowed;
  return m;
}

void read_option() {
  set_colour(11, 0);
  put_line(str_printf("\r\nMSGBASE: %u (%s)", cur_base(), base_name()));
  // The reader must not start without a choice, so an unset one becomes '0' here and the caller is
  // told how to change it.
  if (bases().conf_choice == 0) {
    bases().conf_choice = '0';
    set_colour(10, 0);
    put_string("\r\n CURRENT CONFERENCE: '");
    set_colour(11, 0);
    put_string("0");
    set_colour(10, 0);
    put_string("' (");
    put_line("ALL Conferences Combined)");
    set_colour(13, 0);
    put_line(str_printf("You can change conference areas with the message menu's '%c' command\r\n",
                        to_upper(cfg().MSGMENU_KEY[MSG_UPDT])));
  }
  if (msg_menu_seams().reader) msg_menu_seams().reader();
}

// Runs SEAM with Ctrl-X stop checking on.
void stoppable(void (*seam)()) {
  // Leaving before the flag is touched means a missing room changes nothing.
  if (!seam) return;
  session().stop_checking = true;
  seam();
  session().stop_checking = false;
}

// The option's action; true when the menu is left with CODE.
bool run_option(int i, std::int16_t& code) {
  msg_menu_seams_t& s = msg_menu_seams();
  switch (i) {
    case MSG_QUIT: code = 0; return true;
    case MSG_UPDT: choose_conference(); break;
    case MSG_READ: read_option(); break;
    case MSG_SCAN: stoppable(s.scan); break;
    case MSG_ENTER: if (s.enter_msg) s.enter_msg(); break;
    case MSG_KILL: if (s.kill) s.kill(); break;
    case MSG_SRCH: stoppable(s.search); break;
    case MSG_CHECK:
      // change_msgbase makes the same call without raising from_menu_flag, so that flag is what
      // tells the two apart. Both flags are lowered as soon as the call returns.
      if (s.check_mailbox) {
        session().stop_checking = true;
        from_menu_flag() = true;
        s.check_mailbox('A');
        from_menu_flag() = false;
        session().stop_checking = false;
      }
      break;
    case MSG_GOODBYE:
      if (cfg().VERIFY_GOODBYE) {
        put_string("Disconnect? (Y/N) => ");
        // Any key but 'Y' leaves the switch with false, and the menu is drawn again.
        if (get_key() != 'Y') break;
      }
      code = -1;
      return true;
    case MSG_HELP:
      if (show_file(dir_file(config_text(cfg().HELP_DIR), "MSGHELP")) == 0) put_line("Help not available!");
      put_string("\r\n");
      (void)press_enter();
      break;
    case MSG_BASE: change_msgbase(); break;
    case MSG_OPT1: show_display(config_text(cfg().DISPLAY_DIR), "MSGOPT1"); break;
    case MSG_OPT2: show_display(config_text(cfg().DISPLAY_DIR), "MSGOPT2"); break;
    default: break;
  }
  return false;
}

}  // namespace

std::int16_t msg_menu() {
  display().message_mode = false;  // display files take the node's command character
  std::string group;
  for (char c : std::string(field_text(me().CONFERENCES))) group += to_upper(c);
  bases().group_confs = slots(group);
  log_activity(str_printf("IN MESSAGE MENU (MsgBase %u)", cur_base()));
  menu().block_state = 0;
  option_menu spec = msg_menu_spec();
  find_menu_files(spec);
  for (;;) {
    if (session().session_ending.load()) return 0;
    reset_stop_flags();
    session().stop_checking = false;
    if (session().chat_request.load()) return 0;
    std::string prompt =
        str_printf("MsgBase %03u \"%s\"\r\nMessage Menu(", cur_base(), base_name());
    // A draw that returns false starts the pass over, so the session and chat tests run again
    // before the next attempt.
    if (!draw_option_menu(spec, prompt)) continue;
    int option = -1;
    for (;;) {
      if (session().chat_request.load()) return 0;
      send_menu_prompt(prompt);
      option = read_menu_choice(spec);
      if (option == MENU_CHAT) return 0;
      // An ending session is turned into QUIT to get out of the inner loop. The test below or the
      // QUIT option then returns 0. Other negative results repeat the prompt without redrawing the
      // menu.
      if (option == MENU_ENDING) option = MSG_QUIT;
      if (option >= 0) break;
    }
    if (session().session_ending.load()) return 0;
    put_string("\r\n");
    session().stop_checking = false;
    std::int16_t code = 0;
    if (run_option(option, code)) return code;
  }
}
