// The whole screen: logo, frame, command help; and the INFO screen.
#include <string>
#include <vector>

#include "common/conwin.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/version.h"
#include "supervisor/node_table.h"
#include "supervisor/screen.h"
#include "supervisor/screen_help.h"
#include "supervisor/screen_hooks.h"

namespace {

// The logo, drawn in UTF-8 here and shown in the console's code page.
const char* const kLogo[3] = {
    "                    █   █ ▄▀▀▀▄ █▀▀▀▄ █     ▄▀▀▀▄ █▄  █",
    "                    ▀▄ ▄▀ █   █ █▀▀▀▄ █     █▀▀▀█ █ ▀▄█",
    "                      ▀    ▀▀▀  ▀   ▀ ▀▀▀▀▀ ▀   ▀ ▀   ▀",
};
// One column short of the screen's 80, so a full row leaves the last column blank and its "\r\n"
// moves down exactly one row.
constexpr int kFrameWidth = 79;
constexpr const char* kTitle = " Vorlan BBS (r) ";

// A count of zero or below gives an empty string, so a label or version text too long for its row
// only loses the filler.
std::string repeat(std::string_view s, int n) {
  std::string out;
  for (int k = 0; k < n; ++k) out += s;
  return out;
}

std::string node_label(int number) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "[Node%02d]", number);
  return buf;
}

// A frame line with a node label: left corner or T, two lines, the label,
// lines to the right end.
std::string label_line(const char* left, const char* right, int number) {
  // For "[Node02]" the widths are 1 + 2 + 8 + 67 + 1 = 79; the label is ASCII, so its bytes count
  // as columns.
  std::string label = node_label(number);
  return to_cp437(left) + to_cp437(repeat("═", 2)) + label +
         to_cp437(repeat("═", kFrameWidth - 4 - static_cast<int>(label.size()))) + to_cp437(right);
}

void draw_frame() {
  console_state_t& cs = console_state();
  int top = cs.top_node;
  std::string label = node_label(top);
  // The title has 16 characters, so before = (79 - 16) / 2 = 31. With an 8 character label,
  // left_lines = 31 - 1 - 2 - 8 = 20 and right_lines = 79 - 31 - 16 - 1 = 31.
  int before = (kFrameWidth - static_cast<int>(std::string(kTitle).size())) / 2;
  int left_lines = before - 1 - 2 - static_cast<int>(label.size());
  int right_lines = kFrameWidth - before - static_cast<int>(std::string(kTitle).size()) - 1;
  set_color(cs.frame_colour);
  console_printf("%s", (to_cp437("╔══") + label + to_cp437(repeat("═", left_lines))).c_str());
  set_color(7);
  console_printf("%s", kTitle);
  set_color(cs.frame_colour);
  console_printf("%s\r\n", to_cp437(repeat("═", right_lines) + "╗").c_str());
  std::string panel = to_cp437("║") + std::string(kFrameWidth - 2, ' ') + to_cp437("║");
  for (int p = 0; p < 3; ++p) {
    for (int r = 0; r < 3; ++r) console_printf("%s\r\n", panel.c_str());
    if (p < 2) console_printf("%s\r\n", label_line("╠", "╣", top + p + 1).c_str());
  }
  console_printf("%s\r\n", to_cp437("╚" + repeat("═", kFrameWidth - 2) + "╝").c_str());
}

}  // namespace

void draw_logo() {
  console_state_t& cs = console_state();
  set_color(cs.logo_colour);
  // Drawing the logo alone overwrites rows 1 to 4 in place and leaves the panels below as they
  // are.
  if (cs.logo_only) (void)conwin::set_cursor(1, 1);
  else console_printf("\033[2J");
  for (const char* row : kLogo) console_printf("%s\r\n", to_cp437(row).c_str());
  std::string tail = " " + platform::os_version().name + " BBS  v" + std::string(TARN_VERSION_TEXT) + " ";
  console_printf("%s\r\n", (to_cp437(repeat("═", 20)) + tail +
                            to_cp437(repeat("═", kFrameWidth - 20 - static_cast<int>(tail.size()))))
                               .c_str());
  if (cs.logo_only) return;
  // Skips row 5, which update_clock fills further down; the frame therefore starts in row 6.
  console_printf("\r\n");
  draw_frame();
  // show_command_help steps 1, 0, 2, 1; this takes one step back, so the page shown last comes up
  // again.
  if (cs.keep_help_page) cs.help_page = cs.help_page == 1 ? 2 : cs.help_page == 2 ? 0 : 1;
  show_command_help();
  update_clock(true);
  for (int i = 0; i < NODE_COUNT; ++i) node(i).panel_row = 7 + 4 * i;
  // Left selected for the panel text written after the drawing.
  set_color(2);
  conwin::cursor_off();
}
