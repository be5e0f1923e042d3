/*
 * Formats messages and passes them to a file, a string or nowhere, depending on which target is
 * set; raw skips the formatting.
 */
#include "config/report.h"

#include <cstdarg>

#include "common/text.h"

void report::say(const char* fmt, ...) {
  if (!file_ && !buf_) return;
  va_list ap;
  va_start(ap, fmt);
  std::string text = str_vprintf(fmt, ap);
  va_end(ap);
  raw(text.data(), text.size());
}

void report::raw(const char* data, std::size_t len) {
  if (buf_) buf_->append(data, len);
  if (file_) std::fwrite(data, 1, len, file_);
}

void report::flush() {
  if (file_) std::fflush(file_);
}
