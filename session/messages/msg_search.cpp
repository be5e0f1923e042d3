/*
 * Lists message headers by subject text or by date, and marks a message deleted by its reference
 * number. search_msgs and scan_msgs each ask for a criterion and pass it as a test to listing,
 * which reads the records in chunks, applies the common visibility rules and pages the output. The
 * record in hand is shared through cur_msg and cur_msg_pos in messages(), so these must be set
 * before a header is shown, a marker compared or a deletion written.
 */
#include "session/messages/msg_search.h"

#include <cstdlib>
#include <functional>
#include <vector>

#include "common/dates.h"
#include "common/msg_db.h"
#include "common/msg_ref.h"
#include "common/text.h"
#include "session/core/globals.h"
#include "session/display/display.h"
#include "session/line/input.h"
#include "session/line/output.h"
#include "session/menus/bases.h"
#include "session/messages/messages.h"
#include "session/messages/msg_menu.h"
#include "session/messages/reader.h"
#include "session/messages/reader_parts.h"

using namespace reader_detail;

namespace {

// Bounds the memory a listing needs: 600 records are read as 256, 256 and 88.
constexpr std::uint32_t LIST_CHUNK = 256;

node_config& cfg() { return *session().node_cfg; }
user_rec& me() { return *session().online_user; }

std::string upper(std::string_view text) {
  std::string s(text);
  upper_string(s);
  return s;
}

// The lines every listing begins with; false when no conference is chosen.
bool opening_lines(bool about_headers) {
  if (about_headers) {
    set_colour(13, 0);
    put_line("\r\n This Function only shows the Message Headers and NOT the actual messages!");
  }
  // A false result here obliges the callers to stop before they ask for a text or a date.
  if (!show_conference_line()) {
    put_line(str_printf("You need to pick a DEFAULT conference. Use the [%c] option.",
                        to_upper(cfg().MSGMENU_KEY[MSG_UPDT])));
    (void)press_enter();
    return false;
  }
  put_string("\r\n");
  return true;
}

enum class page { go_on, stop };

// After each header: the page prompt every third header.
page paging(int& headers, bool& continuous) {
  // Continuous listing never reaches the prompt, so the stop key is its way out and is looked at
  // after each header.
  if (continuous && check_stop() == 1) return page::stop;
  if (++headers < 3 || continuous) return page::go_on;
  for (;;) {
    put_string("\r\n - - MORE - - (Y)es, [N]o, [C]ontinuous => ");
    std::string a = answer(me().HOTKEYS ? 1 : 2);
    put_string("\r\n");
    char c = 'y';  // an empty answer goes on
    if (!a.empty()) {
      remove_spaces(a);
      // An answer made only of blanks is not the empty answer: it gives 0, rings the bell and
      // repeats the prompt.
      c = a.empty() ? 0 : to_lower(a[0]);
    }
    if (c == 'y') break;
    if (c == 'n') return page::stop;
    if (c == 'c') {
      continuous = true;
      put_line("\r\n Hit <Ctrl-X> to stop continuous scrolling");
      break;
    }
    put_string("\a");
  }
  headers = 0;
  return page::go_on;
}

// The headers of the first COUNT records that pass TEST, read into cur_msg.
void listing(std::uint32_t count, const std::function<bool(const msg_rec&)>& test) {
  messages_state& s = messages();
  // Taken once, so that all records of one listing are measured against the same moment.
  const platform::DateTime today = platform::now_local();
  const std::uint8_t base = session().cur_msgbase.load();
  int headers = 0;
  bool continuous = false;
  std::vector<msg_rec> chunk;
  for (std::uint32_t first = 0; first < count; first += LIST_CHUNK) {
    const std::uint32_t want = count - first < LIST_CHUNK ? count - first : LIST_CHUNK;
    // A failed read ends the listing but still reaches the closing key press; a stop by the caller
    // returns without it.
    if (bases().msgdb.read_range(first, want, chunk) != 0) break;
    for (std::uint32_t i = 0; i < chunk.size(); ++i) {
      if (session().session_ending.load()) return;
      // Stored before the test runs, because newer_than_marker takes no record as an argument. The
      // position counts from the start of the file: entry 3 of the second chunk is record 259.
      s.cur_msg = chunk[i];
      s.cur_msg_pos = first + i;
      const msg_rec& m = s.cur_msg;
      if (m.MSGBASE != base || !test(m) || m.DELETED != 0) continue;
      // A zero first byte in EXPDATE means the message has no expiry date, so there is nothing to
      // compare.
      if (m.EXPDATE[0] != 0 && ::msg_expired(m, today)) continue;
      if (m.PRIVATE && !is_addressee(m)) continue;
      if (!conference_passes(m)) continue;
      show_msg_header();
      if (paging(headers, continuous) == page::stop) return;
    }
    // Fewer records than asked for means the file ended early, for instance because it shrank
    // after the count was taken.
    if (chunk.size() < want) break;
  }
  (void)press_enter();
}

// Reads month, day and year at positions 0, 3 and 6 and lets the first difference decide, from the
// year down. Against March 15, 2024, a message of 12/31/2023 fails on the year and one of
// 04/01/2024 passes on the month. A date shorter than ten characters never passes.
bool on_or_after(const msg_rec& m, int year, int month, int day) {
  std::string d(field_text(m.DATE));
  if (d.size() < 10) return false;
  const int mo = std::atoi(d.substr(0, 2).c_str()), dd = std::atoi(d.substr(3, 2).c_str()),
            y = std::atoi(d.substr(6, 4).c_str());
  if (y != year) return y > year;
  if (mo != month) return mo > month;
  return dd >= day;
}

}  // namespace

