/*
 * Shows the display files that open and close a call, and answers in between who is on and how
 * much time is left. Most screens go through the logon's show_file seam, which takes a path and
 * tells whether something was shown; while that seam is empty they are skipped. Bulletins and the
 * QSEC screen appear when their file's day is not before the caller's LASTCALL. Other rooms plug
 * in through the pointers of logoff_seams(), each tested before its call. session() must already
 * hold node_cfg and online_user, because nearly every function here reads them.
 */
#include "session/logon/logon_screens.h"

#include <cstdlib>
#include <string>

#include "common/file_layer.h"
#include "common/node_config.h"
#include "common/record_file.h"
#include "common/remap.h"
#include "common/text.h"
#include "common/user_db.h"
#include "common/user_rec.h"
#include "platform/clock.h"
#include "platform/file.h"
#include "session/core/calendar_names.h"
#include "session/core/globals.h"
#include "session/line/activity.h"
#include "session/line/input.h"
#include "session/line/output.h"
#include "session/logon/logon.h"

namespace {

constexpr std::size_t QUOTE_LINE_MAX = 100;

// Both follow a pointer of session() without a test, so the node and the caller must be set first.
// logon_steps.h declares the same two names outside this namespace; including it here would make
// these calls ambiguous.
node_config& cfg() { return *session().node_cfg; }
user_rec& me() { return *session().online_user; }

std::string in_dir(std::string_view dir, std::string_view name) { return dir_file(dir, name); }
std::string session_path(std::string_view name) { return in_dir(config_text(cfg().SESSION_DIR), name); }
std::string display_path(std::string_view name) { return in_dir(config_text(cfg().DISPLAY_DIR), name); }
// A display file through the logon's seam (the display room serves it);
// true when it was shown.
bool shown(std::string_view path) { return logon_seams().show_file && logon_seams().show_file(path); }

// Day, month and year of a "MM/DD/YYYY" text (zeros when not one).
struct ymd {
  int year = 0, month = 0, day = 0;
};
// Digits are taken by position and the separators are not looked at. A text of fewer than ten
// characters gives zeros, and a real date is later than those, so a caller with an empty LASTCALL
// gets the dated files.
ymd date_of(std::string_view mmddyyyy) {
  ymd d;
  if (mmddyyyy.size() < 10) return d;
  d.month = std::atoi(std::string(mmddyyyy.substr(0, 2)).c_str());
  d.day = std::atoi(std::string(mmddyyyy.substr(3, 2)).c_str());
  d.year = std::atoi(std::string(mmddyyyy.substr(6, 4)).c_str());
  return d;
}
// The day of T is the same as or later than the caller's last call.
bool not_before_last_call(const platform::DateTime& t) {
  // Times of day play no part: a file changed at 08:00 on the day of the last call still counts as
  // new, even if that call came in the evening.
  ymd last = date_of(field_text(me().LASTCALL));
  if (t.year != last.year) return t.year > last.year;
  if (t.month != last.month) return t.month > last.month;
  return t.day >= last.day;
}

// NAME.scr for COLOR callers, else NAME.bbs; NAME.bbs when the .scr one
// is missing.  Empty when neither exists.
std::string scr_or_bbs(const std::string& base) {
  // The result carries its extension, because callers need the exact file to ask for its write
  // time.
  std::string scr = base + ".scr", bbs = base + ".bbs";
  if (me().COLOR && file_exists(scr)) return scr;
  if (file_exists(bbs)) return bbs;
  return {};
}

// remap_path changes its argument, so it works on a copy and the caller's path stays as it was.
// OUT is set only on success.
bool write_time_of(const std::string& path, platform::DateTime& out) {
  std::string p = path;
  remap_path(p);
  platform::FileInfo info;
  if (platform::os_file_info(p, info) != platform::NO_ERROR) return false;
  out = platform::local_time(info.write_time);
  return true;
}

// Rest of a quote's first line after "%" and its digits.
std::string_view after_number(std::string_view line) {
  // Starts behind the "%", so the caller must have checked that the line begins with one: "%12 Be
  // kind" gives " Be kind", with its space.
  std::size_t i = 1;
  while (i < line.size() && line[i] >= '0' && line[i] <= '9') ++i;
  return line.substr(i);
}
// Needs a line of at least one character, since substr(1) throws on an empty one. Without digits
// after the "%" the result is 0, which do_quote takes as no quotes.
long number_after_percent(std::string_view line) {
  return std::strtol(std::string(line.substr(1)).c_str(), nullptr, 10);
}

// A file that is missing or cannot be deleted is passed over without a message.
void delete_if_there(const std::string& path) {
  std::string p = path;
  remap_path(p);
  if (platform::os_exists(p)) (void)platform::os_delete(p);
}

}  // namespace

