#include "session/line/output.h"

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

#include "session/line/activity.h"
#include "platform/clock.h"
#include "session/core/globals.h"
#include "session/line/input.h"
#include "session/line/line_io.h"
#include "session/core/session_end.h"
#include "session/line/snoop.h"
#include "common/pc_colour.h"
#include "common/text.h"

namespace {

constexpr std::uint8_t XON = 17;
constexpr std::uint8_t XOFF = 19;
constexpr std::uint8_t CTRL_X = 24;
constexpr int PIPE_WRITE_RETRIES = 20;

// The output buffer's state: the main thread's (and the chat thread's
// while the main thread waits for it).
struct output_state {
  char out_buffer[OUT_BUFFER_SIZE] = {};
  std::uint16_t out_count = 0;
  int rows_now = 25;  // the local screen's rows, as set_screen_rows left them
  // One writer at a time: a text of the main thread goes out whole, and
  // another thread's notice waits for it.
  std::recursive_timed_mutex writer;
};

output_state& output() {
  static output_state state;
  return state;
}

bool serial() { return session().line_type.load() == LINE_SERIAL; }

bool client_must_be_asked() {
  return session().line_type.load() == LINE_PIPE &&
         shared_char(session().node_cfg->CLIENT_KIND) == 'H';
}

void write_hardcopy(char c) {
  int h = session().hardcopy_handle.load();
  if (!session().hardcopy_on.load() || h == platform::NO_HANDLE) return;
  std::size_t n = 0;
  if (handle_write(h, &c, 1, n) != platform::NO_ERROR || n != 1)
    session().hardcopy_handle.store(platform::NO_HANDLE);
}

void send_nulls() {
  unsigned nulls = session().online_user->SENDNULLS;
  for (unsigned i = 0; i < nulls; ++i) {
    const char z = 0;
    std::size_t n = 0;
    (void)line_write(&z, 1, n);
  }
}

// Writes the buffer (one write, one more for a short count) and feeds
// the ring.
void send_buffer() {
  if (output().out_count == 0) return;
  drain_output();
  std::size_t n = 0;
  (void)line_write(output().out_buffer, output().out_count, n);
  if (n < output().out_count) {
    std::size_t more = 0;
    (void)line_write(output().out_buffer + n, output().out_count - n, more);
  }
  bool ends_in_cr = output().out_buffer[output().out_count - 1] == '\r';
  std::string_view text(output().out_buffer, output().out_count);
  output().out_count = 0;
  if (ends_in_cr && serial()) send_nulls();
  snoop_add(text);
}

void hold_until_xon(bool ends_on_end) {
  for (;;) {
    if (ends_on_end && session().session_ending.load()) return;
    if (!line_needs_asking() && !line_wait_input(100)) continue;
    std::uint8_t b = 0;
    std::size_t got = 0;
    (void)line_read(&b, 1, got);
    if (got == 1 && b == XON) return;
    if (got == 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// One look at the caller's input while output runs (once per line in
// buffered mode, at every character otherwise).
void look_for_input() {
  bool buffered = !session().unbuffered_output.load();
  bool have;
  if (session().line_type.load() == LINE_PIPE) {
    // As on a serial line: a pipe is looked at while output is buffered
    // or stop checking is on, never while line entry echoes, so keys
    // typed ahead are kept for the line.
    have = (buffered || session().stop_checking.load()) && check_input() != 0;
  } else {
    have = check_input() != 0;
    if (!have && serial() && buffered) have = serial_char_arrived();
  }
  if (!have) return;
  if (session().line_type.load() == LINE_CONSOLE) {
    local_key k;  // the Ctrl-X or space check_input saw
    if (kbd_read(k, 0)) {
      if (k.ch == CTRL_X) session().ctrl_x_seen = true;
      if (k.ch == ' ') session().space_seen = true;
    }
    return;
  }
  std::uint8_t b = 0;
  std::size_t got = 0;
  (void)line_read(&b, 1, got);
  if (got != 1) return;
  if (b == XOFF && session().logging_off.load()) return;
  take_flow_byte(b, false);
}

// Writes one character alone; a pipe that will not take it is tried again.
void send_one(char c) {
  std::size_t n = 0;
  platform::rc_t rc = line_write(&c, 1, n);
  if (session().line_type.load() != LINE_PIPE) return;
  for (int i = 0; (rc != platform::NO_ERROR || n != 1) && i < PIPE_WRITE_RETRIES; ++i) {
    std::this_thread::yield();
    rc = line_write(&c, 1, n);
  }
  if (rc != platform::NO_ERROR || n != 1) {
    log_activity("<< 20 unsuccessful write attempts to named pipe >>");
    end_session();
  }
}

void note_active() {
  session().last_activity.store(platform::monotonic_ms());
  session().idle_warned.store(false);
}

}  // namespace

void take_flow_byte(std::uint8_t b, bool hold_ends_on_end) {
  if (b == CTRL_X) session().ctrl_x_seen = true;
  else if (b == ' ') session().space_seen = true;
  else if (b == XOFF) hold_until_xon(hold_ends_on_end);
}

void put_char(char c) {
  std::lock_guard g(output().writer);
  write_hardcopy(c);
  if (session().quiet_output.load()) return;
  if (session().logging_off.load() || session().session_ending.load()) {
    std::size_t n = 0;
    (void)line_write(&c, 1, n);
    if (session().line_type.load() != LINE_CONSOLE) local_write(std::string_view(&c, 1));
    return;
  }
  if (client_must_be_asked()) session().unbuffered_output = true;
  if (!session().unbuffered_output.load()) {
    if (c != '\n') output().out_buffer[output().out_count++] = c;
    if (output().out_count == OUT_BUFFER_SIZE || c == '\r') send_buffer();
    if (c != '\n') return;
  } else {
    send_buffer();
  }
  look_for_input();
  drain_output();
  send_one(c);
  if (c == '\r' && serial()) send_nulls();
  note_active();
  snoop_add(std::string_view(&c, 1));
}

void flush_output() {
  std::lock_guard g(output().writer);
  send_buffer();
}

void drain_output() {
  if (!serial() || session().session_ending.load()) return;
  while (serial_cts_hold() && !session().session_ending.load())
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  if (session().unbuffered_output.load()) return;
  if (!serial_char_arrived()) return;
  std::uint8_t b = 0;
  std::size_t got = 0;
  (void)line_read(&b, 1, got);
  if (got == 1) take_flow_byte(b, true);
}

void put_string(std::string_view text) {
  if (text.empty()) return;
  std::lock_guard g(output().writer);
  if (session().node_cfg->DATEPROMPT_MIXED && text.size() >= 10) {
    std::string masked = date_mask(text);
    for (char c : masked) put_char(c);
  } else {
    for (char c : text) put_char(c);
  }
  if (!session().unbuffered_output.load()) flush_output();
}

void put_line(std::string_view text) {
  std::lock_guard g(output().writer);
  if (!text.empty()) put_string(text);
  put_char('\r');
  put_char('\n');
}

void clear_screen() {
  if (session().line_type.load() == LINE_CONSOLE) local_write("\033[2J");
  else put_char(12);
}

std::string colour_sequence(int f, int b) { return pc_colour_sequence(f, b); }

void set_colour(int fore, int back) {
  if (!session().online_user->COLOR || session().node_cfg->NOANSI == 1) return;
  session().cur_colour.fore = static_cast<std::int16_t>(fore);
  session().cur_colour.back = static_cast<std::int16_t>(back);
  put_string(colour_sequence(fore, back));
}

void centre_line(std::string_view text) {
  std::string line;
  if (text.size() < 80) line.assign((80 - text.size()) / 2, ' ');
  line += text;
  put_line(line);
}

std::string date_mask(std::string_view text) {
  std::string s(text);
  std::size_t at = s.find("MM/DD/YYYY");
  if (at == std::string::npos) at = s.find("DD.MM.YYYY");
  if (at == std::string::npos) return s;
  // First letters of the month and day groups and the whole year group
  // go to lower case: mM/dD/yyyy, dD.mM.yyyy.
  for (std::size_t i : {at, at + 3, at + 6, at + 7, at + 8, at + 9})
    s[i] = static_cast<char>(s[i] - 'A' + 'a');
  return s;
}

void local_printf(const char* format, ...) {
  std::va_list ap;
  va_start(ap, format);
  std::string text = str_vprintf(format, ap);
  va_end(ap);
  if (!snoop_started()) snoop_alloc();
  if (session().node_cfg && shared_byte(session().node_cfg->NOBELL)) std::erase(text, '\a');
  local_write(text);
}

namespace {
// The row count the local screen accepts: 25 and below give 25; else
// the count asked, then counts above it, then counts below it.
int accepted_rows(int rows) {
  if (rows <= 25) {
    (void)local_set_rows(25);
    return 25;
  }
  for (int r = rows; r <= 255; ++r)
    if (local_set_rows(r)) return r;
  for (int r = rows - 1; r >= 25; --r)
    if (local_set_rows(r)) return r;
  return 25;
}
}  // namespace

void set_screen_rows(int rows) {
  output().rows_now = accepted_rows(rows);
  if (session().online_user->COLOR) {
    put_string("\033[2J");
  } else {
    put_char(12);
    flush_output();
  }
  local_write("\033[2J");
}

int screen_rows() { return output().rows_now; }

void reset_output() {
  output_state& o = output();
  std::memset(o.out_buffer, 0, sizeof o.out_buffer);
  o.out_count = 0;
  o.rows_now = 25;
}

std::unique_lock<std::recursive_timed_mutex> output_writer() {
  return std::unique_lock<std::recursive_timed_mutex>(output().writer);
}

bool put_notice(std::string_view text) {
  constexpr auto STEP = std::chrono::milliseconds(250);
  std::unique_lock<std::recursive_timed_mutex> g(output().writer, std::defer_lock);
  while (!g.try_lock_for(STEP))
    if (session().session_ending.load()) return false;
  // What the main thread has buffered goes first: its line is never cut.
  send_buffer();
  std::size_t n = 0;
  (void)line_write(text.data(), text.size(), n);
  if (session().local_echo.load()) stdout_write(text);
  return true;
}
