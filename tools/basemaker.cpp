/*
 * Converts between a readable text of message bases, file bases and a callback list and the binary
 * files that hold them. Both directions meet in base_text: "make" runs parse_bases and then
 * write_base_files, "list" runs read_base_files and then list_bases. In between, lost_in_listing
 * lists and parses the data once more and refuses it when a record would not come back byte for
 * byte. A parser object takes the text line by line, and its open block decides what a line means;
 * it gathers messages instead of stopping at the first.
 */
#include "tools/basemaker.h"

#include <cstring>
#include <sstream>

#include "common/callback_list.h"
#include "common/field_text.h"
#include "common/file_layer.h"
#include "common/node_config.h"
#include "common/node_config_io.h"
#include "common/record_file.h"
#include "common/text.h"
#include "common/vln_scramble.h"

namespace tools {

namespace {

constexpr unsigned REPLACE = platform::OPEN_ACTION_REPLACE_IF_EXISTS | platform::OPEN_ACTION_CREATE_IF_NEW;
constexpr unsigned EXISTING = platform::OPEN_ACTION_OPEN_IF_EXISTS | platform::OPEN_ACTION_FAIL_IF_NEW;
constexpr unsigned READ_ONLY = platform::OPEN_ACCESS_READONLY | platform::OPEN_SHARE_DENYNONE;
constexpr unsigned WRITE = platform::OPEN_ACCESS_READWRITE | platform::OPEN_SHARE_DENYWRITE;

std::string trimmed(std::string_view s) {
  std::size_t a = 0, b = s.size();
  while (a < b && (s[a] == ' ' || s[a] == '\t')) ++a;
  while (b > a && (s[b - 1] == ' ' || s[b - 1] == '\t')) --b;
  return std::string(s.substr(a, b - a));
}

std::string upper(std::string s) {
  upper_string(s);
  return s;
}

// A value as the listing writes it: quoted when blanks at either end
// would otherwise be lost.
std::string quoted(std::string_view v) {
  // A leading quote mark needs the extra pair as well: unquoted would otherwise strip the value's
  // own marks, turning "x" into a bare x. A mark only at the end does no harm, as unquoted wants
  // one at both ends.
  bool quote = !v.empty() && (v.front() == ' ' || v.back() == ' ' || v.front() == '\t' || v.back() == '\t' ||
                              v.front() == '"');
  return quote ? "\"" + std::string(v) + "\"" : std::string(v);
}
std::string unquoted(const std::string& v) {
  if (v.size() >= 2 && v.front() == '"' && v.back() == '"') return v.substr(1, v.size() - 2);
  return v;
}

bool all_zero(const void* p, std::size_t n) {
  const auto* b = static_cast<const unsigned char*>(p);
  for (std::size_t i = 0; i < n; ++i)
    if (b[i]) return false;
  return true;
}

// The parser's state: the block being read and the messages so far.
struct parser {
  base_text& out;
  std::vector<std::string>& errors;
  int line_no = 0;
  enum { NONE, MSG, FILE, CALLBACK } block = NONE;
  // 0 stands for a block whose header was refused; real numbers run from 1 to 255.
  unsigned base = 0;
  int block_line = 0;

  void fail(const std::string& what) { errors.push_back("line " + std::to_string(line_no) + ": " + what); }
  std::string block_name() const {
    if (block == MSG) return "MSGBASE " + std::to_string(base);
    if (block == FILE) return "FILEBASE " + std::to_string(base);
    return "CALLBACK";
  }

  bool number(const std::string& key, const std::string& v, unsigned long max, unsigned long& n) {
    // The order of the tests matters: std::stoul is reached only with one to six digits, so it can
    // neither throw nor overflow. 65536 passes the length test and fails against 65535; 0000001 is
    // refused for its length alone.
    if (v.empty() || v.size() > 6 || v.find_first_not_of("0123456789") != std::string::npos ||
        (n = std::stoul(v)) > max) {
      fail(key + " \"" + v + "\" is not a number from 0 to " + std::to_string(max));
      return false;
    }
    return true;
  }
  template <std::size_t N>
  void text(const std::string& key, const std::string& v, char (&field)[N]) {
    // Counts without the field's last byte, so a 20-byte field would take 19 characters; a longer
    // value is refused and not cut.
    if (v.size() > N - 1) {
      fail(key + " is longer than " + std::to_string(N - 1) + " characters");
      return;
    }
    (void)set_field_text(field, v);
  }
  void level(const std::string& key, const std::string& v, std::uint16_t& field) {
    unsigned long n = 0;
    if (number(key, v, 65535, n)) field = static_cast<std::uint16_t>(n);
  }
  void flag(const std::string& key, const std::string& v, std::uint8_t& field) {
    unsigned long n = 0;
    if (number(key, v, 1, n)) field = static_cast<std::uint8_t>(n);
  }
  // "CONF_NAME B" and the like: the letter's index, -1 after a message.
  int letter_of(const std::string& key, const std::string& arg) {
    // Either case will do, c and C both giving 2. The result is used as an index into tables of 26
    // letters, so whatever passes here has to lie in 0 to 25.
    if (arg.size() != 1 || to_upper(arg[0]) < 'A' || to_upper(arg[0]) > 'Z') {
      fail(key + " needs a letter from A to Z");
      return -1;
    }
    return to_upper(arg[0]) - 'A';
  }

