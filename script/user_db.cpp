/*
 * Runs script statements over user records while keeping passwords out of their text and the other
 * copies of a user in step. check_block_statements refuses forbidden uses of @ID and @PASSWORD,
 * and before_evaluate relies on that by looking at the first password use alone. In a pass,
 * after_read lays the live copy of a caller over the record, assignments change it and note key
 * changes in key_changed, and after_write passes the record, its earlier copy and that flag to the
 * write-back, which updates user.key, the letter key file and the live copy in that order.
 */
#include "script/user_db.h"

#include <cstddef>
#include <cstring>
#include <utility>
#include <vector>

#include "common/dates.h"
#include "common/node_config.h"
#include "common/password.h"
#include "common/text.h"
#include "common/user_db.h"
#include "common/user_online.h"
#include "platform/clock.h"
#include "platform/sem.h"
#include "script/flow.h"
#include "script/pass.h"
#include "script/runner.h"
#include "script/statements.h"

namespace script {
namespace {

using enum field_kind;

#define FIELD(name, member, kind, ...) \
  db_name { name, offsetof(user_rec, member), sizeof(user_rec::member), kind, __VA_ARGS__ }

// OWN_FORMS: the names of the key entry (an assignment marks the key
// changed), @ID, @PASSWORD, @DOB (its literal is its day number), the
// comment (masked for a remote-mail account) and the characters whose
// literal alone is upper-cased.
constexpr db_name NAMES[] = {
    FIELD("@LASTNAME", LASTNAME, text, OWN_FORMS),
    FIELD("@FIRSTNAME", FIRSTNAME, text, OWN_FORMS),
    FIELD("@MIDDLENAME", MIDDLENAME, text, OWN_FORMS),
    FIELD("@ID", ID, byte, OWN_FORMS),
    FIELD("@STREET1", STREET1, text),
    FIELD("@STREET2", STREET2, text),
    FIELD("@CITY", CITY, text),
    FIELD("@STATE", STATE, text),
    FIELD("@ZIP", ZIP, text),
    FIELD("@COUNTRY", COUNTRY, text),
    FIELD("@FIRSTCALL", FIRSTCALL, date, NO_LITERAL),
    FIELD("@LASTCALL", LASTCALL, date, NO_LITERAL),
    FIELD("@TIMELAST", TIMELAST, text),
    FIELD("@PASSWORD", PASSWORD, text, OWN_FORMS),
    FIELD("@DOB", DOB, date, OWN_FORMS),
    FIELD("@PHONE1", PHONE1, text),
    FIELD("@PHONE2", PHONE2, text),
    FIELD("@CPUTYPE", CPUTYPE, text),
    FIELD("@CONFERENCES", CONFERENCES, letters),
    FIELD("@MEMODATE1", MEMODATE1, date, NO_LITERAL),
    FIELD("@MEMODATE2", MEMODATE2, date, NO_LITERAL),
    FIELD("@PRIVMSG", PRIVMSG, flag),
    FIELD("@DELMSG", DELMSG, flag),
    FIELD("@SYSOP_COMMENT", SYSOP_COMMENT, text, OWN_FORMS),
    FIELD("@XFERTYPE", XFERTYPE, chr, OWN_FORMS),
    FIELD("@PERIODTYPE", PERIODTYPE, chr, OWN_FORMS),
    FIELD("@EXPERT", EXPERT, flag),
    FIELD("@LOCKED_OUT", LOCKED_OUT, flag),
    FIELD("@COLOR", COLOR, flag),
    FIELD("@DISPLAY_MORE", DISPLAY_MORE, flag),
    FIELD("@ERASE_MORE", ERASE_MORE, flag),
    FIELD("@HOTKEYS", HOTKEYS, flag),
    FIELD("@LINES_PAGE", LINES_PAGE, byte),
    FIELD("@LEVEL", LEVEL, word),
    FIELD("@UPLOADS", UPLOADS, word),
    FIELD("@DOWNLOADS", DOWNLOADS, word),
    FIELD("@CPS", CPS, word),
    FIELD("@UDRATIO", UDRATIO, word),
    FIELD("@TTL_CALLS", TTL_CALLS, number),
    FIELD("@REMAINING", REMAINING, number),
    FIELD("@REMAINING_PERIOD", REMAINING_PERIOD, number),
    FIELD("@K_UL", K_UL, number),
    FIELD("@K_DL", K_DL, number),
    FIELD("@PERIOD_DL", PERIOD_DL, number),
    FIELD("@PERIOD_K_DL", PERIOD_K_DL, number),
    FIELD("@DL_THIS_PERIOD", DL_THIS_PERIOD, number),
    FIELD("@K_DL_THIS_PERIOD", K_DL_THIS_PERIOD, number),
    FIELD("@DAILY_TIME", DAILY_TIME, number),
    FIELD("@DAILY_DL", DAILY_DL, number),
    FIELD("@DAILY_K_DL", DAILY_K_DL, number),
    FIELD("@PRIVACY", PRIVACY, flag),
    FIELD("@FILE_U_AREAS", FILE_U_AREAS, letters),
    FIELD("@FILE_D_AREAS", FILE_D_AREAS, letters),
    FIELD("@FILE_L_AREAS", FILE_L_AREAS, letters),
    FIELD("@MSG_R_AREAS", MSG_R_AREAS, letters),
    FIELD("@MSG_W_AREAS", MSG_W_AREAS, letters),
    FIELD("@MSG_L_AREAS", MSG_L_AREAS, letters),
    FIELD("@DISP_CMDS", DISP_CMDS, letters),
    FIELD("@I", I, text),
    FIELD("@COMPRESS", COMPRESS, chr, OWN_FORMS),
    FIELD("@PUBLM", PUBLM, word),
    FIELD("@PRIVM", PRIVM, word),
    FIELD("@DELETED", DELETED, flag, OWN_FORMS),
    FIELD("@DATEFORMAT", DATEFORMAT, chr, UPPER_CHAR),
    FIELD("@SUB_FILEDEL", SUB_FILEDEL, flag),
    FIELD("@FREE_DL_AREAS", FREE_DL_AREAS, letters),
    FIELD("@FREE_DOWNLOADS", FREE_DOWNLOADS, word),
    FIELD("@RJEJOBS", RJEJOBS, word),
    SPECIAL_NAMES[0], SPECIAL_NAMES[1], SPECIAL_NAMES[2], SPECIAL_NAMES[3], SPECIAL_NAMES[4], SPECIAL_NAMES[5],
    FIELD("@SENDNULLS", SENDNULLS, byte),
    FIELD("@FILELIST_PREF", FILELIST_PREF, chr, UPPER_CHAR),
    FIELD("@REUSE", REUSE, flag),
    FIELD("@MSGGROUP", MSGGROUP, byte),
    FIELD("@FILEGROUP", FILEGROUP, byte),
    FIELD("@TYPE", TYPE, chr, UPPER_CHAR),
    FIELD("@FILEBASE", FILEBASE, byte),
    FIELD("@MSGBASE", MSGBASE, byte),
    FIELD("@RMAIL", RMAIL, flag),
};
#undef FIELD
static_assert(std::size(NAMES) == 83);

constexpr date_name DATES[] = {
    {"@FIRSTCALL", offsetof(user_rec, FIRSTCALL)}, {"@LASTCALL", offsetof(user_rec, LASTCALL)},
    {"@DOB", offsetof(user_rec, DOB)},             {"@MEMODATE1", offsetof(user_rec, MEMODATE1)},
    {"@MEMODATE2", offsetof(user_rec, MEMODATE2)},
};

constexpr std::string_view PASSWORD = "@PASSWORD";
constexpr std::string_view MASK = "********";

// Decides where a name ends: in @IDX the X continues the name, so a search for @ID passes it over,
// while the = in @ID=5 ends it.
bool name_char(char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'; }

// The whole-name occurrences of NAME outside double quotes in S.
std::vector<std::size_t> occurrences(std::string_view s, std::string_view name) {
  std::vector<std::size_t> out;
  bool quoted = false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '"') quoted = !quoted;
    else if (!quoted && s.substr(i, name.size()) == name &&
             (i + name.size() >= s.size() || !name_char(s[i + name.size()])))
      out.push_back(i);
  }
  return out;
}

bool comparison_at(std::string_view s, std::size_t at) {
  return s.substr(at, 2) == "==" || s.substr(at, 2) == "!=";
}

// A use of @PASSWORD that is allowed: a side of a condition's == or !=,
// or the target of an assignment.
bool password_use_allowed(std::string_view s, std::size_t at) {
  // The three accepted shapes are (@PASSWORD== with the name right behind the parenthesis,
  // ==@PASSWORD) with the name last or before the closing one, and @PASSWORD= at the start or
  // behind a condition's closing parenthesis. The last test excludes ==, whose first character
  // alone would pass for an assignment.
  const std::size_t end = at + PASSWORD.size();
  const char before = at == 0 ? '\0' : s[at - 1];
  if (comparison_at(s, end) && before == '(') return true;
  if (at >= 2 && comparison_at(s, at - 2) && (end == s.size() || s[end] == ')')) return true;
  return (before == '\0' || before == ')') && end < s.size() && s[end] == '=' && s.substr(end, 2) != "==";
}

std::string quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

bool is(const db_name& n, std::size_t offset) { return n.offset == offset; }

}  // namespace

