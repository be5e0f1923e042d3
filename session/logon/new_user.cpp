// New-user registration: the claim of a record number, the questionnaire,
// the forbidden names, and the writing of the record and its keys.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/dates.h"
#include "common/file_layer.h"
#include "common/password.h"
#include "common/text.h"
#include "platform/clock.h"
#include "platform/thread.h"
#include "platform/version.h"
#include "session/core/globals.h"
#include "session/core/session_end.h"
#include "session/core/startup.h"
#include "session/line/activity.h"
#include "session/line/input.h"
#include "session/line/output.h"
#include "session/logon/logon.h"
#include "session/logon/logon_steps.h"

using namespace platform;

namespace {

// A round is one password with its repetition; blank first entries are asked again without using
// up a round.
constexpr int PASSWORD_ROUNDS = 3;
// Counts the dates that reach the checks. Answers turned down inside ask() are repeated there and
// not counted.
constexpr int DOB_ENTRIES = 8;
// The lines per screen that Enter takes at "(ENTER=23)".
constexpr std::uint8_t ENTER_LINES = 23;

// Also decides how new_user ends: with confirmation on, the caller is told of the menu command for
// changes; with it off, he is offered the settings pages at once.
bool confirm_answers() { return cfg().CONFIRM_NEWRESP != 0; }

// An answer shown back and confirmed, when the node asks for that.
bool confirmed(const std::string& answer) {
  // With confirmation off the answer is taken as typed and not shown again.
  if (!confirm_answers()) return true;
  put_line(answer);
  return ask_correct() != 0;
}

// A question of at most MAX characters, asked until confirmed.
std::string ask(const std::string& prompt, std::uint16_t max, bool may_be_empty = false) {
  for (;;) {
    put_string(prompt);
    // need_text belongs to the whole session, so the old value is kept and put back after the
    // read. It is set unless an empty answer is allowed.
    bool need = session().need_text.exchange(!may_be_empty);
    std::string a = read_text(max);
    session().need_text = need;
    if (may_be_empty) put_string("\r\n");
    if (confirmed(a)) return a;
  }
}

std::string squeezed(std::string s) {
  squeeze_spaces(s);
  trim_spaces(s);
  return s;
}

// Tells the caller, the activity log and the local screen the same text. Callers count on
// end_session() not coming back: claim_new_record would otherwise go on with a claim it does not
// have.
void fail_claim(const char* text) {
  put_line(text);
  log_activity(text);
  local_printf("%s\r\n", text);
  put_line("Please try again later.");
  end_session();
}

// ---- the dialogue, one step each ----

std::string ask_password_twice() {
  // Spaces are removed from both entries before they are compared, so "my pass" and "mypass" match
  // and the password is kept without spaces. The result is plain text, which new_user overwrites
  // after storing it.
  for (int round = 1;; ++round) {
    if (round > PASSWORD_ROUNDS) {
      put_line("Three attempts exceeded - disconnecting");
      end_session();
    }
    // Set anew in each round and cleared after the second read, so that the questions that follow
    // show what is typed.
    session().echo_dots = true;
    std::string first;
    for (;;) {
      // The bar stands in column 37 and both prompts are 37 characters long, so the dashes begin
      // right above the first character typed.
      put_line(std::string(36, ' ') + "|--------------------|");
      put_string("Enter a Password (dots will echo) => ");
      first = read_text(PASSWORD_MAX);
      remove_spaces(first);
      if (first.empty()) {
        put_char('\a');
        continue;
      }
      break;
    }
    put_string("               Re-enter to verify => ");
    std::string second = read_text(PASSWORD_MAX);
    remove_spaces(second);
    session().echo_dots = false;
    if (!second.empty() && second == first) {
      std::fill(second.begin(), second.end(), '\0');
      return first;
    }
    put_char('\a');
    put_line("Verification mismatch - start over again.");
  }
}

// Has to run before ask_birth_date, which takes the order of day and month from DATEFORMAT. With
// GET_DATEFMT 'n' the node's own format is used without a question.
void ask_dateformat(user_rec& u) {
  if (cfg().GET_DATEFMT == 'n') {
    u.DATEFORMAT = cfg().DATEFORMAT;
    return;
  }
  for (;;) {
    put_string("[U]nited States or [E]uropean Date formats preferred? (U/E) => ");
    std::string a = read_text(u.HOTKEYS ? 1 : 2);
    while (!a.empty() && a[0] == ' ') a.erase(0, 1);
    char c = a.empty() ? 0 : to_upper(a[0]);
    if (c == 'U' || c == 'E') {
      u.DATEFORMAT = c;
      break;
    }
    put_string("\a\r\n");
  }
  put_string("\r\n");
}

// The company name is kept in STREET1, and an empty STREET1 means a private caller. ask_address
// and ask_phones choose their wording by it, so this step comes before them. It is emptied first
// so that the early returns leave no name.
void ask_company(user_rec& u) {
  set_user_text(u.STREET1, "");
  if (to_lower(cfg().GET_COMPANY) == 'n') return;
  for (;;) {
    put_string("Do you have a company name? (Y/N) => ");
    if (get_key() != 'Y') return;
    put_string("Company Name => ");
    std::string name = read_text(40);
    if (confirmed(name)) {
      set_user_text(u.STREET1, name);
      return;
    }
  }
}

// When this step is switched off, the address fields keep what new_user_rec gave them.
void ask_address(user_rec& u) {
  if (to_lower(cfg().GET_ADDRESS) == 'n') return;
  bool company = !user_text(u.STREET1).empty();
  set_user_text(u.STREET2, ask(company ? "Your Company Street Address => " : "Your Street Address => ", 40));
  set_user_text(u.CITY, ask("CITY (CITY ONLY PLEASE) => ", 20));
  set_user_text(u.STATE, ask("STATE or PROVINCE (REGION or COUNTY if Europe) => ", 20));
  set_user_text(u.ZIP, ask("Zip Code (Zone or Post Code) => ", 20));
  std::string home(config_text(cfg().TARN_COUNTRY));
  // Enter alone stands for the node's country. The answer is squeezed before the test, so one of
  // spaces alone counts as empty too.
  std::string country = squeezed(ask("Country (just press ENTER for " + home + ") => ", 20, true));
  set_user_text(u.COUNTRY, country.empty() ? home : country);
  put_string("\r\n");
}

void ask_phones(user_rec& u) {
  if (cfg().GET_PHONE != 'y') return;
  // With a company the home number may be left out: an empty answer or one that starts with a
  // space goes on to the next question and leaves PHONE1 as it is. PHONE2 is asked in either case.
  bool company = !user_text(u.STREET1).empty();
  if (company) put_line("\r\n Home phone number is optional");
  for (;;) {
    put_string("Home phone number (include area code) => ");
    bool need = session().need_text.exchange(!company);
    std::string home = read_text(20);
    session().need_text = need;
    if (company && (home.empty() || home[0] == ' ')) {
      put_string("\r\n");
      break;
    }
    if (confirmed(home)) {
      set_user_text(u.PHONE1, squeezed(home));
      break;
    }
  }
  set_user_text(u.PHONE2, squeezed(ask(company ? "Company phone number (include area code) => "
                                               : "Your Daytime phone number (include area code) => ",
                                       20)));
}

// The caller types in the order of his date format, but norm_birth_date turns it into month, day,
// year, so "30.01.1960" is checked and stored as "01/30/1960". A wrong shape, a value out of range
// and a "no" to the age shown each use up one entry.
void ask_birth_date(user_rec& u) {
  if (cfg().GET_DOB != 'y') return;
  const bool us = u.DATEFORMAT == 'U';
  for (int entry = 1;; ++entry) {
    if (entry > DOB_ENTRIES) {
      put_line("Too many tries - disconnecting.");
      end_session();
    }
    // The hint comes once, after two entries have failed.
    if (entry == 3) {
      put_line(us ? "Make sure you are using / to separate numbers!" : "Make sure you are using . to separate numbers!");
      put_line(us ? "Example: 06/01/1960" : "Example: 30.01.1960");
    }
    std::string typed = ask(std::string("Date of Birth (") + (us ? "MM/DD/YYYY" : "DD.MM.YYYY") + ") => ", 11);
    remove_spaces(typed);
    DateTime now = now_local();
    std::string d = norm_birth_date(typed, now.year);
    // The length is tested first, since d[5] exists only from six characters on. A wrong shape is
    // asked again without a message.
    if (d.size() < 6 || d[2] != '/' || d[5] != '/') continue;
    set_user_text(u.DOB, d);
    // atoi stops at the "/", so each call reads one part: "01/30/1960" gives 1, 30 and 1960.
    int month = std::atoi(d.c_str()), day = std::atoi(d.c_str() + 3), year = std::atoi(d.c_str() + 6);
    if (month < 1 || month > 12) {
      put_line("Invalid mm (Month) - reenter!");
      continue;
    }
    if (day < 1 || day > 31) {
      put_line("Invalid dd (Day) - reenter!");
      continue;
    }
    // In 2026 this takes the years 1907 to 2022: the lower limit, 1906, is itself excluded and the
    // upper one included.
    if (!(now.year - 120 < year && year <= now.year - 4)) {
      put_line("Invalid YYYY (Year) - reenter!");
      continue;
    }
    put_line(str_printf("Your age is %d years.", age_of(d)));
    if (ask_correct()) return;
  }
}

void ask_computer(user_rec& u) {
  if (cfg().GET_COMPUTER != 'y') return;
  std::string prompt(config_text(cfg().CPUTYPE_OVERRIDE));
  // Makes sure a space stands before the arrow, whatever the node has configured: "Computer"
  // becomes "Computer => ".
  if (prompt.empty() || prompt.back() != ' ') prompt += ' ';
  set_user_text(u.CPUTYPE, squeezed(ask(prompt + "=> ", 20)));
}

// Fills the display settings of the record. With NOANSI at 1 the colour question is left out and
// colour is off; ERASE_MORE is set only when the caller wants the pause.
void ask_terminal(user_rec& u) {
  if (cfg().NOANSI == 1) {
    u.COLOR = 0;
  } else {
    put_string("Do you want ANSI color displayed while on this system? (Y/N) => ");
    u.COLOR = get_key() == 'Y';
    put_string("\r\n");
  }
  for (const char* line : {"For prompts requiring a one-keystroke response, this system has",
                           "the capability of not waiting for you to follow it by your ENTER",
                           "key. This is known as single keystroke commands (other BBSs may",
                           "sometimes refer to this as 'hotkeys'). CAUTION: line noise can",
                           "impair the use of single keystroke commands, especially with",
                           "non error-correcting modems!"})
    put_line(line);
  put_string("Do you wish to use single keystroke commands? (Y/N) => ");
  u.HOTKEYS = get_key() == 'Y';
  put_string("\r\n");
  put_string("Do you want to pause after every screenful of data? (Y/N) => ");
  if (get_key() == 'Y') {
    u.DISPLAY_MORE = 1;
    put_string("Do you want this pause erased when continuing? (Y/N) => ");
    u.ERASE_MORE = get_key() == 'Y';
  } else {
    u.DISPLAY_MORE = 0;
  }
  put_string("\r\n");
  for (;;) {
    put_string("How many lines/screen do you wish displayed (ENTER=23) ? => ");
    // Enter is a valid answer here, so the demand for text is lifted for this one read.
    bool need = session().need_text.exchange(false);
    std::string a = read_text(3);
    session().need_text = need;
    put_string("\r\n");
    remove_spaces(a);
    if (a.empty()) {
      u.LINES_PAGE = ENTER_LINES;  // what the question offers
      break;
    }
    char* end = nullptr;
    long n = std::strtol(a.c_str(), &end, 10);
    // *end is 0 only when the whole answer was a number, so "24x" is refused. The upper limit of
    // 255 is also the largest value that fits LINES_PAGE.
    if (*end == 0 && n >= 10 && n <= 255) {
      u.LINES_PAGE = static_cast<std::uint8_t>(n);
      // Up to 25 lines only the record changes; a taller screen is also set for the running
      // session.
      if (n > 25) set_screen_rows(static_cast<int>(n));
      break;
    }
    put_char('\a');
    put_line("The number must be between 10 and 255 inclusive. Try again.");
  }
  put_string("\r\n\r\n");
}

// Stores the words in capitals with one space between them and one in front: "chess, go" becomes "
// CHESS GO". A blank line leaves the field empty.
void ask_interests(user_rec& u) {
  set_user_text(u.I, "");
  if (cfg().GET_INTERESTS == 'n') return;
  put_line("\"" + std::string(config_text(cfg().BBS_NAME)) + "\" stores your personal interest areas");
  put_line("so that others with similar interests as yours can cross reference");
  put_line("your interests with theirs. If you do not wish to enter your areas");
  put_line("of personal interest, simply enter a blank line. Enter 1 line of interests");
  put_line("below, separated by spaces (ie: Communications " + platform::os_version().name + " etc):");
  put_string(">");
  bool need = session().need_text.exchange(false);
  std::string a = read_text(77);
  session().need_text = need;
  put_string("\r\n");
  if (!is_blank(a)) {
    squeeze_spaces(a);
    upper_string(a);
    // Turning commas into spaces makes new double spaces, so the text is squeezed again after the
    // first squeeze. The ends are trimmed last, because a comma there leaves a space too.
    for (char& c : a)
      if (c == ',') c = ' ';
    while (a.find("  ") != std::string::npos) squeeze_once(a);
    while (!a.empty() && a.back() == ' ') a.pop_back();
    while (!a.empty() && a.front() == ' ') a.erase(0, 1);
    set_user_text(u.I, " " + a);
  }
  put_string("\r\n");
}

char parms_letter() { return cfg().MAINMENU_KEY[mainmenu::PARMS]; }

// The record at R and its key entries; the program ends when the record
// cannot be stored.
void write_new_user(std::uint32_t r) {
  // The record goes first and the keys second, so no key is made for a record that could not be
  // written. A failure of either ends the program with a message to the caller and the local
  // screen.
  user_rec& u = me();
  if (rc_t rc = logon().userdb.write(r, u); rc != 0) {
    put_line("System error - user info not stored.");
    local_printf("\r\n<< Error %u writing USER.DAT >>\r\n", rc);
    fatal_exit();
  }
  std::string error;
  if (key_add(logon().keyfile, r, u, data_dir(), error) != 0) {
    put_string(error);
    local_printf("%s", error.c_str());
    fatal_exit();
  }
  logon().claim.lock = {};  // key_add let the range go
}

}  // namespace

