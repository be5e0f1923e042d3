// Group chat: the callers of every node in it exchange lines through their
// nodes' chat slots, which the supervisor copies between the nodes.  What
// a caller types reaches the others only as text: it goes out through the
// plain output layer, never through the display files' command language
// or a formatting routine, and never into the operator's slots.
#include <cctype>
#include <cstdlib>
#include <string>

#include "common/text.h"
#include "common/user_rec.h"
#include "platform/clock.h"
#include "session/core/globals.h"
#include "session/line/input.h"
#include "session/line/line_io.h"
#include "session/line/output.h"
#include "session/logon/logon_screens.h"
#include "session/talk/chat.h"

namespace {

// The erase and ENTER keys that typed() handles itself; it tests for them before chat_text_byte is
// asked.
constexpr std::uint8_t BS = 8;
constexpr std::uint8_t CR = 13;
constexpr std::uint8_t DEL = 127;
// Size of the buffer in group_chat, and so the limit for one serial read in read_input.
constexpr std::size_t READ_MAX = 40;
constexpr int KEY_NAP_MS = 70;
constexpr int LINE_WAIT_MS = 70;

// Both records are dereferenced unchecked, so the session needs its node segment and a logged-on
// user before group chat starts.
node_config& cfg() { return *session().node_cfg; }
user_rec& me() { return *session().online_user; }
int own_node() { return cfg().NODE; }

// True for an empty text as well, since nothing but blanks is found in it.
bool all_blanks(std::string_view s) { return s.find_first_not_of(' ') == std::string_view::npos; }

void set_own_slot(std::string_view text) { (void)put_chat_slot(text); }

// The node number at POS of a command line; 0 when there is none.
int node_at(std::string_view line, std::size_t pos) {
  // Testing for a digit first makes a missing number, a sign or a letter give 0, which no node
  // has. atoi then stops at the first other character, so "/NODE 12" with its CR LF gives 12.
  if (line.size() <= pos || !std::isdigit(static_cast<unsigned char>(line[pos]))) return 0;
  return std::atoi(std::string(line.substr(pos)).c_str());
}

void show_help() {
  static constexpr const char* INTRO[] = {
      "Anything you type here will be automatically sent to all other users who are",
      "also in the GROUP CHAT section. Automatic wordwrap is enabled so that you",
      "needn't worry about pressing your ENTER key. However, when you're finished",
      "with typing a sentence or paragraph, it is common practice amongst users to",
      "press your ENTER (or CR) key twice, resulting in sending a blank line - this",
      "way others know you are through typing. What you type will be sent to others",
      "when you press ENTER or when wordwrap occurs. There are also special commands",
      "recognized by Vorlan BBS which start with the '/' character in column 1:"};
  static constexpr const char* COMMANDS[] = {
      "                /HELP = This help display.",
      "                /EXIT = End chat. Return to BBS.",
      "/MSG x \"message text\" = Send private msg to node x.",
      "              /NODE x = Page user on Node x.",
      "              /PAGEON = Allows you to be paged by others.",
      "             /PAGEOFF = Turns your pager off.",
      "                /TIME = Shows current time and time remaining.",
      "                 /WHO = Shows who's on system."};
  put_string("\r\n");
  put_line("- - - - - - - HELP - - - - - - -");
  put_string("\r\n");
  for (const char* l : INTRO) put_line(l);
  put_string("\r\n");
  for (const char* l : COMMANDS) put_line(l);
  put_string("\r\n");
  put_string("Your Page switch is set to ");
  // PRIVACY holds the opposite of the switch shown: /PAGEOFF sets it to 1, /PAGEON to 0.
  put_line(me().PRIVACY ? "OFF" : "ON");
  put_line("- - - - - END HELP - - - - - - -");
  put_string("\r\n");
}

void show_who() {
  put_string("\r\n");
  node_config& c = cfg();
  for (int j = 0; j < NODE_COUNT; ++j) {
    std::string one, two;
    {
      // The guard covers just the copying of the two lines, so a slow caller's line is not written
      // to while it is held.
      std::lock_guard g(session().node_guard);
      one = std::string(config_text(c.WHO_LINE1[j]));
      two = std::string(config_text(c.WHO_LINE2[j]));
    }
    if (one.empty()) continue;  // no such node
    set_colour(j + 2, 0);
    put_line(one);
    if (!two.empty()) put_line(two);
  }
  set_colour(7, 0);
  put_string("\r\n");
}

// A slot command with a node number: sent when the number is a node's.
void send_to_node(const std::string& line, std::size_t pos) {
  // The whole command line goes into the slot, not just the message. Each receiving node reads the
  // number again in group_shown_text and drops what is not meant for it.
  int n = node_at(line, pos);
  if (n < 1 || n > NODE_COUNT) {
    put_string("\a");
    put_line("Invalid Node #");
    return;
  }
  set_own_slot(line);
}

// A line starting with "/"; false when group chat is to end.
bool run_command(std::string line) {
  // The copy is upper-cased for the comparisons and is also what send_to_node passes on, so a
  // private message arrives in capitals.
  upper_string(line);
  auto has = [&](const char* word) { return line.find(word) != std::string::npos; };
  if (has("/HELP")) {
    show_help();
  } else if (has("/EXIT") || line.rfind("/EXI", 0) == 0 || line.rfind("/EX", 0) == 0) {
    // A line that merely starts with "/EX" is enough to leave.
    return false;
  } else if (has("/MSG ")) {
    send_to_node(line, 5);
  } else if (has("/NODE ")) {
    send_to_node(line, 6);
  } else if (has("/PAGEOFF")) {
    me().PRIVACY = 1;
  } else if (has("/PAGEON")) {
    me().PRIVACY = 0;
  } else if (has("/TIME")) {
    set_colour(3, 0);
    show_time_left();
    set_colour(7, 0);
  } else if (has("/WHO")) {
    show_who();
  } else {
    put_line("Invalid Command. Use  /HELP  for information.");
  }
  return true;
}

// ENTER: false when group chat is to end.
bool line_end() {
  // With CR LF added the text is never empty, so line[0] can be read. ENTER on an empty line still
  // sends "[n]" and a line end, because CR is not a blank to all_blanks.
  std::string line = chat().line + "\r\n";
  chat().line.clear();
  put_string("\r\n");
  if (line[0] == '/') return run_command(line);
  std::string slot = group_slot_text(own_node(), line);
  if (!slot.empty()) set_own_slot(slot);
  return true;
}

// One byte typed; false when group chat is to end.
bool typed(std::uint8_t c) {
  std::string& line = chat().line;
  // The second plus is not stored but takes the first one off, so "abc++" leaves "abc".
  if (c == '+' && !line.empty() && line.back() == '+') c = BS;  // "++" erases
  bool go_on = true;
  if (c == BS || c == DEL) {
    // Nothing is echoed for an empty line, so the cursor does not back over text in front of it.
    if (!line.empty()) {
      put_string("\b \b");
      line.pop_back();
    }
  } else if (c == CR) {
    go_on = line_end();
  } else if (chat_text_byte(c)) {
    put_char(static_cast<char>(c));
    line += static_cast<char>(c);
  }
  if (go_on) chat_wrap();
  return go_on;
}

// Returns 0 when nothing came within the short wait, which lets group_chat look at the slots and
// the end flags between keys.
std::size_t read_input(std::uint8_t* buf) {
  std::size_t got = 0;
  switch (session().line_type.load()) {
    case LINE_CONSOLE: {
      local_key k;
      bool key = kbd_read(k, 0);
      platform::sleep_ms(KEY_NAP_MS);
      // A 0 or 0xE0 is the lead byte of a function or cursor key, not a character, so it is
      // dropped.
      if (key && k.ch != 0 && k.ch != 0xE0) {
        buf[0] = k.ch;
        got = 1;
      }
      break;
    }
    case LINE_SERIAL:
      if (!line_wait_input(LINE_WAIT_MS)) break;
      (void)line_read(buf, READ_MAX, got);
      break;
    default:
      // The wait is skipped when input is already there, and check_input is asked again after it,
      // so line_read is called only with a byte reported.
      if (check_input() == 0 && !line_wait_input(LINE_WAIT_MS)) break;
      if (check_input() == 0) break;
      (void)line_read(buf, 1, got);
      break;
  }
  return got;
}

// The other nodes' slots, looked at while the caller's own line is empty.
void show_slots() {
  node_config& c = cfg();
  for (int j = 0; j < NODE_COUNT; ++j) {
    std::string slot;
    {
      std::lock_guard g(session().node_guard);
      // Filtered before it is compared or shown, so control bytes from another node's slot never
      // reach this caller's terminal.
      slot = chat_text(config_text(c.CHAT_LINE[j]));
    }
    if (slot.empty() || slot[0] == '\r' || all_blanks(slot)) continue;
    // Commands are upper-cased so that group_shown_text can match "/NODE " and "/MSG " however
    // they were typed.
    if (slot[0] == '/') upper_string(slot);
    if (slot == chat().seen[j]) continue;
    // Noted before it is decided whether the text concerns this node, so a page for another node
    // is not worked through again on each pass.
    chat().seen[j] = slot;
    std::string shown = group_shown_text(j, own_node(), slot);
    if (shown.empty()) continue;
    set_colour(j + 2, 0);
    // Lines typed by callers bring their own CR LF; the page notice has none and needs put_line.
    if (shown.size() >= 2 && shown.compare(shown.size() - 2, 2, "\r\n") == 0) put_string(shown);
    else put_line(shown);
    set_colour(7, 0);
  }
}

}  // namespace

