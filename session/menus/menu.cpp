/*
 * Runs the main menu as a loop that draws the screen, reads one command, and either serves it on
 * the spot or returns a code naming the section that comes next. Built-in menus gather their lines
 * in the shared menu block through add_menu_line, and show_prompt sends the block in one write;
 * block_state decides whether lines are kept at all. Rooms served elsewhere are reached through
 * the pointers of menu_seams, each tested before its call. A waiting chat request and the end of
 * the session are looked for around each read, so either can break into the menu. The page to the
 * sysop and the statistics screen run from here too.
 */
#include "session/menus/menu.h"

#include <cstdio>
#include <string>

#include "common/file_layer.h"
#include "common/node_config.h"
#include "common/text.h"
#include "common/user_rec.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/version.h"
#include "session/core/calendar_names.h"
#include "session/core/globals.h"
#include "session/display/display.h"
#include "session/line/activity.h"
#include "session/line/input.h"
#include "session/line/line_io.h"
#include "session/line/output.h"
#include "session/line/snoop.h"
#include "session/logon/logon_screens.h"
#include "session/menus/settings.h"
#include "session/menus/user_search.h"

namespace {

constexpr std::size_t SNOOP_TAIL = 512;
// Each cycle sleeps once per tone, so 30 cycles of 4 x 250 ms make the 30 seconds that the page
// text promises.
constexpr int PAGE_CYCLES = 30;
constexpr int PAGE_TONES[4] = {600, 1200, 1800, 2400};
constexpr int TONE_MS = 250;
constexpr std::uint8_t F7_SCAN = 0x41;

node_config& cfg() { return *session().node_cfg; }
user_rec& me() { return *session().online_user; }

// A ';' at the front of the chain buffer makes draw_option_menu leave out the screen, as expert
// mode does.
bool chain_pending() { return session().chain_buffer[0] == ';'; }

std::string dir_path(std::string_view dir, std::string_view name) { return dir_file(dir, name); }

// The menu's levels are compared unsigned with the caller's.
std::uint16_t option_level(int i) { return static_cast<std::uint16_t>(cfg().MAINMENU_LVL[i]); }
// Equal levels pass: an option set to 50 opens to a caller of level 50. A stored level of -1 turns
// into 65535 in option_level.
bool allowed(int i) { return option_level(i) <= me().LEVEL; }

// The request is cleared after the chat returns, and also when no chat is installed; otherwise the
// menu loops would find it set and start over on every pass.
void start_chat() {
  if (menu_seams().sysop_chat) menu_seams().sysop_chat();
  session().chat_request = false;
}

// Shows a display file of an option; false when it was missing.
bool show_option_file(std::string_view dir, std::string_view name) {
  return show_file(dir_path(dir, name)) != 0;
}

void show_or_say(std::string_view dir, std::string_view name, std::string_view missing) {
  if (!show_option_file(dir, name)) {
    put_line(missing);
    put_string("\r\n");
  }
}

// An empty middle name leaves two blanks in a row, hence the squeeze.
std::string caller_name() {
  std::string name = str_printf("%s %s %s", me().FIRSTNAME, me().MIDDLENAME, me().LASTNAME);
  squeeze_once(name);
  return name;
}

void toggle_expert() {
  // Any value other than 1 counts as off and becomes 1.
  me().EXPERT = me().EXPERT == 1 ? 0 : 1;
  put_string("\r\n");
  std::string text = str_printf("Expert mode is now %s", me().EXPERT ? "ON" : "OFF");
  put_line(text);
  // State 0 drops later menu lines until draw_option_menu opens a new block, so nothing of the old
  // screen is sent after the switch.
  menu().block.clear();
  menu().block_state = 0;
  put_string("\r\n");
  log_activity(text);
}

void group_chat_option() {
  if (session().line_type.load() == LINE_PIPE && shared_char(cfg().CLIENT_KIND) == CLIENT_ASK) {
    put_string("\r\n Group Chat not available on DOS Workstations!\r\n");
    (void)press_enter();
    return;
  }
  log_activity("GROUP CHAT section");
  session().group_chat_active = false;
  if (menu_seams().group_chat) menu_seams().group_chat();
  // Puts the activity back to the menu once the chat room returns.
  log_activity("IN MAIN MENU");
}

// Runs option I; true with CODE set when the menu is left.
bool run_option(int i, int& code) {
  // The options that leave the menu set CODE and return true; the others finish here and return
  // false, which makes main_menu draw again. The codes are those of main_menu, not option numbers:
  // OPT_MSG is 0 but gives 2.
  switch (i) {
    case OPT_MSG: code = 2; return true;
    case OPT_FILE: code = 1; return true;
    case OPT_RJE: code = 4; return true;
    case OPT_SYSOP: code = 3; return true;
    case OPT_CHILD: code = 5; return true;
    case OPT_BULLETIN: show_or_say(config_text(cfg().BULLETIN_DIR), "BULLETIN", "Bulletin file not available!"); break;
    case OPT_QUESTION: show_or_say(config_text(cfg().BULLETIN_DIR), "QUESTION", "Question file not available!"); break;
    case OPT_NEWS: show_or_say(config_text(cfg().BULLETIN_DIR), "NEWSLTR", "Newsletter file not available!"); break;
    case OPT_COMMENT:
      if (menu_seams().comment_to_sysop) menu_seams().comment_to_sysop();
      break;
    case OPT_PAGESYS: page_sysop(); break;
    case OPT_WHO: who_is_on(); break;
    case OPT_CHAT: group_chat_option(); break;
    case OPT_INITIAL: show_hello(); break;
    case OPT_USERS: user_search(); break;
    case OPT_PARMS:
      if (menu_seams().user_settings) menu_seams().user_settings();
      break;
    case OPT_STATS: system_statistics(); break;
    case OPT_GOODBYE:
      if (cfg().VERIFY_GOODBYE != 0) {
        put_string("Disconnect? (Y/N) ==> ");
        // Only 'Y' confirms; with another key the break ends the switch and the caller stays in
        // the menu.
        if (get_key() != 'Y') break;
      }
      code = 0;
      return true;
    case OPT_EXPERT: toggle_expert(); break;
    case OPT_HELP:
      if (!show_option_file(config_text(cfg().HELP_DIR), "MAINHELP")) put_line("Help not available!");
      (void)press_enter();
      break;
    case OPT_OPT1: (void)show_option_file(config_text(cfg().DISPLAY_DIR), "MAINOPT1"); break;
    case OPT_OPT2: (void)show_option_file(config_text(cfg().DISPLAY_DIR), "MAINOPT2"); break;
    default: break;
  }
  return false;
}

option_menu main_menu_spec() {
  option_menu m;
  // Keys and texts point into the node's configuration and are not copied, so the menu must not
  // outlive it.
  m.options = MAIN_OPTIONS;
  m.keys = cfg().MAINMENU_KEY;
  m.texts = cfg().MAINMENU_TXT;
  m.header = config_text(cfg().MAINMENU_HDR);
  m.file = dir_path(config_text(cfg().MENU_DIR), "MAINMENU");
  m.probe = dir_path(config_text(cfg().MENU_DIR), "mainmenu");
  m.allowed = allowed;
  return m;
}

// Reads commands until one matches an allowed option; -1 when a chat
// request or the level refusal asks for the prompt again.
int read_command(bool& reprompt) {
  reprompt = false;
  for (;;) {
    // A request already waiting is served before the read, which would otherwise hold it up until
    // the caller typed something.
    if (session().chat_request.load()) {
      start_chat();
      reprompt = true;
      return -1;
    }
    const std::string typed = read_line_as(me().HOTKEYS ? 1 : 2, false, true);
    // Only a way out of the loop: main_menu tests session_ending again before it runs the option,
    // so no disconnect question is asked.
    if (session().session_ending.load()) return OPT_GOODBYE;
    // The request may have come in during the read; what was typed is then dropped.
    if (session().chat_request.load()) {
      start_chat();
      reprompt = true;
      return -1;
    }
    // On an empty line typed[0] is the terminating NUL, which the test for c != 0 below keeps from
    // matching an unused key.
    char c = to_upper(typed[0]);
    int match = -1;
    // The search stops at the first match, so of two options with the same key the lower number
    // wins, even if the caller may not use it.
    for (int i = 0; i < MAIN_OPTIONS && match < 0; ++i)
      if (c != 0 && to_upper(cfg().MAINMENU_KEY[i]) == c) match = i;
    if (match < 0) {
      // Backspace, blank, backspace wipes the echoed character. The cast makes characters from 128
      // up count as printable where char is signed; control characters leave nothing to wipe.
      if (static_cast<unsigned char>(typed[0]) >= 32) put_string("\b \b\a");
      continue;
    }
    if (!allowed(match)) {
      if (cfg().BADCMDMSG == 0) {
        put_string("\b \b\a");
        continue;
      }
      put_string("\r\n\r\n");
      put_string(str_printf("Sorry, that option is not available to level %d users!", me().LEVEL));
      put_string("\r\n");
      reprompt = true;
      return -1;
    }
    return match;
  }
}

}  // namespace

