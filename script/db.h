#pragma once
// A database as the record loop and the script's statements see it: its
// @-names (each a field of the record at an offset, of one kind), its file
// of fixed-size records located by 32-bit record numbers, the record being
// run with its change copy, and what one database does beyond the others
// (a restricted range, a copy laid over the record read, more to write
// after a record changed, names printed or parsed their own way).
//
// The binding is the part shared by every database: it turns conditions
// and assignments into plain text by the values of the names, substitutes
// one name, formats a LOG list and stores assignments, all through the
// database's name table.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/record_file.h"
#include "platform/clock.h"
#include "script/vars.h"

namespace script {

struct exec_run;

enum class field_kind : std::uint8_t {
  text,     // zero-terminated text in a fixed-size field
  date,     // "MM/DD/YYYY" text; day numbers in expressions (date pass)
  letters,  // 26 bytes of area letters
  flag,     // 1 byte, 0 or not
  chr,      // 1 byte, a character
  byte,     // 1 unsigned byte
  word,     // 16 bits, unsigned
  number,   // 32 bits
  special,  // @HIREC, @LOREC, @THISREC, @TALLYn, @STRINGn, @RESULTCODE
};

// How a name prints and substitutes beyond its kind.
enum name_form : std::uint8_t {
  LOG_SIGNED = 1,      // number: LOG prints it signed (literals are unsigned)
  LITERAL_SIGNED = 2,  // number: the literal is signed too
  UPPER_CHAR = 4,      // character: LOG and literal upper-cased
  NO_LITERAL = 8,      // the substitution leaves the name as written
  OWN_FORMS = 16,      // literal, LOG form and assignment by the database (custom_*)
};

struct db_name {
  std::string_view name;  // "@SUBJECT"
  std::uint32_t offset = 0;
  std::uint32_t size = 0;
  field_kind kind = field_kind::special;
  std::uint8_t form = 0;
};

// A name of the date pass: a date field whose day number replaces the
// name in expressions; BLANK_AFTER puts one blank behind the number.
struct date_name {
  std::string_view name;
  std::uint32_t offset = 0;
  bool blank_after = false;
};

// The six special names every table holds.
inline constexpr db_name SPECIAL_NAMES[] = {
    {"@HIREC"}, {"@LOREC"}, {"@THISREC"}, {"@TALLY"}, {"@STRING"}, {"@RESULTCODE"},
};

class database {
 public:
  virtual ~database() = default;

  // The name table in declaration order (the special names included).
  [[nodiscard]] virtual std::span<const db_name> names() const = 0;
  // The names of the date pass, in the order they are replaced.
  [[nodiscard]] virtual std::span<const date_name> date_names() const = 0;
  // The file as messages name it ("msg.dat").
  [[nodiscard]] virtual std::string_view file_name() const = 0;
  [[nodiscard]] virtual std::uint32_t record_size() const = 0;
  // Whole records in the file.
  [[nodiscard]] virtual std::uint32_t count() const = 0;
  // Record N into the buffer; not 0 when the file holds no whole record N.
  [[nodiscard]] virtual rc_t read(std::uint32_t n) = 0;
  // The buffer written as record N.
  [[nodiscard]] virtual rc_t write(std::uint32_t n) = 0;
  // The record being run and its change copy, record_size() bytes each.
  [[nodiscard]] virtual char* record() = 0;
  [[nodiscard]] virtual const char* copy() const = 0;
  // Takes the change copy of the buffer.
  virtual void take_copy() = 0;
  // The change test: the buffer differs from its change copy.
  [[nodiscard]] virtual bool changed() const = 0;
  // The next read goes to the file itself (see record_database).
  virtual void forget_read_ahead() {}

