/*
 * Passes each record line through shown_caller_text, then, by the mode shared in printout(),
 * colours it for the screen or writes it to the printout's file with a line break at each
 * separator.
 */
#include "session/sysop/record_line.h"

#include <string>

#include "common/caller_text.h"
#include "common/file_layer.h"
#include "session/core/globals.h"
#include "session/line/output.h"

record_printout& printout() {
  static record_printout p;
  return p;
}

namespace {

void to_screen(std::string_view line) {
  set_colour(10, 0);
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (c == FIELD_SEP) {
      set_colour(10, 0);
      put_char(',');
    } else if (c == MAIL_SEP) {
      set_colour(12, 0);
      // A separator that opens the line changes the colour without a comma, as no field stands
      // before it.
      if (i != 0) put_char(',');
    } else {
      put_char(c);
      if (c == '=') set_colour(15, 0);
    }
  }
  put_string("\r\n");
}

void to_printout(std::string_view line) {
  std::string out;
  bool after_sep = false;
  for (const char c : line) {
    if (c == FIELD_SEP || c == MAIL_SEP) {
      out += "\r\n";
      after_sep = true;
      continue;
    }
    // Just one blank after a separator is dropped; a second one stays as indentation.
    if (!(after_sep && c == ' ')) out += c;
    after_sep = false;
  }
  // Line breaks put in for separators count towards the limit, the final one does not.
  if (out.size() > RECORD_LINE_MAX) out.resize(RECORD_LINE_MAX);
  out += "\r\n";
  std::size_t n = 0;
  (void)file_write(printout().handle, out.data(), out.size(), n);
}

}  // namespace

// Names, subjects and addresses are callers' text: shown, they only draw.
void print_record_line(std::string_view line) {
  const std::string shown = shown_caller_text(line);
  if (printout().mode == 0) to_screen(shown);
  else to_printout(shown);
}

bool call_gone() { return session().session_ending.load(); }
