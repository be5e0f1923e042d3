#pragma once
// Fixtures of the supervisor's end-to-end tests: a demo installation laid
// out by the real make-demo (and so compiled by the real maketarn) in a
// temporary directory, tarn run without a terminal or in a tmux pane of
// its own (own server socket, 80x25 unless asked otherwise).
#include <string>
#include <vector>

#include "platform/test_support.h"

namespace e2e {

// Runs a shell command line; its standard output.
std::string sh(const std::string& command, int* status = nullptr);
// The file's bytes ("" when missing).
std::string read_file(const std::string& path);
using platform::testing::wait_until;
std::string quote(const std::string& s);

struct Install {
  std::string root;  // temporary directory, removed at the end
  std::string work;  // the demo installation (C:)
  std::string bbs;   // program directory, tarn's current directory
  std::string run;   // TARN_RUNTIME
  Install();
  ~Install();
  // "cd bbs && TARN_RUNTIME=... TARN_DRIVES=... LANG=C.UTF-8 "
  [[nodiscard]] std::string env_prefix() const;
  // tarn without a terminal, to its end: output and exit code.
  int run_tarn(const std::string& args, std::string& output, const std::string& program = "./tarn") const;
  // tarn without a terminal in the background: its pid.
  int start_tarn_headless(const std::string& out_file) const;
};

struct Tmux {
  std::string sock;
  explicit Tmux(const Install& in, int cols = 80, int rows = 25);
  ~Tmux();
  void send(const std::string& keys) const;
  // Resizes the pane (the program in it gets SIGWINCH).
  void resize(int cols, int rows) const;
  // The rows of the pane, at least 25 (UTF-8, trailing blanks kept to 80 columns).
  [[nodiscard]] std::vector<std::string> rows() const;
  [[nodiscard]] std::string display(const std::string& format) const;
};

// Columns of a UTF-8 row (code points).
std::size_t width(const std::string& utf8);

}  // namespace e2e
