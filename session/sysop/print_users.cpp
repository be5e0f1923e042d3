/*
 * Prints the user database to a file or device as full records or mailing labels. print_userdb
 * opens the target, puts its handle into the shared printout() and runs userdb_editor while the
 * printout is active. print_user_records takes an open user file, asks for a level and a form, and
 * passes the chosen users line by line to print_record_line. The mode in printout() also carries
 * the page breaks from one record to the next.
 */
#include "session/sysop/print_users.h"

#include <cstdlib>
#include <cstring>

#include "common/file_layer.h"
#include "common/text.h"
#include "platform/clock.h"
#include "session/core/calendar_names.h"
#include "session/core/globals.h"
#include "session/display/display.h"
#include "session/line/input.h"
#include "session/line/output.h"
#include "session/logon/logon_steps.h"
#include "session/sysop/record_line.h"
#include "session/sysop/user_editor.h"

namespace {

constexpr const char* DASHES = "-------------------------------------------------";

// strnlen stops at the field's size, so a field filled to its last byte needs no closing zero.
std::string field(const char* f, std::size_t size) { return std::string(f, strnlen(f, size)); }
#define F(u, m) field(u.m, sizeof u.m)

// One key, or two characters without hot keys; a leading blank dropped
// when a second character follows; upper-cased.
char key_answer(std::string_view prompt) {
  put_string(prompt);
  std::string a = read_line_as(me().HOTKEYS ? 1 : 2, false);
  put_string("\r\n");
  if (a.size() == 2 && a[0] == ' ') a.erase(0, 1);
  return a.empty() ? 0 : to_upper(a[0]);
}

void label_line(const std::string& text) { print_record_line("   " + text); }

// Two labels of five lines and a blank, the same six-line height that address_label keeps.
void test_labels() {
  for (int label = 0; label < 2; ++label) {
    for (int n = 1; n <= 5; ++n) label_line(str_printf("User List - Test Address Line %d", n));
    label_line("");
  }
}

// Each label takes six lines, so the printer stays in step with the label sheet. An empty STREET1
// is skipped and made up for by a second blank line at the end.
void address_label(const user_rec& u) {
  std::string name = F(u, FIRSTNAME) + " " + F(u, MIDDLENAME) + " " + F(u, LASTNAME);
  squeeze_once(name);
  label_line(name);
  const std::string street1 = F(u, STREET1);
  if (!street1.empty()) label_line(street1);
  label_line(F(u, STREET2));
  label_line(F(u, CITY) + ", " + F(u, STATE) + " " + F(u, ZIP));
  label_line(F(u, COUNTRY));
  label_line("");
  if (street1.empty()) label_line("");
}

// Level -1 selects by TYPE 'M' and ignores LEVEL; 0 takes everyone.
bool selected(const user_rec& u, long level) {
  if (level == -1) return to_upper(u.TYPE) == 'M';
  return level <= 0 || u.LEVEL == level;
}

}  // namespace

std::string sysout_target(std::string_view name) {
  // Only a bare name is accepted, so the result cannot leave SYSOUT_DIR; an empty result means
  // refusal, which print_userdb reports as an error.
  if (name.empty() || name == "." || name == ".." || name.find_first_of("/\\:") != std::string_view::npos) return {};
  return dir_file(config_text(session().node_cfg->SYSOUT_DIR), name);
}

void print_user_records(const RecordFile<user_rec>& users) {
  put_string("Print which security level (0=ALL, -1=MAIL, or enter level) => ");
  std::string a = read_line_as(6, false);
  remove_spaces(a);
  // A blank answer gives 0, all levels, and also skips the questions below, so full records are
  // printed.
  long level = std::atol(a.c_str());
  if (level != -1 && level < 0) level = 0;
  bool labels = false;
  if (!a.empty()) {
    char form = 0;
    while (form != 'R' && form != 'A' && !call_gone()) {
      put_string("\r\n");
      form = key_answer("Print: [R]ecord information, [A]ddress labels (R,A) => ");
    }
    labels = form == 'A';
    for (char go = 0; labels && go != 'P' && !call_gone();) {
      put_string("\r\n");
      go = key_answer("[P]rint, [A]lignment Test (P,A) => ");
      // 'P' ends the loop through its condition, and other keys ask again.
      if (go != 'A') continue;
      do {
        test_labels();
        put_string("Reprint Alignment Test (Y/N) (N=print the mailing labels) => ");
      } while (get_key() == 'Y' && !call_gone());
      go = 'P';
    }
  }
  put_line("\r\n <Ctrl-X> to abort\r\n");
  // Has to be cleared again after the loop; an abort therefore breaks out and does not return.
  session().stop_checking = true;
  const std::uint32_t count = users.count();
  for (std::uint32_t r = 0; r < count; ++r) {
    user_rec u{};
    if (!read_user_live(users, r, u) || !selected(u, level)) continue;
    if (labels) {
      address_label(u);
    } else {
      // Mode 2 means that a record has already been printed, so each later one starts a new page
      // while the first follows the heading.
      if (printout().mode == 2) print_record_line(std::string("\f") + DASHES);
      for (const std::string& line : user_record_lines(u, r)) print_record_line(line);
      printout().mode = 2;
    }
    if (check_stop()) break;
  }
  session().stop_checking = false;
}

void print_userdb() {
  put_string("Print User Database to what File/Device (blank quits) => ");
  std::string name = read_line_as(21, false);
  put_string("\r\n");
  remove_spaces(name);
  if (name.empty()) return;
  const std::string path = sysout_target(name);
  int h = platform::NO_HANDLE;
  const rc_t rc = path.empty() ? rc_t(platform::ERROR_ACCESS_DENIED)
                               : open_file(path, h, platform::OPEN_ACTION_REPLACE_IF_EXISTS |
                                                        platform::OPEN_ACTION_CREATE_IF_NEW,
                                           platform::OPEN_ACCESS_READWRITE | platform::OPEN_SHARE_DENYWRITE);
  if (rc != 0) {
    set_colour(4, 0);
    put_string("\a\r\n");
    put_line("Error opening \"" + name + "\"" + (path.empty() ? " - only a file name of SYSOUT_DIR" : ""));
    put_string("\r\n");
    set_colour(3, 0);
    return;
  }
  const platform::DateTime now = platform::now_local();
  printout() = {1, h};
  print_record_line("\f" + std::string(config_text(cfg().BBS_NAME)));
  print_record_line(str_printf("User Database Printed on %s, %d %s %d at %2d:%02d.%02d", weekday_name(now.weekday),
                               now.day, month_name(now.month), now.year, now.hour, now.minute, now.second));
  print_record_line(std::string(DASHES) + "\r\n");
  userdb_editor();
  (void)close_file(h);
  // Clears the handle just closed from printout(), so that it is not used again.
  printout() = {};
}
