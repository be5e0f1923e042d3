// The values of the O, U and V commands.
#include <unistd.h>

#include <cstring>

#include "common/dates.h"
#include "common/field_text.h"
#include "common/msg_ref.h"
#include "common/node_config.h"
#include "common/text.h"
#include "platform/clock.h"
#include "session/core/calendar_names.h"
#include "session/core/globals.h"
#include "session/core/startup.h"
#include "session/display/display.h"
#include "session/line/output.h"

namespace {

user_rec& user() { return *session().online_user; }
node_config& cfg() { return *session().node_cfg; }

template <std::size_t N>
std::string text(const char (&field)[N]) {
  return std::string(field_text(field));
}

// Only the first character of the whole string stays upper case: "VAN DYKE" becomes "Van dyke".
std::string capitalised(std::string s) {
  lower_string(s);
  if (!s.empty()) s[0] = to_upper(s[0]);
  return s;
}

// Packs a letter field: spaces are dropped and the rest is upper-cased, so "a c" gives "AC". The
// loop is bounded by the array, so a field filled to its last byte needs no terminating zero.
template <std::size_t N>
std::string letters(const char (&field)[N]) {
  std::string out;
  for (char c : field) {
    if (c == 0) break;
    if (c != ' ') out += to_upper(c);
  }
  return out;
}

std::string user_date(const char (&stored)[11]) {
  return date_to_user(field_text(stored), user().DATEFORMAT);
}

// Removes one trailing separator at most, of either kind; a path that is only "\" becomes empty.
std::string without_backslash(std::string s) {
  if (!s.empty() && (s.back() == '\\' || s.back() == '/')) s.pop_back();
  return s;
}

// PATTERN must hold exactly one %d, which receives the node number: "startup.%d" on node 3 ends in
// "startup.3". With PROGRAM_DIR empty the bare file name is returned, without a leading separator.
std::string program_file(const char* pattern) {
  std::string dir = text(cfg().PROGRAM_DIR);
  if (!dir.empty() && dir.back() != '\\' && dir.back() != '/') dir += '\\';
  return dir + str_printf(pattern, cfg().NODE);
}

// Tells base_text() which current base decides about an item: the file base for these six, the
// message base for the others.
bool is_file_item(base_item item) {
  switch (item) {
    case base_item::file_area_dir: case base_item::file_area_desc: case base_item::free_areas:
    case base_item::upload_areas: case base_item::download_areas: case base_item::list_areas:
      return true;
    default: return false;
  }
}

// Both 0 and 255 count as base zero; user_value() likewise shows 255 as 0.
bool base_zero(std::uint8_t current) { return current == 0 || current == 255; }

// The letters of a user's area list whose area has a description in the
// node's configuration, packed, upper-cased.
template <std::size_t N>
std::string known_letters(const char (&list)[26], const char (&names)[26][N]) {
  std::string out;
  for (char c : list) {
    char up = to_upper(c);
    // The range test must come first, because the letter is the index into names. With the list
    // "ABC" and no description for B, the result is "AC".
    if (up >= 'A' && up <= 'Z' && names[up - 'A'][0] != 0) out += up;
  }
  return out;
}

// An installed base_value seam answers for every base, base zero included. Without one, only base
// zero has values here and any other current base gives an empty string.
std::string base_text(base_item item, int i) {
  if (auto seam = display_seams().base_value) return seam(item, i);
  if (!base_zero(is_file_item(item) ? session().cur_filebase.load() : session().cur_msgbase.load())) return {};
  return base_zero_text(item, i);
}

}  // namespace