// For node 3, "hello" becomes "[3] hello". The prefix also keeps ordinary text from starting with
// "/", the mark by which readers of a slot know a command.
std::string group_slot_text(int node, std::string_view line) {
  if (line.empty() || all_blanks(line)) return {};
  return str_printf("[%d] ", node) + std::string(line);
}

// Slots count from 0 and nodes from 1, so slot 2 belongs to node 3 and the own slot is node - 1.
// Commands are tested before the own slot is left out, so a caller who pages his own number gets
// the notice too.
std::string group_shown_text(int slot, int node, std::string_view text) {
  std::string t(text);
  if (t.rfind("/NODE ", 0) == 0) {
    if (node_at(t, 6) != node) return {};
    return str_printf("\a[Caller on NODE %d is Paging You ...]", slot + 1);
  }
  if (t.rfind("/MSG ", 0) == 0) {
    if (node_at(t, 5) != node) return {};
    std::size_t rest = 5;
    while (rest < t.size() && std::isdigit(static_cast<unsigned char>(t[rest]))) ++rest;
    // Only the digits are skipped: in "/MSG 12 HI" rest moves from 5 to 7, and " HI" follows the
    // tag.
    return str_printf("\a[PRIV%d] ", slot + 1) + t.substr(rest);
  }
  if (slot == node - 1) return {};
  return t;
}