// One object for the whole process, handed out by reference: the hooks are set by assigning
// through it, and reset_logon_screens empties the same object.
logoff_seams_t& logoff_seams() {
  static logoff_seams_t seams;
  return seams;
}

// While this is true, logoff() leaves out the question about a comment to the sysop.
bool& logoff_after_download() {
  static bool flag = false;
  return flag;
}

void reset_logon_screens() {
  logoff_seams() = {};
  logoff_after_download() = false;
}

void show_personal_screens() {
  // CALLER_ID is a signed field that holds a record number. Going through uint32_t first keeps a
  // high number from being widened as a negative one.
  std::string id = session_path(str_printf("ID%lu", static_cast<unsigned long>(
                                                        static_cast<std::uint32_t>(cfg().CALLER_ID))));
  // The caller's own screen is shown once: both forms are deleted after a showing, and if nothing
  // was shown they stay for the next call.
  if (shown(id)) {
    delete_if_there(id + ".scr");
    delete_if_there(id + ".bbs");
    (void)press_enter();
  }
  // QSEC comes back only when its file has changed since the last call, while SEC below is tried
  // at every logon. The file's date is needed, so the path is resolved here and passed on with its
  // extension.
  std::string qsec = scr_or_bbs(session_path(str_printf("QSEC%d", me().LEVEL)));
  platform::DateTime changed;
  if (!qsec.empty() && write_time_of(qsec, changed) && not_before_last_call(changed)) {
    if (shown(qsec)) (void)press_enter();
  }
  if (shown(session_path(str_printf("SEC%d", me().LEVEL)))) (void)press_enter();
}

void show_hello() {
  // A missing number does not stop the run, so HELLO3 appears without HELLO2. The colour is set
  // again after each one because a screen may leave another colour behind.
  for (int k = 1; k <= 3; ++k)
    if (shown(display_path(str_printf("HELLO%d", k)))) set_colour(13, 0);
}

void show_bulletins() {
  put_string("\r\n");
  // Inside this function the counter hides the function shown(), so a display file cannot be shown
  // from here by that name.
  int shown = 0;
  for (const char* name : {"bulletin", "newsltr"}) {
    std::string path = scr_or_bbs(in_dir(config_text(cfg().BULLETIN_DIR), name));
    if (path.empty()) continue;
    platform::DateTime t;
    if (!write_time_of(path, t)) continue;
    std::string line = str_printf(path.find("bulletin") != std::string::npos ? "  Bulletin(s) last updated %02d "
                                                                              : "Newsletter(s) last updated %02d ",
                                  t.day);
    line += month_name(t.month);
    line += str_printf(" %04d at %02d:%02d", t.year, t.hour, t.minute);
    if (!not_before_last_call(t)) continue;
    // The heading waits for the first file that is new enough; with no such file, neither the
    // heading nor the pause appears.
    if (shown == 0) {
      ymd last = date_of(field_text(me().LASTCALL));
      put_string("Since your last call on ");
      put_line(str_printf("%d %s %d:", last.day, month_name(last.month), last.year));
      put_string("\r\n");
    }
    put_line(line);
    ++shown;
  }
  put_string("\r\n");
  if (shown) (void)press_enter();
  put_string("\r\n");
}