user_database::user_database(exec_run& run)
    : record_database(run.user_dat), run_(run), writeback_(std::string(config_text(run.config->SESSION_DIR)), run.user_keys) {}

std::span<const db_name> user_database::names() const { return NAMES; }
std::span<const date_name> user_database::date_names() const { return DATES; }

// The range is half open: without a user number it is 0 to COUNT, and user 5 gives 5 to 6, one
// record. An ID equal to COUNT is already out of range because records count from 0.
void user_database::pass_range(exec_run& run, std::uint32_t count, std::uint32_t& first, std::uint32_t& end) {
  first = 0;
  end = count;
  if (run.userid < 0) return;
  const std::uint32_t id = std::uint32_t(run.userid);
  if (id >= count) {
    console_text(str_printf("\r\nError - #START parm \"%lu\" out of range. USER database records are 0 to %lu\r\n",
                            static_cast<unsigned long>(id), static_cast<unsigned long>(count - 1)));
    throw exec_exit{1};
  }
  first = id;
  end = id + 1;
}

void user_database::after_read(exec_run&, std::uint32_t n) { writeback_.overlay(n, rec_); }

// The flag goes by reference and comes back cleared, so a rename in one record does not cause a
// key file update for the next.
void user_database::after_write(exec_run&, std::uint32_t n) { writeback_.write_back(n, rec_, copy_, key_changed); }

