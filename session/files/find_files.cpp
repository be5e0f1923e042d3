/*
 * Lets a caller find files in the current file base, either by text in the name or description or
 * by date since an earlier scan. Both ways ask for an area and a day, then walk the records with
 * for_each_file_record, whose callback returns true to go on and false to end the walk. Records
 * that pass the filters are printed with the same paging count as the ordinary listing. Dates are
 * compared as scan_day values taken from MM/DD/YYYY text. The new-files scan also stores today's
 * date in the caller's record, so its default must be read before that happens.
 */
#include "session/files/find_files.h"

#include <cstdlib>
#include <vector>

#include "common/dates.h"
#include "common/field_text.h"
#include "common/node_config.h"
#include "common/text.h"
#include "common/user_rec.h"
#include "platform/clock.h"
#include "session/core/globals.h"
#include "session/display/display.h"
#include "session/files/files.h"
#include "session/files/listing.h"
#include "session/line/activity.h"
#include "session/line/input.h"
#include "session/line/output.h"
#include "session/menus/bases.h"

namespace {

constexpr std::uint16_t TEXT_ANSWER = 50;
constexpr std::uint16_t DATE_ANSWER = 11;
// Limit for a shown description, counted after the brackets have gone in.
constexpr std::size_t BRIEF_SHOWN = 79;
constexpr std::uint32_t CHUNK = 256;
const char* const FIRST_DAY = "01/01/1980";

node_config& cfg() { return *session().node_cfg; }
user_rec& me() { return *session().online_user; }

bool is_letter(char c) { return c >= 'A' && c <= 'Z'; }
std::string upper(std::string_view s) {
  std::string out(s);
  upper_string(out);
  return out;
}

scan_day today() {
  platform::DateTime t = platform::now_local();
  return {t.year, t.month, t.day};
}

// MONTH must already lie in 1 to 12, since it indexes LENGTH directly; both date checks test the
// month first. February 2024 gives 29, February 2023 gives 28.
int month_length(int month, int year) {
  static constexpr int LENGTH[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && is_leap_year(year) ? 29 : LENGTH[month - 1];
}

std::string date_form() { return me().DATEFORMAT == 'U' ? "MM/DD/YYYY" : "DD.MM.YYYY"; }

// The area prompt of both scans: a letter, '+' for all, or 0 to quit.
char ask_area(const char* question) {
  for (;;) {
    set_colour(2, 0);
    put_string(question);
    std::string typed = read_line_as(me().HOTKEYS ? 1 : 2, false);
    remove_spaces(typed);
    // An ending session leaves the loop here even when something was typed.
    if (typed.empty() || session().session_ending.load()) return 0;
    const char c = to_upper(typed[0]);
    if (c == '?') {
      session().more_count = 0;
      list_area_help(false);
      continue;
    }
    if (c == '*' || c == '+') return '+';
    set_colour(4, 0);
    if (!is_letter(c)) {
      put_line("\aInvalid Area!");
      continue;
    }
    if (list_letters().find(c) == std::string::npos) {
      put_line("Sorry, you are not authorized to list that area!");
      continue;
    }
    // A letter returned here is A to Z and listable, so the callers may index area_dates with it.
    return c;
  }
}

// With '+' the record's own letter is checked against the listable ones; with a single letter
// ask_area has done that, and equality is enough.
bool in_areas(const file_rec& r, char area) {
  const char a = to_upper(r.AREA);
  return area == '+' ? is_letter(a) && list_letters().find(a) != std::string::npos : a == area;
}

// ---- the text search ----

void search_help() {
  static const char* const LINES[] = {
      "This option searches for a pattern you specify in both the file description",
      "and file name. It is NOT a filename directory search, therefore wildcards are",
      "meaningless. For example, if you were to search for \"COM\", it would match any",
      "filename containing COM, or any file description containing COM (ie: filenames",
      "such as PROCOMM and PMCOMM would match, and any filename descriptions which",
      "contain COMMUNICATIONS or COMMON would match). The search is insensitive to",
      "case (you can use upper and/or lowercase) - COM, CoM, com, cOM are identical.",
  };
  put_string("\r\n");
  for (const char* l : LINES) put_line(l);
  put_string("\r\n");
}

// The text to look for, upper-cased; empty when the caller quit.
std::string ask_text() {
  for (;;) {
    // Tested on each round, so the help can come again after a refused wildcard.
    if (session().chain_buffer[0] == 0) search_help();
    set_colour(2, 0);
    put_string("Text to search for (blank quits) => ");
    std::string text = read_line_as(TEXT_ANSWER, false);
    if (text.empty() || is_blank(text)) return {};
    squeeze_spaces(text);
    // Upper case here, matched against upper-cased fields in the record walk, is what makes the
    // search blind to case.
    upper_string(text);
    if (text.find_first_of("?*") == std::string::npos) return text;
    put_string("\a Wildcards not allowed in search!\r\n");
  }
}

scan_day ask_search_date() {
  for (;;) {
    set_colour(2, 0);
    put_string("Files newer than (" + date_form() + ") (ENTER=" + date_to_user(FIRST_DAY, me().DATEFORMAT) + ") => ");
    std::string date = read_line_as(DATE_ANSWER, false);
    remove_spaces(date);
    if (date.empty()) date = FIRST_DAY;
    // Normalising comes before the check because search_date_fault accepts just the ten-character
    // form with slashes.
    norm_date(date);
    std::string fault = search_date_fault(date, today());
    if (fault.empty()) return day_of(date);
    put_string("\r\n");
    set_colour(4, 0);
    put_line("\a" + fault);
    // A day is handed back so that the loop ends; file_search then leaves its walk at the first
    // record, where it tests the same flag.
    if (session().session_ending.load()) return day_of(FIRST_DAY);
  }
}

// Prints a match as three lines, the last one blank, and counts each against the page. False means
// the caller chose to stop, and it ends the walk.
bool show_match(const file_rec& r, std::uint32_t pos, const std::string& text, list_more& more) {
  set_colour(11, 0);
  put_string(mark_and_date(r));
  set_colour(14, 0);
  const std::string name(field_text(r.NAME));
  // The match may be in the description alone; the name then keeps its stored case instead of
  // going to lower case.
  const bool in_name = upper(name).find(text) != std::string::npos;
  put_string(str_printf("%-12s ", (in_name ? highlighted_name(name, text) : name).c_str()));
  set_colour(11, 0);
  put_string(entry_figures(r, pos, me().DATEFORMAT, cfg().SHOW_DLS != 0));
  if (r.PRIVATE) {
    set_colour(12, 0);
    put_string(" (PW)");
  }
  put_string("\r\n");
  if (!more.line()) return false;
  set_colour(10, 0);
  put_line(bracketed_brief(field_text(r.BRIEF), text));
  if (!more.line()) return false;
  put_string("\r\n");
  return more.line();
}

// ---- the new-files scan ----

bool valid_scan_date(const std::string& d, const scan_day& now) {
  if (d.size() != 10 || d[2] != '/' || d[5] != '/') return false;
  scan_day s = day_of(d);
  if (s.month < 1 || s.month > 12 || s.year < 1980 || s.year > now.year) return false;
  if (s.day < 1 || s.day > month_length(s.month, s.year)) return false;
  return s <= now;
}

// The day to scan from; false when it was refused.
bool ask_new_date(char area, scan_day& from) {
  // Base 0 has remembered scan dates of its own; in the other bases the default is the caller's
  // LASTCALL.
  const bool base0 = session().cur_filebase.load() == 0;
  std::string fallback;
  set_colour(2, 0);
  if (area == '+') {
    std::string_view kept = field_text(me().NEWFILES_DATE);
    // Looks at the slashes alone, to decide whether the prompt has a kept date worth offering.
    const bool have = kept.size() > 5 && kept[2] == '/' && kept[5] == '/';
    fallback = base0 ? std::string(kept) : std::string(field_text(me().LASTCALL));
    if (have || !base0)
      put_string("Enter date " + date_form() + " (default = " + date_to_user(fallback, me().DATEFORMAT) + ") => ");
    else
      put_string("Enter date (" + date_form() + ") => ");
  } else {
    fallback = base0 ? std::string(field_text(me().area_dates[area - 'A'])) : std::string(field_text(me().LASTCALL));
    put_string("Date (ENTER=" + date_to_user(fallback, me().DATEFORMAT) + ") or enter " + date_form() + " => ");
  }
  std::string date = read_line_as(DATE_ANSWER, false);
  put_string("\r\n\r\n");
  remove_spaces(date);
  // The default goes through the same normalising and checking as a typed date, so Enter with
  // nothing kept ends in the refusal below.
  if (date.empty()) date = fallback;
  norm_date(date);
  if (!valid_scan_date(date, today())) {
    set_colour(4, 0);
    put_line("\aInvalid Date!");
    return false;
  }
  from = day_of(date);
  return true;
}

void remember_scan(char area) {
  if (session().cur_filebase.load() != 0) return;
  const scan_day t = today();
  // Stored as MM/DD/YYYY whatever the caller's DATEFORMAT, because ask_new_date looks for the
  // slashes at positions 2 and 5.
  const std::string d = str_printf("%02d/%02d/%04d", t.month, t.day, t.year);
  if (area == '+') set_field_text(me().NEWFILES_DATE, d);
  else set_field_text(me().area_dates[area - 'A'], d);
}

void log_scan(char area, const scan_day& d) {
  // The log follows the node's DATEFORMAT, not the caller's: 5 March 2026 is 03/05/2026 under 'U'
  // and 05.03.2026 otherwise.
  log_activity(cfg().DATEFORMAT == 'U' ? str_printf("New Files Search %02d/%02d/%04d (area=%c)", d.month, d.day, d.year, area)
                                       : str_printf("New Files Search %02d.%02d.%04d (area=%c)", d.day, d.month, d.year, area));
}

// to_prompt sends new_files back to its area question; done covers a full walk and the other ways
// of ending it.
enum class scan_end { done, to_prompt };

scan_end scan_new(char area, const scan_day& from) {
  list_more more;
  scan_end end = scan_end::done;
  for_each_file_record(to_upper(char(me().FILELIST_PREF)) == 'R', [&](const file_rec& r, std::uint32_t pos) {
    if (list_stop_check()) {
      end = scan_end::to_prompt;
      return false;
    }
    if (session().session_ending.load()) return false;
    if (r.FILEBASE != session().cur_filebase.load()) return true;
    if (check_stop()) return false;
    // The viewer is built with the record's own letter, so the area test inside listed_for passes
    // and its rules on protected files decide. The choice of area was made by in_areas.
    if (!in_areas(r, area) || r.DELETED || !listed_for(r, caller_viewer(to_upper(r.AREA)))) return true;
    // purge_if_expired takes no record, so this one is made current before the call.
    files().cur_file = r;
    files().cur_file_pos = pos;
    if (purge_if_expired()) return true;
    // The starting day itself counts: a file dated 03/05/2026 shows in a scan from 03/05/2026.
    if (!(from <= day_of(field_text(r.DATE)))) return true;
    return show_list_entry(r, pos, more);
  });
  return end;
}

}  // namespace

// Reads by fixed position without checking. A part beyond the end becomes 0, so "12/27" gives year
// 0, and a record with an empty date falls before any accepted starting day.
scan_day day_of(std::string_view d) {
  auto num = [&](std::size_t at, std::size_t n) {
    return d.size() >= at + n ? std::atoi(std::string(d.substr(at, n)).c_str()) : 0;
  };
  return {num(6, 4), num(0, 2), num(3, 2)};
}

// The order of the checks picks the message and also protects the later steps: digits before
// day_of, month before month_length. 02/30/2024 passes the flat limit of 31 and fails on the 29
// days of that month.
std::string search_date_fault(const std::string& d, const scan_day& now) {
  if (d.size() != 10 || d[2] != '/' || d[5] != '/') return "Invalid Date Format";
  for (std::size_t i : {0, 1, 3, 4, 6, 7, 8, 9})
    if (d[i] < '0' || d[i] > '9') return "Invalid Date Format";
  scan_day s = day_of(d);
  if (s.month < 1 || s.month > 12) return "Invalid month.";
  if (s.day < 1 || s.day > 31) return "Invalid day.";
  if (s.year < 1980 || s.year > now.year) return "Invalid year.";
  if (s.day > month_length(s.month, s.year)) return "Invalid day";
  if (!(s <= now)) return "Can't search into the future!";
  return {};
}

// The position is found in an upper-cased copy and used in the lower-cased one, so both
// conversions must keep the length. XCOMM.ARC with COM matches at 1 and becomes xCOMm.arc.
std::string highlighted_name(std::string_view name, std::string_view text) {
  std::string out(name);
  lower_string(out);
  std::size_t at = upper(name).find(text);
  if (at != std::string::npos)
    for (std::size_t i = at; i < at + text.size() && i < out.size(); ++i) out[i] = to_upper(out[i]);
  return out;
}

std::string bracketed_brief(std::string_view brief, std::string_view text) {
  std::string out(brief);
  std::size_t at = upper(brief).find(text);
  if (at == std::string::npos || text.empty()) return out;
  // The closing bracket goes in first, since inserting the opening one would shift its place. For
  // a match of three characters at 4, "]" goes in at 7 and then "[" at 4.
  out.insert(at + text.size(), "]");
  out.insert(at, "[");
  // The cut comes last, so the brackets count towards the limit and a match near the end can lose
  // its closing one.
  if (out.size() > BRIEF_SHOWN) out.resize(BRIEF_SHOWN);
  return out;
}

void file_search() {
  put_string("\r\n");
  if (!bases().filedb.is_open() || bases().filedb.count() == 0) {
    set_colour(4, 0);
    put_line("No Files on system!");
    (void)press_enter();
    return;
  }
  const char area = ask_area("Which area to search (A-Z, + or * for all, ? for list, blank to quit) => ");
  if (area == 0) return;
  const std::string text = ask_text();
  if (text.empty()) {
    (void)press_enter();
    return;
  }
  const scan_day from = ask_search_date();
  session().more_count = 0;
  list_more more;
  for_each_file_record(false, [&](const file_rec& r, std::uint32_t pos) {
    if (session().session_ending.load()) return false;
    if (r.FILEBASE != session().cur_filebase.load()) return true;
    if (check_stop()) return false;
    if (!in_areas(r, area) || r.DELETED) return true;
    files().cur_file = r;
    files().cur_file_pos = pos;
    // Unlike the new-files scan, the search passes over an expired record without asking for a
    // purge.
    if (file_expired()) return true;
    // Protected files as the listing shows them.
    if (!listed_for(r, caller_viewer(to_upper(r.AREA)))) return true;
    if (!(from <= day_of(field_text(r.DATE)))) return true;
    // Coming last, this spares the upper-cased copies for records that the earlier tests have
    // dropped.
    if (upper(field_text(r.NAME)).find(text) == std::string::npos &&
        upper(field_text(r.BRIEF)).find(text) == std::string::npos)
      return true;
    return show_match(r, pos, text, more);
  });
  set_colour(3, 0);
  (void)press_enter();
  put_string("\r\n");
}

void new_files() {
  put_string("\r\n");
  if (!bases().filedb.is_open() || bases().filedb.count() == 0) {
    set_colour(4, 0);
    put_line("No new files!");
    (void)press_enter();
    return;
  }
  for (;;) {
    const char area = ask_area("Which area (A-Z, + or * for all, ? for list, blank to quit) => ");
    if (area == 0) return;
    scan_day from;
    if (!ask_new_date(area, from)) continue;
    session().more_count = 0;
    // This must follow ask_new_date, whose default it overwrites. It precedes the scan, so in base
    // 0 today is remembered even if the caller stops partway, and a return to the prompt then
    // offers today.
    remember_scan(area);
    log_scan(area, from);
    if (scan_new(area, from) == scan_end::to_prompt) continue;
    set_colour(3, 0);
    (void)press_enter();
    put_string("\r\n");
    return;
  }
}