  void msg_field(const std::string& key, const std::string& arg, const std::string& v) {
    msgbase_rec& r = out.msgbases[base];
    if (key == "NAME") text(key, v, r.BASE_NAME);
    else if (key == "READ_LEVEL") level(key, v, r.READ_LEVEL);
    else if (key == "WRITE_LEVEL") level(key, v, r.WRITE_LEVEL);
    else if (key == "LIST_LEVEL") level(key, v, r.LIST_LEVEL);
    else if (key == "TEXT_DIR") text(key, v, r.TEXT_DIR);
    else if (key == "MSG_DAT") text(key, v, r.MSG_DAT);
    else if (key == "CONF_NAME" || key == "CONF_LEVEL") {
      int i = letter_of(key, arg);
      if (i < 0) return;
      if (key == "CONF_NAME") text(key, v, r.CONF_NAMES[i]);
      else {
        std::uint16_t l = 0;
        level(key, v, l);
        r.CONF_LEVELS[i] = l;
      }
    } else fail("unknown field \"" + key + "\" in " + block_name());
    if (!arg.empty() && key != "CONF_NAME" && key != "CONF_LEVEL") fail(key + " takes no letter");
  }

  void file_field(const std::string& key, const std::string& arg, const std::string& v) {
    filebase_rec& r = out.filebases[base];
    bool lettered = key == "AREA_DESC" || key == "AREA_DIR" || key == "AREA_LEVEL";
    if (key == "NAME") text(key, v, r.NAME);
    else if (key == "UL_LEVEL") level(key, v, r.UL_LEVEL);
    else if (key == "DL_LEVEL") level(key, v, r.DL_LEVEL);
    else if (key == "LIST_LEVEL") level(key, v, r.LIST_LEVEL);
    else if (key == "FILE_DAT") text(key, v, r.FILE_DAT);
    else if (key == "NEED_MEMO1") flag(key, v, r.NEED_MEMO1);
    else if (key == "NEED_MEMO2") flag(key, v, r.NEED_MEMO2);
    else if (lettered) {
      int i = letter_of(key, arg);
      if (i < 0) return;
      if (key == "AREA_DESC") text(key, v, r.AREA_DESC[i]);
      else if (key == "AREA_DIR") text(key, v, r.AREA_DIR[i]);
      else {
        std::uint16_t l = 0;
        level(key, v, l);
        r.AREA_LEVEL[i] = l;
      }
    } else fail("unknown field \"" + key + "\" in " + block_name());
    if (!arg.empty() && !lettered) fail(key + " takes no letter");
  }

  void header(const std::string& word, const std::string& arg) {
    if (block != NONE) {
      fail(word + " begins before the END of " + block_name());
      return;
    }
    block_line = line_no;
    if (word == "CALLBACK") {
      if (out.has_callback) fail("CALLBACK is given twice");
      out.has_callback = true;
      block = CALLBACK;
      return;
    }
    unsigned long n = 0;
    // One to three digits keep std::stoul from throwing; 0 and 256 then fail the range. 255 is
    // also the most that read_vln accepts from a file.
    if (arg.empty() || arg.size() > 3 || arg.find_first_not_of("0123456789") != std::string::npos ||
        (n = std::stoul(arg)) < 1 || n > 255) {
      fail(word + " number \"" + arg + "\" is not from 1 to 255");
      // The block is opened in spite of the bad number: its fields are then passed over in silence
      // and its END finds a partner, so one mistake gives one message.
      block = word == "MSGBASE" ? MSG : FILE;
      base = 0;
      return;
    }
    base = static_cast<unsigned>(n);
    block = word == "MSGBASE" ? MSG : FILE;
    // Must be asked before the assignments below, which create the entry. A second description
    // replaces the first with an empty record.
    bool twice = block == MSG ? out.msgbases.count(base) != 0 : out.filebases.count(base) != 0;
    if (twice) fail(block_name() + " is described twice");
    if (block == MSG) out.msgbases[base] = msgbase_rec{};
    else out.filebases[base] = filebase_rec{};
  }

