/*
 * Draws rows 19 to 25 of the operator's screen, either as the command prompt with one of three
 * help pages or as the INFO text of one node. Help text is assembled as one CP437 byte per column,
 * so padding and cutting by string size also work on the screen. Each drawing of the help moves
 * the page kept in console_state() on. The INFO text takes over the same rows, waits for a key or
 * a second, and gives them back through show_command_help, or through draw_logo when its lines
 * have scrolled the screen.
 */
#include "supervisor/screen_help.h"

#include <cstdio>
#include <string>

#include "common/conwin.h"
#include "common/text.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "supervisor/node_table.h"
#include "supervisor/screen.h"
#include "supervisor/screen_hooks.h"

namespace {

constexpr const char* kCommandFormat =
    "COMMAND FORMAT: X COMMAND  Where 'X' is comport (* = all, *x = either x or *)";

// The help pages: four rows of up to four columns.
const char* const kPages[3][4][4] = {
    {{"* \"program.exe parm1 ... parmn\",WAIT|NOWAIT|DETACH", "* sysbell on|off", "", ""},
     {"* ace init", "* refresh", "* help", "x blockwrite on|off"},
     {"x test", "x top", "* color updt msg ex", "x yell | x noyell"},
     {"* condense on|off", "* play [node#]", "* prty class level", "* RMAIL nodenum:id"}},
    {{"ie: x bell|nobell", "* auto|noauto", "x active|inactive", "* endnow"},
     {"x info", "x level yyyy", "x time+nnn|time-nnn", "* end"},
     {"x forceoff", "x print|noprint", "x announce|normal", "*x shutdown hh:mm|cancel"},
     {"x switch", "x lockout", "* logon [node#]", "*x msg \"msg\""}},
    {{"* CALLS ALL|MAIL", "* FRAMECOLOR n", "", ""},
     {"x OFFHOOK", "", "", ""},
     {"x ONHOOK", "", "", ""},
     {"* LOGOCOLOR n", "", "", ""}},
};
// Widths of the first three columns (the widest entries of page 1).
constexpr std::size_t kColumnWidth[3] = {17, 15, 19};

// Longer text is returned whole, never cut. The first entry of page 0 is wider than its 17 columns
// and simply pushes the bar after it to the right.
std::string pad(std::string s, std::size_t width) {
  if (s.size() < width) s.append(width - s.size(), ' ');
  return s;
}

// Fills the row to the given width with blanks, which wipes what stood there before. The text must
// already be in CP437, since the cut counts bytes.
void write_row(int row, int colour, const std::string& text, std::size_t width) {
  (void)conwin::set_cursor(row, 1);
  set_color(colour);
  std::string line = text.substr(0, width);
  console_printf("%s", pad(line, width).c_str());
}

// Node numbers as "1,2,17" after the title, or "" when none qualifies.
template <class Pred>
std::string node_list(const char* title, Pred pred) {
  std::string list;
  for (int i = 0; i < NODE_COUNT; ++i)
    if (pred(i)) list += std::to_string(i + 1) + ",";
  // An empty result lets show_node_info leave the line out altogether, so the lines below move up.
  if (list.empty()) return "";
  list.pop_back();
  return title + list + "\r\n";
}

// AUTO and SYSBELL come from the global state and read the same for every node; the other words
// come from the node's own configuration.
std::string flags_line(const node_config& c) {
  std::string s;
  s += c.NOBELL ? "NOBELL " : "BELL ";
  s += c.BLOCK_WRITES ? "BLOCKWRITE:ON " : "BLOCKWRITE:OFF ";
  s += tarn_globals().auto_on ? "AUTO " : "NOAUTO ";
  s += c.PRINT_ON ? "PRINT " : "NOPRINT ";
  s += to_lower(c.ANNOUNCE_ONLY) == 'y' ? "ANNOUNCE " : "NORMAL ";
  s += std::string("SYSBELL:") + (tarn_globals().sysbell_on ? "ON " : "OFF ");
  s += c.NOYELL ? "NOYELL " : "YELL ";
  return s + "\r\n";
}

std::string shutdown_line(int number) {
  char buf[96];
  bool all = true;
  // A single node without a shutdown makes this false, and the line then speaks of the requested
  // node only. When all are set, the time is read from node 1's slot and the text starts with an
  // extra line end, which counts towards the scrolling in show_node_info.
  for (int i = 0; i < NODE_COUNT; ++i) all = all && node(i).shutdown.enabled;
  const shutdown_slot& s = node(number - 1).shutdown;
  if (all)
    std::snprintf(buf, sizeof buf, "\r\nSHUTDOWN ON ALL NODES SCHEDULED FOR %02d:%02d\r\n",
                  node(0).shutdown.hour, node(0).shutdown.minute);
  else if (s.enabled)
    std::snprintf(buf, sizeof buf, "SHUTDOWN ON Node%02d SCHEDULED AT %02d:%02d\r\n", number,
                  s.hour, s.minute);
  else
    std::snprintf(buf, sizeof buf, "NO SHUTDOWN SCHEDULED FOR Node%02d\r\n", number);
  return buf;
}

}  // namespace

