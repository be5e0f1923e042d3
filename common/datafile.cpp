/*
 * Turns the variables into assignment text and back. Writing formats both arrays into one string
 * and puts it into a newly created file. Reading collects bytes into lines, brings each into a
 * fixed form, parses it and stores the result straight into the caller's arrays, so values not
 * named in the file keep what they held. Both directions report through a datafile_result, which
 * datafile_error_text later turns into a message.
 */
#include "common/datafile.h"

#include <algorithm>

#include "common/file_layer.h"
#include "common/remap.h"
#include "common/text.h"
#include "platform/file.h"

namespace {

// Lines may cross a chunk border: the reader gathers them in a string that outlives each chunk, so
// this size sets no limit on their length.
constexpr std::size_t READ_CHUNK = 4096;

// The line as the reader compares it: leading spaces and one '@' gone, the
// part before the first double quote upper-cased and without spaces.
std::string prepared(std::string_view raw) {
  std::string line(raw);
  cut_eol(line);
  std::size_t lead = line.find_first_not_of(' ');
  line.erase(0, lead == std::string::npos ? line.size() : lead);
  // Just one '@' goes: "@@TALLY1=3" keeps its second one, matches neither prefix and is passed
  // over.
  if (!line.empty() && line[0] == '@') line.erase(0, 1);
  // Only the part before the quote may change, since spaces and case inside a value belong to it:
  // `string7 = "Hello World"` becomes `STRING7="Hello World"`.
  std::size_t quote = line.find('"');
  std::string head = line.substr(0, quote);
  remove_spaces(head);
  upper_string(head);
  return quote == std::string::npos ? head : head + line.substr(quote);
}

// The variable number of "TALLY7=" / "STRING7=": digits only, 0-99.
int var_index(std::string_view digits) {
  // Two digits at most keep the result within the arrays of DATAFILE_VARS entries; "07" and "7"
  // both give 7.
  if (digits.empty() || digits.size() > 2) return -1;
  int n = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return -1;
    n = n * 10 + (c - '0');
  }
  return n;
}

}  // namespace

std::string datafile_name(std::string_view text) {
  if (!text.empty() && text[0] == '"') text.remove_prefix(1);
  return std::string(text.substr(0, text.find('"')));
}

std::int32_t read_signed32(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  std::uint32_t v = 0;  // unsigned: wraps instead of overflowing
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) v = v * 10u + std::uint32_t(text[i] - '0');
  // Negating while unsigned lets "-2147483648" come out as INT32_MIN, whose positive value does
  // not fit a signed 32-bit number.
  if (negative) v = 0u - v;
  return static_cast<std::int32_t>(v);
}

std::string datafile_text(const datafile_values& values) {
  std::string out;
  out.reserve(200 * 24);
  for (int i = 0; i < DATAFILE_VARS; ++i) out += str_printf("@TALLY%d=%ld\r\n", i, long(values.tally[i]));
  for (int i = 0; i < DATAFILE_VARS; ++i) {
    const std::string& s = values.string[i];
    out += str_printf("@STRING%d=\"", i);
    // Cut at a NUL, because the reader takes one as a line end and would find the closing quote
    // missing.
    out += s.substr(0, s.find('\0'));
    out += "\"\r\n";
  }
  return out;
}

datafile_line parse_datafile_line(std::string_view raw, std::size_t room) {
  datafile_line out;
  std::string line = prepared(raw);
  std::size_t skip = 0;
  if (line.starts_with("TALLY")) {
    out.kind = datafile_line::TALLY;
    skip = 5;
  } else if (line.starts_with("STRING")) {
    out.kind = datafile_line::STRING;
    skip = 6;
  } else {
    return out;
  }
  std::size_t eq = line.find('=');
  // Drops the kind set above, so "TALLY5" without '=' is a skipped line and not a bad one.
  if (eq == std::string::npos) return {};
  out.index = var_index(std::string_view(line).substr(skip, eq - skip));
  std::string value = line.substr(eq + 1);
  // The index is -1 here; BAD keeps read_datafile from using it as a subscript.
  if (out.index < 0) {
    out.kind = datafile_line::BAD;
    return out;
  }
  if (out.kind == datafile_line::TALLY) {
    out.number = read_signed32(value);
    return out;
  }
  // The length test catches a lone quote, which is both front and back, and keeps size() - 2 below
  // from wrapping. Just the outer quotes count: `"say "hi" now"` yields `say "hi" now`.
  if (value.size() < 2 || value.front() != '"' || value.back() != '"') {
    out.kind = datafile_line::BAD;
    return out;
  }
  out.text = value.substr(1, std::min(value.size() - 2, room));
  return out;
}