// The directory and description items of single areas use i as an index and need 0 to 25; the
// remaining items ignore it. The current base is not looked at here, that is the work of
// base_text().
std::string base_zero_text(base_item item, int i) {
  node_config& c = cfg();
  user_rec& u = user();
  switch (item) {
    case base_item::file_area_dir: return text(c.FILEDIR[i]).substr(0, 40);
    case base_item::file_area_desc: return text(c.FILEDES[i]);
    case base_item::conf_name: return text(c.MSGDES[i]);
    case base_item::msg_text_dir: return text(c.MSG_DIR);
    case base_item::free_areas: return letters(u.FREE_DL_AREAS);
    case base_item::read_confs: return known_letters(u.MSG_R_AREAS, c.MSGDES);
    case base_item::write_confs: return known_letters(u.MSG_W_AREAS, c.MSGDES);
    case base_item::list_confs: return known_letters(u.MSG_L_AREAS, c.MSGDES);
    case base_item::upload_areas: return known_letters(u.FILE_U_AREAS, c.FILEDES);
    case base_item::download_areas: return known_letters(u.FILE_D_AREAS, c.FILEDES);
    case base_item::list_areas: return known_letters(u.FILE_L_AREAS, c.FILEDES);
  }
  return {};
}

namespace {

std::string upper_letters(std::string s) {
  upper_string(s);
  return s;
}

// The newest last-read reference among the conferences the caller may read.
std::string newest_lastread() {
  user_rec& u = user();
  std::string best;
  bool first = true;
  for (char letter : base_text(base_item::read_confs, 0)) {
    char up = to_upper(letter);
    if (up < 'A' || up > 'Z') continue;
    std::string ref = text(u.lastread_refs[up - 'A']);
    // The first reference is taken without a comparison, so ref_newer() is not asked to compare
    // against the empty starting value.
    if (first || ref_newer(ref, best)) best = ref;
    first = false;
  }
  // Reached when no conference is readable or the chosen reference is empty; the eleven zeros
  // match the longest form returned below.
  if (best.empty()) return "00000000000";
  return ref_shown_form(best).substr(0, 11);
}

// The base-0 area that takes remote jobs.
std::string rje_area_dir() {
  // FILEDIR is read directly and not through base_text(), so the result does not depend on the
  // caller's current file base. The letter is checked before it becomes an index; anything outside
  // A to Z gives an empty string.
  char up = to_upper(cfg().RJE_AREA);
  if (up < 'A' || up > 'Z') return {};
  return without_backslash(text(cfg().FILEDIR[up - 'A']));
}

bool known_index(bool& known) {
  known = true;
  return true;
}

// The clock is read once for each call, so the parts of one value belong to the same moment.
// Values fetched by separate calls, such as hour and then minute, can straddle a change. An index
// without a case, 20 among them, gives an empty string.
std::string time_value(int index) {
  platform::DateTime t = platform::now_local();
  switch (index) {
    case 0: return str_printf("%02d", t.hour);
    case 1: return str_printf("%02d", t.minute);
    case 2: return str_printf("%02d", t.second);
    case 3: return str_printf("%02d", t.hundredths);
    case 4: return str_printf("%02d", t.day);
    case 5: return str_printf("%02d", t.month);
    case 6: return str_printf("%04d", t.year);
    case 7: return weekday_name(t.weekday);
    case 8: return t.month >= 1 && t.month <= 12 ? month_name(t.month) : "(month)";
    case 9: {
      // Twelve-hour clock: hours 0 and 12 both show as 12, and 13 shows as 1, so 00:05 is "12:05
      // AM" and 13:05 is "1:05 PM".
      int h = t.hour % 12 == 0 ? 12 : t.hour % 12;
      return str_printf("%d:%02d %s", h, t.minute, t.hour < 12 ? "AM" : "PM");
    }
    case 10: return str_printf("%d", cfg().CALLER_AGE);
    // A call that has used no full minute yet still reports 1.
    case 11: return str_printf("%lu", static_cast<unsigned long>(std::max(1, session().call_minutes_used.load())));
    case 12: return str_printf("%d", cfg().NODE);
    // Going through 32 bits first keeps a negative count from widening to a 64-bit number: -1
    // prints as 4294967295.
    case 13: return str_printf("%lu", static_cast<unsigned long>(static_cast<std::uint32_t>(cfg().TTL_CALLS)));
    case 14: return text(session().previous_caller_name);
    case 15: return text(session().previous_caller_place);
    case 16: return VSESSION_VERSION;
    case 17:
      // Format E puts the day first with dots, every other format the month first with slashes: 5
      // March 2024 is "05.03.2024" or "03/05/2024".
      if (to_upper(user().DATEFORMAT) == 'E') return str_printf("%02d.%02d.%04d", t.day, t.month, t.year);
      return str_printf("%02d/%02d/%04d", t.month, t.day, t.year);
    // Always eight digits without separators: 09:05:07.03 gives "09050703".
    case 18: return str_printf("%02d%02d%02d%02d", t.hour, t.minute, t.second, t.hundredths);
    case 19:
      switch (session().line_type.load()) {
        case LINE_SERIAL: return "R";
        case LINE_CONSOLE: return "L";
        // Every line type other than serial and console ends up here, and CLIENT_KIND alone picks
        // between the two codes.
        default: return shared_char(cfg().CLIENT_KIND) == 'F' ? "PF" : "PH";
      }
    case 21: return str_printf("%lu", static_cast<unsigned long>(cfg().PARENT_SERNUM));
    default: return {};
  }
}

// Index 0 and 79 to 93 are single values; 1 to 78 form three runs of 26, one entry for each area
// letter, handled under default. Directories lose their trailing separator, so a display text can
// add its own.
std::string system_value(int index) {
  node_config& c = cfg();
  switch (index) {
    case 0: return str_printf("%u", static_cast<unsigned>(session().caller_handle.load()));
    case 87: return without_backslash(base_text(base_item::msg_text_dir, 0));
    case 91: return rje_area_dir();
    case 79: return without_backslash(text(c.PROGRAM_DIR));
    case 80: return without_backslash(text(c.SESSION_DIR));
    case 81: return without_backslash(text(c.BULLETIN_DIR));
    case 82: return without_backslash(text(c.MENU_DIR));
    case 83: return without_backslash(text(c.HELP_DIR));
    case 84: return without_backslash(text(c.DISPLAY_DIR));
    case 85: return without_backslash(text(c.EXTERNAL_DIR));
    case 86: return without_backslash(text(c.RJE_DIR));
    case 88: return without_backslash(text(c.WORK_DIR));
    case 89: return without_backslash(text(c.USERS_DIR));
    case 90: return without_backslash(text(c.SYSOUT_DIR));
    case 92: {
      int h = session().log_handle.load();
      // A negative handle means no log is open and is shown as 999 rather than as a huge unsigned
      // number.
      return str_printf("%u", h < 0 ? 999u : static_cast<unsigned>(h));
    }
    case 93: return str_printf("%u", static_cast<unsigned>(getpid()));
    default:
      // Each run is turned into a zero-based area index: 2 asks for the directory of area B, 28
      // for its description and 54 for the name of conference B.
      if (index >= 1 && index <= 26) return without_backslash(base_text(base_item::file_area_dir, index - 1));
      if (index >= 27 && index <= 52) return base_text(base_item::file_area_desc, index - 27);
      if (index >= 53 && index <= 78) return base_text(base_item::conf_name, index - 53);
      return {};
  }
}

// An unknown code gives the literal text "(nul)" and not a null pointer, since user_value() builds
// a std::string from the result.
const char* xfer_name(char c) {
  switch (to_upper(c)) {
    case 'N': return "None";
    case 'Z': return "Zmodem";
    case 'X': return "Xmodem";
    case 'C': return "Xmodem-CRC";
    case '1': return "Xmodem-1K";
    case 'G': return "Ymodem-G";
    case 'Y': return "Ymodem";
    default: return "(nul)";
  }
}

const char* period_name(char c) {
  switch (to_upper(c)) {
    case 'D': return "day";
    case 'M': return "month";
    case 'W': return "week";
    case 'Y': return "year";
    default: return "(nul)";
  }
}

std::string newest_area_date() {
  user_rec& u = user();
  std::string best;  // YYYYMMDD
  int at = -1;
  for (int i = 0; i < 26; ++i) {
    std::string d = text(u.area_dates[i]);
    // The fixed positions cut out below need a date of exactly ten characters; shorter or empty
    // entries are skipped, which also keeps substr() from throwing.
    if (d.size() != 10) continue;
    // Stored dates have the month first, so they are rearranged to compare correctly as text:
    // "03/15/2024" becomes "20240315".
    std::string key = d.substr(6, 4) + d.substr(0, 2) + d.substr(3, 2);
    // The date 01/01/1980 itself counts as unset. On equal dates the earlier area is kept.
    if (key > "19800101" && key > best) {
      best = key;
      at = i;
    }
  }
  // No area has a later date, so the base date is written out directly, with the separator that
  // suits the caller's format.
  if (at < 0) return to_upper(u.DATEFORMAT) == 'U' ? "01/01/1980" : "01.01.1980";
  return user_date(u.area_dates[at]);
}

// variable_text() admits only 0 to 75. An index in that range can still give an empty string, as
// 12 does, and counts as known all the same.
std::string user_value(int index) {
  user_rec& u = user();
  auto yes = [](bool b, const char* y, const char* n) { return std::string(b ? y : n); };
  // Counters print as unsigned 32-bit numbers, with the same narrowing as the call count in
  // time_value().
  auto ul = [](std::int64_t v) { return str_printf("%lu", static_cast<unsigned long>(static_cast<std::uint32_t>(v))); };
  switch (index) {
    case 0: return yes(u.DELETED, "deleted", "active");
    case 1: return ul(cfg().CALLER_ID);  // the 32-bit ID, not the record's byte
    case 2: return capitalised(text(u.LASTNAME));
    case 3: return capitalised(text(u.FIRSTNAME));
    case 4: return capitalised(text(u.MIDDLENAME));
    case 5: return yes(u.PRIVMSG, "Private Messages", "No Private Messages");
    case 6: return text(u.STREET1);
    case 7: return text(u.STREET2);
    case 8: return text(u.CITY);
    case 9: return text(u.STATE);
    case 10: return text(u.ZIP);
    case 11: return text(u.COUNTRY);
    case 12: return {};
    case 13: return user_date(u.FIRSTCALL);
    case 14: return user_date(u.LASTCALL);
    case 15: return text(u.TIMELAST);
    case 16: return user_date(u.DOB);
    case 17: return text(u.PHONE1);
    case 18: return text(u.PHONE2);
    case 19: return newest_area_date();
    case 20: return text(u.CPUTYPE);
    case 21: return letters(u.CONFERENCES);
    case 22: return user_date(u.MEMODATE1);
    case 23: return user_date(u.MEMODATE2);
    case 24: return text(u.SYSOP_COMMENT);
    case 25: return xfer_name(u.XFERTYPE);
    case 26: return period_name(u.PERIODTYPE);
    case 27: return yes(u.EXPERT, "Expert", "Novice");
    case 28: return yes(u.LOCKED_OUT, "Unauthorized", "Authorized");
    case 29: return yes(u.COLOR, "color", "B/W");
    case 30: return yes(u.DISPLAY_MORE, "\"More\" prompt", "No \"More\" prompt");
    case 31: return yes(u.ERASE_MORE, "Erase \"More\" prompt", "Do not erase \"More\" prompt");
    case 32: return yes(u.HOTKEYS, "Single-keystroke commands", "C/R");
    case 33: return yes(u.DELMSG, "Message Deltion", "No Message Deletion");
    case 34: return str_printf("%d", u.LINES_PAGE);
    case 35: return str_printf("%d", u.LEVEL);
    case 36: return str_printf("%d", u.UPLOADS);
    case 37: return str_printf("%d", u.DOWNLOADS);
    case 38: return str_printf("%d", u.CPS);
    case 39: return str_printf("%d to 1", u.UDRATIO);
    case 40: return ul(u.TTL_CALLS);
    case 41: return ul(u.REMAINING);
    case 42: return ul(u.REMAINING_PERIOD);
    case 43: return newest_lastread();
    case 44: return ul(u.K_UL);
    case 45: return ul(u.K_DL);
    case 46: return ul(u.PERIOD_DL);
    case 47: return ul(u.PERIOD_K_DL);
    case 48: return str_printf("%d", u.LAST_BAUD);
    case 49: return yes(u.LAST_EC, "Modem Error Correction", "No Modem Error Correction");
    case 50: return letters(u.DISP_CMDS);
    case 51: return to_upper(u.DATEFORMAT) == 'U' ? "U.S." : "EUROPE";
    // The lists of base zero are upper case already; the extra pass covers text that a base_value
    // seam returns.
    case 52: return upper_letters(base_text(base_item::free_areas, 0));
    case 53: return str_printf("%u", u.FREE_DOWNLOADS);
    case 54: return program_file("tarninit.%d");
    case 55: return program_file("startup.%d");
    case 56: return upper_letters(base_text(base_item::read_confs, 0));
    case 57: return upper_letters(base_text(base_item::write_confs, 0));
    case 58: return upper_letters(base_text(base_item::list_confs, 0));
    case 59: return upper_letters(base_text(base_item::upload_areas, 0));
    case 60: return upper_letters(base_text(base_item::download_areas, 0));
    case 61: return upper_letters(base_text(base_item::list_areas, 0));
    case 62: return text(u.I);
    case 63: return to_upper(u.COMPRESS) == 'A' ? "ARC" : to_upper(u.COMPRESS) == 'Z' ? "ZIP" : "";
    case 64: return str_printf("%u", u.PUBLM);
    case 65: return str_printf("%u", u.PRIVM);
    case 66: return str_printf("%u", u.RJEJOBS);
    case 67: return display().last_message_text.empty() ? "00000000.000" : display().last_message_text;
    case 68: return display().last_upload;
    case 69: return str_printf("%u", session().cur_msgbase.load() == 255 ? 0u : session().cur_msgbase.load());
    case 70: return str_printf("%u", session().cur_filebase.load() == 255 ? 0u : session().cur_filebase.load());
    case 71: return yes(u.REUSE, "Y", "N");
    case 72: return std::string(1, to_upper(u.TYPE));
    case 73: return yes(u.RMAIL, "Y", "N");
    case 74: return str_printf("%u", u.MSGGROUP);
    case 75: return str_printf("%u", u.FILEGROUP);
    default: return {};
  }
}

}  // namespace