// A condition on the password becomes the truth of the check itself, so
// the stored field never stands in the text.
void user_database::before_evaluate(std::string& s, bool condition) {
  if (!condition) return;
  const std::vector<std::size_t> at = occurrences(s, PASSWORD);
  if (at.empty()) return;
  std::string other;
  bool equal = true;
  // Only the first use is handled; the text around it decides which side holds the other operand.
  // For @PASSWORD!="ABC" the name ends at the !, so EQUAL is false and OTHER becomes "ABC" with
  // its quotes.
  const std::size_t p = at[0], end = p + PASSWORD.size();
  if (comparison_at(s, end)) {
    equal = s[end] == '=';
    other = s.substr(end + 2);
  } else if (p >= 2 && comparison_at(s, p - 2)) {
    equal = s[p - 2] == '=';
    other = s.substr(0, p - 2);
  } else {
    s = "0==1";  // no other use is loaded
    return;
  }
  int n = -1;
  // A string variable arrives as its name with the number attached, such as @STRING12, and up to
  // two digits are read, so 12 picks the variable. Its value replaces the name because the check
  // needs the plain text.
  if (other.starts_with("@STRING") && other.size() > 7 && other[7] >= '0' && other[7] <= '9') {
    n = other[7] - '0';
    if (other.size() > 8 && other[8] >= '0' && other[8] <= '9') n = n * 10 + (other[8] - '0');
    other = run_.vars.string[std::size_t(n)];
  } else if (other.starts_with('"')) {
    other.erase(0, 1);
    if (const std::size_t q = other.find('"'); q != std::string::npos) other.resize(q);
  }
  // An empty operand asks whether the record's password is empty; for other text each verify_pw
  // result but NO_MATCH counts as a match.
  const bool match = other.empty() ? pw_is_empty(rec_.PASSWORD)
                                   : verify_pw(rec_.PASSWORD, other, run_.config->PARENT_SERNUM) != pw_check::NO_MATCH;
  // The operator's sense is folded in here: a failed match with != has both values false, which
  // are equal, and so gives the true condition 1==1.
  s = match == equal ? "1==1" : "0==1";
}