  // Member differences, nothing by default.
  // The records a pass runs: FIRST and END (one past the last); the
  // default every record.
  virtual void pass_range(exec_run& run, std::uint32_t count, std::uint32_t& first, std::uint32_t& end) {
    (void)run;
    first = 0;
    end = count;
  }
  // Record N read, before its change copy is taken.
  virtual void after_read(exec_run& run, std::uint32_t n) {
    (void)run;
    (void)n;
  }
  // Record N changed and written.
  virtual void after_write(exec_run& run, std::uint32_t n) {
    (void)run;
    (void)n;
  }
  // A condition (CONDITION set) or an assignment before the binding reads
  // it; the database may rewrite it (USER turns a password comparison
  // into the truth of the check).
  virtual void before_evaluate(std::string& statement, bool condition) {
    (void)statement;
    (void)condition;
  }
  // The literal, LOG form and assignment of a name with OWN_FORMS.
  // custom_literal: false leaves the name as written.
  virtual bool custom_literal(const db_name& name, std::string& out) {
    (void)name;
    (void)out;
    return false;
  }
  virtual void custom_log(const db_name& name, std::string& out) {
    (void)name;
    (void)out;
  }
  // STATEMENT is the whole evaluated @NAME=value, VALUE the part behind
  // its first '='.
  virtual void custom_assign(const db_name& name, std::string_view statement, std::string_view value) {
    (void)name;
    (void)statement;
    (void)value;
  }
};

// A database over a RecordFile of records Rec.  Records are read a few
// at a time: one read brings the next READ_AHEAD records, which stand for
// the file for READ_AHEAD_MS at most, and not past forget_read_ahead
// (called before any statement that leaves the script's own evaluation:
// another program may change the file meanwhile).  A record written goes
// into the read-ahead too.
template <class Rec>
class record_database : public database {
 public:
  static constexpr std::uint32_t READ_AHEAD = 64;
  static constexpr std::int64_t READ_AHEAD_MS = 10;

  explicit record_database(RecordFile<Rec>& file) : file_(file) {}
  [[nodiscard]] std::uint32_t record_size() const override { return sizeof(Rec); }
  [[nodiscard]] std::uint32_t count() const override { return file_.count(); }
  [[nodiscard]] rc_t read(std::uint32_t n) override {
    const std::int64_t now = platform::monotonic_ms();
    if (n >= ahead_first_ && n - ahead_first_ < ahead_.size() && now - ahead_at_ <= READ_AHEAD_MS) {
      rec_ = ahead_[n - ahead_first_];
      return 0;
    }
    const rc_t rc = file_.read_range(n, READ_AHEAD, ahead_);
    if (rc != 0 || ahead_.empty()) {
      ahead_.clear();
      return rc != 0 ? rc : platform::ERROR_HANDLE_EOF;
    }
    ahead_first_ = n;
    ahead_at_ = now;
    rec_ = ahead_[0];
    return 0;
  }
  [[nodiscard]] rc_t write(std::uint32_t n) override {
    const rc_t rc = file_.write(n, rec_);
    if (rc != 0) ahead_.clear();
    else if (n >= ahead_first_ && n - ahead_first_ < ahead_.size()) ahead_[n - ahead_first_] = rec_;
    return rc;
  }
  void forget_read_ahead() override { ahead_.clear(); }
  [[nodiscard]] char* record() override { return reinterpret_cast<char*>(&rec_); }
  [[nodiscard]] const char* copy() const override { return reinterpret_cast<const char*>(&copy_); }
  void take_copy() override { copy_ = rec_; }
  [[nodiscard]] bool changed() const override { return std::memcmp(&rec_, &copy_, sizeof(Rec)) != 0; }
  [[nodiscard]] Rec& rec() { return rec_; }

 protected:
  RecordFile<Rec>& file_;
  Rec rec_{};
  Rec copy_{};

 private:
  std::vector<Rec> ahead_;
  std::uint32_t ahead_first_ = 0;
  std::int64_t ahead_at_ = 0;
};

// The binding of one database: its names, longest first, over its record
// and the script's variables.
class binding {
 public:
  binding(database& db, script_vars& vars, std::uint32_t today);