// Compares each line of badname.lst with the first, middle and last name, not with parts of them.
// The typed names are put in lower case for this, and a match ends the session. Without the file
// the names stay as typed.
void check_badname() {
  std::string path = dir_file(data_dir(), "badname.lst");
  int h = NO_HANDLE;
  if (!file_exists(path) ||
      open_file(path, h, OPEN_ACTION_OPEN_IF_EXISTS, OPEN_ACCESS_READONLY | OPEN_SHARE_DENYNONE) != 0)
    return;
  logon_state& s = logon();
  lower_string(s.typed_first);
  lower_string(s.typed_middle);
  lower_string(s.typed_last);
  std::string line;
  while (read_text_line(line, 80, h) != 0) {
    lower_string(line);
    // An empty entry would equal the empty middle name of a caller who gave none, and turn him
    // away.
    if (line.empty()) continue;
    if (line == s.typed_first || line == s.typed_middle || line == s.typed_last) {
      put_char('\a');
      std::string upper = line;
      upper_string(upper);
      put_line("The use of \"" + upper + "\" within a name is not permitted.");
      put_line("You are being disconnected!");
      (void)close_file(h);
      sleep_ms(500);
      end_session();
    }
  }
  (void)close_file(h);
  // Undoes the lower case used for comparing, since new_user still prints and logs these names.
  s.typed_first = capitalised(s.typed_first);
  s.typed_middle = capitalised(s.typed_middle);
  s.typed_last = capitalised(s.typed_last);
}

