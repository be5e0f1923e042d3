// One field of a user's record edited by its label, with the checks of
// each field.  Every accepted answer counts as a change.
#include <cstdlib>
#include <cstring>

#include "common/dates.h"
#include "common/password.h"
#include "common/text.h"
#include "platform/clock.h"
#include "session/core/globals.h"
#include "session/line/activity.h"
#include "session/line/input.h"
#include "session/line/output.h"
#include "session/logon/logon_steps.h"
#include "session/sysop/record_line.h"
#include "session/sysop/user_editor.h"

namespace {

// Changes one field of a user record in memory. The function at the end matches a label against
// tables of text, number, flag and letter-list fields, then against names that have an editor of
// their own. Table rows carry the prompt and the field's byte offset, so one shared editor can
// serve many fields by writing through a pointer into the record. An editor returns 1 for a change
// and 0 for none, while -1 marks an unknown label. Loops that ask again watch call_gone(), so a
// lost call ends them with 0. Nothing is saved to disk here; that is left to the caller.
void bell() { put_char('\a'); }

// The flag handed to read_line_as is the reverse of empty_ok. The editors still test for a blank
// answer themselves, so they do not rely on the reader to refuse one.
std::string ask(std::string_view prompt, std::uint16_t max, bool empty_ok = false) {
  put_string(prompt);
  return read_line_as(max, !empty_ok);
}

// One key, or two characters without hot keys; an empty answer taken.
std::string ask_key(std::string_view prompt) { return ask(prompt, me().HOTKEYS ? 1 : 2, true); }

// The setting of me() decides, not that of the record being edited. Any value other than 'U', zero
// included, gives the European order.
std::string date_format() { return me().DATEFORMAT == 'U' ? "MM/DD/YYYY" : "DD.MM.YYYY"; }

// N comes from the array itself, so a plain pointer does not compile here. Text of N characters or
// more is cut to N - 1, and the zero fill both ends the string and wipes what is left of a longer
// old value.
template <std::size_t N>
void store(char (&field)[N], std::string_view text) {
  std::memset(field, 0, N);
  std::memcpy(field, text.data(), std::min(text.size(), N - 1));
}

// A whole number from TEXT (digits after an optional '-'); false for
// anything else.
bool number_of(const std::string& text, long long& out) {
  // Twelve characters at most keep the value far inside long long, so atoll below cannot overflow.
  // On failure OUT is left as it was.
  if (text.empty() || text.size() > 12) return false;
  std::size_t i = text[0] == '-' ? 1 : 0;
  // A lone "-" has no digits and is refused.
  if (i == text.size()) return false;
  for (std::size_t k = i; k < text.size(); ++k)
    if (text[k] < '0' || text[k] > '9') return false;
  out = std::atoll(text.c_str());
  return true;
}

// ---- text fields ----

enum class text_rule { name, line };
// max limits what may be typed, while size is the room in the record. They are independent:
// edit_text cuts the answer to size - 1 if the prompt allows more.
struct text_field {
  const char* label;
  const char* prompt;
  std::uint16_t max;
  text_rule rule;
  std::size_t offset, size;
  bool empty_ok = false;
};
// offsetof and sizeof take the member's place and size from user_rec, so the rows follow a changed
// record layout by themselves. The trailing arguments fill empty_ok, which stays false when they
// are left out.
#define TF(label, prompt, max, rule, member, ...) \
  text_field { label, prompt, max, text_rule::rule, offsetof(user_rec, member), sizeof(user_rec::member), __VA_ARGS__ }
// DIALCMD1 and PHONE1 name the same bytes, as do DIALCMD2 and PHONE2. The record lines show the
// DIALCMD labels for a remote mail user and the PHONE labels for the others, so both must be found
// here.
const text_field TEXT_FIELDS[] = {
    TF("LASTNAME", "New LastName => ", 20, name, LASTNAME),
    TF("FIRSTNAME", "New FirstName => ", 20, name, FIRSTNAME),
    TF("MIDDLENAME", "New MiddleName => ", 10, name, MIDDLENAME),
    TF("STREET1", "New Street1 => ", 40, line, STREET1),
    TF("STREET2", "New Street2 => ", 40, line, STREET2),
    TF("CITY", "New City => ", 20, line, CITY),
    TF("STATE", "New State => ", 20, line, STATE),
    TF("ZIP", "New ZIP => ", 20, line, ZIP),
    TF("COUNTRY", "New COUNTRY => ", 20, line, COUNTRY),
    TF("DIALCMD1", "New DIALCMD1 => ", 20, line, PHONE1),
    TF("PHONE1", "New PHONE1 (include area code) => ", 20, line, PHONE1),
    TF("DIALCMD2", "New DIALCMD2 ( .. for null field) => ", 20, line, PHONE2),
    TF("PHONE2", "New PHONE2 (include area code) => ", 20, line, PHONE2),
    TF("CPUTYPE", "New CPUTYPE => ", 20, line, CPUTYPE),
    TF("SYSOP_COMMENT", "SYSOP_COMMENT => ", 60, line, SYSOP_COMMENT, true),
};

// Warns when the first letter of the last name changes, ignoring case: SMITH to SMYTHE is silent,
// SMITH to JONES warns. It cannot refuse the change. The old name is read from the record, so the
// call must come before the field is overwritten.
void lastname_warning(const user_rec& u, std::string_view typed) {
  if (typed.empty() || to_upper(typed[0]) == to_upper(u.LASTNAME[0])) return;
  const std::string warning = "\a\r\nWARNING!! YOU MUST SHUT DOWN THE BBS AND RUN KEYSPLIT.EXE FOR THIS CHANGE!!\r\n";
  set_colour(12, 0);
  local_printf("%s", warning.c_str());
  // The log gets the bare sentence: substr skips the three leading control characters, and the 5
  // taken off the size are those three plus the closing CR LF.
  log_activity("***" + warning.substr(3, warning.size() - 5) + "**");
  (void)press_enter();
}

int edit_text(const text_field& f, user_rec& u) {
  std::string a = ask(f.prompt, f.max, f.empty_ok);
  // A blank answer means "leave it", even where empty_ok is set, so blanks cannot be used to empty
  // a field.
  if (is_blank(a)) return 0;
  // Names lose their inner blanks, so "VAN DYKE" is stored as "VANDYKE". The other texts keep
  // single blanks between words.
  if (f.rule == text_rule::name) {
    remove_spaces(a);
  } else {
    squeeze_spaces(a);
    trim_spaces(a);
  }
  char* field = reinterpret_cast<char*>(&u) + f.offset;
  if (f.offset == offsetof(user_rec, LASTNAME)) lastname_warning(u, a);
  // As a blank answer changes nothing, ".." is the way to empty this field for a remote mail user.
  // The type is read from the record in hand, so a TYPE edited just before already counts.
  if (f.offset == offsetof(user_rec, PHONE2) && to_upper(u.TYPE) == 'M' && a.starts_with("..")) a.clear();
  std::memset(field, 0, f.size);
  std::memcpy(field, a.data(), std::min(a.size(), f.size - 1));
  return 1;
}

int edit_interests(user_rec& u) {
  put_line("Enter 1 line of new INTERESTS below: ");
  std::string a = read_line_as(76, true);
  if (is_blank(a)) return 0;
  squeeze_spaces(a);
  upper_string(a);
  // A blank, the text and a blank, with the field's end, in its 77 bytes.
  constexpr std::size_t ROOM = 77 - 3;
  // The prompt takes up to 76 characters, but two bytes go to the blanks and one to the closing
  // zero. A full line of 76 is cut to 74, becomes 76 with its blanks, and byte 77 stays zero.
  if (a.size() > ROOM) a.resize(ROOM);
  std::memset(u.I, 0, sizeof u.I);
  const std::string stored = " " + a + " ";
  std::memcpy(u.I, stored.data(), stored.size());
  return 1;
}

int edit_password(user_rec& u) {
  put_string("New PASSWORD => ");
  // exchange hands back the previous setting, which is restored right after the read and before
  // any return, so later prompts echo as they did before.
  const bool dots = session().echo_dots.exchange(true);
  std::string a = read_line_as(20, true);
  session().echo_dots = dots;
  if (is_blank(a)) return 0;
  remove_spaces(a);
  // The password is built in a local field first. If store_pw fails, the record still holds the
  // old one and 0 is returned.
  password_field stored{};
  if (!store_pw(stored, a)) {
    set_colour(4, 0);
    put_line("\a Password not stored!");
    set_colour(3, 0);
    return 0;
  }
  std::memcpy(u.PASSWORD, stored, sizeof stored);
  return 1;
}

// ---- dates and times ----

int edit_call_date(user_rec& u, bool first) {
  // A blank or wrong date is asked again; there is no way to leave the prompt unchanged except by
  // the end of the call.
  while (!call_gone()) {
    std::string a = ask(std::string(first ? "FIRSTCALL (" : "LASTCALL (") + date_format() + ") => ", 12);
    remove_spaces(a);
    if (valid_date(a)) {
      // The conditional yields an array only while both fields have the same size. store needs
      // that size, so giving them different sizes stops the build here.
      store(first ? u.FIRSTCALL : u.LASTCALL, a);
      return 1;
    }
    put_string("\a\r\n Invalid Date!\r\n");
  }
  return 0;
}

int edit_memo_date(user_rec& u, bool one) {
  while (!call_gone()) {
    std::string a = ask(std::string(one ? "New MEMODATE1 (" : "New MEMODATE2 (") + date_format() + ") => ", 11);
    remove_spaces(a);
    if (valid_date(a)) {
      store(one ? u.MEMODATE1 : u.MEMODATE2, a);
      return 1;
    }
    set_colour(4, 0);
    put_line("\aInvalid date format");
    set_colour(3, 0);
  }
  return 0;
}

// True for empty text as well, so a caller has to check the length itself, as edit_timelast does.
bool digits(std::string_view s) {
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

int edit_timelast(user_rec& u) {
  while (!call_gone()) {
    std::string a = ask("TIMELAST (HH:MM) => ", 6);
    remove_spaces(a);
    // The fixed form is tested first because the lines below read by position. "7:05" has four
    // characters and is refused; "07:05" passes.
    if (a.size() != 5 || a[2] != ':' || !digits(a.substr(0, 2)) || !digits(a.substr(3))) {
      put_line("\aInvalid Time format!");
    } else if (std::atoi(a.c_str()) > 23) {
      put_line("\aHH must range from 0 to 23");
    } else if (std::atoi(a.c_str() + 3) > 59) {
      put_line("\aMM must range from 0 to 59");
    } else {
      store(u.TIMELAST, a);
      return 1;
    }
  }
  return 0;
}

int edit_dob(user_rec& u) {
  const int year = platform::now_local().year;
  while (!call_gone()) {
    std::string a = ask("Date of Birth (" + date_format() + ") => ", 10);
    remove_spaces(a);
    norm_date(a);
    // From here on the date must be in the ten-character slash form, since month, day and year are
    // read at 0, 3 and 6: "07/04/1980" gives 7, 4 and 1980.
    if (a.find('/') == std::string::npos || a.size() != 10) {
      put_line("Incorrect - try again!");
      continue;
    }
    const int mm = std::atoi(a.c_str()), dd = std::atoi(a.c_str() + 3), yy = std::atoi(a.c_str() + 6);
    if (mm < 1 || mm > 12) put_line("Invalid mm (Month) - reenter!");
    else if (dd < 1 || dd > 31) put_line("Invalid dd (Day) - reenter!");
    else if (yy < year - 119 || yy > year - 4) put_line("Invalid YYYY (Year) - reenter!");
    else {
      put_line(str_printf("Age is %d years.", age_of(a)));
      // A "no" here starts over with the date prompt; the record is written only after the age has
      // been confirmed.
      if (!ask_correct()) continue;
      store(u.DOB, a);
      return 1;
    }
  }
  return 0;
}

// ---- numbers ----

enum class num_rule { range, bell_only, optional };
// lo and hi are the sole guard against values too big for the field, because put_number narrows
// without a check. A row's hi must therefore fit the member's width, such as 255 for one byte or
// 65535 for an unsigned two-byte count.
struct number_field {
  const char* label;
  const char* prompt;
  std::uint16_t max;
  long long lo, hi;
  num_rule rule;
  std::size_t offset, size;
};
#define NF(label, prompt, max, lo, hi, rule, member) \
  number_field { label, prompt, max, lo, hi, num_rule::rule, offsetof(user_rec, member), sizeof(user_rec::member) }
const number_field NUMBER_FIELDS[] = {
    NF("UPLOADS", "UPLOADS => ", 6, 0, 32766, range, UPLOADS),
    NF("DOWNLOADS", "DOWNLOADS => ", 6, 0, 32766, range, DOWNLOADS),
    NF("UDRATIO", "UDRATIO => ", 6, 0, 32766, range, UDRATIO),
    NF("FREE_DOWNLOADS", "FREE_DOWNLOADS => ", 6, 0, 32766, range, FREE_DOWNLOADS),
    NF("CPS", "CPS => ", 5, 1, 32766, range, CPS),
    NF("TTL_CALLS", "TTL_CALLS => ", 11, 0, 2000000000, range, TTL_CALLS),
    NF("REMAINING", "REMAINING => ", 11, 0, 2000000000, range, REMAINING),
    NF("REMAINING_PERIOD", "REMAINING_PERIOD => ", 11, 0, 2000000000, range, REMAINING_PERIOD),
    NF("K_UL", "K_UL => ", 11, 0, 2000000000, range, K_UL),
    NF("K_DL", "K_DL => ", 11, 0, 2000000000, range, K_DL),
    NF("PERIOD_DL", "PERIOD_DL => ", 11, 0, 2000000000, range, PERIOD_DL),
    NF("PERIOD_K_DL", "PERIOD_K_DL => ", 11, 0, 2000000000, range, PERIOD_K_DL),
    NF("DL_THIS_PERIOD", "DL_THIS_PERIOD => ", 11, 0, 2000000000, range, DL_THIS_PERIOD),
    NF("K_DL_THIS_PERIOD", "K_DL_THIS_PERIOD => ", 11, 0, 2000000000, range, K_DL_THIS_PERIOD),
    NF("DAILY_DL", "DAILY_DL => ", 11, 0, 2000000000, range, DAILY_DL),
    NF("DAILY_K_DL", "DAILY_K_DL => ", 11, 0, 2000000000, range, DAILY_K_DL),
    NF("DAILY_TIME", "DAILY_TIME => ", 11, 0, 1440, range, DAILY_TIME),
    NF("LINES_PAGE", "LINES_PAGE => ", 4, 10, 255, range, LINES_PAGE),
    NF("LEVEL", "LEVEL => ", 5, 1, 9999, range, LEVEL),
    NF("FILEGRP", "FILEGRP (0-255) => ", 4, 0, 255, bell_only, FILEGROUP),
    NF("MSGGRP", "MSGGRP (0-255) => ", 4, 0, 255, bell_only, MSGGROUP),
    NF("FILEBASE", "FILEBASE (0-255) => ", 4, 0, 255, bell_only, FILEBASE),
    NF("MSGBASE", "MSGBASE (0-255) => ", 4, 0, 255, bell_only, MSGBASE),
    NF("PRIVM", "# PRIVATE MSGS USER ENTERED => ", 6, 0, 65535, optional, PRIVM),
    NF("PUBLM", "# PUBLIC MSGS USER ENTERED => ", 6, 0, 65535, optional, PUBLM),
    NF("RJEJOBS", "# RJEJOBS USER RAN => ", 6, 0, 65535, optional, RJEJOBS),
};

// Copies bytes with memcpy, so the field needs no particular alignment. A size other than 1 or 2
// is handled as four bytes; a member of another width would need a branch of its own.
void put_number(user_rec& u, const number_field& f, long long v) {
  char* p = reinterpret_cast<char*>(&u) + f.offset;
  if (f.size == 1) {
    const auto b = static_cast<std::uint8_t>(v);
    std::memcpy(p, &b, 1);
  } else if (f.size == 2) {
    const auto w = static_cast<std::uint16_t>(v);
    std::memcpy(p, &w, 2);
  } else {
    const auto d = static_cast<std::uint32_t>(v);
    std::memcpy(p, &d, 4);
  }
}

int edit_number(const number_field& f, user_rec& u) {
  while (!call_gone()) {
    std::string a = ask(f.prompt, f.max, f.rule == num_rule::optional);
    if (f.rule != num_rule::range) put_string("\r\n");
    remove_spaces(a);
    // Without this test an empty answer would fail number_of and be asked again, which is what
    // happens under the other two rules.
    if (f.rule == num_rule::optional && a.empty()) return 0;
    long long v = 0;
    if (number_of(a, v) && v >= f.lo && v <= f.hi) {
      put_number(u, f, v);
      return 1;
    }
    bell();
    if (f.rule == num_rule::range) put_line(str_printf("Range is %lld to %lld", f.lo, f.hi));
  }
  return 0;
}

// ---- flags and letters ----

struct flag_field {
  const char* label;
  const char* prompt;
  std::size_t offset;
};
#define FF(label, prompt, member) flag_field{label, prompt, offsetof(user_rec, member)}
const flag_field FLAG_FIELDS[] = {
    FF("PRIVMSG", "New PRIVMSG (Y/N) => ", PRIVMSG),
    FF("DELMSG", "New DELMSG (Y/N) => ", DELMSG),
    FF("PRIVACY", "PRIVACY (Y/N) => ", PRIVACY),
    FF("EXPERT", "EXPERT (Y/N) => ", EXPERT),
    FF("LOCKED_OUT", "LOCKED_OUT (Y/N) => ", LOCKED_OUT),
    FF("COLOR", "COLOR (Y/N) => ", COLOR),
    FF("DISPLAY_MORE", "DISPLAY_MORE (Y/N) => ", DISPLAY_MORE),
    FF("ERASE_MORE", "ERASE_MORE (Y/N) => ", ERASE_MORE),
    FF("HOTKEYS", "HOTKEYS (Y/N) => ", HOTKEYS),
    FF("REUSE", "REUSE (Y/N) => ", REUSE),
    FF("RMAIL", "RMAIL (Y/N) => ", RMAIL),
};

struct area_field {
  const char* label;
  std::size_t offset;
};
// The member's name doubles as the label, so it is both what user_field_edit matches and what the
// prompt shows.
#define AF(member) area_field{#member, offsetof(user_rec, member)}
const area_field AREA_FIELDS[] = {AF(CONFERENCES), AF(FILE_U_AREAS), AF(FILE_D_AREAS), AF(FILE_L_AREAS),
                                  AF(MSG_R_AREAS), AF(MSG_W_AREAS),  AF(MSG_L_AREAS),  AF(DISP_CMDS),
                                  AF(FREE_DL_AREAS)};

int edit_area_list(const area_field& f, user_rec& u) {
  std::string a = ask(std::string("New ") + f.label + " => ", 27);
  if (is_blank(a)) return 0;
  remove_spaces(a);
  upper_string(a);
  // One character outside A to Z refuses the whole answer, and the old list stays. Blanks are gone
  // by now, so "a b c" arrives as "ABC".
  for (char c : a)
    if (c < 'A' || c > 'Z') {
      set_colour(4, 0);
      put_line("\aOnly Alphabet letters are required - no commas, numbers, etc");
      set_colour(3, 0);
      (void)press_enter();
      return 0;
    }
  if (a.size() > 26) a.resize(26);
  char* p = reinterpret_cast<char*>(&u) + f.offset;
  // A list of 26 letters fills these bytes with no closing zero, so a reader has to stop at 26 by
  // itself. Repeated letters and their order are kept as typed.
  std::memset(p, 0, 26);
  std::memcpy(p, a.data(), a.size());
  return 1;
}

// A letter out of CHOICES, asked until one is typed; BLANK_QUITS: an
// empty answer changes nothing (0).
int edit_letter(const char* prompt, std::string_view choices, bool blank_quits, const char* again, char& field) {
  while (!call_gone()) {
    std::string a = ask_key(prompt);
    if (blank_quits) put_string("\r\n");
    remove_spaces(a);
    if (a.empty() && blank_quits) return 0;
    // An empty answer that may not quit becomes 0, which skips the search and leads to the AGAIN
    // text.
    const char c = a.empty() ? 0 : to_upper(a[0]);
    if (c && choices.find(c) != std::string_view::npos) {
      field = c;
      return 1;
    }
    put_string(again);
  }
  return 0;
}

// Works on fixed places: ten digits, a ';' at index 10, the idnum from 11, then a second ';' with
// something behind it. "1234567890;/42;PW" loses its slash, and the second ';' is then found at
// index 13.
int edit_serial(user_rec& u) {
  while (!call_gone()) {
    std::string a = ask("SYSTEM_SERIAL# (serialnum;idnum;password) => ", 60, true);
    if (is_blank(a)) return 0;
    squeeze_spaces(a);
    put_string("\r\n");
    remove_spaces(a);
    const char* error = nullptr;
    if (a.empty() || a[0] < '0' || a[0] > '9') error = "Invalid Serial#";
    else if (a.size() < 11 || a[10] != ';') error = "Incomplete Field";
    if (!error) {
      if (a.size() > 11 && a[11] == '/') a.erase(11, 1);
      long long serial = 0;
      const std::size_t second = a.find(';', 11);
      if (!number_of(a.substr(0, 10), serial) || serial < SERIAL_MIN_ACCOUNT) error = "Invalid Serial#";
      else if (second == std::string::npos || second + 1 >= a.size()) error = "Missing Password";
    }
    if (error) {
      put_line(error);
      continue;
    }
    // There is no field of its own for this: it takes the place of the sysop's comment, with the
    // password readable. The record lines mask it for display.
    store(u.SYSOP_COMMENT, a);
    return 1;
  }
  return 0;
}

// Anything but 'Y' counts as no, so there is no answer that leaves the flag alone.
int flag_answer(const char* prompt) {
  put_string(prompt);
  return get_key() == 'Y' ? 1 : 0;
}

}  // namespace

int user_field_edit(std::string_view label, user_rec& u) {
  for (const text_field& f : TEXT_FIELDS)
    if (label == f.label) return edit_text(f, u);
  for (const number_field& f : NUMBER_FIELDS)
    if (label == f.label) return edit_number(f, u);
  for (const flag_field& f : FLAG_FIELDS)
    if (label == f.label) {
      // The whole byte is set to 1 or 0, and 1 is returned even if the flag had that value
      // already. SUB_FILEDEL below compares first and returns 0 when nothing changed.
      reinterpret_cast<std::uint8_t*>(&u)[f.offset] = std::uint8_t(flag_answer(f.prompt));
      return 1;
    }
  for (const area_field& f : AREA_FIELDS)
    if (label == f.label) return edit_area_list(f, u);
  if (label == "I") return edit_interests(u);
  if (label == "PASSWORD") return edit_password(u);
  if (label == "FIRSTCALL" || label == "LASTCALL") return edit_call_date(u, label == "FIRSTCALL");
  if (label == "MEMODATE1" || label == "MEMODATE2") return edit_memo_date(u, label == "MEMODATE1");
  if (label == "TIMELAST") return edit_timelast(u);
  if (label == "DOB") return edit_dob(u);
  if (label == "SUB_FILEDEL") {
    const auto v = std::uint8_t(flag_answer("SUB_FILEDEL (Y/N) => "));
    if (v == u.SUB_FILEDEL) return 0;
    u.SUB_FILEDEL = v;
    return 1;
  }
  if (label == "XFERTYPE")
    return edit_letter("XFERTYPE (X,C,1,Y,G,Z,N) => ", "XC1YGZN", false, "\a", u.XFERTYPE);
  if (label == "PERIODTYPE")
    return edit_letter("PERIODTYPE ([D]aily,[W]eekly,[M]onthly,[Y]early) => ", "DWMY", false, "\a", u.PERIODTYPE);
  if (label == "DATEFORMAT") return edit_letter("DATEFORMAT (E=EUROPE, U=USA) => ", "EU", true, "\a", u.DATEFORMAT);
  if (label == "COMPRESS") return edit_letter("NEW COMPRESS DEFAULT (A,Z) => ", "AZ", true, "\a\r\n", u.COMPRESS);
  if (label == "TYPE") return edit_letter("TYPE (U=User, M=Remote Mail, blank quits) => ", "UM", true, "\a", u.TYPE);
  if (label == "SYSTEM_SERIAL#") return edit_serial(u);
  // Returns 0 rather than -1, so the caller can tell a known but fixed field from an unknown
  // label.
  if (label == "ID") {
    set_colour(4, 0);
    put_line("\aUser ID is permanent! You cannot change this field!");
    set_colour(3, 0);
    return 0;
  }
  return -1;
}
