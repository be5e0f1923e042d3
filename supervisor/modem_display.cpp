/*
 * Sends a text file down a node's line and holds it at a prompt each time a page is full. The path
 * is settled first, then the file is opened and sized and the line drained. After that one loop
 * gathers bytes in a buffer, which is written out at each prompt and after each block read. The
 * prompt helper waits for the caller's key and tells the loop to go on, to go on without prompts,
 * or to stop.
 */
#include "supervisor/modem_display.h"

#include <cctype>
#include <cstdio>
#include <string>

#include "common/text.h"
#include "platform/clock.h"
#include "platform/file.h"
#include "supervisor/modem.h"
#include "supervisor/session_host.h"

using namespace platform;

namespace {

constexpr char kPrompt[] = "\r\n- - - More - - - [C]ontinue, [S]top, [N]onstop";
constexpr int kLinesPerPage = 23;

enum class More { go_on, nonstop, stop };

// The caller's answer at the More prompt; a dead line or no answer in
// time stops the file.
More ask_more(node_line& line, int timeout_ms) {
  (void)line.write(kPrompt);
  // The deadline is set once, so keys that mean nothing are skipped without buying the caller more
  // time.
  const std::int64_t until = monotonic_ms() + timeout_ms;
  More answer = More::stop;
  while (monotonic_ms() < until) {
    char c;
    // A false return means either silence or a lost line; alive() tells them apart. The 250 ms
    // slices let a hang-up end the prompt early.
    if (!line.read_byte(c, 250)) {
      if (!line.alive()) break;
      continue;
    }
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (c == 's') break;
    if (c == 'n') answer = More::nonstop;
    else if (c == '\r' || c == 'c') answer = More::go_on;
    else continue;
    break;
  }
  if (answer != More::stop) {
    std::string erase;
    for (std::size_t i = 0; i < sizeof kPrompt - 1; ++i) erase += "\b \b";
    (void)line.write(erase);
  }
  return answer;
}

}  // namespace

int send_display_file(node_line& line, int node_number, std::string_view name, int more_timeout_ms) {
  std::string path(name);
  bool raw = false;
  if (name.find('.') == std::string_view::npos) {
    std::string scr = std::to_string(node_number) + "\\" + std::string(name) + ".scr";
    raw = os_exists(scr);
    path = raw ? scr : std::to_string(node_number) + "\\" + std::string(name) + ".bbs";
  }
  File f;
  if (os_open(path, OPEN_ACTION_OPEN_IF_EXISTS | OPEN_ACTION_FAIL_IF_NEW,
              OPEN_ACCESS_READONLY | OPEN_SHARE_DENYNONE | OPEN_FLAGS_NOINHERIT, f) != NO_ERROR) {
    std::string text = str_printf("Error opening file \"%s\"\r\n", path.c_str());
    if (session_host().show_message) session_host().show_message(text);
    return 0;
  }
  std::int64_t size = 0;
  (void)os_size(f.fd(), size);
  drain_line(line);
  // A raw file starts as nonstop, so its ^Z bytes pass and no lines are counted.
  bool nonstop = raw;
  bool drop_lf = false;
  int crs = 0;
  std::string out;
  char buf[4096];
  for (std::int64_t sent = 0; sent < size;) {
    std::size_t got = 0;
    if (os_read(f.fd(), buf, sizeof buf, got) != NO_ERROR || got == 0) break;
    for (std::size_t i = 0; i < got && sent < size; ++i, ++sent) {
      char c = buf[i];
      if (drop_lf && c == '\n') {  // the line end the prompt stood for
        drop_lf = false;
        continue;
      }
      if (!nonstop) {
        if (c == 26) continue;
        if (c == '\r' && ++crs == kLinesPerPage) {
          crs = 0;
          (void)line.write(out);
          out.clear();
          More m = ask_more(line, more_timeout_ms);
          if (m == More::stop) return 1;
          nonstop = m == More::nonstop;
          drop_lf = true;
          continue;
        }
      }
      out += c;
    }
    (void)line.write(out);
    out.clear();
  }
  return 1;
}