bool user_database::custom_literal(const db_name& n, std::string& out) {
  const std::string_view text = field_string(record(), n);
  if (is(n, offsetof(user_rec, ID))) {
    // The widening goes through a signed type, so a negative ID would print as a large unsigned
    // number, -56 as 4294967240.
    out += std::to_string(std::uint32_t(std::int32_t(rec_.ID)));
  } else if (is(n, offsetof(user_rec, PASSWORD))) {
    out += quoted(MASK);
  } else if (is(n, offsetof(user_rec, DOB))) {
    // A negative day count is raised to 0 before the cast to unsigned, which would otherwise turn
    // it into a huge number; a count of 42 prints as 00042.
    out += str_printf("%05lu", static_cast<unsigned long>(std::max(0, day_count(text))));
  } else if (is(n, offsetof(user_rec, DELETED))) {
    // Unquoted, so that compare_condition can turn the word into 1 or 0.
    out += rec_.DELETED ? "TRUE" : "FALSE";
  } else if (n.kind == chr) {
    out += '\'';
    out += to_upper(record()[n.offset]);
    out += '\'';
  } else {
    // Taking the log form keeps the mask of a remote-mail account's comment in force for literals
    // too.
    std::string shown;
    custom_log(n, shown);
    out += quoted(shown);
  }
  return true;
}

void user_database::custom_log(const db_name& n, std::string& out) {
  if (is(n, offsetof(user_rec, ID))) {
    out += std::to_string(std::uint32_t(std::int32_t(rec_.ID)));
  } else if (is(n, offsetof(user_rec, PASSWORD))) {
    out += MASK;
  } else if (is(n, offsetof(user_rec, DELETED))) {
    out += rec_.DELETED ? "TRUE" : "FALSE";
  } else if (n.kind == chr) {
    out += record()[n.offset];
  } else if (is(n, offsetof(user_rec, SYSOP_COMMENT)) && to_upper(rec_.TYPE) == 'M') {
    out += MASK;  // a remote-mail account's comment holds the other system's password
  } else {
    out += field_string(record(), n);
  }
}

void user_database::custom_assign(const db_name& n, std::string_view statement, std::string_view value) {
  (void)statement;
  if (is(n, offsetof(user_rec, ID))) return;  // a user is his record number
  if (is(n, offsetof(user_rec, PASSWORD))) {
    if (value.starts_with('"')) {
      value.remove_prefix(1);
      if (value.ends_with('"')) value.remove_suffix(1);
    }
    // An empty password would make the record nobody's (a hole).
    if (value.empty()) return;
    // The new password is built in a local field first, so a failed store_pw leaves the record's
    // old one untouched. Longer input is cut to PASSWORD_MAX characters.
    password_field stored{};
    if (!store_pw(stored, value.substr(0, PASSWORD_MAX))) {
      error_line(str_printf("Error - password of record %lu not stored", static_cast<unsigned long>(run_.vars.thisrec)));
      return;
    }
    std::memcpy(rec_.PASSWORD, stored, sizeof stored);
    return;
  }
  if (n.kind == chr) {
    parse_char_value(record(), n, value);
    return;
  }
  if (n.kind == flag) parse_flag_value(record(), n, value);
  else parse_text_value(record(), n, value);
  // The mark is set even when the new value equals the old one, which costs at most an extra key
  // file update.
  if (is(n, offsetof(user_rec, LASTNAME)) || is(n, offsetof(user_rec, FIRSTNAME)) ||
      is(n, offsetof(user_rec, MIDDLENAME)) || is(n, offsetof(user_rec, DELETED)))
    key_changed = true;
  if (is(n, offsetof(user_rec, LASTNAME))) {
    const std::string warning = "\a\r\n*** WARNING!! Change of LASTNAME! Shut Down your BBS and run KEYSPLIT.EXE ***";
    console_text(warning + "\r\n");
    if (!run_.log_stdout) write_log(run_, warning);
  }
}

void run_user_pass(exec_run& run) {
  user_database db(run);
  run_pass(run, db);
}