std::string who_count_line(unsigned count) {
  return str_printf("\r\n%u %s on system at this time\r\n", count, count == 1 ? "User" : "Users");
}

// Takes the numbers from the names of the *.usr files in SESSION_DIR and the callers' names from
// the user file. Both are closed on the way out, also when the caller stops the list.
void who_is_on() {
  std::string dir(config_text(cfg().SESSION_DIR));
  std::string path = user_dat_path(dir);
  RecordFile<user_rec> users;
  rc_t rc = users.open(path, "USER", platform::OPEN_ACTION_OPEN_IF_EXISTS | platform::OPEN_ACTION_FAIL_IF_NEW);
  if (rc != 0) {
    local_printf("<< Error %u opening \"%s\" for query >>\r\n", rc, path.c_str());
    put_line("\r\nUnable to query at this time - try again later!\r\n");
    return;
  }
  std::uint32_t count = users.count();
  put_string("\r\n");
  log_activity("Querying WHO's on the system");
  session().more_count = 0;
  unsigned listed = 0;
  bool nonstop = false;
  std::string pattern = session_path("*.usr");
  remap_path(pattern);
  platform::FindHandle find;
  platform::FindEntry e;
  for (rc_t f = platform::os_find_first(pattern, 0, find, e); f == platform::NO_ERROR;
       f = platform::os_find_next(find, e)) {
    // "12.usr" gives "12" and so record 12; a name with anything but digits before the dot is
    // skipped.
    std::size_t dot = e.name.find('.');
    std::string digits = e.name.substr(0, dot);
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos) continue;
    unsigned long id = std::strtoul(digits.c_str(), nullptr, 10);
    // A marker may carry a number beyond the end of the user file, for which there is no record to
    // read.
    if (id >= count) continue;
    user_rec u{};
    if (users.read(static_cast<std::uint32_t>(id), u) != 0) continue;
    if (u.DELETED || u.LOCKED_OUT) continue;
    put_line(str_printf("/%lu - %s %s %s", id, std::string(field_text(u.FIRSTNAME)).c_str(),
                        std::string(field_text(u.MIDDLENAME)).c_str(), std::string(field_text(u.LASTNAME)).c_str()));
    ++listed;
    if (!nonstop) {
      // 's' ends the list and 'n' lets it run without further prompts. After 's' the closing count
      // covers just the callers listed so far.
      char a = more_prompt();
      if (a == 's') break;
      if (a == 'n') nonstop = true;
    }
  }
  platform::os_find_close(find);
  (void)users.close();
  put_string(who_count_line(listed));
  (void)press_enter();
}

std::string time_left_date_line(int weekday, int day, int month, int year, int hour, int minute,
                                char dateformat) {
  std::string wd = weekday_name(weekday), mn = month_name(month);
  // 'E' shortens both names to three letters but keeps the 24-hour clock; only 'U' gets AM and PM.
  if (dateformat == 'E') {
    wd.resize(3);
    mn.resize(3);
  }
  std::string line = wd + str_printf(" - %d ", day) + mn + str_printf(" %d - ", year);
  if (dateformat == 'U') {
    // Hour 0 becomes 12 AM, 12 stays 12 PM and 13 becomes 1 PM.
    int h = hour > 12 ? hour - 12 : hour;
    if (h == 0) h = 12;
    line += str_printf(" %d:%02d %s", h, minute, hour >= 12 ? "PM" : "AM");
  } else {
    line += str_printf(" %d:%02d", hour, minute);
  }
  return line;
}

