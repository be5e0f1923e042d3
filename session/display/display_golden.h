#pragma once
// For the tests only.  The golden tables' bench: a display file shown to a caller at the far
// end of a socket, in the test's own process, so a row can look at what
// the caller received and at what the command did (variables, files, the
// log, the session's flags, the seams it reached).
#include <functional>
#include <string>
#include <memory>
#include <vector>

#include "common/node_config.h"
#include "common/user_rec.h"
#include "platform/test_support.h"

namespace golden {

// One row: the text of a display file (a message in message mode), what
// the caller types and when, the bytes he receives after the display's
// opening CR LF, and a look at what else it did.  "{T}" in text, seen and
// the keys is the bench's directory.
struct keys_step {
  std::string after;  // sent once this has been received ("" at once)
  std::string send;
};

class bench;

struct row {
  std::string what;
  std::string text;
  std::string seen;
  std::vector<keys_step> keys = {};
  std::function<void(bench&)> before = {};
  std::function<void(bench&)> check = {};
  bool pattern = false;  // seen is a regular expression
};

class far_caller;

class bench {
 public:
  bench();
  ~bench();
  bench(const bench&) = delete;
  bench& operator=(const bench&) = delete;

  platform::testing::TempRuntime tmp;
  node_config cfg{};
  user_rec user{};
  // What the seams were asked (E0, E1, E80-E83, C17/E99's end).
  std::vector<std::string> calls;
  // show_file's result for the row.
  std::uint16_t shown = 0;

  // A display file in DISPLAY_DIR (or PATH) with "{T}" replaced.
  void put(const std::string& path, std::string text) const;
  [[nodiscard]] std::string dir(const char* name) const { return tmp / name; }
  [[nodiscard]] std::string expand(std::string text) const;
  [[nodiscard]] std::string file(const std::string& path) const;
  [[nodiscard]] std::string log() const;
  [[nodiscard]] std::string string(int n) const;
  [[nodiscard]] std::int32_t tally(int n) const;

  // Shows the row's text as DISPLAY_DIR\row.bbs; the result of show_file.
  // In message mode it is a message by author FROM of this system.
  std::uint16_t show(const row& r, std::string& seen, bool message = false, std::int32_t from = 0);

 private:
  int far_fd_ = -1;
  std::unique_ptr<far_caller> far_;
};

// The looks a row takes after its display, and its preparations.
using check = std::function<void(bench&)>;
[[nodiscard]] check tally_is(int n, std::int32_t v);
[[nodiscard]] check string_is(int n, std::string v);
[[nodiscard]] check calls_are(std::vector<std::string> want);
[[nodiscard]] check logged(std::string text);
[[nodiscard]] check not_logged(std::string text);
[[nodiscard]] check file_holds(std::string path, std::string text);
[[nodiscard]] check exists(std::string path, bool want);
[[nodiscard]] check result_is(std::uint16_t want);
[[nodiscard]] check all(std::vector<check> checks);
// Writes a file (with "{T}" replaced) before the display.
[[nodiscard]] check put(std::string path, std::string text);

// The value tables of display_golden_test.cpp, one row per index: a
// message shows the same values.
[[nodiscard]] std::vector<row> o_rows();
[[nodiscard]] std::vector<row> u_rows();
[[nodiscard]] std::vector<row> v_rows();

// Runs every row (a fresh bench each) and compares.
void run_rows(const std::vector<row>& rows, bool message = false, std::int32_t from = 0);

}  // namespace golden