// Run this before draw_option_menu, which chooses between display file and built-in menu by these
// two flags.
void find_menu_files(option_menu& m) {
  m.scr = file_exists(m.probe + ".scr");
  m.bbs = file_exists(m.probe + ".bbs");
}

// Walks the options once, adding each allowed key to the prompt and, for the built-in menu,
// pairing the texts in two columns. Keys are collected even when a display file draws the screen:
// with M and F allowed, "Main Menu (" ends as "Main Menu (M,F) => ".
bool draw_option_menu(option_menu& m, std::string& prompt) {
  put_string("\r\n");
  set_colour(2, 0);
  // Without colour only the .bbs file counts, so a caller with colour off gets the built-in menu
  // when just the .scr file exists.
  const bool builtin = me().COLOR ? !m.scr && !m.bbs : !m.bbs;
  const bool quiet = me().EXPERT != 0 || chain_pending();
  bool begun = false;
  std::string left;
  bool have_left = false;
  for (int i = 0; i < m.options; ++i) {
    if (!m.allowed(i)) continue;
    prompt += str_printf("%c,", m.keys[i]);
    if (!builtin) continue;
    // The block is opened at the first allowed option, so a caller with none gets no header.
    if (!begun && !quiet) {
      menu().block_state = 1;
      set_colour(14, 0);
      centre_line(m.header);
      set_colour(2, 0);
      put_string("\r\n");
      begun = true;
    }
    std::string text(field_text(m.texts[i]));
    if (!have_left) {
      // Padding to 40 characters makes the right column start at the same place on each line.
      left = str_printf("%-40s", text.c_str());
      have_left = true;
    } else {
      if (!quiet) add_menu_line(left + text);
      have_left = false;
      left.clear();
    }
  }
  // A failed display clears the flags that led here, so the next pass has builtin true and cannot
  // fail this way again. The caller must begin that pass with a fresh prompt, as this one already
  // holds the keys.
  if (!builtin && !quiet && show_file(m.file) == 0) {
    if (me().COLOR) m.scr = false;
    m.bbs = false;
    return false;
  }
  // With an odd number of allowed options the last text has no partner and closes the block alone:
  // 21 options give ten pairs and one single line.
  if (begun) show_prompt(have_left ? left : std::string());
  if (builtin) put_string("\r\n");
  prompt.pop_back();  // the last comma, or "(" when no option is allowed
  prompt += ") => ";
  set_colour(3, 0);
  return true;
}

