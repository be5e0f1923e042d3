/*
 * Turns script statements into plain text by putting in the values of @-names, and stores
 * assignments in the record or the script's variables. On the main path, evaluate lets the
 * database rewrite the statement, compile finds the names, render puts in their values, the
 * arithmetic is folded and assign stores the result. compile reads no values, so its pieces can be
 * kept by key, while render takes the values afresh on each run. Names are found through pointers
 * into the database's name table, which therefore has to stay in place as long as the binding
 * lives.
 */
#include "script/db.h"

#include <algorithm>

#include "common/dates.h"
#include "common/text.h"

namespace script {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
// Lower-case letters do not continue a name.
bool name_char(char c) { return (c >= 'A' && c <= 'Z') || is_digit(c) || c == '_'; }

// The bucket of a name by the character behind its '@'.
int bucket(char c) {
  // 'A' gives 0, '7' gives 33 and '_' gives 36; BUCKETS must stay one above the highest.
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (is_digit(c)) return 26 + (c - '0');
  if (c == '_') return 36;
  return -1;
}
constexpr int BUCKETS = 37;

// 1 when an '=' outside double quotes stands at or before AT.
bool right_of_assign(std::string_view s, std::size_t at) {
  // In @SUBJECT="a=b" only the first '=' counts, as the second stands between quotes.
  bool quoted = false;
  for (std::size_t i = 0; i <= at && i < s.size(); ++i) {
    if (s[i] == '"') quoted = !quoted;
    else if (s[i] == '=' && !quoted) return true;
  }
  return false;
}

// The digits of @TALLYn / @STRINGn at AT: their count (0..2) and value.
std::size_t var_digits(std::string_view s, std::size_t at, int& n) {
  // At most two digits are taken, which bounds the index at 99: behind @TALLY, "123" gives 12 and
  // the 3 stays in the text.
  std::size_t k = 0;
  n = 0;
  while (k < 2 && at + k < s.size() && is_digit(s[at + k])) n = n * 10 + (s[at + k++] - '0');
  return k;
}

bool is_var(const db_name& n, std::string_view which) { return n.kind == field_kind::special && n.name == which; }

// A negative count prints as 00000 and 731 as 00731; longer numbers are not cut.
std::string five_digits(std::int64_t v) { return str_printf("%05lu", static_cast<unsigned long>(std::max<std::int64_t>(0, v))); }

// A closing quote is dropped only when there was an opening one; a lone quote gives an empty text.
std::string_view after_assign_quotes(std::string_view v) {
  if (v.starts_with('"')) {
    v.remove_prefix(1);
    if (v.ends_with('"')) v.remove_suffix(1);
  }
  return v;
}

// SIZE must be at least 1, since one byte is kept for the final zero. The whole field is cleared
// first, because the change test compares records byte by byte and would see leftovers behind a
// shorter text.
void store_text(char* field, std::size_t size, std::string_view v) {
  if (v.size() > size - 1) v = v.substr(0, size - 1);
  std::memset(field, 0, size);
  std::memcpy(field, v.data(), v.size());
}

// The letter-list branch of the text parser on a 26-byte field.
void parse_letters(char* field, std::string_view value) {
  std::string v;
  for (char c : value)
    if (c != ' ') v += c;
  // Cut or padded to 26, so the indexing below holds for an empty value too.
  v.resize(26, ' ');
  if (v[0] != '+' && v[0] != '-') {
    for (std::size_t i = 0; i < 26; ++i) field[i] = v[i] == ' ' ? '\0' : to_upper(v[i]);
    return;
  }
  // Editing: with "ACD" in the field, "+B" makes held "ACDB", sorted to "ABCD", and "-C" makes it
  // "AD". A letter already held is not added again, and removing one that is absent does nothing.
  std::string given;
  for (std::size_t i = 1; i < v.size() && given.size() < 25 && is_letter(v[i]); ++i) given += to_upper(v[i]);
  std::string held;
  while (held.size() < 26 && is_letter(field[held.size()])) held += field[held.size()];
  // Taken before the edit, because the rest of the field is copied from behind the old letters,
  // however many there are afterwards.
  const std::size_t old_len = held.size();
  for (char& c : held) c = to_upper(c);
  for (char c : given) {
    const std::size_t at = held.find(c);
    if (v[0] == '+' && at == std::string::npos) held += c;
    if (v[0] == '-' && at != std::string::npos) held.erase(at, 1);
  }
  // Cut before sorting, so the letters added last are the ones dropped.
  if (held.size() > 26) held.resize(26);
  if (held.size() >= 2) std::sort(held.begin(), held.end());
  // The letters, then what followed the old ones in the field.
  std::string out = held + std::string(field + old_len, 26 - old_len);
  out.resize(26, '\0');
  std::memcpy(field, out.data(), 26);
}

}  // namespace