  void take(std::string raw) {
    ++line_no;
    // std::getline takes off only the \n, so a text with CR LF line ends still carries the \r.
    if (!raw.empty() && raw.back() == '\r') raw.pop_back();
    // A NUL would end the text in the file: the listing could not give it back.
    if (raw.find('\0') != std::string::npos) {
      fail("holds a NUL byte");
      return;
    }
    std::string line = trimmed(raw);
    // Comes before the handling of comments and colons, because in the callback list a line that
    // begins with ; or holds a : is an entry like the others. END closes the list in upper or
    // lower case and with blanks around it; empty lines are dropped.
    if (block == CALLBACK) {
      if (upper(line) == "END") {
        block = NONE;
      } else if (!line.empty()) {
        // The raw line is measured and kept, with the blanks at its ends.
        if (raw.size() > CALLBACK_TEXT_MAX) fail("a callback line is longer than 255 characters");
        else out.callback_lines.push_back(raw);
      }
      return;
    }
    if (line.empty() || line[0] == ';') return;
    // The first colon divides key and value, so later ones belong to the value: TEXT_DIR: C:\MSGS
    // gives the key TEXT_DIR and the value C:\MSGS.
    std::size_t colon = line.find(':');
    std::string head = trimmed(line.substr(0, colon));
    std::size_t blank = head.find_first_of(" \t");
    std::string word = upper(trimmed(head.substr(0, blank)));
    std::string arg = blank == std::string::npos ? std::string() : trimmed(head.substr(blank));
    if (colon == std::string::npos) {
      if (word == "END" && arg.empty()) {
        if (block == NONE) fail("END without a block");
        block = NONE;
      } else if (word == "MSGBASE" || word == "FILEBASE" || word == "CALLBACK") {
        header(word, arg);
      } else {
        fail("\"" + line + "\" is neither a block nor a field (KEY: value)");
      }
      return;
    }
    // Trimming first brings the quote marks to the ends; blanks inside them survive, blanks
    // outside do not.
    std::string value = unquoted(trimmed(line.substr(colon + 1)));
    if (block == NONE) {
      fail("\"" + word + "\" is outside a MSGBASE, FILEBASE or CALLBACK block");
      return;
    }
    if (base == 0) return;  // the header was bad and said so
    if (block == MSG) msg_field(word, arg, value);
    else file_field(word, arg, value);
  }
};

template <std::size_t N>
void put_text(std::ostream& o, const char* key, const char (&field)[N]) {
  std::string_view v = field_text(field);
  // An empty text is left out: header starts a block as a zeroed record, so reading the listing
  // gives the same empty field.
  if (!v.empty()) o << "  " << key << ": " << quoted(v) << "\n";
}
template <std::size_t N>
void put_text(std::ostream& o, const char* key, char letter, const char (&field)[N]) {
  std::string_view v = field_text(field);
  if (!v.empty()) o << "  " << key << " " << letter << ": " << quoted(v) << "\n";
}

std::string path_in(const std::string& dir, const char* name) { return dir + "/" + name; }

template <class T>
bool write_vln(const std::map<unsigned, T>& recs, const std::string& path, std::string& error) {
  RecordFile<T> f;
  if (rc_t rc = f.open(path, "BASES", REPLACE, WRITE); rc != 0) {
    error = "cannot create \"" + path + "\" (rc=" + std::to_string(rc) + ")";
    return false;
  }
  // The map is sorted, so its last key is the highest base number. Record n must stand at place n,
  // so gaps are filled: bases 1 and 4 make a file of four records, with 2 and 3 zero.
  unsigned last = recs.empty() ? 0 : recs.rbegin()->first;
  for (unsigned n = 1; n <= last; ++n) {
    auto it = recs.find(n);
    T r = it == recs.end() ? T{} : it->second;
    if (rc_t rc = write_vln_base(f, n, r); rc != 0) {
      error = "cannot write base " + std::to_string(n) + " to \"" + path + "\" (rc=" + std::to_string(rc) + ")";
      return false;
    }
  }
  return true;
}

template <class T>
bool read_vln(const std::string& path, std::map<unsigned, T>& recs, std::string& error) {
  // A missing file means no bases of this kind and is no failure.
  if (!file_exists(path)) return true;
  RecordFile<T> f;
  if (rc_t rc = f.open(path, "BASES", EXISTING, READ_ONLY); rc != 0) {
    error = "cannot open \"" + path + "\" (rc=" + std::to_string(rc) + ")";
    return false;
  }
  if (file_size(f.handle()) % sizeof(T) != 0) {
    error = "\"" + path + "\" is not a whole number of " + std::to_string(sizeof(T)) + "-byte records";
    return false;
  }
  std::uint32_t count = f.count();
  if (count > 255) {
    error = "\"" + path + "\" holds more than 255 bases";
    return false;
  }
  for (std::uint32_t n = 1; n <= count; ++n) {
    T r{};
    if (rc_t rc = read_vln_base(f, n, r); rc != 0) {
      error = "cannot read base " + std::to_string(n) + " of \"" + path + "\" (rc=" + std::to_string(rc) + ")";
      return false;
    }
    // Bases not in use between others are the file's filler; the last
    // record stays, whatever it holds, so that the file keeps its length.
    if (!all_zero(&r, sizeof r) || n == count) recs[n] = r;
  }
  return true;
}

bool write_all(const std::string& path, const std::string& bytes, std::string& error) {
  int h = platform::NO_HANDLE;
  if (rc_t rc = open_file(path, h, REPLACE, WRITE); rc != 0) {
    error = "cannot create \"" + path + "\" (rc=" + std::to_string(rc) + ")";
    return false;
  }
  std::size_t put = 0;
  // Empty bytes skip the write and leave put at 0, which the test below accepts. The handle is
  // closed before any result is tested, and the close counts too, since a failing close can mean
  // data not stored.
  rc_t rc = bytes.empty() ? 0 : file_write(h, bytes.data(), bytes.size(), put);
  rc_t closed = close_file(h);
  if (rc != 0 || put != bytes.size() || closed != 0) {
    error = "cannot write \"" + path + "\" (rc=" + std::to_string(rc ? rc : closed) + ")";
    return false;
  }
  return true;
}

bool read_all(const std::string& path, std::string& bytes, std::string& error) {
  int h = platform::NO_HANDLE;
  if (rc_t rc = open_file(path, h, EXISTING, READ_ONLY); rc != 0) {
    error = "cannot open \"" + path + "\" (rc=" + std::to_string(rc) + ")";
    return false;
  }
  bytes.assign(file_size(h), '\0');
  std::size_t have = 0, got = 0;
  // A read may bring fewer bytes than asked for, so it is repeated from where the last one ended;
  // a read of 0 bytes has to end the loop, or it would never finish.
  while (have < bytes.size() && file_read(h, bytes.data() + have, bytes.size() - have, got) == 0 && got > 0)
    have += got;
  (void)close_file(h);
  bytes.resize(have);
  return true;
}

// The records of RECS as the file holds them: 1 to the last, bases not
// described in between all zero.
template <class T>
std::vector<T> file_records(const std::map<unsigned, T>& recs) {
  std::vector<T> out(recs.empty() ? 0 : recs.rbegin()->first);
  // A key of 0 would fall outside the vector; header and read_vln store keys from 1 up.
  for (const auto& [n, r] : recs) out[n - 1] = r;
  return out;
}

// The first base whose record the listing does not give back; 0 when
// every one comes back whole.
template <class T>
unsigned first_lost(const std::map<unsigned, T>& had, const std::map<unsigned, T>& back) {
  // Compared as file records and not as maps, because a file cannot tell an undescribed base from
  // one described with nothing in it. Bases 1 and 3 thus equal bases 1, an all-zero 2, and 3.
  const std::vector<T> a = file_records(had), b = file_records(back);
  for (std::size_t i = 0; i < a.size() || i < b.size(); ++i)
    if (i >= a.size() || i >= b.size() || std::memcmp(&a[i], &b[i], sizeof(T)) != 0) return unsigned(i + 1);
  return 0;
}

// What B's listing, parsed again, does not give back; empty when all of it.
std::string lost_in_listing(const base_text& b) {
  base_text back;
  std::vector<std::string> errors;
  // A callback entry that reads END shows the need: in the listing it closes the block early, and
  // the block's own END then fails as one without a block.
  if (!parse_bases(list_bases(b), back, errors)) return errors.empty() ? "the listing" : errors[0];
  if (unsigned n = first_lost(b.msgbases, back.msgbases)) return "message base " + std::to_string(n);
  if (unsigned n = first_lost(b.filebases, back.filebases)) return "file base " + std::to_string(n);
  if (b.callback_lines != back.callback_lines) return "the callback list";
  return {};
}

void usage(std::ostream& err) {
  err << "usage: basemaker make [-s SYSTEM-NUMBER | -t TARNINIT] TEXT DIR\n"
         "       basemaker list [-s SYSTEM-NUMBER | -t TARNINIT] DIR\n"
         "The system number (for CALLBACK.VLN) comes from -s or from a node's TARNINIT file.\n";
}

}  // namespace

bool parse_bases(const std::string& text, base_text& out, std::vector<std::string>& errors) {
  // Results of an earlier call must not mix in. After a return of false, OUT still holds what
  // could be read, so callers have to go by the return value.
  out = base_text{};
  errors.clear();
  parser p{out, errors};
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) p.take(line);
  if (p.block != parser::NONE) {
    p.line_no = p.block_line;
    p.fail(p.block_name() + " has no END");
  }
  return errors.empty();
}