// Takes a free record number, runs the whole registration under it and then logs the result. The
// key file has to be open before the claim and stay open through new_user, because write_new_user
// adds the keys to it.
void claim_new_record(std::uint32_t candidate) {
  logon_state& s = logon();
  rc_t rc = s.keyfile.open(user_key_path(data_dir()), "KEY");
  if (rc != 0) {
    put_string(str_printf("Error %u opening KeyFile - Try again later!\r\n", rc));
    local_printf("Error %u opening KeyFile - Try again later!\r\n", rc);
    fatal_exit();
  }
  switch (claim_user_number(data_dir(), s.userdb, s.keyfile, candidate, s.claim, rc)) {
    case claim_status::CLAIMED:
      break;
    case claim_status::MARKER_FAILED:
      fail_claim("Error adding to user database - try again later");
      break;
    case claim_status::NO_NUMBER:
      fail_claim("System Error - Can't add new user!");
      break;
  }
  const std::uint32_t r = s.claim.id;
  s.new_user_id = r;
  // The supervisor removes the claim's marker however the call ends; the
  // record is written back only once it exists (the mark comes later).
  cfg().CALLER_ID = static_cast<std::int32_t>(r);
  new_user(r);
  // A number used before is handed to the seam only after new_user has returned, when the new
  // record and its keys are stored.
  if (s.claim.reused && logon_seams().purge_user_id) logon_seams().purge_user_id(r);
  s.claim.lock = {};
  user_rec& u = me();
  // These lines come after new_user because they are made from the answers it put into the online
  // record.
  log_activity("From " + std::string(user_text(u.CITY)) + ", " + std::string(user_text(u.STATE)) + ", " +
               std::string(user_text(u.COUNTRY)));
  log_activity(str_printf("BAUD: %u%s, LEVEL: %u, AGE: %d, TYPE: %c", unsigned(cfg().CONNECT_BAUD),
                          cfg().EC_CONNECT ? "EC" : "", unsigned(u.LEVEL), age_of(user_text(u.DOB)),
                          to_lower(u.PERIODTYPE)));
  log_activity("PHONE1: " + std::string(user_text(u.PHONE1)) + ", PHONE2: " + std::string(user_text(u.PHONE2)));
  (void)s.keyfile.close();
}