datafile_result write_datafile(std::string_view path, const datafile_values& values) {
  datafile_result r;
  std::string remapped(path);
  remap_path(remapped);
  // os_delete gets the remapped name, while file_exists and open_file take the path as passed.
  if (file_exists(path)) (void)platform::os_delete(remapped);
  int h = platform::NO_HANDLE;
  r.rc = open_file(path, h, platform::OPEN_ACTION_CREATE_IF_NEW | platform::OPEN_ACTION_REPLACE_IF_EXISTS,
                   platform::OPEN_ACCESS_READWRITE | platform::OPEN_SHARE_DENYNONE);
  if (r.rc != platform::NO_ERROR) {
    r.status = datafile_status::CREATE_FAILED;
    return r;
  }
  std::string text = datafile_text(values);
  std::size_t put = 0;
  (void)file_write(h, text.data(), text.size(), put);
  (void)close_file(h);
  return r;
}

datafile_result read_datafile(std::string_view path, std::size_t room, datafile_values& values) {
  datafile_result r;
  // Tested before opening so that a missing file gets its own message, without an error number.
  if (!file_exists(path)) {
    r.status = datafile_status::MISSING;
    return r;
  }
  int h = platform::NO_HANDLE;
  r.rc = open_file(path, h, platform::OPEN_ACTION_OPEN_IF_EXISTS | platform::OPEN_ACTION_FAIL_IF_NEW,
                   platform::OPEN_ACCESS_READONLY | platform::OPEN_SHARE_DENYNONE);
  if (r.rc != platform::NO_ERROR) {
    r.status = datafile_status::OPEN_FAILED;
    return r;
  }
  // One line ends at LF, NUL or ^Z, as every text line of the system.
  auto apply = [&](const std::string& line) {
    datafile_line a = parse_datafile_line(line, room);
    if (a.kind == datafile_line::TALLY) values.tally[a.index] = a.number;
    else if (a.kind == datafile_line::STRING) values.string[a.index] = a.text;
    if (a.kind != datafile_line::BAD) return true;
    r.status = datafile_status::BAD_ASSIGNMENT;
    // The raw line is kept, not the prepared one, so leading spaces and case show as they stand in
    // the file.
    r.line = line;
    cut_eol(r.line);
    return false;
  };
  std::string line;
  char buf[READ_CHUNK];
  bool going = true, pending = false;
  for (;;) {
    std::size_t got = 0;
    if (file_read(h, buf, sizeof buf, got) != platform::NO_ERROR || got == 0) break;
    for (std::size_t i = 0; i < got && going; ++i) {
      char c = buf[i];
      // ^Z ends a line but not the reading: text after it is parsed as further lines.
      if (c == '\n' || c == '\0' || c == 26) {
        going = apply(line);
        line.clear();
        pending = false;
      } else {
        line += c;
        pending = true;
      }
    }
    if (!going) break;
  }
  // Applies a last line that has no line end; after a bad line nothing more is applied.
  if (going && pending) (void)apply(line);
  (void)close_file(h);
  return r;
}

std::string datafile_error_text(const datafile_result& result, std::string_view name) {
  // The copy supplies the terminating NUL that %s needs and a string_view does not promise.
  std::string n(name);
  switch (result.status) {
    case datafile_status::CREATE_FAILED:
      return str_printf("\r\n<< Error %d creating file \"%s\" >>", int(result.rc), n.c_str());
    case datafile_status::MISSING:
      return str_printf("\r\n<< Error: File \"%s\" does not exist >>", n.c_str());
    case datafile_status::OPEN_FAILED:
      return str_printf("\r\n<< Error %d opening file \"%s\" >>", int(result.rc), n.c_str());
    case datafile_status::BAD_ASSIGNMENT:
      return "<< Error: Bad Assignment in datafile: >>";
    case datafile_status::OK:
      break;
  }
  return {};
}
