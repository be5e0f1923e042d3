/*
 * Prompts for one entry, upper-cases it and hands it to one of four searches chosen by its first
 * character. One user_file serves the whole visit, and the searches read records from it by
 * number, which is also the user's ID. Listings print through a lister, whose false answer after
 * an S at a More prompt unwinds the loops above it. The bool a search returns tells user_search
 * whether to leave or prompt again; the last-name search returns nothing and ends the visit. In
 * the message menu an entry goes straight to the last-name search.
 */
#include "session/menus/user_search.h"

#include <cstdlib>
#include <string>

#include "common/dates.h"
#include "common/node_config.h"
#include "common/record_file.h"
#include "common/text.h"
#include "common/user_db.h"
#include "common/user_key.h"
#include "platform/version.h"
#include "session/core/globals.h"
#include "session/display/display.h"
#include "session/line/activity.h"
#include "session/line/input.h"
#include "session/line/output.h"
#include "session/logon/logon.h"

namespace {

constexpr std::uint16_t ENTRY_MAX = 20;

node_config& cfg() { return *session().node_cfg; }
user_rec& me() { return *session().online_user; }
// Privacy is on for the value 1 alone; with other values the "From" line is shown.
bool geo_private() { return cfg().GEO_PRIVACY == 1; }

std::string text_of(std::string_view field) { return std::string(field); }
// A middle name of exactly "X" counts as none: "X" comes out empty, "XAVIER" stays.
std::string middle_of(const user_rec& u) {
  std::string m = text_of(field_text(u.MIDDLENAME));
  return m == "X" ? std::string() : m;
}

// The listing: the More prompt after each line until the caller stops
// or goes non-stop.
struct lister {
  bool nonstop = false;
  bool stopped = false;
  // False once the caller answered S.
  bool line(std::string_view text) {
    // The text goes out before stopped is looked at, so callers chain their lines with || or && to
    // print nothing more after a false.
    put_line(text);
    return more();
  }
  // Both answers are remembered: N skips the later prompts, S makes later calls false. Another
  // answer goes on, and more_prompt is called again after the next line.
  bool more() {
    if (stopped) return false;
    if (nonstop) return true;
    char a = more_prompt();
    if (a == 'n') nonstop = true;
    if (a == 's') stopped = true;
    return !stopped;
  }
};

// user.dat through the session's own handle, or one of the search's own
// when the session has none open.
struct user_file {
  // users may point at own, inside this same object, so a user_file is passed by reference, not
  // copied. users stays null when neither handle is open.
  RecordFile<user_rec> own;
  const RecordFile<user_rec>* users = nullptr;
  user_file() {
    if (logon().userdb.is_open()) {
      users = &logon().userdb;
    } else if (own.open(user_dat_path(config_text(cfg().SESSION_DIR)), "USER",
                        platform::OPEN_ACTION_OPEN_IF_EXISTS | platform::OPEN_ACTION_FAIL_IF_NEW,
                        platform::OPEN_ACCESS_READONLY | platform::OPEN_SHARE_DENYNONE) == 0) {
      users = &own;
    }
  }
  // Without an open file the count is 0: the scans make no rounds and the ID search answers
  // "Nonexistent User ID".
  [[nodiscard]] std::uint32_t count() const { return users ? users->count() : 0; }
  bool read(std::uint32_t id, user_rec& u) const { return users && users->read(id, u) == 0; }
};

// A hole (a record nobody wrote) is nobody's and is not listed.
bool listable(const user_rec& u) { return !u.DELETED && !u.LOCKED_OUT && !is_hole(u); }

std::string from_text(const user_rec& u) {
  return str_printf("From %s, %s, %s", text_of(field_text(u.CITY)).c_str(), text_of(field_text(u.STATE)).c_str(),
                    text_of(field_text(u.COUNTRY)).c_str());
}
// The date is written in the calling user's own format, not in that of the user listed.
std::string last_called(const user_rec& u) {
  return str_printf("Last called on %s at %s", date_to_user(field_text(u.LASTCALL), me().DATEFORMAT).c_str(),
                    text_of(field_text(u.TIMELAST)).c_str());
}

void end_of_list() {
  put_string("\r\n End of List. ");
  (void)press_enter();
  set_colour(3, 0);
}

// Interests or company: every listable record, the match's three lines.
// False when the listing was stopped at a More prompt.
bool scan(const user_file& f, bool (*match)(const user_rec&, const std::string&), const std::string& what,
          std::string_view (*second)(const user_rec&)) {
  session().more_count = 0;
  lister l;
  // stop_checking is on for the length of the scan and must be cleared on both ways out. Leaving
  // by check_stop gives true, like a finished scan, so the caller is prompted again; S at a More
  // prompt gives false.
  session().stop_checking = true;
  std::uint32_t n = f.count();
  for (std::uint32_t id = 0; id < n; ++id) {
    if (check_stop()) break;
    user_rec u{};
    if (!f.read(id, u) || !listable(u) || !match(u, what)) continue;
    if (!l.line(search_id_line(id, u)) || !l.line(second(u)) || !l.line("")) {
      session().stop_checking = false;
      return false;
    }
  }
  session().stop_checking = false;
  return true;
}

bool by_interest(const user_rec& u, const std::string& words) { return interests_match(words, field_text(u.I)); }
// The company is upper-cased to meet text, which company_search has upper-cased already. The match
// may lie anywhere: "ACE" finds "Pace Ltd".
bool by_company(const user_rec& u, const std::string& text) {
  std::string company = text_of(field_text(u.STREET1));
  upper_string(company);
  return company.find(text) != std::string::npos;
}
std::string_view interests_of(const user_rec& u) { return field_text(u.I); }
std::string_view company_of(const user_rec& u) { return field_text(u.STREET1); }

// Returns true when the search is over ("End of List" shown).
bool interest_search(const user_file& f, std::string entry) {
  std::string words = interest_words(entry);
  if (words.empty()) {
    end_of_list();
    return true;
  }
  if (!scan(f, by_interest, words, interests_of)) {
    end_of_list();
    return true;
  }
  return false;
}

bool company_search(const user_file& f, std::string entry) {
  std::string text = entry.substr(1);
  squeeze_spaces(text);
  upper_string(text);
  squeeze_spaces(text);
  // A blank text has to stop here, because find succeeds for an empty string and would list every
  // user.
  if (is_blank(text)) {
    end_of_list();
    return true;
  }
  if (!scan(f, by_company, text, company_of)) {
    end_of_list();
    return true;
  }
  return false;
}

bool id_search(const user_file& f, std::string entry) {
  remove_spaces(entry);
  if (entry.size() < 2) {
    end_of_list();
    return true;
  }
  // The number starts after the slash and ends at the first non-digit: "/10" gives 10, "/12AB"
  // gives 12.
  unsigned long id = std::strtoul(entry.c_str() + 1, nullptr, 10);
  user_rec u{};
  // The ID is held against the count before it is cast to 32 bits, so a huge number cannot wrap
  // round to an existing record. A hole marked DELETED passes on to the next test and its message.
  if (id >= f.count() || !f.read(static_cast<std::uint32_t>(id), u) || (is_hole(u) && !u.DELETED)) {
    put_line("Nonexistent User ID");
    return false;
  }
  // A locked-out user gets the same words as a deleted one.
  if (!listable(u)) {
    put_line("That ID has been deleted");
    return false;
  }
  put_line(search_id_line(id, u));
  if (!geo_private()) put_line(from_text(u));
  put_line(last_called(u));
  return false;
}

// One match of the last-name listing; false when stopped.
bool name_match_lines(lister& l, unsigned long id, const user_rec& u) {
  if (!l.line(search_id_line(id, u))) return false;
  // In the message menu a match takes this one line, without place, last call or blank line.
  if (session().msg_menu_active.load()) return true;
  if (!geo_private()) {
    if (!l.line(from_text(u))) return false;
  }
  return l.line(last_called(u)) && l.line("");
}

void name_search(const user_file& f, std::string entry) {
  remove_spaces(entry);
  session().more_count = 0;
  lister l;
  bool all = entry == "*";
  // The stored name is upper-cased and its start compared with the entry: "SMI" finds "Smith", but
  // "SMITHSON" does not. "*" takes every listable record.
  auto matches = [&](const user_rec& u) {
    if (!listable(u)) return false;
    if (all) return true;
    std::string last = text_of(field_text(u.LASTNAME));
    upper_string(last);
    return last.compare(0, entry.size(), entry) == 0;
  };
  RecordFile<user_key> keys;
  // The entry's first character picks the key file. When that cannot be opened, or for "*", the
  // whole user file is read instead, with the same test for a match.
  bool keyed = !all && !entry.empty() &&
               keys.open(fastkey_path(config_text(cfg().SESSION_DIR), entry[0]), "KEY",
                         platform::OPEN_ACTION_OPEN_IF_EXISTS | platform::OPEN_ACTION_FAIL_IF_NEW,
                         platform::OPEN_ACCESS_READONLY | platform::OPEN_SHARE_DENYNONE) == 0;
  if (keyed) {
    std::uint32_t n = keys.count();
    for (std::uint32_t i = 0; i < n; ++i) {
      user_key k{};
      if (keys.read(i, k) != 0 || k.DELETED) continue;
      // A negative number is dropped before the cast, which would turn -1 into 4294967295. The key
      // merely points at a record: the record itself is read and tested, so an outdated key lists
      // nobody wrongly.
      std::int32_t r = k.RECNUM;
      if (r < 0) continue;
      user_rec u{};
      if (!f.read(static_cast<std::uint32_t>(r), u) || !matches(u)) continue;
      if (!name_match_lines(l, static_cast<unsigned long>(r), u)) break;
    }
  } else {
    std::uint32_t n = f.count();
    for (std::uint32_t id = 0; id < n; ++id) {
      user_rec u{};
      if (!f.read(id, u) || !matches(u)) continue;
      if (!name_match_lines(l, id, u)) break;
    }
  }
  end_of_list();
}

void show_prompt_lines() {
  put_string("\r\n");
  set_colour(3, 0);
  if (session().msg_menu_active.load()) {
    put_string("Enter two or more characters of last name (blank quits) => ");
    return;
  }
  put_line("Enter an asterisk (*) for a list of all users, or");
  put_line("Enter 1 or more character(s) of last name (blank line quits), or");
  put_line("Enter '?' to search by interests separated by spaces (ie: ?" + platform::os_version().name + " Comm), or");
  put_line("Enter '\\' to search by company name (ie: \\XYZ Corp), or");
  put_string("Enter userID# with slash (ie: /10) (blank quits) ==> ");
}

}  // namespace