void search_msgs() {
  // Counted before the question, so messages appended while the caller types are outside this
  // search.
  const std::uint32_t count = bases().msgdb.count();
  if (opening_lines(true)) {
    set_colour(10, 0);
    put_string("\r\n Enter Text To Search For (blank quits) => ");
    set_colour(15, 0);
    std::string text = answer_no_blanks(30);
    put_string("\r\n");
    set_colour(11, 0);
    if (!text.empty()) {
      put_string("\r\n");
      // The subject is put in capitals too, which makes the search ignore case.
      upper_string(text);
      session().stop_checking = true;
      listing(count, [&](const msg_rec& m) { return upper(field_text(m.SUBJECT)).find(text) != std::string::npos; });
    }
  }
  session().stop_checking = false;
}

void scan_msgs() {
  const std::uint32_t count = bases().msgdb.count();
  bool since = false;
  int year = 0, month = 0, day = 0;
  // A bad date comes round again with first now false, so the notice about headers is printed just
  // once.
  for (bool first = true;; first = false) {
    if (!opening_lines(first)) return;
    set_colour(10, 0);
    put_string(str_printf("\r\n Scan Date (%s) ('*' = Since last read, blank quits) => ", date_mask_text()));
    set_colour(15, 0);
    std::string a = answer_no_blanks(11);
    put_string("\r\n");
    set_colour(11, 0);
    if (a.empty()) return;
    if (a[0] == '*') {
      since = true;
      break;
    }
    upper_string(a);
    if (valid_date(a)) {
      // The accepted text is cut at the same positions on_or_after uses for the message's date.
      month = std::atoi(a.substr(0, 2).c_str());
      day = std::atoi(a.substr(3, 2).c_str());
      year = std::atoi(a.substr(6, 4).c_str());
      break;
    }
    put_string("\a");
    put_line("Invalid Date!");
  }
  listing(count, [&](const msg_rec& m) {
    return since ? newer_than_marker() == 1 : on_or_after(m, year, month, day);
  });
}

void kill_msg() {
  if (!me().DELMSG) {
    put_string("\a");
    put_line("\r\n Sorry, you are not authorized to Kill messages!");
    return;
  }
  messages_state& s = messages();
  for (;;) {
    if (session().session_ending.load()) return;
    put_string("\r\n");
    set_colour(10, 0);
    put_string("\r\n Enter 11-character REFERENCE # of message to Kill (blank quits) => ");
    set_colour(15, 0);
    // One character more than needed is accepted, so that an overlong number fails the size test
    // instead of being cut to a different, well-formed one.
    std::string a = answer_no_blanks(12);
    put_string("\r\n");
    set_colour(11, 0);
    if (a.empty()) return;
    if (a.size() != 11) {
      set_colour(12, 0);
      put_string("\a");
      put_line("\r\n Invalid REFERENCE # - not 11 characters!");
      continue;
    }
    std::string name = ref_file_form(upper(a));
    if (find_file_description(name) == 0) return;
    if (msg_expired() == 1) {
      (void)purge_msg();
      return;
    }
    if (!may_kill(s.cur_msg)) {
      set_colour(12, 0);
      put_string("\a");
      put_line("\r\n You can only delete messages addressed TO or FROM you!\r\n");
      continue;
    }
    show_msg_header();
    put_string("\r\n Are you Sure you want to Delete this Message? (Y/N) => ");
    if (get_key() == 'Y') {
      // listing skips records with this flag set, so the message disappears from search and scan
      // at once.
      s.cur_msg.DELETED = 1;
      // Only the flag: what another node changed meanwhile stays.
      (void)bases().msgdb.write_part(s.cur_msg_pos, offsetof(msg_rec, DELETED), &s.cur_msg.DELETED, 1);
      put_line("\r\n Message Deleted!");
    } else {
      put_line("\r\n Deletion Aborted!");
    }
  }
}