std::string to_cp437(std::string_view utf8) {
  std::string out;
  for (std::size_t k = 0; k < utf8.size();) {
    auto b = static_cast<unsigned char>(utf8[k]);
    std::size_t n = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
    // The mask keeps the payload bits of the lead byte. For "═" (E2 95 90) n is 3 and the mask
    // 0x0F, giving 2, then 0x95, then 0x2550.
    char32_t u = n == 1 ? b : b & (0x7F >> n);
    // The second condition stops at the end of the text when its last character is incomplete.
    for (std::size_t j = 1; j < n && k + j < utf8.size(); ++j) u = (u << 6) | (utf8[k + j] & 0x3F);
    out.push_back(static_cast<char>(platform::unicode_to_cp437(u)));
    k += n;
  }
  return out;
}

// Both arguments index the table directly, so page must be 0 to 2 and row 0 to 3. Empty entries at
// the end are dropped with their bars, but the first column always stays.
std::string help_page_row(int page, int row) {
  const char* const* items = kPages[page][row];
  std::string line = " ";
  int last = 3;
  while (last > 0 && items[last][0] == 0) --last;
  for (int k = 0; k <= last; ++k) {
    if (k < last) line += pad(items[k], kColumnWidth[k]) + to_cp437("│");
    else line += items[k];
  }
  // The third row of page 1 just fits: 1 + 17 + 1 + 15 + 1 + 19 + 1 + 24 = 79.
  return line.substr(0, 79);
}

void show_command_help() {
  console_state_t& cs = console_state();
  write_row(COMMAND_ROW, 14, "Command =>", 80);
  write_row(MESSAGE_ROW, 14, "", 80);
  write_row(21, 13, kCommandFormat, 80);
  // The last of these is screen row 25. Writing its column 80 would scroll the screen, so it gets
  // 79.
  for (int r = 0; r < 4; ++r) write_row(22 + r, 11, help_page_row(cs.help_page, r), r < 3 ? 80 : 79);
  cs.help_page = cs.help_page == 1 ? 0 : cs.help_page == 0 ? 2 : 1;
}

void show_node_info(int number) {
  tarn_globals_t& g = tarn_globals();
  int index = number - 1;
  for (int r = COMMAND_ROW; r <= 25; ++r) {
    (void)conwin::set_cursor(r, 1);
    console_printf("%s", std::string(r < 25 ? 80 : 79, ' ').c_str());
  }
  (void)conwin::set_cursor(COMMAND_ROW, 1);
  // May be null; the header then shows an empty name and the flags line becomes a bare line end,
  // which keeps the rows below in place.
  const node_config* c = node(index).image;
  char header[160];
  if (index == CONSOLE_INDEX)
    std::snprintf(header, sizeof header,
                  "*** INFO FOR Node%02d (Using or Last used Node%d Configuration) ***\r\n\r\n",
                  number, g.local_config_node);
  else
    std::snprintf(header, sizeof header, "*** INFO FOR Node%02d (\"%s\") ***\r\n\r\n", number,
                  c ? std::string(config_text(c->DEVICENAME)).c_str() : "");
  std::string lines[] = {
      header,
      c ? flags_line(*c) : "\r\n",
      node_list("ACTIVE NODE #'s: ", [](int i) { return node_active(i); }),
      node_list("CURRENTLY ACTIVE SESSION #'s: ", [](int i) { return node(i).in_call; }),
      shutdown_line(number),
  };
  // Counts how far the text moves the cursor down from row 19; the choice of redraw at the end
  // depends on it.
  int line_ends = 0;
  for (const std::string& line : lines) {
    if (line.empty()) continue;
    console_printf("%s", line.c_str());
    // Only the INFO lines go to the requester; the key prompt below is not passed on.
    if (g.in_remote_request && screen_hooks().echo_to_requester) screen_hooks().echo_to_requester(line);
    for (char ch : line) line_ends += ch == '\n';
  }
  // Neither case may wait for a key at the console, so the text just stands for a second.
  if (g.in_remote_request || g.in_timed_command) {
    platform::sleep_ms(1000);
  } else {
    console_printf("- Strike any Key -");
    (void)conwin::wait_key();
  }
  // With every line present the last line end scrolls the screen up;
  // then the whole screen is drawn again.
  if (COMMAND_ROW + line_ends > 25) draw_logo();
  else show_command_help();
}
