/*
 * Records session output in a shared ring and can play it back to the caller. Text enters through
 * snoop_add or snoop_store, and the first one tries the allocation; after a failure later texts
 * are simply not recorded. snoop_copy must run before redraw_screen, which reads only the private
 * copy, so what the replay itself sends cannot disturb its source.
 */
#include "session/line/snoop.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "session/core/globals.h"
#include "session/line/line_io.h"
#include "session/line/output.h"

namespace {

// The snoop ring's state.  The ring lives in a segment of the line layer.
struct snoop_state {
  std::atomic<bool> tried{false};
  std::atomic<std::uint8_t*> ring{nullptr};
  std::size_t snoop_pos = 0;  // written by the output thread only
  std::uint8_t snoop_copy_buf[SNOOP_SIZE] = {};
};

snoop_state& snoop() {
  static snoop_state state;
  return state;
}

void store(std::string_view text) {
  if (!snoop().tried.load()) snoop_alloc();
  std::uint8_t* r = snoop().ring.load();
  if (!r) return;
  for (char c : text) {
    // The position may rest at 1024 between characters and wraps only here. At 1023 the zero below
    // goes to index 0 and the character to 1023.
    if (snoop().snoop_pos >= SNOOP_SIZE) snoop().snoop_pos = 0;
    // The new zero is written before the old one is overwritten, so the ring keeps an end mark at
    // each step.
    r[(snoop().snoop_pos + 1) % SNOOP_SIZE] = 0;
    r[snoop().snoop_pos] = static_cast<std::uint8_t>(c);
    ++snoop().snoop_pos;
  }
}

void echo_locally(std::string_view text) {
  if (session().line_type.load() == LINE_CONSOLE || text.empty()) return;
  // A leading form feed becomes a local clear, and the rest of that text is not echoed.
  if (text[0] == 12) {
    local_write("\033[2J");
  } else if (session().node_cfg && shared_byte(session().node_cfg->NOBELL) &&
             text.find('\a') != text.npos) {
    std::string quiet(text);
    std::erase(quiet, '\a');
    local_write(quiet);
  } else {
    local_write(text);
  }
}

}  // namespace

std::string_view snoop_segment_name(int node, char (&buf)[40]) {
  int n = std::snprintf(buf, sizeof buf, "\\sharemem\\remsnoop.%d", node);
  return {buf, static_cast<std::size_t>(n)};
}

void snoop_alloc() {
  // The exchange lets one caller through, so a failed allocation is not repeated for each output
  // until reset_snoop.
  if (snoop().tried.exchange(true)) return;
  char name[40];
  std::string_view seg = snoop_segment_name(session().node_number.load(), name);
  platform::rc_t rc = platform::NO_ERROR;
  std::uint8_t* r = alloc_shared(seg, SNOOP_SIZE, rc);
  if (!r) {
    local_printf("Error - can't allocate shared segment '%s'\r\n", name);
    return;
  }
  std::memset(r, 0, SNOOP_SIZE);
  snoop().snoop_pos = 0;
  snoop().ring.store(r);
}

void snoop_add(std::string_view text) {
  store(text);
  echo_locally(text);
}

void snoop_store(std::string_view text) { store(text); }

void snoop_copy() {
  // Characters still in the output buffer must reach the ring before it is copied.
  flush_output();
  std::uint8_t* r = snoop().ring.load();
  if (!r) {
    std::memset(snoop().snoop_copy_buf, 0, SNOOP_SIZE);
    return;
  }
  std::memcpy(snoop().snoop_copy_buf, r, SNOOP_SIZE);
  if (!std::memchr(snoop().snoop_copy_buf, 0, SNOOP_SIZE))
    snoop().snoop_copy_buf[SNOOP_SIZE - 1] = 0;
}

void redraw_screen() {
  put_line("\r\n* * Redrawing Last Screen * *\r\n");
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const void* z = std::memchr(snoop().snoop_copy_buf, 0, SNOOP_SIZE);
  if (!z) return;
  // The oldest character follows the zero; a zero at index 1023 gives 0.
  std::size_t at = (static_cast<const std::uint8_t*>(z) - snoop().snoop_copy_buf + 1) % SNOOP_SIZE;
  // The oldest line may have lost its start, so skip to the first carriage return. Without one,
  // the 1024 steps end where they began.
  for (std::size_t steps = 0; steps < SNOOP_SIZE && snoop().snoop_copy_buf[at] != '\r'; ++steps)
    at = (at + 1) % SNOOP_SIZE;
  for (std::size_t sent = 0; sent < SNOOP_SIZE && snoop().snoop_copy_buf[at] != 0; ++sent) {
    put_char(static_cast<char>(snoop().snoop_copy_buf[at]));
    at = (at + 1) % SNOOP_SIZE;
  }
  flush_output();
}

bool snoop_started() { return snoop().tried.load(); }

const std::uint8_t* snoop_ring() { return snoop().ring.load(); }

void reset_snoop() {
  snoop_state& s = snoop();
  s.tried = false;
  s.ring = nullptr;
  s.snoop_pos = 0;
  std::memset(s.snoop_copy_buf, 0, SNOOP_SIZE);
}
