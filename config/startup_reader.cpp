/*
 * Reads STARTUP text line by line into a record and counts the syntax errors. read_startup passes
 * each line that is neither empty nor a comment to handle_startup_line, which calls the handler of
 * the first matching keyword. Handlers report through the shared reader_state, so reading goes on
 * after a bad line unless fatal is set.
 */
#include "config/startup_reader.h"

#include <cstdarg>
#include <cstdio>
#include <string>
#include <string_view>

#include "config/startup_keywords.h"
#include "config/startup_text.h"
#include "common/text.h"

namespace {


// After the last line: FILEDES_AREA outside MSG_W_AREAS, and PROGRAM_DIR
// and WORK_DIR on one drive.
void end_checks(reader_state& s) {
  // These checks compare two fields whose keywords may come in either order, so they wait for the
  // last line.
  const node_config& c = s.cfg;
  if (c.FILEDES_AREA != 0) {
    char want = to_upper(c.FILEDES_AREA);
    for (char a : config_text(c.MSG_W_AREAS))
      if (to_upper(a) == want) {
        s.out.say("Error - FILEDES_AREA (parm='%c') must NOT appear within MSG_W_AREAS parms!\r\n",
                  c.FILEDES_AREA);
        ++s.errors;
        break;
      }
  }
  // Paths are compared only when both name a drive: C: against D: is an error, but a path without
  // a drive passes.
  if (c.PROGRAM_DIR[1] == ':' && c.WORK_DIR[1] == ':' &&
      to_upper(c.PROGRAM_DIR[0]) != to_upper(c.WORK_DIR[0])) {
    s.out.say("Error - PROGRAM_DIR and WORK_DIR must occupy same drive letter!\r\n");
    ++s.errors;
  }
}

// An editor may save the file with a UTF-8 byte-order mark in front of
// the first line; the mark is no part of the text.
void skip_byte_order_mark(std::istream& in) {
  // Works on the buffer, so a file under three bytes does not set the stream's end-of-file state.
  std::streambuf* sb = in.rdbuf();
  const auto start = sb->pubseekoff(0, std::ios::cur, std::ios::in);
  if (start == std::streampos(std::streamoff(-1))) return;  // not seekable: read as it is
  char head[3] = {};
  if (sb->sgetn(head, 3) == 3 && std::string_view(head, 3) == "\xEF\xBB\xBF") return;
  // No mark was found, so the bytes just taken are text and must be read again.
  sb->pubseekpos(start, std::ios::in);
}

}  // namespace

void reader_state::error(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  std::string text = str_vprintf(fmt, ap);
  va_end(ap);
  out.say("Error, line %d: %s in STARTUP.%d\r\n", line, text.c_str(), node);
  ++errors;
}

void reader_state::whole(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  std::string text = str_vprintf(fmt, ap);
  va_end(ap);
  out.raw(text.data(), text.size());
  ++errors;
}

void handle_startup_line(reader_state& s, std::string_view line) {
  for (const startup_keyword& k : startup_keywords())
    if (line.starts_with(k.key)) return k.handle(s, line);
  s.out.say("Error, line %d: Unrecognized Keyword in STARTUP.%d\r\n", s.line, s.node);
  ++s.errors;
}

int read_startup(std::istream& in, reader_state& s) {
  skip_byte_order_mark(in);
  std::string line;
  while (read_startup_line(in, line)) {
    ++s.line;
    // The bare CR makes each line number overwrite the last on a terminal.
    s.out.say("%d\r", s.line);
    if (line.empty() || line[0] == ';') continue;
    handle_startup_line(s, line);
    if (s.fatal) return s.errors;
  }
  // Runs before the summary so that its errors are in the printed count.
  end_checks(s);
  s.out.say("STARTUP.%d - %d lines read, Syntax Errors: %d\r\n", s.node, s.line, s.errors);
  return s.errors;
}