void group_chat() {
  set_colour(7, 0);
  session().unbuffered_output = true;
  put_string("\r\n");
  put_string("- - - Welcome to GROUP CHAT. Type  /help  for information - - -");
  put_string("\r\n");
  // Forgotten on entry, so a line still in a slot from before is shown to the newcomer.
  for (auto& s : chat().seen) s.clear();
  chat().line.clear();
  // While this is set, chat_slot of the monitor thread leaves the chat slots alone, and show_slots
  // alone handles pages.
  session().group_chat_active = true;
  for (;;) {
    if (session().chat_request.load() || session().session_ending.load()) break;
    std::uint8_t buf[READ_MAX];
    std::size_t got = read_input(buf);
    bool go_on = true;
    if (got > 0) set_colour(7, 0);
    // Bytes read after the CR that ended the chat are dropped.
    for (std::size_t i = 0; i < got && go_on; ++i) go_on = typed(buf[i]);
    if (!go_on) break;
    if (chat().line.empty()) show_slots();
  }
  session().group_chat_active = false;
  session().unbuffered_output = false;
  chat().group_sem.clear();
}

void group_chat_section() {
  // Must come before group_chat, which clears the semaphore on its way out. Set afterwards, the
  // wait below would hold this thread with nobody here to clear it.
  chat().group_sem.set();
  group_chat();
  (void)chat().group_sem.wait(platform::SEM_INDEFINITE_WAIT);
}