menu_state& menu() {
  static menu_state state;
  return state;
}

void reset_menu() { menu() = menu_state{}; }

menu_seams_t& menu_seams() {
  static menu_seams_t seams;
  return seams;
}

int main_menu() {
  log_activity("IN MAIN MENU");
  menu().block_state = 0;
  option_menu spec = main_menu_spec();
  // Looked up once per visit, not on each redraw.
  find_menu_files(spec);
  for (;;) {
    if (session().session_ending.load()) return 0;
    reset_stop_flags();
    session().stop_checking = false;
    if (session().chat_request.load()) start_chat();
    // Built anew for each pass because draw_option_menu appends to it.
    std::string prompt = "Main Menu (";
    if (!draw_option_menu(spec, prompt)) continue;
    int option = -1;
    // Asks again without redrawing, after a chat or a refusal in words.
    for (;;) {
      if (session().chat_request.load()) start_chat();
      show_time_left();
      put_string("\r\n");
      // exchange hands back the former setting, which is restored once the prompt is out.
      bool was = session().unbuffered_output.exchange(true);
      put_string(prompt);
      flush_output();
      session().unbuffered_output = was;
      bool reprompt = false;
      option = read_command(reprompt);
      if (!reprompt) break;
    }
    if (session().session_ending.load()) return 0;
    put_string("\r\n");
    session().stop_checking = false;
    int code = 0;
    if (run_option(option, code)) return code;
  }
}

// Works like read_command, but reports a chat request to the calling menu rather than starting the
// chat itself.
int read_menu_choice(const option_menu& m) {
  for (;;) {
    if (session().chat_request.load()) return MENU_CHAT;
    const std::string typed = read_line_as(me().HOTKEYS ? 1 : 2, false, true);
    if (session().session_ending.load()) return MENU_ENDING;
    if (session().chat_request.load()) return MENU_CHAT;
    const char c = typed.empty() ? 0 : to_upper(typed[0]);
    int match = -1;
    for (int i = 0; i < m.options && match < 0; ++i)
      if (c != 0 && to_upper(m.keys[i]) == c) match = i;
    if (match < 0) {
      if (!typed.empty() && static_cast<unsigned char>(typed[0]) >= 32) put_string("\b \b\a");
      continue;
    }
    if (!m.allowed(match)) {
      if (cfg().BADCMDMSG == 0) {
        put_string("\b \b\a");
        continue;
      }
      put_string("\r\n\r\n");
      put_string(str_printf("Sorry, that option is not available to level %d users!", me().LEVEL));
      put_string("\r\n");
      return MENU_ASK_AGAIN;
    }
    return match;
  }
}