std::string list_bases(const base_text& b) {
  std::ostringstream o;
  o << "; Message bases, file bases and the callback list, for basemaker.\n";
  for (const auto& [n, r] : b.msgbases) {
    o << "\nMSGBASE " << n << "\n";
    put_text(o, "NAME", r.BASE_NAME);
    // These levels appear even at 0, while the lettered ones below appear only when set; both read
    // back alike, a new record being zeroed.
    o << "  READ_LEVEL: " << r.READ_LEVEL << "\n  WRITE_LEVEL: " << r.WRITE_LEVEL << "\n  LIST_LEVEL: " << r.LIST_LEVEL
      << "\n";
    put_text(o, "TEXT_DIR", r.TEXT_DIR);
    put_text(o, "MSG_DAT", r.MSG_DAT);
    for (int i = 0; i < 26; ++i) {
      char letter = static_cast<char>('A' + i);
      put_text(o, "CONF_NAME", letter, r.CONF_NAMES[i]);
      if (r.CONF_LEVELS[i]) o << "  CONF_LEVEL " << letter << ": " << r.CONF_LEVELS[i] << "\n";
    }
    o << "END\n";
  }
  for (const auto& [n, r] : b.filebases) {
    o << "\nFILEBASE " << n << "\n";
    put_text(o, "NAME", r.NAME);
    o << "  UL_LEVEL: " << r.UL_LEVEL << "\n  DL_LEVEL: " << r.DL_LEVEL << "\n  LIST_LEVEL: " << r.LIST_LEVEL << "\n";
    put_text(o, "FILE_DAT", r.FILE_DAT);
    // The + turns the 8-bit number into an int, which prints as digits and not as a character. A
    // value above 1 is listed as it is and then refused by flag, so lost_in_listing reports it.
    if (r.NEED_MEMO1) o << "  NEED_MEMO1: " << +r.NEED_MEMO1 << "\n";
    if (r.NEED_MEMO2) o << "  NEED_MEMO2: " << +r.NEED_MEMO2 << "\n";
    for (int i = 0; i < 26; ++i) {
      char letter = static_cast<char>('A' + i);
      put_text(o, "AREA_DESC", letter, r.AREA_DESC[i]);
      put_text(o, "AREA_DIR", letter, r.AREA_DIR[i]);
      if (r.AREA_LEVEL[i]) o << "  AREA_LEVEL " << letter << ": " << r.AREA_LEVEL[i] << "\n";
    }
    o << "END\n";
  }
  // Depends on the flag and not on the lines, so a callback list without entries still gets its
  // block.
  if (b.has_callback) {
    o << "\nCALLBACK\n";
    for (const std::string& line : b.callback_lines) o << line << "\n";
    o << "END\n";
  }
  return o.str();
}