void show_time_left() {
  if (session().chain_buffer[0] == ';') return;
  platform::DateTime t = platform::now_local();
  put_line(time_left_date_line(t.weekday, t.day, t.month, t.year, t.hour, t.minute, me().DATEFORMAT));
  const char* period = "period";
  switch (to_upper(me().PERIODTYPE)) {
    case 'D': period = "day"; break;
    case 'W': period = "week"; break;
    case 'M': period = "month"; break;
    case 'Y': period = "year"; break;
    default: break;
  }
  std::string line = str_printf("** Minutes: Used=%lu, Remaining=%lu ***",
                                static_cast<unsigned long>(session().call_minutes_used.load()),
                                static_cast<unsigned long>(session().call_minutes_left.load()));
  line += str_printf(" Remaining for the %s: %lu", period,
                     static_cast<unsigned long>(static_cast<std::uint32_t>(me().REMAINING_PERIOD)));
  // The line changes only the foreground, and the colour found here is put back so that the menu
  // goes on as before.
  colour_pair was = session().cur_colour;
  if (me().COLOR) set_colour(4, was.back);
  put_line(line);
  if (me().COLOR) set_colour(was.fore, was.back);
}

// Walks through the quotes call by call and starts over after the last. With 10 quotes, call 7
// gives 7, call 20 gives 10 (remainder 0) and call 25 gives 5; a count of 0 gives the last quote.
std::uint32_t quote_number(std::uint32_t calls, std::uint32_t n) {
  if (n == 0) return 0;
  if (calls <= n) return calls == 0 ? n : calls;
  std::uint32_t q = calls % n;
  return q == 0 ? n : q;
}

void do_quote() {
  colour_pair was = session().cur_colour;
  std::string path = display_path("QUOTES.BBS");
  if (!file_exists(path)) {
    local_printf("do_quote: file '%s' not found", path.c_str());
    return;
  }
  int h = platform::NO_HANDLE;
  if (open_file(path, h, platform::OPEN_ACTION_OPEN_IF_EXISTS | platform::OPEN_ACTION_FAIL_IF_NEW,
                platform::OPEN_ACCESS_READONLY | platform::OPEN_SHARE_DENYNONE) != 0) {
    local_printf("do_quote: can't open '%s'", path.c_str());
    return;
  }
  std::string line;
  // The first line of the file is "%" and the number of quotes. Without it, or with a number below
  // 1, no quote is sent.
  bool more = read_text_line(line, QUOTE_LINE_MAX, h) > 0;
  cut_eol(line);
  if (more && !line.empty() && line[0] == '%') {
    long n = number_after_percent(line);
    std::uint32_t q = n > 0 ? quote_number(me().TTL_CALLS, static_cast<std::uint32_t>(n)) : 0;
    bool found = false;
    // Lines are skipped until the "%" line with the wanted number, then printed up to the next "%"
    // line. The continue after the heading matters: without it, the quote's own "%" line would end
    // the loop at once.
    while (q != 0 && read_text_line(line, QUOTE_LINE_MAX, h) > 0) {
      cut_eol(line);
      if (!found) {
        if (line.empty() || line[0] != '%' || number_after_percent(line) != static_cast<long>(q)) continue;
        found = true;
        put_string("\r\n\r\n");
        set_colour(13, 0);
        put_line("Before you go, remember this:");
        set_colour(14, 0);
        put_string("\r\n");
        std::string_view rest = after_number(line);
        put_line(rest.empty() ? std::string_view(line) : rest);
        log_activity(str_printf("Sending #%lu from QUOTES.BBS", static_cast<unsigned long>(q)));
        continue;
      }
      if (!line.empty() && line[0] == '%') break;
      put_line(line);
    }
  }
  set_colour(was.fore, was.back);
  (void)close_file(h);
}

void logoff() {
  if (!logoff_after_download() && cfg().VERIFY_GOODBYE != 0) {
    put_string("\r\n Leave a COMMENT to the SYSOP? (Y/N) => ");
    if (get_key() == 'Y' && logoff_seams().comment_at_logoff) logoff_seams().comment_at_logoff("Comment at Logoff");
  }
  // Output goes out unbuffered from here on.  The display interpreter
  // stops at the session's end, so the end is marked once the last
  // screen is out.
  session().logging_off = true;
  do_quote();
  (void)shown(display_path("GOODBYE"));
  put_string("\r\n");
  session().session_ending = true;
}

void logon_screens() {
  show_personal_screens();
  show_hello();
  show_bulletins();
  if (logoff_seams().after_logon_screens) logoff_seams().after_logon_screens();
}