  // A condition (CONDITION set) or an assignment turned into plain text in
  // place: @TODAY, the date names and every other name that is read (in a
  // condition, or right of the '=') replaced by the literal of its value,
  // the arithmetic folded; an assignment is then stored.  Names are found
  // in the statement's own text only, never inside a value put in.
  // 1 for a blank text (nothing done), else 0.  KEY, when not NO_KEY,
  // names the statement (its script position): its names are looked up
  // once and kept for the next time the same text comes.
  static constexpr std::uint32_t NO_KEY = 0xFFFFFFFF;
  int evaluate(std::string& statement, bool condition, std::uint32_t key = NO_KEY);
  // The same, the text in OUT with what the values put in marked inert
  // (the comparison of a condition reads it so).
  int evaluate(marked_text& out, std::string statement, bool condition, std::uint32_t key = NO_KEY);
  // Replaces the name at AT of TEXT by its literal; false when no name of
  // the table starts there (or the name has no literal).
  bool substitute(std::string& text, std::size_t at);
  // The output text of a LOG argument list (the text behind "LOG(").
  [[nodiscard]] std::string log_format(std::string_view args);
  // Stores an evaluated @NAME=value.
  void assign(std::string_view statement);

  // The longest name of the table at the start of TEXT, null when none.
  [[nodiscard]] const db_name* name_at(std::string_view text) const;

  [[nodiscard]] database& db() { return db_; }
  [[nodiscard]] script_vars& vars() { return vars_; }

 private:
  struct piece {
    std::string before;            // statement text before the name
    const db_name* name = nullptr;  // null: the text ends here
    int var = 0;                    // n of @TALLYn / @STRINGn
    enum { literal, days, today } how = literal;
    std::uint32_t offset = 0;       // date field of a days piece
    bool blank_after = false;
  };
  struct compiled {
    std::string source;
    bool condition = false;
    std::vector<piece> pieces;
  };
  void compile(std::string_view statement, bool condition, compiled& out) const;
  void render(const compiled& c, marked_text& out);
  // The literal of NAME (VAR for @TALLYn / @STRINGn); false: none.
  bool literal(const db_name& name, int var, std::string& out);
  void log_form(const db_name& name, std::string& out);

  database& db_;
  script_vars& vars_;
  std::uint32_t today_;
  // The names by the character behind their '@', longest first.
  std::vector<std::vector<const db_name*>> by_first_;
  std::vector<compiled> cache_;
  std::vector<std::int32_t> cache_slot_;  // by key
};

// The unsigned 32-bit number at OFFSET of RECORD (and its 16-bit form).
[[nodiscard]] std::uint32_t field_u32(const char* record, std::uint32_t offset);
[[nodiscard]] std::uint16_t field_u16(const char* record, std::uint32_t offset);
// The text of a fixed-size field, up to its first zero.
[[nodiscard]] std::string_view field_string(const char* record, const db_name& name);

// The value parsers: VALUE is the text behind the first '=' of the
// statement.
// Text, date and letter fields: quotes dropped, a date's day number turned
// into its text, a letter list set or edited; cut to the field.
void parse_text_value(char* record, const db_name& name, std::string_view value);
// Flags: TRUE, 1 or 'Y' store 1; FALSE, 0 or 'N' store 0; else unchanged.
void parse_flag_value(char* record, const db_name& name, std::string_view value);
// Characters: 'c' stores c; else unchanged.
void parse_char_value(char* record, const db_name& name, std::string_view value);
// Byte, word and 32-bit numbers (read_number; a byte keeps the low byte of
// the 16-bit value).
void parse_number_value(char* record, const db_name& name, std::string_view value);

// The area letters of a 26-byte field: the bytes up to the first that is
// no letter, upper-cased.
[[nodiscard]] std::string area_letters(const char* field);

}  // namespace script