bool write_base_files(const base_text& b, const std::string& dir, std::uint32_t serial, std::string& error) {
  // A kind without bases leaves the file of that name in DIR untouched. The files are written one
  // after the other, and the first failure ends the work with the earlier ones already replaced.
  if (!b.msgbases.empty() && !write_vln(b.msgbases, path_in(dir, "msgbase.vln"), error)) return false;
  if (!b.filebases.empty() && !write_vln(b.filebases, path_in(dir, "filebase.vln"), error)) return false;
  if (b.has_callback &&
      !write_all(path_in(dir, CALLBACK_FILE), encode_callback_list(b.callback_lines, callback_keys_for(serial)), error))
    return false;
  return true;
}

bool read_base_files(const std::string& dir, std::optional<std::uint32_t> serial, base_text& out, std::string& error) {
  out = base_text{};
  if (!read_vln(path_in(dir, "msgbase.vln"), out.msgbases, error)) return false;
  if (!read_vln(path_in(dir, "filebase.vln"), out.filebases, error)) return false;
  std::string cb = path_in(dir, CALLBACK_FILE);
  if (!file_exists(cb)) return true;
  // Asked only when there is a callback file; the optional keeps the valid number 0 apart from
  // none given.
  if (!serial) {
    error = "\"" + cb + "\" needs the system number (-s or -t)";
    return false;
  }
  std::string bytes;
  if (!read_all(cb, bytes, error)) return false;
  out.has_callback = true;
  // The keys are derived from the system number, so it has to be the one the file was written
  // with.
  out.callback_lines = decode_callback_list(bytes, callback_keys_for(*serial));
  return true;
}