namespace {

// The error of one statement of a USER or FILE block; empty when none.
std::string statement_refused(const std::string& line, bool user, std::uint32_t number) {
  if (user)
    for (std::size_t at : occurrences(line, "@ID")) {
      // END is the place behind the three characters of @ID; @ID=5 is refused there, while @ID==5
      // is a comparison and passes.
      const std::size_t end = at + 3;
      if (end < line.size() && line[end] == '=' && line.substr(end, 2) != "==")
        return str_printf("Error - @ID cannot be assigned in line %u", number);
    }
  // A file's password prints as a mask: the LOG family may name it.
  if (!user && (line.starts_with("LOG(") || line.starts_with("CLOG(") || line.starts_with("BLOG(") ||
                line.starts_with("SLOG(")))
    return {};
  // Two uses in one statement are refused even if both have an accepted shape, because
  // before_evaluate replaces the whole condition after reading the first one.
  const std::vector<std::size_t> pw = occurrences(line, PASSWORD);
  for (std::size_t at : pw)
    if (!password_use_allowed(line, at) || pw.size() > 1)
      return str_printf("Error - @PASSWORD can only be compared with == or != or given a new value in line %u",
                        number);
  return {};
}

}  // namespace

std::string check_block_statements(script_image& image) {
  std::string line, database, error;
  bool in_block = false;
  image.seek(0);
  while (error.empty() && image.read_line(line, STATEMENT_READ) > 0) {
    if (line.starts_with("#DATABASE:")) database = line.substr(10);
    if (line.starts_with("#START")) {
      // The #START line itself is skipped by the continue; a #STOP line clears the mark first and
      // so falls out at the next test.
      in_block = true;
      continue;
    }
    if (line == "#STOP") in_block = false;
    const bool user = database == "USER";
    if (!in_block || (!user && !database.starts_with("FILE"))) continue;
    // A block on one line is checked statement by statement, as it runs.
    for (const std::string& part : block_lines(line)) {
      error = statement_refused(part, user, image.line_number_at(image.tell()));
      if (!error.empty()) break;
    }
  }
  image.seek(0);
  return error;
}

user_writeback::user_writeback(std::string dir, RecordFile<user_key>& keys) : dir_(std::move(dir)), keys_(keys) {}

bool user_writeback::supervisor_running() {
  // One answer serves the whole object, so overlay and update_online agree on it even if the
  // supervisor starts or ends during the pass.
  if (supervisor_ < 0) supervisor_ = platform::SystemSemaphore::exists("\\SEM\\VORLAN\\MAIN.SEM") ? 1 : 0;
  return supervisor_ == 1;
}

void user_writeback::overlay(std::uint32_t r, user_rec& rec) {
  // The result is dropped because a user who is not on line is an ordinary case, in which the
  // record from the file stands.
  if (supervisor_running()) (void)read_online_copy(r, rec);
}

void user_writeback::write_back(std::uint32_t r, const user_rec& rec, const user_rec& copy, bool& key_changed) {
  const user_key entry = key_entry_of(rec, r);
  // The user.key entry is rewritten after each record write, name change or not, and an error here
  // is reported without holding up the later steps.
  if (const rc_t rc = keys_.write(r, entry); rc != 0)
    error_line(str_printf("Error %u writing user.key entry %lu", unsigned(rc), static_cast<unsigned long>(r)));
  // The flag is cleared after the update has returned; when update_letter_key gives up it throws,
  // and neither the clearing nor the online update happens.
  if (key_changed) {
    update_letter_key(entry);
    key_changed = false;
  }
  update_online(r, rec, copy);
}

void user_writeback::update_letter_key(const user_key& entry) {
  std::string error;
  for (int attempt = 1;; ++attempt) {
    // Up to five attempts are made with a second between them, so a key file that stays
    // unavailable holds the run for about four seconds of waiting before it ends.
    if (fastkey_update(dir_, entry, error) == 0) return;
    if (attempt == 5) {
      error_line(error);
      throw exec_exit{1};
    }
    platform::sleep_ms(1000);
  }
}

void user_writeback::update_online(std::uint32_t r, const user_rec& rec, const user_rec& copy) {
  if (!supervisor_running()) return;
  // Only what the script changed: the session's own changes since the
  // record was read stay.
  const online_write w = write_online_changes(r, rec, copy);
  const int node = w.node;
  if (node == 0) return;
  if (!w.locked) {
    error_line(str_printf("\r\n<< Node%d did not let go of its caller's record: user /%lu not updated online >>",
                          node, static_cast<unsigned long>(r)));
    return;
  }
  // Repeated writes to the same user in a row are announced once. The wider signed type lets -1
  // stand for nobody without matching a record number.
  if (announced_ == std::int64_t(r)) return;
  announced_ = r;
  console_text(str_printf("\r\n** User /%lu on Node%d Updated Online! **\r\n", static_cast<unsigned long>(r), node));
}

}  // namespace script