// The '?' becomes a blank and runs of blanks shrink to one: "?OS2  COMM" gives " OS2 COMM ".
std::string interest_words(std::string_view entry) {
  std::string s(entry);
  trim_spaces(s);
  if (!s.empty() && s[0] == '?') s[0] = ' ';
  std::string out;
  for (char c : s)
    if (c != ' ' || out.empty() || out.back() != ' ') out += c;
  if (is_blank(out)) return {};
  return out + " ";
}

// One matching word is enough. For " OS2 COMM " the first word found is empty and is passed over,
// then "OS2" and "COMM" are tried; without that test the empty word would match everybody.
bool interests_match(std::string_view words, std::string_view interests) {
  std::size_t i = 0;
  while (i < words.size()) {
    std::size_t j = words.find(' ', i);
    if (j == std::string_view::npos) j = words.size();
    std::string_view w = words.substr(i, j - i);
    if (!w.empty() && interests.find(w) != std::string_view::npos) return true;
    i = j + 1;
  }
  return false;
}

// The quoted part is what the caller can type to look the user up again, as in "/10" = Smith, John
// A.
std::string search_id_line(unsigned long id, const user_rec& u) {
  return str_printf("\"/%lu\" = %s, %s %s", id, text_of(field_text(u.LASTNAME)).c_str(),
                    text_of(field_text(u.FIRSTNAME)).c_str(), middle_of(u).c_str());
}