// Copied with memcpy because OFFSET need not be aligned for a 32-bit read.
std::uint32_t field_u32(const char* record, std::uint32_t offset) {
  std::uint32_t v;
  std::memcpy(&v, record + offset, 4);
  return v;
}

std::uint16_t field_u16(const char* record, std::uint32_t offset) {
  std::uint16_t v;
  std::memcpy(&v, record + offset, 2);
  return v;
}

// A field filled to its end without a zero gives all its bytes. The view points into the record
// and changes with it.
std::string_view field_string(const char* record, const db_name& name) {
  const char* p = record + name.offset;
  return std::string_view(p, strnlen(p, name.size));
}

std::string area_letters(const char* field) {
  std::string out;
  for (std::size_t i = 0; i < 26 && is_letter(field[i]); ++i) out += to_upper(field[i]);
  return out;
}

void parse_text_value(char* record, const db_name& name, std::string_view value) {
  char* field = record + name.offset;
  // Only an unquoted value that starts with a digit is a day number; a date given as text has to
  // come in quotes.
  if (name.kind == field_kind::date && !value.empty() && is_digit(value[0])) {
    store_text(field, name.size, day_count_date(read_number(value)));
    return;
  }
  value = after_assign_quotes(value);
  if (name.kind == field_kind::letters) parse_letters(field, value);
  else store_text(field, name.size, value);
}

void parse_flag_value(char* record, const db_name& name, std::string_view value) {
  char* p = record + name.offset;
  // Only the start of the value is tested, so "10" stores 1 as well.
  if (value.starts_with("TRUE") || value.starts_with("1") || value.starts_with("'Y'")) *p = 1;
  else if (value.starts_with("FALSE") || value.starts_with("0") || value.starts_with("'N'")) *p = 0;
}

void parse_char_value(char* record, const db_name& name, std::string_view value) {
  // The quotes are checked by position, so ''' stores the quote character itself.
  if (value.size() >= 3 && value[0] == '\'' && value[2] == '\'') record[name.offset] = value[1];
}

// Values too large for the field lose their high bits: 300 in a byte field stores 44, and 65537 in
// a word field stores 1.
void parse_number_value(char* record, const db_name& name, std::string_view value) {
  const std::int32_t v = read_number(value);
  char* p = record + name.offset;
  if (name.kind == field_kind::byte) {
    *p = char(std::uint16_t(v) & 0xFF);
  } else if (name.kind == field_kind::word) {
    const std::uint16_t w = std::uint16_t(v);
    std::memcpy(p, &w, 2);
  } else {
    std::memcpy(p, &v, 4);
  }
}

binding::binding(database& db, script_vars& vars, std::uint32_t today)
    : db_(db), vars_(vars), today_(today), by_first_(BUCKETS) {
  // A name whose second character has no bucket is left out and cannot be found by name_at.
  for (const db_name& n : db.names())
    if (n.name.size() > 1 && bucket(n.name[1]) >= 0) by_first_[std::size_t(bucket(n.name[1]))].push_back(&n);
  // Longest first, so that the first match in name_at is the longest; otherwise a name that begins
  // another would hide it.
  for (auto& b : by_first_)
    std::stable_sort(b.begin(), b.end(), [](const db_name* a, const db_name* c) { return a->name.size() > c->name.size(); });
}

const db_name* binding::name_at(std::string_view text) const {
  if (text.size() < 2 || text[0] != '@') return nullptr;
  const int b = bucket(text[1]);
  if (b < 0) return nullptr;
  // A prefix match: what follows the name is not looked at, so "@HIRECX" finds @HIREC.
  for (const db_name* n : by_first_[std::size_t(b)])
    if (text.starts_with(n->name)) return n;
  return nullptr;
}

