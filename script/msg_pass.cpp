#include "script/msg_pass.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <vector>

#include "common/dates.h"
#include "common/file_layer.h"
#include "common/text.h"
#include "script/runner.h"
#include "script/today.h"

namespace script {
namespace {

enum class kind { text, date, flag, chr, byte, long_signed, long_unsigned, special };

struct field {
  std::string_view name;
  std::size_t offset;
  std::size_t size;
  kind k;
};

constexpr field FIELDS[] = {
    {"@DELETED", offsetof(msg_rec, DELETED), 1, kind::flag},
    {"@CONF", offsetof(msg_rec, CONF), 1, kind::chr},
    {"@PRIVATE", offsetof(msg_rec, PRIVATE), 1, kind::flag},
    {"@RECEIVED", offsetof(msg_rec, RECEIVED), 1, kind::flag},
    {"@FROM", offsetof(msg_rec, FROM), 4, kind::long_signed},
    {"@TO", offsetof(msg_rec, TO), 4, kind::long_signed},
    {"@NUM", offsetof(msg_rec, NUM), 4, kind::long_signed},
    {"@TIMESREAD", offsetof(msg_rec, TIMESREAD), 4, kind::long_signed},
    {"@SUBJECT", offsetof(msg_rec, SUBJECT), 61, kind::text},
    {"@DATE", offsetof(msg_rec, DATE), 11, kind::date},
    {"@TIME", offsetof(msg_rec, TIME), 6, kind::text},
    {"@EXPDATE", offsetof(msg_rec, EXPDATE), 11, kind::date},
    {"@CC", offsetof(msg_rec, CC), 1, kind::flag},
    {"@FORWARD", offsetof(msg_rec, FORWARD), 1, kind::flag},
    {"@RECEIPT", offsetof(msg_rec, RECEIPT), 1, kind::flag},
    {"@REPLIES", offsetof(msg_rec, REPLIES), 1, kind::flag},
    {"@ISREPLY", offsetof(msg_rec, ISREPLY), 1, kind::flag},
    {"@RCVDATE", offsetof(msg_rec, RCVDATE), 11, kind::date},
    {"@RCVTIME", offsetof(msg_rec, RCVTIME), 6, kind::text},
    {"@FILENAME", offsetof(msg_rec, FILENAME), 13, kind::text},
    {"@HIREC", 0, 0, kind::special},
    {"@LOREC", 0, 0, kind::special},
    {"@THISREC", 0, 0, kind::special},
    {"@TALLY", 0, 0, kind::special},
    {"@STRING", 0, 0, kind::special},
    {"@RESULTCODE", 0, 0, kind::special},
    {"@MSGBASE", offsetof(msg_rec, MSGBASE), 1, kind::byte},
    {"@FROM_PSERNUM", offsetof(msg_rec, FROM_PSERNUM), 4, kind::long_unsigned},
    {"@TO_PSERNUM", offsetof(msg_rec, TO_PSERNUM), 4, kind::long_unsigned},
    {"@SENT", offsetof(msg_rec, SENT), 1, kind::flag},
    {"@FROM_USERNAME", offsetof(msg_rec, FROM_USERNAME), 53, kind::text},
    {"@FROM_FILENAME", offsetof(msg_rec, FROM_FILENAME), 13, kind::text},
    {"@FROM_MSGBASE", offsetof(msg_rec, FROM_MSGBASE), 1, kind::byte},
    {"@MSGXCMD", offsetof(msg_rec, MSGXCMD), 1, kind::chr},
    {"@ECHO", offsetof(msg_rec, ECHO), 1, kind::flag},
};

// The table, longer names first.
const std::vector<const field*>& name_table() {
  static const std::vector<const field*> table = [] {
    std::vector<const field*> t;
    for (const field& f : FIELDS) t.push_back(&f);
    std::stable_sort(t.begin(), t.end(), [](const field* a, const field* b) { return a->name.size() > b->name.size(); });
    return t;
  }();
  return table;
}

bool name_char(char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'; }

// The longest name of the table at the start of TEXT.
const field* field_at(std::string_view text) {
  for (const field* f : name_table())
    if (text.starts_with(f->name)) return f;
  return nullptr;
}

std::string field_text(const msg_rec& rec, const field& f) {
  const char* p = reinterpret_cast<const char*>(&rec) + f.offset;
  return std::string(p, strnlen(p, f.size));
}

std::uint8_t byte_of(const msg_rec& rec, const field& f) {
  return reinterpret_cast<const std::uint8_t*>(&rec)[f.offset];
}

std::uint32_t long_of(const msg_rec& rec, const field& f) {
  std::uint32_t v;
  std::memcpy(&v, reinterpret_cast<const char*>(&rec) + f.offset, 4);
  return v;
}

// 1 when an '=' outside double quotes stands before AT.
bool right_of_assign(std::string_view s, std::size_t at) {
  bool quoted = false;
  for (std::size_t i = 0; i <= at && i < s.size(); ++i) {
    if (s[i] == '"') quoted = !quoted;
    else if (s[i] == '=' && !quoted) return true;
  }
  return false;
}

// The digits of @TALLYn / @STRINGn behind AT: their count (0..2) and value.
std::size_t var_digits(std::string_view s, std::size_t at, int& n) {
  std::size_t k = 0;
  n = 0;
  while (k < 2 && at + k < s.size() && s[at + k] >= '0' && s[at + k] <= '9') n = n * 10 + (s[at + k++] - '0');
  return k;
}

}  // namespace

bool msg_binding::substitute(std::string& text, std::size_t at) {
  return substituted(text, at) != std::string::npos;
}

std::size_t msg_binding::substituted(std::string& text, std::size_t at) {
  const field* f = field_at(std::string_view(text).substr(at));
  if (!f) return std::string::npos;
  std::size_t len = f->name.size();
  std::string lit;
  switch (f->k) {
    case kind::text:
    case kind::date: lit = "\"" + field_text(rec, *f) + "\""; break;
    case kind::flag: lit = byte_of(rec, *f) ? "TRUE" : "FALSE"; break;
    case kind::chr: lit = std::string("'") + char(byte_of(rec, *f)) + "'"; break;
    case kind::byte: lit = std::to_string(byte_of(rec, *f)); break;
    case kind::long_signed:
    case kind::long_unsigned: lit = std::to_string(long_of(rec, *f)); break;
    case kind::special: {
      int n = 0;
      if (f->name == "@TALLY" || f->name == "@STRING") {
        const std::size_t k = var_digits(text, at + len, n);
        if (k == 0) return std::string::npos;
        len += k;
        lit = f->name == "@TALLY" ? std::to_string(vars.tally[n]) : "\"" + vars.string[n] + "\"";
      } else if (f->name == "@RESULTCODE") {
        lit = std::to_string(vars.resultcode);
      } else {
        lit = std::to_string(f->name == "@HIREC" ? vars.hirec : f->name == "@LOREC" ? vars.lorec : vars.thisrec);
      }
    }
  }
  text.replace(at, len, lit);
  return lit.size();
}

int msg_binding::evaluate(std::string& s, bool condition) {
  if (is_blank(s)) return 1;
  while (s.find("@TODAY") != std::string::npos) insert_today(s, today);
  // The dates as day numbers, where they are read.
  const struct {
    std::string_view name;
    const char* field;
    const char* after;
  } dates[] = {{"@EXPDATE", rec.EXPDATE, ""}, {"@RECV_DATE", rec.RCVDATE, ""}, {"@DATE", rec.DATE, " "}};
  for (const auto& d : dates) {
    for (std::size_t at = s.find(d.name); at != std::string::npos; at = s.find(d.name, at + 1)) {
      const std::size_t end = at + d.name.size();
      if (end < s.size() && name_char(s[end])) continue;
      if (!condition && !right_of_assign(s, at)) continue;
      const std::string text(d.field, strnlen(d.field, 11));
      s.replace(at, d.name.size(), str_printf("%05lu", static_cast<unsigned long>(std::max(0, day_count(text)))) + d.after);
    }
  }
  for (const field* f : name_table()) {
    for (std::size_t at = s.find(f->name); at != std::string::npos; at = s.find(f->name, at)) {
      if (condition || right_of_assign(s, at)) {
        // On behind the literal, so a value holding a name is not read again.
        const std::size_t lit = substituted(s, at);
        if (lit == std::string::npos) s[at] = '\xff';
        else at += lit;
      } else {
        s[at] = '\xff';
      }
    }
  }
  std::replace(s.begin(), s.end(), '\xff', '@');
  evaluate_arithmetic(s);
  if (!condition) assign(s);
  return 0;
}

std::string msg_binding::log_format(std::string_view args) {
  return script::log_format(args, vars, today, [this](std::string_view t, std::string& out) -> std::size_t {
    const field* f = field_at(t);
    if (!f || f->k == kind::special) return 0;
    switch (f->k) {
      case kind::text:
      case kind::date: out += field_text(rec, *f); break;
      case kind::flag: out += byte_of(rec, *f) ? "TRUE" : "FALSE"; break;
      case kind::chr: out += char(byte_of(rec, *f)); break;
      case kind::byte: out += std::to_string(byte_of(rec, *f)); break;
      case kind::long_signed: out += std::to_string(std::int32_t(long_of(rec, *f))); break;
      default: out += std::to_string(long_of(rec, *f)); break;
    }
    return f->name.size();
  });
}

void msg_binding::assign(std::string_view s) {
  const std::size_t eq = s.find('=');
  if (eq == std::string_view::npos) return;
  std::string_view value = s.substr(eq + 1);
  auto text_value = [&](bool date) {
    std::string v;
    if (date && !value.empty() && value[0] >= '0' && value[0] <= '9') {
      v = day_count_date(read_number(value));
    } else {
      v = std::string(value);
      if (v.starts_with('"')) {
        v.erase(0, 1);
        if (v.ends_with('"')) v.pop_back();
      }
    }
    return v;
  };
  int n = 0;
  if (s.starts_with("@STRING") && var_digits(s, 7, n) > 0 && s[7 + var_digits(s, 7, n)] == '=') {
    std::string v = text_value(false);
    if (v.size() > STRING_VAR_MAX) v.resize(STRING_VAR_MAX);
    vars.string[n] = v;
    return;
  }
  if (s.starts_with("@TALLY") && var_digits(s, 6, n) > 0 && s[6 + var_digits(s, 6, n)] == '=') {
    vars.tally[n] = read_number(value);
    return;
  }
  char* base = reinterpret_cast<char*>(&rec);
  for (const field* f : name_table()) {
    if (f->k == kind::special || !s.starts_with(f->name) || s.substr(f->name.size(), 1) != "=") continue;
    char* p = base + f->offset;
    switch (f->k) {
      case kind::text:
      case kind::date: {
        std::string v = text_value(f->k == kind::date);
        if (v.size() > f->size - 1) v.resize(f->size - 1);
        std::memset(p, 0, f->size);
        std::memcpy(p, v.data(), v.size());
        break;
      }
      case kind::flag:
        if (value.starts_with("TRUE") || value.starts_with("1") || value.starts_with("'Y'")) *p = 1;
        else if (value.starts_with("FALSE") || value.starts_with("0") || value.starts_with("'N'")) *p = 0;
        break;
      case kind::chr:
        if (value.size() >= 3 && value[0] == '\'' && value[2] == '\'') *p = value[1];
        break;
      case kind::byte: *p = char(std::uint16_t(read_number(value)) & 0xFF); break;
      default: {
        const std::int32_t v = read_number(value);
        std::memcpy(p, &v, 4);
      }
    }
    return;
  }
}

}  // namespace script

namespace script {
namespace {

constexpr std::string_view COMPARISONS[] = {"==", ">=", "<=", "!=", ">", "<", "~"};

// The condition of IF( or WHILE( (behind KEYWORD, before the closing "){").
std::string condition_of(std::string_view line, std::size_t keyword) {
  std::string_view c = line.substr(keyword);
  if (c.ends_with('{')) c.remove_suffix(1);
  if (c.ends_with(')')) c.remove_suffix(1);
  return std::string(c);
}

void write_log(exec_run& run, const std::string& text) {
  const std::string line = text + "\r\n";
  if (run.log_stdout) {
    console_text(line);
  } else if (run.log_handle != platform::NO_HANDLE) {
    std::size_t put = 0;
    (void)file_write(run.log_handle, line.data(), line.size(), put);
  }
}

}  // namespace

void run_msg_pass(exec_run& run) {
  script_vars& vars = run.vars;
  const std::uint32_t count = run.msg_dat.count();
  vars.lorec = 0;
  vars.hirec = count - 1;
  console_text("                              \r");
  if (count == 0) {  // no record runs a statement
    skip_block(run);
    return;
  }
  msg_rec rec{}, copy{};
  msg_binding bind{rec, vars, run.today};
  std::int64_t setrec = -1;
  // The condition stack: whether each open brace level runs.
  std::vector<bool> live;
  auto executing = [&live] { return std::all_of(live.begin(), live.end(), [](bool b) { return b; }); };
  std::string line;
  for (std::uint32_t j = 0; j < count; ++j) {
    vars.thisrec = j;
    if (!run.log_stdout) console_text(str_printf("Record: %lu of %lu\r", static_cast<unsigned long>(j),
                                                 static_cast<unsigned long>(count - 1)));
    // A record not read whole is never run with another one's contents.
    if (run.msg_dat.read(j, rec) != 0)
      fail(str_printf("Error - Can't read record %lu of msg.dat", static_cast<unsigned long>(j)));
    copy = rec;
    while (run.image.read_line(line, STATEMENT_READ) > 0) {
      const bool runs = [&] {
        if (line.ends_with('}')) {
          if (!live.empty()) live.pop_back();
          return false;
        }
        if (line.starts_with("}ELSE{")) {
          if (!live.empty()) live.back() = !live.back();
          return false;
        }
        if ((line.starts_with("IF(") || line.starts_with("WHILE(")) && line.ends_with('{') && !executing()) {
          live.push_back(false);
          return false;
        }
        return executing();
      }();
      if (runs) {
        if (!resolve_subscripts(line, vars)) {
          error_line("\r\nRuntime Error - Subscript Out of Range: \r\n");
          fail(line);
        }
        bool end_of_record = false;
        if (line[0] == '#') {
          if (line != "#STOP") fail(str_printf("Invalid '#' statement in line %u", current_line_number(run)));
          if (std::uint64_t(j) + 1 >= count) {
            run.pass_finished = true;
            return;
          }
          if (!live.empty())
            fail(str_printf("Brace mismatch - matching } not found - line %u reached", current_line_number(run)));
          run.image.seek(run.block_start);
          end_of_record = true;
        } else if (line.starts_with("LOG(")) {
          write_log(run, bind.log_format(std::string_view(line).substr(4)));
        } else if (line.ends_with(':')) {
        } else if (line.starts_with("SETREC(")) {
          std::string arg = line.substr(7, line.find(')') == std::string::npos ? std::string::npos : line.find(')') - 7);
          if (arg.starts_with('@')) bind.substitute(arg, 0);
          const std::int32_t n = read_number(arg);
          if (n < 0 || std::uint32_t(n) > vars.hirec)
            fail(str_printf("Error: SETREC(%ld) not in range of 0 to %ld", long(n), long(vars.hirec)));
          setrec = n;
        } else if (line.starts_with("IF(")) {
          std::string c = condition_of(line, 3);
          (void)bind.evaluate(c, true);
          const bool any = std::any_of(std::begin(COMPARISONS), std::end(COMPARISONS),
                                       [&c](std::string_view op) { return c.find(op) != std::string::npos; });
          live.push_back(any && compare_condition(c) == 1);
        } else {
          (void)bind.evaluate(line, false);
        }
        if (!end_of_record && std::memcmp(&rec, &copy, sizeof rec) != 0 && run.msg_dat.write(j, rec) != 0)
          fail(str_printf("Error - Can't write record %lu of msg.dat", static_cast<unsigned long>(j)));
        if (vars.pending_set) apply_pending(vars);
        if (end_of_record) break;
      } else if (vars.pending_set) {
        apply_pending(vars);
      }
    }
    if (setrec >= 0) {
      j = std::uint32_t(setrec) - 1;
      setrec = -1;
    }
  }
  run.pass_finished = true;
}

}  // namespace script