void user_search() {
  log_activity("Searching USER list");
  user_file f;
  for (;;) {
    if (session().session_ending.load()) return;
    show_prompt_lines();
    set_colour(7, 0);
    char buf[ENTRY_MAX + 1] = {};
    {
      // need_text is off while the entry is read and then gets its former value back.
      bool need = session().need_text.exchange(false);
      get_line(buf, ENTRY_MAX);
      session().need_text = need;
    }
    set_colour(13, 0);
    put_string("\r\n");
    std::string entry(buf);
    if (is_blank(entry)) return;
    squeeze_spaces(entry);
    put_line(entry);
    if (!ask_correct()) continue;
    upper_string(entry);
    if (session().msg_menu_active.load()) {
      // The message menu takes last names alone: after the blanks are removed the entry must start
      // with two letters A-Z, or the bell rings and the prompt returns.
      remove_spaces(entry);
      auto letter = [](char c) { return c >= 'A' && c <= 'Z'; };
      if (entry.size() < 2 || !letter(entry[0]) || !letter(entry[1])) {
        put_char('\a');
        continue;
      }
    }
    put_line("\r\n Searching...\r\n <Ctrl-X> to abort search\r\n");
    bool over = false;
    if (!session().msg_menu_active.load() && entry[0] == '?') {
      over = interest_search(f, entry);
    } else if (!session().msg_menu_active.load() && entry[0] == '\\') {
      over = company_search(f, entry);
    } else if (!session().msg_menu_active.load() && entry[0] == '/') {
      over = id_search(f, entry);
    } else {
      name_search(f, entry);
      over = true;
    }
    if (over) return;
  }
}