bool binding::literal(const db_name& n, int var, std::string& out) {
  const char* rec = db_.record();
  // Tested before OWN_FORMS, so a name with both flags has no literal and the database is not
  // asked.
  if (n.form & NO_LITERAL) return false;
  if (n.form & OWN_FORMS) return db_.custom_literal(n, out);
  switch (n.kind) {
    case field_kind::text:
    case field_kind::date:
      out += '"';
      out += field_string(rec, n);
      out += '"';
      break;
    case field_kind::letters:
      out += '"';
      // Picks up letters from all 26 bytes, unlike area_letters, which stops at the first other
      // byte: 'A', 'B', zero, 'C' gives "ABC" here and "AB" in a LOG.
      for (std::size_t i = 0; i < 26; ++i)
        if (is_letter(rec[n.offset + i])) out += to_upper(rec[n.offset + i]);
      out += '"';
      break;
    case field_kind::flag: out += rec[n.offset] ? "TRUE" : "FALSE"; break;
    case field_kind::chr:
      out += '\'';
      out += (n.form & UPPER_CHAR) ? to_upper(rec[n.offset]) : rec[n.offset];
      out += '\'';
      break;
    case field_kind::byte: out += std::to_string(std::uint8_t(rec[n.offset])); break;
    case field_kind::word: out += std::to_string(field_u16(rec, n.offset)); break;
    case field_kind::number:
      // The same four bytes, all bits set, print as -1 or as 4294967295.
      if (n.form & LITERAL_SIGNED) out += std::to_string(std::int32_t(field_u32(rec, n.offset)));
      else out += std::to_string(field_u32(rec, n.offset));
      break;
    case field_kind::special:
      if (n.name == "@TALLY") {
        out += std::to_string(vars_.tally[std::size_t(var)]);
      } else if (n.name == "@STRING") {
        out += '"';
        out += vars_.string[std::size_t(var)];
        out += '"';
      } else if (n.name == "@RESULTCODE") {
        out += std::to_string(vars_.resultcode);
      } else {
        // The last choice takes whatever special name is left, so a new one needs its own branch
        // above or it prints thisrec.
        out += std::to_string(n.name == "@HIREC" ? vars_.hirec : n.name == "@LOREC" ? vars_.lorec : vars_.thisrec);
      }
      break;
  }
  return true;
}

// The values go out without the quotes that literal puts around text and characters.
void binding::log_form(const db_name& n, std::string& out) {
  const char* rec = db_.record();
  if (n.form & OWN_FORMS) {
    db_.custom_log(n, out);
    return;
  }
  switch (n.kind) {
    case field_kind::text:
    case field_kind::date: out += field_string(rec, n); break;
    case field_kind::letters: out += area_letters(rec + n.offset); break;
    case field_kind::flag: out += rec[n.offset] ? "TRUE" : "FALSE"; break;
    case field_kind::chr: out += (n.form & UPPER_CHAR) ? to_upper(rec[n.offset]) : rec[n.offset]; break;
    case field_kind::byte: out += std::to_string(std::uint8_t(rec[n.offset])); break;
    case field_kind::word: out += std::to_string(field_u16(rec, n.offset)); break;
    case field_kind::number:
      if (n.form & LOG_SIGNED) out += std::to_string(std::int32_t(field_u32(rec, n.offset)));
      else out += std::to_string(field_u32(rec, n.offset));
      break;
    case field_kind::special: break;  // printed by the formatter itself
  }
}

// AT must not lie beyond the end of TEXT. @TALLY and @STRING need at least one digit behind them;
// their digits are replaced along with the name.
bool binding::substitute(std::string& text, std::size_t at) {
  const db_name* n = name_at(std::string_view(text).substr(at));
  if (!n) return false;
  std::size_t len = n->name.size();
  int var = 0;
  if (is_var(*n, "@TALLY") || is_var(*n, "@STRING")) {
    const std::size_t k = var_digits(text, at + len, var);
    if (k == 0) return false;
    len += k;
  }
  std::string lit;
  if (!literal(*n, var, lit)) return false;
  text.replace(at, len, lit);
  return true;
}

