#pragma once
// Where maketarn's messages go: standard output in the program, a string
// in tests.  Every message is printf-formatted, as the texts are given.
#include <cstdio>
#include <string>

class report {
 public:
  explicit report(std::FILE* f) : file_(f) {}
  explicit report(std::string* buf) : buf_(buf) {}
  report() = default;  // discards everything

  void say(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
  void raw(const char* data, std::size_t len);
  void flush();

 private:
  std::FILE* file_ = nullptr;
  std::string* buf_ = nullptr;
};
