/*
 * Cleans and splits packet text held in memory or in a file, and ends the process once its output
 * is written. Both line readers use clean_line to drop the CR left before an LF.
 */
#include "common/offline_text.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "common/file_layer.h"
#include "common/ftext.h"
#include "common/text.h"

void clean_line(std::string& text) {
  if (auto cr = text.find('\r'); cr != std::string::npos) text.resize(cr);
  if (auto lf = text.find('\n'); lf != std::string::npos) text.resize(lf);
  for (char& c : text)
    if (c == '\t') c = ' ';
  if (auto sub = text.find('\x1a'); sub != std::string::npos) text.resize(sub);
}

void collapse_blanks(std::string& text) {
  if (is_blank(text)) return;
  trim_blanks(text);
  for (auto p = text.find("  "); p != std::string::npos; p = text.find("  ")) text.erase(p, 1);
}

bool take_packet_line(std::string_view bytes, std::size_t& pos, std::string& line, std::size_t max) {
  line.clear();
  if (pos >= bytes.size()) return false;
  // Stopping at max leaves the end byte unread: "ab\n" with max 2 gives "ab", then an empty line
  // that still returns true.
  while (line.size() < max && pos < bytes.size()) {
    char c = bytes[pos++];
    if (c == '\0' || c == '\n' || c == '\x1a') break;
    line += c;
  }
  clean_line(line);
  return true;
}

std::size_t read_offline_line(std::string& line, std::size_t max, int handle) {
  return read_line_from(line, max, handle, clean_line);
}

void close_and_exit(int code) {
  // The C++ streams go first: text they hold could not be written once stdout and stderr are
  // closed.
  std::cout.flush();
  std::cerr.flush();
  std::fclose(stdout);
  std::fclose(stderr);
  std::exit(code);
}