// For @TALLY1=@TALLY1+1 the first name is the target and stays as text. The second, at 8, becomes
// a piece with "@TALLY1=" before it and var 1, and the tail holds "+1". With 4 in that tally,
// render gives @TALLY1=4+1.
void binding::compile(std::string_view s, bool condition, compiled& out) const {
  out.source = std::string(s);
  out.condition = condition;
  out.pieces.clear();
  struct event {
    std::size_t at, len;
    piece p;
  };
  std::vector<event> events;
  std::vector<bool> taken(s.size(), false);
  // Marks the characters as used, so that a later pass does not put a second piece over them.
  auto claim = [&](std::size_t at, std::size_t len, piece p) {
    for (std::size_t i = at; i < at + len; ++i) taken[i] = true;
    events.push_back({at, len, std::move(p)});
  };
  // Replaced wherever it stands, even left of the '='.
  for (std::size_t at = s.find("@TODAY"); at != std::string_view::npos; at = s.find("@TODAY", at + 6)) {
    piece p;
    p.how = piece::today;
    claim(at, 6, p);
  }
  // Runs before the name pass, so a date field listed here comes out as a day number and not as
  // quoted text.
  for (const date_name& d : db_.date_names()) {
    for (std::size_t at = s.find(d.name); at != std::string_view::npos; at = s.find(d.name, at + 1)) {
      const std::size_t end = at + d.name.size();
      // A date name that goes on with a name character is part of a longer name and is left to the
      // name pass.
      if (taken[at] || (end < s.size() && name_char(s[end]))) continue;
      if (!condition && !right_of_assign(s, at)) continue;
      piece p;
      p.how = piece::days;
      p.offset = d.offset;
      p.blank_after = d.blank_after;
      claim(at, d.name.size(), p);
    }
  }
  // The name pass: the longest name at every '@' left; a name that is
  // not read (the assignment's target) stays as written.
  for (std::size_t at = s.find('@'); at != std::string_view::npos; at = s.find('@', at + 1)) {
    if (taken[at]) continue;
    const db_name* n = name_at(s.substr(at));
    if (!n) continue;
    std::size_t len = n->name.size();
    int var = 0;
    if (is_var(*n, "@TALLY") || is_var(*n, "@STRING")) {
      const std::size_t k = var_digits(s, at + len, var);
      if (k == 0) {
        // Moves to the name's last character; the loop's own step then goes on behind it.
        at += len - 1;
        continue;
      }
      len += k;
    }
    if (condition || right_of_assign(s, at)) {
      piece p;
      p.name = n;
      p.var = var;
      claim(at, len, p);
    }
    at += len - 1;
  }
  // The passes found their names in their own order; the text between them can only be cut out
  // from left to right.
  std::sort(events.begin(), events.end(), [](const event& a, const event& b) { return a.at < b.at; });
  std::size_t from = 0;
  for (event& e : events) {
    e.p.before = std::string(s.substr(from, e.at - from));
    from = e.at + e.len;
    out.pieces.push_back(std::move(e.p));
  }
  // Always added, even when empty, so a statement without names still has one piece holding its
  // whole text.
  piece tail;
  tail.before = std::string(s.substr(from));
  tail.how = piece::literal;
  out.pieces.push_back(std::move(tail));
}

void binding::render(const compiled& c, marked_text& out) {
  out = marked_text();
  const char* rec = db_.record();
  std::string lit;
  for (const piece& p : c.pieces) {
    out.append(p.before);
    if (p.how == piece::today) {
      out.append(five_digits(today_));
    } else if (p.how == piece::days) {
      const char* f = rec + p.offset;
      // Eleven bytes hold MM/DD/YYYY and its zero, and bound the read when the zero is missing.
      out.append(five_digits(day_count(std::string_view(f, strnlen(f, 11)))));
      if (p.blank_after) out.append(" ");
    } else if (p.name) {
      lit.clear();
      if (literal(*p.name, p.var, lit)) {
        out.append_literal(lit);
      } else {
        // No literal: the name as written.
        out.append(p.name->name);
        if (is_var(*p.name, "@TALLY") || is_var(*p.name, "@STRING")) out.append(std::to_string(p.var));
      }
    }
  }
}