// Switches to unbuffered output for the prompt alone and then restores the earlier setting,
// whatever it was.
void send_menu_prompt(std::string_view prompt) {
  show_time_left();
  put_string("\r\n");
  bool was = session().unbuffered_output.exchange(true);
  put_string(prompt);
  flush_output();
  session().unbuffered_output = was;
}

// State 1 replaces the block's content and moves to state 2, where each line is put after a CR LF.
// Text beyond MENU_BLOCK_MAX is cut off without notice.
void add_menu_line(std::string_view line) {
  menu_state& m = menu();
  if (m.block_state == 0) return;
  if (m.block_state == 1) {
    m.block.assign(line.substr(0, MENU_BLOCK_MAX));
    m.block_state = 2;
  } else {
    m.block += "\r\n";
    m.block += line;
    if (m.block.size() > MENU_BLOCK_MAX) m.block.resize(MENU_BLOCK_MAX);
  }
}

void show_prompt(std::string_view text) {
  menu_state& m = menu();
  if (m.block_state == 0) return;
  add_menu_line(text);
  // Added after the cut in add_menu_line, so a full block is sent as 1490 + 2 = 1492 bytes.
  m.block += "\r\n";
  // Output still buffered is flushed first, so that it reaches the caller ahead of the block.
  auto writer = output_writer();
  flush_output();
  std::size_t put = 0;
  (void)line_write(m.block.data(), m.block.size(), put);
  // On the console line the write above already went to the local screen.
  if (cfg().LOCAL_DISPLAY && session().line_type.load() != LINE_CONSOLE) local_write(m.block);
  std::string_view tail(m.block);
  // Only the last 512 bytes are handed to the snoop store.
  if (tail.size() > SNOOP_TAIL) tail = tail.substr(tail.size() - SNOOP_TAIL);
  snoop_store(tail);
  m.block.clear();
  // State 1, not 0: the next line added starts a new block.
  m.block_state = 1;
}

// Seconds are dropped, not rounded: 30000 is 8 hours and 1200 seconds, shown as "08:20".
std::string time_of_day_text(std::uint32_t seconds) {
  return str_printf("%02u:%02u", seconds / 3600, (seconds % 3600) / 60);
}

void print_time_of_day(std::uint32_t seconds) { put_string(time_of_day_text(seconds)); }

std::string os_version_text() {
  platform::OsVersion v = platform::os_version();
  // A major number that is a multiple of ten is divided by ten: 20 is shown as 2, while 6 and 15
  // stay as they are.
  int major = v.major >= 10 && v.major % 10 == 0 ? v.major / 10 : v.major;
  return str_printf("%s Version: %d.%d", v.name.empty() ? "Linux" : v.name.c_str(), major, v.minor);
}

void system_statistics() {
  node_config& c = cfg();
  put_string("\r\n");
  print_stat_line(str_printf("Parent (System) Serial#: %lu", static_cast<unsigned long>(c.PARENT_SERNUM)));
  print_stat_line(str_printf("Vorlan Version: %s", TARN_VERSION_TEXT));
  print_stat_line(os_version_text());
  print_stat_line(str_printf("BBS Name: \"%s\"", std::string(config_text(c.BBS_NAME)).c_str()));
  print_stat_line(str_printf("BBS Started: %s", std::string(config_text(c.BBS_STARTED)).c_str()));
  std::string calls = str_printf("Total calls this node (node %d): %lu", c.NODE,
                                 static_cast<unsigned long>(static_cast<std::uint32_t>(c.TTL_CALLS)));
  add_commas(calls);
  print_stat_line(calls);
  std::string sysop = str_printf("Sysop: %s %s %s", std::string(config_text(c.SYSOP_FIRST)).c_str(),
                                 std::string(config_text(c.SYSOP_MIDDLE)).c_str(),
                                 std::string(config_text(c.SYSOP_LAST)).c_str());
  squeeze_once(sysop);
  print_stat_line(sysop);
  // This line is put together by hand because its times are printed in separate calls, so the
  // colours are saved and restored around it.
  colour_pair was = session().cur_colour;
  set_colour(10, 0);
  put_string("Sysop Paging Hours: ");
  set_colour(11, 0);
  print_time_of_day(c.PAGING_BEGIN);
  put_string(" to ");
  print_time_of_day(c.PAGING_END);
  put_string("\r\n");
  set_colour(was.fore, was.back);
  print_stat_line(str_printf("BBS settings: Parity=%c, Databits=%d, Stopbits=%s", c.PARITY, c.DATABITS,
                             std::string(config_text(c.STOPBITS)).c_str()));
  print_stat_line(str_printf("Modem/device: %s", std::string(config_text(c.TARN_MODEM)).c_str()));
  // Only 'n' or 'N' shows as unlocked.
  print_stat_line(str_printf("DTE Initial: %u (%s)", c.BAUDRATE,
                             to_lower(c.DTELOCKED) == 'n' ? "unlocked" : "locked"));
  if (menu_seams().show_record_counts) menu_seams().show_record_counts();
  put_string("\r\n");
  log_activity("Viewed System Statistics");
  (void)press_enter();
}