int basemaker(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  if (args.empty() || (args[0] != "make" && args[0] != "list")) {
    usage(err);
    return 1;
  }
  std::vector<std::string> rest;
  std::optional<std::uint32_t> serial;
  for (std::size_t i = 1; i < args.size(); ++i) {
    if ((args[i] == "-s" || args[i] == "-t") && i + 1 < args.size()) {
      const std::string& v = args[++i];
      // i already stands on the value, so the option is one back. When several are given, the last
      // one counts.
      if (args[i - 1] == "-s") {
        // Ten digits are enough for the largest number, 4294967295, and keep std::stoull from
        // throwing; 9999999999 passes the length test and fails the comparison.
        if (v.empty() || v.size() > 10 || v.find_first_not_of("0123456789") != std::string::npos ||
            std::stoull(v) > 0xFFFFFFFFull) {
          err << "basemaker: system number \"" << v << "\" is not a number from 0 to 4294967295\n";
          return 1;
        }
        serial = static_cast<std::uint32_t>(std::stoull(v));
      } else {
        auto cfg = std::make_unique<node_config>();
        if (!load_node_config(v, *cfg).ok()) {
          err << "basemaker: \"" << v << "\" is not a node configuration of this version\n";
          return 1;
        }
        serial = cfg->PARENT_SERNUM;
      }
    } else {
      rest.push_back(args[i]);
    }
  }
  std::string error;
  if (args[0] == "list") {
    if (rest.size() != 1) {
      usage(err);
      return 1;
    }
    base_text b;
    if (!read_base_files(rest[0], serial, b, error)) {
      err << "basemaker: " << error << "\n";
      return 1;
    }
    if (const std::string lost = lost_in_listing(b); !lost.empty()) {
      err << "basemaker: " << lost << " of " << rest[0] << " holds what no listing can give back\n";
      return 1;
    }
    out << list_bases(b);
    return 0;
  }
  if (rest.size() != 2) {
    usage(err);
    return 1;
  }
  std::string text;
  if (!read_all(rest[0], text, error)) {
    err << "basemaker: " << error << "\n";
    return 1;
  }
  base_text b;
  std::vector<std::string> errors;
  if (!parse_bases(text, b, errors)) {
    for (const std::string& e : errors) err << rest[0] << ": " << e << "\n";
    err << "basemaker: nothing written\n";
    return 1;
  }
  // Has to stand before the writing, or the base files would be replaced before the missing number
  // was noticed.
  if (b.has_callback && !serial) {
    err << "basemaker: CALLBACK needs the system number (-s or -t); nothing written\n";
    return 1;
  }
  if (const std::string lost = lost_in_listing(b); !lost.empty()) {
    err << "basemaker: " << lost << " holds what no listing can give back; nothing written\n";
    return 1;
  }
  // The 0 is not used as a system number: without one there is no CALLBACK block at this point,
  // and write_base_files needs the number for nothing else.
  if (!write_base_files(b, rest[1], serial.value_or(0), error)) {
    err << "basemaker: " << error << "\n";
    return 1;
  }
  // Counts the bases described, not the zero records that fill gaps: bases 1 and 4 are reported as
  // 2.
  out << "basemaker: " << b.msgbases.size() << " message bases, " << b.filebases.size() << " file bases"
      << (b.has_callback ? ", " + std::to_string(b.callback_lines.size()) + " callback lines" : std::string())
      << " written to " << rest[1] << "\n";
  return 0;
}

}  // namespace tools