// S is passed on as a copy, so a blank statement keeps its text as it was.
int binding::evaluate(std::string& s, bool condition, std::uint32_t key) {
  marked_text out;
  const int rc = evaluate(out, s, condition, key);
  if (rc == 0) s = std::move(out.text);
  return rc;
}

int binding::evaluate(marked_text& out, std::string s, bool condition, std::uint32_t key) {
  if (is_blank(s)) {
    out = marked_text(std::move(s));
    return 1;
  }
  // Must come before the cache is looked at, since the rewritten text is what gets compiled and
  // compared.
  db_.before_evaluate(s, condition);
  compiled local;
  const compiled* c = &local;
  if (key != NO_KEY) {
    // The table grows to the highest key seen: key 5 on an empty table makes six entries, five of
    // them -1. Keys should therefore stay small.
    if (key >= cache_slot_.size()) cache_slot_.resize(std::size_t(key) + 1, -1);
    std::int32_t& slot = cache_slot_[key];
    if (slot < 0) {
      slot = std::int32_t(cache_.size());
      // May move the entries of cache_, which is why slots hold indexes and the pointer is taken
      // only afterwards.
      cache_.emplace_back();
      compile(s, condition, cache_.back());
    } else if (cache_[std::size_t(slot)].source != s || cache_[std::size_t(slot)].condition != condition) {
      // The same key came with another text or another role; its entry is compiled anew in place.
      compile(s, condition, cache_[std::size_t(slot)]);
    }
    c = &cache_[std::size_t(slot)];
  } else {
    compile(s, condition, local);
  }
  render(*c, out);
  // A letter list's '+' and '-' edit the list: they are no arithmetic.
  const db_name* target = condition ? nullptr : name_at(out.text);
  if (!target || target->kind != field_kind::letters) evaluate_arithmetic(out);
  // Stores last, so that the value parsers see the finished value.
  if (!condition) assign(out.text);
  // Says only that the statement was not blank; assign does not report whether it stored anything.
  return 0;
}

std::string binding::log_format(std::string_view args) {
  return script::log_format(args, vars_, today_, [this](std::string_view t, std::string& out) -> std::size_t {
    const db_name* n = name_at(t);
    // A result of 0 leaves the text to the formatter, which prints the special names itself;
    // otherwise it is the length of the name used up.
    if (!n || n->kind == field_kind::special) return 0;
    log_form(*n, out);
    return n->name.size();
  });
}

void binding::assign(std::string_view s) {
  // The first '=' splits the statement, so the value may hold more of them.
  const std::size_t eq = s.find('=');
  if (eq == std::string_view::npos) return;
  const std::string_view value = s.substr(eq + 1);
  int var = 0;
  if (s.starts_with("@STRING")) {
    const std::size_t k = var_digits(s, 7, var);
    // The '=' has to follow the digits directly: @STRING3= has k 1 and eq 8 and is stored, while
    // @STRING123= has k 2 and eq 10 and is not.
    if (k > 0 && 7 + k == eq) {
      std::string_view v = after_assign_quotes(value);
      vars_.string[std::size_t(var)] = std::string(v.substr(0, STRING_VAR_MAX));
      return;
    }
  }
  if (s.starts_with("@TALLY")) {
    const std::size_t k = var_digits(s, 6, var);
    if (k > 0 && 6 + k == eq) {
      vars_.tally[std::size_t(var)] = read_number(value);
      return;
    }
  }
  const db_name* n = name_at(s);
  // Turns away the special names, such as @HIREC, and any text between the name and the '='.
  if (!n || n->kind == field_kind::special || eq != n->name.size()) return;
  char* rec = db_.record();
  if (n->form & OWN_FORMS) {
    db_.custom_assign(*n, s, value);
    return;
  }
  switch (n->kind) {
    case field_kind::text:
    case field_kind::date:
    case field_kind::letters: parse_text_value(rec, *n, value); break;
    case field_kind::flag: parse_flag_value(rec, *n, value); break;
    case field_kind::chr: parse_char_value(rec, *n, value); break;
    // Only byte, word and number fields get here, as special names have returned above.
    default: parse_number_value(rec, *n, value); break;
  }
}

}  // namespace script