// Both ends belong to the range. When begin is later than end, no time satisfies both tests.
bool within_paging_hours(std::uint32_t begin, std::uint32_t end, std::uint32_t now) {
  return begin <= now && now <= end;
}

// Turns away callers who cannot be paged, then sounds the tones until F7, a chat request, a stop
// key, the end of the session or the last cycle. Each wait ends in one of these, so the caller is
// never held beyond the cycles.
void page_sysop() {
  if (session().line_type.load() == LINE_CONSOLE) {
    put_string("\a\r\nSysChat not available during local logon.");
    return;
  }
  if (session().line_type.load() == LINE_PIPE && shared_char(cfg().CLIENT_KIND) == CLIENT_ASK) {
    put_string("\a\r\nSysChat not available to DOS WorkStations.");
    return;
  }
  if (cfg().NOYELL) {
    put_string("\a\r\nSysop not available at this time. Try again Later.\r\n");
    (void)press_enter();
    return;
  }
  std::uint32_t now = static_cast<std::uint32_t>(seconds_of_day());
  if (!session().chat_request.load()) stdout_write("Sysop - Press F7 to chat with " + caller_name() + "\r\n");
  // A request that is already waiting goes straight to the chat, before the paging hours are
  // looked at.
  if (session().chat_request.load()) {
    start_chat();
    return;
  }
  if (!within_paging_hours(cfg().PAGING_BEGIN, cfg().PAGING_END, now)) {
    put_string("Sysop paging hours are from ");
    print_time_of_day(cfg().PAGING_BEGIN);
    put_string(" to ");
    print_time_of_day(cfg().PAGING_END);
    put_string("\r\n");
    (void)press_enter();  // read before the menu comes back over it
    return;
  }
  platform::DateTime t = platform::now_local();
  log_activity(str_printf("Sysop Paged: %s, %d %s %d at %02d:%02d.%02d", weekday_name(t.weekday), t.day,
                          month_name(t.month), t.year, t.hour, t.minute, t.second));
  put_string("\r\n");
  put_string("Paging Sysop for 30 seconds... (Press <Ctrl-X> to stop page earlier)");
  flush_output();
  // Left on during the page and turned off again before the chat starts or the closing message is
  // shown.
  session().stop_checking = true;
  for (int cycle = 0; cycle < PAGE_CYCLES; ++cycle) {
    put_string(".");
    flush_output();
    for (int hz : PAGE_TONES) {
      // NOBELL silences the tone but keeps the sleep, so the page lasts as long.
      if (!cfg().NOBELL) platform::dos_beep(hz, TONE_MS);
      platform::sleep_ms(TONE_MS);
      local_key k;
      // Peeks first and takes the key only if it is F7, leaving other keys for whoever reads the
      // keyboard next. A character of 0 or 0xE0 marks an extended key, whose scan code tells which
      // one.
      bool f7 = kbd_peek(k) && (k.ch == 0 || k.ch == 0xE0) && k.scan == F7_SCAN;
      if (f7) (void)kbd_read(k, 0);
      if (f7 || session().chat_request.load()) {
        session().stop_checking = false;
        // F7 is turned into an ordinary request before the chat starts; start_chat clears it
        // afterwards.
        session().chat_request = true;
        start_chat();
        return;
      }
    }
    // Tested once per cycle, so a stop takes effect after the four tones of the current one, with
    // the same closing message as an unanswered page.
    if (check_stop()) break;
    if (session().session_ending.load()) return;
  }
  session().stop_checking = false;
  put_string("\r\n");
  put_string("Sysop not responding to page - try again later.");
  (void)press_enter();
}
