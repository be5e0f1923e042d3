#include "config/report.h"

#include <cstdarg>
#include <vector>

void report::say(const char* fmt, ...) {
  if (!file_ && !buf_) return;
  char small[512];
  va_list ap;
  va_start(ap, fmt);
  int n = std::vsnprintf(small, sizeof small, fmt, ap);
  va_end(ap);
  if (n < 0) return;
  if (static_cast<std::size_t>(n) < sizeof small) {
    raw(small, static_cast<std::size_t>(n));
    return;
  }
  std::vector<char> big(static_cast<std::size_t>(n) + 1);
  va_start(ap, fmt);
  std::vsnprintf(big.data(), big.size(), fmt, ap);
  va_end(ap);
  raw(big.data(), static_cast<std::size_t>(n));
}

void report::raw(const char* data, std::size_t len) {
  if (buf_) buf_->append(data, len);
  if (file_) std::fwrite(data, 1, len, file_);
}

void report::flush() {
  if (file_) std::fflush(file_);
}
