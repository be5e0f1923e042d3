/*
 * Lets the caller look through his own record on two numbered pages and change it item by item.
 * user_settings loads the sysop's list of protected items, reads a number and hands it to
 * change_item, whose helpers ask until the answer fits or the call ends. An accepted answer goes
 * into the record in memory at once, under the segment guard, and the user file is written a
 * single time on leaving, if some item was counted as changed. print_stat_line gives the lines
 * their colours, and hide_protected takes the number off an item that may not be changed.
 */
#include "session/menus/settings.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "common/dates.h"
#include "common/file_layer.h"
#include "common/password.h"
#include "common/text.h"
#include "common/user_db.h"
#include "platform/clock.h"
#include "platform/version.h"
#include "session/core/caller_guard.h"
#include "session/core/globals.h"
#include "session/line/activity.h"
#include "session/line/input.h"
#include "session/line/output.h"
#include "session/logon/logon.h"
#include "session/logon/logon_steps.h"

namespace {

constexpr char BEL = '\a';
constexpr std::size_t NOCHANGE_LINE_MAX = 70;

// A refused answer asks again, but never past the end of the call.
bool ending() { return session().session_ending.load(); }

void bell() { put_char(BEL); }

// A change of the caller's record in the node's segment, under the lock
// that tarnexec and the sysop's editors take for theirs.  Never held over
// a prompt: the answer is read first.
template <class F>
void in_segment(F&& change) {
  caller_segment_guard g;
  change();
}
template <class T, class V>
void store(T& field, V value) {
  // VALUE is worked out before this function is entered, so a prompt written as the argument has
  // been answered by the time the guard is taken.
  in_segment([&] { field = static_cast<T>(value); });
}

// Leaves the answer colour on, so what the caller types stands out from the prompt.
void settings_prompt(std::string_view prompt) {
  set_colour(10, 0);
  put_string(prompt);
  set_colour(11, 0);
}

std::string answer(std::uint16_t max) { return read_text(max); }
std::uint16_t hot_max() { return me().HOTKEYS ? 1 : 2; }

const char* yes_no(bool on) { return on ? "yes" : "no"; }

// An empty text passes, so callers must test for that themselves.
bool all_digits(std::string_view s) {
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// ---- the pages ----

const char* protocol_name(char x) {
  // Knows more letters than change_protocol offers: a stored 'B' is still named, though it cannot
  // be chosen there.
  switch (to_upper(x)) {
    case '1': return "Xmodem-1K";
    case 'B': return "Compuserve B";
    case 'C': return "Xmodem-CRC";
    case 'G': return "Ymodem-G";
    case 'X': return "Xmodem";
    case 'Y': return "Ymodem";
    case 'Z': return "Zmodem";
    default: return "None";
  }
}

// Takes the line by value because hide_protected may blank the number in it.
void show_item(int n, std::string line) {
  hide_protected(line, n);
  print_stat_line(line);
}

void show_page1() {
  user_rec& u = me();
  // Puts the stored letter in order before it is shown: lower case is raised and anything but A or
  // Z becomes A, in the record as well as on the screen.
  in_segment([&] {
    u.COMPRESS = to_upper(u.COMPRESS);
    if (u.COMPRESS != 'A' && u.COMPRESS != 'Z') u.COMPRESS = 'A';
  });
  show_item(1, str_printf(" 1) Default System Compression Type: %s", u.COMPRESS == 'Z' ? "ZIP" : "ARC"));
  show_item(2, str_printf(" 2) End Message Entry (line-editor) with null line: %s", u.END_NULL_LINE ? "YES" : "NO"));
  // PRIVACY is the reverse of what the caller sees: set, it means that the page switch is OFF.
  show_item(3, str_printf(" 3) Your \"page\" switch is: %s", u.PRIVACY ? "OFF" : "ON"));
  const std::pair<int, const char*> texts[] = {{4, " 4) Company: "}, {5, " 5) Street2: "}, {6, " 6) City: "},
                                               {7, " 7) State or Province: "}, {8, " 8) Zip: "},
                                               {9, " 9) Country: "}};
  // Must stay in the order of the labels above, since the loop pairs the two arrays by index.
  // STREET1 holds what the screen calls the company.
  const std::string_view values[] = {user_text(u.STREET1), user_text(u.STREET2), user_text(u.CITY),
                                     user_text(u.STATE),   user_text(u.ZIP),     user_text(u.COUNTRY)};
  for (int i = 0; i < 6; ++i) show_item(texts[i].first, texts[i].second + std::string(values[i]));
  // The password is never shown, nor its length.
  show_item(10, std::string("10) Password (not shown for security purposes): ") +
                    (pw_is_empty(u.PASSWORD) ? "" : "********"));
  std::string dob(user_text(u.DOB));
  // The stored date is turned into the caller's format for display, while the age is taken from
  // the stored form.
  show_item(11, str_printf("11) BirthDate: %s  (Age: %d)", date_to_user(dob, u.DATEFORMAT).c_str(), age_of(dob)));
  show_item(12, "12) Phone1: " + std::string(user_text(u.PHONE1)));
  show_item(13, "13) Phone2: " + std::string(user_text(u.PHONE2)));
  show_item(14, "14) Computer: " + std::string(user_text(u.CPUTYPE)));
  show_item(15, std::string("15) Default File Xfer Protocol: ") + protocol_name(u.XFERTYPE));
  show_item(16, str_printf("16) ANSI color: %s", yes_no(u.COLOR)));
  show_item(17, str_printf("17) Display \"More\" prompt: %s", yes_no(u.DISPLAY_MORE)));
  show_item(18, str_printf("18) Erase \"More\" prompt: %s", yes_no(u.ERASE_MORE)));
  show_item(19, str_printf("19) Use Single Keystroke Commands (no C/R required): %s", yes_no(u.HOTKEYS)));
  std::string interests(user_text(u.I));
  if (interests.empty()) {
    show_item(20, "20) Your areas of personal interest: (None entered)");
  } else {
    show_item(20, "20) Your areas of personal interest: ");
    // The leading colon makes print_stat_line split right there, so the whole text gets the value
    // colour even if it has a colon of its own.
    print_stat_line(": " + interests);
  }
  show_item(21, str_printf("21) Lines per screen: %d", int(u.LINES_PAGE)));
  show_item(22, str_printf("22) Date Format (US, Europe): %c", to_upper(u.DATEFORMAT)));
}

void show_page2() {
  user_rec& u = me();
  show_item(23, str_printf("23) Nulls to send after CR: %d", int(u.SENDNULLS)));
  // Raised to upper case in the record first, so that the comparisons below need only one form of
  // each letter.
  in_segment([&] { u.FILELIST_PREF = static_cast<std::uint8_t>(to_upper(static_cast<char>(u.FILELIST_PREF))); });
  const char* pref = u.FILELIST_PREF == 'C'   ? "Chronological Order"
                     : u.FILELIST_PREF == 'R' ? "Reverse Chronological Order"
                                              : "None";
  show_item(24, std::string("24) \"List Files\" preference: ") + pref);
}

// ---- the items ----

// Y or N by one key: true for Y.
bool yes_no_answer(std::string_view prompt) {
  // Once the session is ending the loop stops with whatever was read, and anything but Y counts as
  // no.
  for (;;) {
    settings_prompt(prompt);
    std::string a = answer(1);
    remove_spaces(a);
    upper_string(a);
    if (a == "Y" || a == "N" || ending()) return a == "Y";
    bell();
  }
}

// A text of at most MAX characters; MIN_LEN the shortest accepted.
void text_item(std::string_view prompt, std::uint16_t max, std::size_t min_len, char* field,
               std::size_t field_size) {
  // Blanks are squeezed and trimmed before the length is measured, so a phone number typed as
  // three digits and a row of blanks does not reach the minimum of 7.
  for (;;) {
    settings_prompt(prompt);
    std::string a = answer(max);
    squeeze_spaces(a);
    trim_spaces(a);
    if (ending()) return;
    if (a.size() >= min_len) {
      // snprintf cuts the text to the field and always ends it with a NUL.
      in_segment([&] { std::snprintf(field, field_size, "%s", a.c_str()); });
      return;
    }
    bell();
  }
}

// Both entries are put in lower case and stripped of blanks before they are compared, so "Ab c"
// and "abc" are the same password. An empty one is refused, and a mismatch starts again from the
// first entry.
void change_password() {
  user_rec& u = me();
  for (;;) {
    settings_prompt("New Password (dots will echo) ==> ");
    // On for this one read and off again before anything can return, or later answers would echo
    // as dots too.
    session().echo_dots = true;
    std::string first = answer(PASSWORD_MAX);
    session().echo_dots = false;
    lower_string(first);
    remove_spaces(first);
    if (ending()) return;
    if (first.empty()) {
      bell();
      continue;
    }
    settings_prompt("Re-enter for verification ======> ");
    session().echo_dots = true;
    std::string second = answer(PASSWORD_MAX);
    session().echo_dots = false;
    lower_string(second);
    remove_spaces(second);
    if (ending()) return;
    if (first != second) {
      print_stat_line("Verification Mismatch - start over");
      continue;
    }
    // The stored form is made in a local field first, so the guard is held just for the copy and a
    // failure leaves the record untouched.
    password_field stored{};
    const bool ok = store_pw(stored, first);
    // Both plain texts are overwritten as soon as store_pw has used them, on success and on
    // failure.
    std::fill(first.begin(), first.end(), '\0');
    std::fill(second.begin(), second.end(), '\0');
    if (!ok) {  // the old password stays in force
      print_stat_line("Password not changed: it could not be stored");
      return;
    }
    in_segment([&] { std::memcpy(u.PASSWORD, stored, sizeof stored); });
    return;
  }
}

// The numbers of "MM/DD/YYYY"-shaped D before and between its '/'s.
void date_parts(const std::string& d, int& month, int& day, int& year) {
  // atoi stops at the first character that is no digit, so "02/14/1980" gives 2, 14 and 1980. D
  // must hold at least one '/', which change_birth_date checks first; with only one the year is 0.
  month = std::atoi(d.c_str());
  std::size_t a = d.find('/'), b = d.find('/', a + 1);
  day = std::atoi(d.c_str() + a + 1);
  year = b == std::string::npos ? 0 : std::atoi(d.c_str() + b + 1);
}

// Returns false only when the session ends, so that change_item then counts nothing.
bool change_birth_date() {
  user_rec& u = me();
  const bool us = to_upper(u.DATEFORMAT) == 'U';
  const int this_year = platform::now_local().year;
  for (;;) {
    settings_prompt(us ? "Enter new Date of Birth (mm/dd/yyyy) ==> " : "Enter new Date of Birth (dd.mm.yyyy) ==> ");
    std::string d = answer(10);
    if (ending()) return false;
    // The checks below rely on '/' separators with the month first, even for a caller who types
    // dd.mm.yyyy.
    norm_date(d);
    if (d.find('/') == std::string::npos) {
      bell();
      print_stat_line(us ? "Format is: MM/DD/YYYY" : "Format is: DD.MM.YYYY");
      continue;
    }
    int month = 0, day = 0, year = 0;
    date_parts(d, month, day, year);
    // valid_date is given a copy, so the date that gets stored stays as norm_date left it.
    std::string whole = d;
    if (month < 1 || month > 12) {
      print_stat_line("Invalid mm (Month) - reenter!");
    } else if (day < 1 || day > 31 || !valid_date(whole)) {  // 02/31 is no date
      print_stat_line("Invalid dd (Day) - reenter!");
    } else if (year <= this_year - 120 || year > this_year - 4) {
      // In 2026 the years 1907 to 2022 pass: 1906 is 120 years back and refused, and 2023 is less
      // than four years ago.
      print_stat_line("Invalid yyyy (Year) - reenter!");
    } else {
      print_stat_line(str_printf("Your age is %d years.", age_of(d)));
      // If the caller does not confirm, the date is asked for again and nothing has been stored.
      if (!ask_correct()) continue;
      in_segment([&] { set_user_text(u.DOB, d); });
      return true;
    }
  }
}

void change_protocol() {
  for (;;) {
    put_string("\r\n");
    print_stat_line("Single: X=Xmodem, C=Xmodem-CRC, 1=Xmodem-1K");
    print_stat_line(" Batch: Y=Ymodem, G=Ymodem-G,   Z=Zmodem");
    print_stat_line("      : N=None (prompts you at each up/download)");
    settings_prompt("Enter new default ==> ");
    std::string a = answer(1);
    remove_spaces(a);
    if (ending()) return;
    char c = a.empty() ? 0 : to_upper(a[0]);
    // The test for 0 is needed because strchr also finds the terminating NUL, so an empty answer
    // would pass as a listed letter.
    if (c == 0 || std::strchr("1CGNXYZ", c) == nullptr) {
      bell();
      continue;
    }
    // Ymodem-G is refused only when both the node's setting and the caller's LAST_EC are 0; either
    // one is enough to allow it.
    if (c == 'G' && cfg().YMODEMG == 0 && me().LAST_EC == 0) {
      put_line("Sorry, you need an error-correcting modem for that protocol!");
      continue;
    }
    in_segment([&] { me().XFERTYPE = c; });
    return;
  }
}

// Item 20: false when the answer left the interests as they were.
bool change_interests() {
  put_line("This is where you can list Personal Interests so that others with similar");
  put_line("interests may cross-reference their interests with yours and contact you");
  put_line("by leaving you a message.");
  settings_prompt("(1-line) Your Personal Interests (ie: " + platform::os_version().name + " Communications etc):");
  put_string("\r\n");
  // Off for this read only, because an empty answer is meaningful here: it keeps the old
  // interests.
  session().need_text = false;
  std::string a = answer(77);
  session().need_text = true;
  squeeze_spaces(a);
  // An answer that still starts with a blank after squeezing is taken as no change as well.
  if (a.empty() || a[0] == ' ') {
    put_string("\r\n");
    bell();
    put_line("No Change");
    put_string("\r\n");
    return false;
  }
  upper_string(a);
  a += ' ';
  // The text is stored with a blank at both ends: "pm os/2" becomes " PM OS/2 ".
  in_segment([&] { set_user_text(me().I, " " + a); });
  log_activity("Changed Personal Interests:");
  log_activity(a);
  return true;
}

void change_lines() {
  for (;;) {
    settings_prompt("Display How many lines/screen? ==> ");
    // At most three characters are read, so atoi below cannot overflow.
    std::string a = answer(3);
    remove_spaces(a);
    if (ending()) return;
    if (a.empty() || !all_digits(a)) {
      bell();
      continue;
    }
    int n = std::atoi(a.c_str());
    // The upper limit is the largest value the one-byte field can hold.
    if (n < 10 || n > 255) {
      bell();
      print_stat_line("Valid Range is 10 to 255 inclusive.");
      continue;
    }
    in_segment([&] { me().LINES_PAGE = static_cast<std::uint8_t>(n); });
    // Applies the new height to the running session too, not just to the record.
    set_screen_rows(n);
    return;
  }
}

// A letter of LETTERS, from an answer of 1 (HOTKEYS) or 2 characters.
char letter_item(std::string_view prompt, const char* letters, bool before_crlf,
                 const char* refusal) {
  // Asks until the first character is one of LETTERS and returns it in upper case, or 0 when the
  // session ends. REFUSAL replaces the bell when it is given.
  for (;;) {
    if (before_crlf) put_string("\r\n");
    settings_prompt(prompt);
    std::string a = answer(hot_max());
    if (ending()) return 0;
    // One leading blank is forgiven: " e" is read as E.
    if (!a.empty() && a[0] == ' ') a.erase(0, 1);
    char c = a.empty() ? 0 : to_upper(a[0]);
    if (c != 0 && std::strchr(letters, c) != nullptr) return c;
    if (refusal) put_string(refusal);
    else bell();
  }
}

void change_nulls() {
  user_rec& u = me();
  for (;;) {
    settings_prompt("#nulls to send after CR (0-255) => ");
    std::string a = answer(4);
    if (ending()) return;
    if (!a.empty() && a[0] == ' ') a.erase(0, 1);
    // Four characters may be typed, so the value has to be checked: 255 passes, 256 and 9999 are
    // refused.
    if (a.empty() || !all_digits(a) || std::atoi(a.c_str()) > 255) {
      bell();
      continue;
    }
    // Kept for the log line, as the field is overwritten next.
    int old = u.SENDNULLS;
    in_segment([&] { u.SENDNULLS = static_cast<std::uint8_t>(std::atoi(a.c_str())); });
    log_activity(str_printf("Changed 'nulls after CR from %d to %d", old, int(u.SENDNULLS)));
    return;
  }
}

// Item N changed; false when nothing is to be counted.
bool change_item(int n) {
  user_rec& u = me();
  // A true result is what user_settings counts towards saving the record. It means that the item
  // was gone through, not that its value differs from before.
  switch (n) {
    case 1: {
      for (;;) {
        settings_prompt("Compression Type ARC or ZIP (A/Z) => ");
        std::string a = answer(hot_max());
        remove_spaces(a);
        if (ending()) return false;
        char c = a.empty() ? 0 : to_upper(a[0]);
        if (c == 'A' || c == 'Z') {
          in_segment([&] { u.COMPRESS = c; });
          // Leaves only the for loop; the log entry and the return below still follow.
          break;
        }
        bell();
      }
      log_activity("Changed Compression Type");
      return true;
    }
    case 2:
      settings_prompt("End Messages with a Null line? (Y/N) => ");
      // A single key decides: anything but 'Y' is stored as no.
      store(u.END_NULL_LINE, get_key() == 'Y' ? 1 : 0);
      log_activity("Changed Message-Entry Ending method");
      return true;
    case 3:
      settings_prompt("Privacy - Do you want others to be able to page you? (Y/N) => ");
      // The question asks about being paged, the field about privacy, so Y stores 0.
      store(u.PRIVACY, get_key() == 'Y' ? 0 : 1);
      log_activity("Changed Privacy");
      return true;
    case 4: text_item("New Company Name ==> ", 40, 1, u.STREET1, sizeof u.STREET1); log_activity("Changed STREET1"); return true;
    case 5: text_item("New Street2 ==> ", 40, 1, u.STREET2, sizeof u.STREET2); log_activity("Changed STREET2"); return true;
    case 6: text_item("New City ==> ", 20, 1, u.CITY, sizeof u.CITY); log_activity("Changed CITY"); return true;
    case 7: text_item("New State or Province ==> ", 20, 1, u.STATE, sizeof u.STATE); log_activity("Changed STATE"); return true;
    case 8: text_item("New Zip Code ==> ", 20, 1, u.ZIP, sizeof u.ZIP); log_activity("Changed ZIP CODE"); return true;
    case 9: text_item("New Country ==> ", 20, 1, u.COUNTRY, sizeof u.COUNTRY); log_activity("Changed COUNTRY"); return true;
    case 10: change_password(); log_activity("Changed PASSWORD"); return true;
    case 11:
      if (!change_birth_date()) return false;
      log_activity("Changed BIRTH DATE");
      return true;
    case 12: text_item("Enter New Phone #1 ==> ", 20, 7, u.PHONE1, sizeof u.PHONE1); log_activity("Changed PHONE #1"); return true;
    case 13: text_item("Enter New Phone #2 ==> ", 20, 7, u.PHONE2, sizeof u.PHONE2); log_activity("Changed PHONE #2"); return true;
    case 14: text_item("Enter New Computer type ==> ", 15, 1, u.CPUTYPE, sizeof u.CPUTYPE); log_activity("Changed COMPUTER TYPE"); return true;
    case 15: change_protocol(); log_activity("Changed DEFAULT FILE XFER PROTOCOL"); return true;
    case 16:
      // Refused for the whole node before any question is asked; the record stays as it is.
      if (shared_byte(cfg().NOANSI) == 1) {
        put_line("This installation has elected not to support ANSI color");
        (void)press_enter();
        return false;
      }
      store(u.COLOR, yes_no_answer("Use ANSI color displays? (Y/N) ==> ") ? 1 : 0);
      // Reads the field back after the store, so the log tells what the record now holds.
      log_activity(u.COLOR ? "Changed ANSI COLOR TO YES" : "Changed ANSI COLOR TO NO");
      return true;
    case 17:
      store(u.DISPLAY_MORE, yes_no_answer("Display the \"More\" prompt? (Y/N) ==> ") ? 1 : 0);
      log_activity("Changed MORE PROMPT");
      return true;
    case 18:
      // Erasing the prompt depends on item 17: without a "More" prompt there is nothing to erase.
      if (!u.DISPLAY_MORE) {
        bell();
        print_stat_line("The \"More\" prompt must be set to \"Yes\" first.");
        return false;
      }
      store(u.ERASE_MORE, yes_no_answer("Erase the \"More\" prompt? (Y/N) ==> ") ? 1 : 0);
      log_activity("Changed ERASE MORE PROMPT");
      return true;
    case 19:
      store(u.HOTKEYS, yes_no_answer("Use Single-Keystroke commands (no C/R required) ? (Y/N) ==> ") ? 1 : 0);
      log_activity(u.HOTKEYS ? "Changed SINGLE-KEYSROKE COMMANDS TO YES" : "Changed SINGLE-KEYSROKE COMMANDS TO NO");
      return true;
    case 20: (void)change_interests(); return true;
    case 21: change_lines(); log_activity("Changed LINES PER SCREEN"); return true;
    case 22:
      store(u.DATEFORMAT, letter_item("Date Format (U=USA, E=Europe) => ", "UE", false, nullptr));
      log_activity("Changed Date Format");
      return true;
    case 23: change_nulls(); return true;
    case 24: {
      char c = letter_item("FileList preference (C=Chronological, R=Reverse Chronological) => ", "CR", true,
                           "\aReply with C or R\r\n");
      // letter_item gives 0 when the session ends; the old preference is then kept.
      if (c) store(u.FILELIST_PREF, c);
      log_activity(str_printf("Changed FileList preference to '%c'", c));
      return true;
    }
    default: return false;
  }
}

// An unknown letter gives the neutral "period", so the sentences in show_static_values still read
// properly.
const char* period_word(char type) {
  switch (to_lower(type)) {
    case 'd': return "day";
    case 'm': return "month";
    case 'w': return "week";
    case 'y': return "year";
    default: return "period";
  }
}

void show_static_values() {
  user_rec& u = me();
  // The record keeps its dates month first, so a US caller sees them unchanged and others get them
  // through date_to_user.
  const bool us = to_upper(u.DATEFORMAT) == 'U';
  print_stat_line("");
  // The caller's whole record number, not the one-byte field.
  print_stat_line(str_printf("User ID: \"/%lu\"", static_cast<unsigned long>(logon().user_id)));
  print_stat_line(str_printf("Security Level: %d", int(u.LEVEL)));
  std::string first(user_text(u.FIRSTCALL)), last(user_text(u.LASTCALL));
  print_stat_line(us ? "First called on (mm/dd/yyyy): " + first
                     : "First called on (dd.mm.yyyy): " + date_to_user(first, u.DATEFORMAT));
  print_stat_line(us ? "Last  called on (mm/dd/yyyy): " + last
                     : "Last  called on (dd.mm.yyyy): " + date_to_user(last, u.DATEFORMAT));
  print_stat_line(str_printf("You have uploaded: %lu Kbytes in %d files", static_cast<unsigned long>(u.K_UL), int(u.UPLOADS)));
  print_stat_line(str_printf("You have downloaded: %lu Kbytes in %d files", static_cast<unsigned long>(u.K_DL), int(u.DOWNLOADS)));
  print_stat_line(str_printf("Adjusted File xfer CPS rate: %d", int(u.CPS)));
  // A ratio of 0 leaves the line out.
  if (u.UDRATIO != 0) print_stat_line(str_printf("Must maintain upload/download ratio of: %d to 1", int(u.UDRATIO)));
  const char* word = period_word(u.PERIODTYPE);
  print_stat_line(str_printf("Download limit per %s: %lu files or %lu K-bytes", word,
                             static_cast<unsigned long>(u.PERIOD_DL), static_cast<unsigned long>(u.PERIOD_K_DL)));
  print_stat_line(str_printf("Number of times you called: %lu", static_cast<unsigned long>(u.TTL_CALLS)));
  print_stat_line(str_printf("Minutes of connect time remaining for the %s: %lu minutes", word,
                             static_cast<unsigned long>(u.REMAINING_PERIOD)));
  print_stat_line("");
  (void)press_enter();
}

void save_settings() {
  print_stat_line("Saving Changes ...");
  // The record in memory holds every change, whatever the write does.
  (void)save_user_record(logon().userdb, logon().user_id, me(), session().logon_date, session().logon_time);
  print_stat_line("");
}

}  // namespace

settings_state& settings() {
  static settings_state state;
  return state;
}

void reset_settings() { settings() = settings_state{}; }

// Splits a line into up to three colours: an item number with its ')' in 15, the label up to the
// first colon in 10, the rest in 11. "12) Phone1: 555" is sent as "12)", " Phone1:" and " 555".
// Without a colon the text goes out in the colour in force, and the last colour set stays on.
void print_stat_line(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  std::size_t digits = i;
  while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') ++digits;
  // At least one digit must stand directly before the ')', and the bound is tested before the
  // character is read.
  if (digits > i && digits < text.size() && text[digits] == ')') {
    set_colour(15, 0);
    put_string(text.substr(0, digits + 1));
    text.remove_prefix(digits + 1);
  }
  // Only the first colon splits, so a time such as 08:20 in the value stays whole.
  std::size_t colon = text.find(':');
  if (colon != std::string_view::npos) {
    set_colour(10, 0);
    put_string(text.substr(0, colon + 1));
    set_colour(11, 0);
    put_string(text.substr(colon + 1));
  } else {
    put_string(text);
  }
  put_string("\r\n");
}

// Overwrites the number with blanks rather than removing it, which keeps the labels lined up: "10)
// Password" becomes four blanks and "Password". print_stat_line then finds no number to highlight.
// Items outside the table are left alone.
void hide_protected(std::string& line, int item) {
  if (item <= 0 || item >= SETTINGS_ITEMS || !settings().protected_items[item]) return;
  // The number and its ')' take up the first three characters, so digits further on in the line
  // are not touched.
  for (std::size_t i = 0; i < 3 && i < line.size(); ++i)
    if ((line[i] >= '0' && line[i] <= '9') || line[i] == ')') line[i] = ' ';
}

void load_nochange() {
  settings_state& s = settings();
  // The list is read once and then kept until the flag is set again.
  if (!s.nochange_pending) return;
  std::memset(s.protected_items, 0, sizeof s.protected_items);
  // Cleared before the file is opened, so a missing list is not looked for on each visit; it
  // simply leaves no item protected.
  s.nochange_pending = false;
  int h = platform::NO_HANDLE;
  if (open_file(dir_file(data_dir(), "NOCHANGE.LST"), h, platform::OPEN_ACTION_OPEN_IF_EXISTS,
                platform::OPEN_ACCESS_READONLY | platform::OPEN_SHARE_DENYNONE) != platform::NO_ERROR)
    return;
  std::string line;
  while (read_text_line(line, NOCHANGE_LINE_MAX, h) > 0) {
    for (char& c : line)
      if (c == '\t') c = ' ';
    std::size_t at = line.find_first_not_of(' ');
    // Lines that do not begin with a digit, apart from leading blanks and tabs, are skipped and
    // can serve as remarks.
    if (at == std::string::npos || line[at] < '0' || line[at] > '9') continue;
    // atoi stops after the number, so words may follow it: "12 phone" protects item 12.
    int n = std::atoi(line.c_str() + at);
    // Keeps the index inside the table; 0 and numbers past its end are ignored.
    if (n > 0 && n < SETTINGS_ITEMS) s.protected_items[n] = 1;
  }
  (void)close_file(h);
}

// Loops over page, question and action until Q or the end of the session. An item number is taken
// from either page, whatever range the prompt names.
void user_settings() {
  const colour_pair saved = session().cur_colour;
  load_nochange();
  int page = 1;
  int changes = 0;
  bool show_page = true;
  while (!ending()) {
    if (show_page) {
      // Starts the line count afresh, so the page is not broken by a "More" prompt for lines shown
      // earlier.
      session().more_count = 0;
      print_stat_line("");
      // With a ';' at the front of the chain buffer the page is skipped and only the question is
      // asked.
      if (session().chain_buffer[0] != ';') {
        if (page == 1) show_page1();
        else show_page2();
      }
    }
    show_page = true;
    put_string(page == 1 ? "Enter # to change (1-22), 0=display static info, N=next page, Q=quit ==> "
                         : "Enter # to change (23- ), 0=display static info, P=prev page, Q=quit ==> ");
    std::string a = answer(2);
    remove_spaces(a);
    if (ending()) break;
    char first = a.empty() ? 0 : to_lower(a[0]);
    if (first == 'n' && page == 1) {
      page = 2;
      session().more_count = 0;
      show_page2();
      // The second page has just been drawn here, so the top of the loop must not draw it again.
      show_page = false;
    } else if (first == 'p' && page == 2) {
      page = 1;
    } else if (first == 'q') {
      break;
    } else if (first >= '0' && first <= '9') {
      // Only the first character is known to be a digit; atoi ignores what follows, so "2x"
      // selects item 2.
      int n = std::atoi(a.c_str());
      if (n == 0) {
        show_static_values();
      } else if (n < SETTINGS_ITEMS && settings().protected_items[n]) {
        put_line("Sorry, SYSOP has made this a PROTECTED (unchangeable) field!\r\n");
        (void)press_enter();
      } else if (n >= 1 && n <= 24) {
        // Only items reported as done are counted; a refused one or one cut short may leave the
        // count as it was.
        if (change_item(n)) ++changes;
      } else {
        bell();
        print_stat_line("Invalid Selection!");
      }
    } else {
      print_stat_line(str_printf("%cInvalid Selection!", BEL));
    }
  }
  set_colour(saved.fore, saved.back);
  // Also reached when the session ends during a question, so changes counted before that are still
  // written.
  if (changes != 0) save_settings();
}