// The answers gather in the online record and are written by write_new_user after the last
// question. Before that come the name check, so a forbidden name is turned away before any
// question, and the password. Only a stored record is then accepted as the caller. R must be the
// number claimed by claim_new_record, since the lock and the key file of that claim are used here.
void new_user(std::uint32_t r) {
  logon_state& s = logon();
  user_rec& u = me();
  new_user_rec(u, cfg(), {s.typed_first, s.typed_middle, s.typed_last}, s.first_sysop, now_local());
  // Number 300 (0x12C) is kept as 44 (0x2C), so this field cannot tell users apart; R is the real
  // number.
  u.ID = static_cast<std::int8_t>(r & 0xFF);  // the low bits, for older files
  check_badname();
  log_activity("NEW USER LOGON PROCEDURE");
  std::string pw = ask_password_twice();
  if (!store_pw(u.PASSWORD, pw)) {
    put_line("System error - user info not stored.");
    fatal_exit();
  }
  // The record has its own form of the password by now, so the typed text is overwritten.
  std::fill(pw.begin(), pw.end(), '\0');
  put_string("\r\n");
  put_line("Please remember your password, you will need it for subsequent logons!");
  put_string("\r\n");
  put_line(str_printf("Your user id # will be %lu", static_cast<unsigned long>(r)));
  put_line(str_printf("For fast future logons, enter \"/%lu\" (without quotes) instead of first name",
                      static_cast<unsigned long>(r)));
  put_string("\r\n");
  ask_dateformat(u);
  ask_company(u);
  ask_address(u);
  ask_phones(u);
  ask_birth_date(u);
  ask_computer(u);
  ask_terminal(u);
  ask_interests(u);
  if (confirm_answers())
    put_line(str_printf("You can change these answers from the main menu's \"%c\" command.", parms_letter()));
  put_line("\"" + std::string(config_text(cfg().BBS_NAME)) + "\" welcomes you as a new user!");
  put_string("\r\n");
  std::string typed = s.typed_first + " " + s.typed_middle + " " + s.typed_last;
  // Without a middle name the joined text has two spaces in a row, which this makes one.
  squeeze_spaces(typed);
  put_line("Adding " + typed + " to database ...");
  put_string("\r\n");
  write_new_user(r);
  put_line(str_printf("User ID # %lu successfully added.", static_cast<unsigned long>(r)));
  // Set only now that the record and its keys exist; up to here the number stood in new_user_id.
  // accept_caller follows because it publishes the caller for the write-back, which needs a stored
  // record.
  s.user_id = r;
  accept_caller();
  log_activity(str_printf("NEW USER: \"/%lu\" - ", static_cast<unsigned long>(r)) + typed);
  stamp_logon_now();
  // Callers who confirmed each answer skip this question. For the others it is the chance to
  // correct something, and "Y" does nothing when the seam is empty.
  if (!confirm_answers()) {
    put_string("\r\n Do you wish to change any of your responses (Y/N) => ");
    if (get_key() == 'Y' && logon_seams().settings_pages) logon_seams().settings_pages();
  }
  // The extra questionnaire depends on the setting, while NEWUSER is tried for each new user; a
  // missing screen is no error.
  if (cfg().GET_QUESTION == 'y') (void)show(dir_file(config_text(cfg().BULLETIN_DIR), "QUESNEW"));
  (void)show(display_file("NEWUSER"));
}