// KNOWN tells an unassigned variable from an empty value. Classes O and V set it for any index, so
// an unassigned one there is known and empty, while class U rejects indexes outside 0 to 75 and
// other classes are never known. The class letter may be in either case.
std::string variable_text(char klass, std::int16_t index, bool& known) {
  known = false;
  switch (to_upper(klass)) {
    case 'O': known_index(known); return time_value(index);
    case 'V': known_index(known); return system_value(index);
    case 'U':
      if (index < 0 || index > 75) return {};
      known_index(known);
      return user_value(index);
    default: return {};
  }
}

void expand_variable(char klass, std::int16_t index) {
  bool known = false;
  std::string value = variable_text(klass, index, known);
  // An unknown variable prints nothing and leaves earlier captured text as it was.
  if (!known) return;
  display_state& d = display();
  // Capture comes before the test for an empty value, so an empty value clears the old capture.
  // Longer values are cut to leave room for the terminating zero.
  if (d.capture_mode) {
    std::size_t n = std::min(value.size(), sizeof d.capture_text - 1);
    std::memcpy(d.capture_text, value.data(), n);
    d.capture_text[n] = 0;
    return;
  }
  if (value.empty()) return;
  // With plain_values off the value goes out in the current colour; with it on, the value is shown
  // in foreground 15 on the current background and the colours are put back afterwards.
  if (!d.plain_values) {
    put_string(value);
    return;
  }
  // The pair is copied before set_colour() runs, as the old foreground is needed again at the end.
  colour_pair was = session().cur_colour;
  set_colour(15, was.back);
  put_string(value);
  set_colour(was.fore, was.back);
}
