/*
 * Polls the node's operator slots and chat slots on a thread of its own and acts on the texts
 * found there. start_monitor_cmd starts monitor_cmd, whose rounds pass each slot number to
 * monitor_slot for the operator's text first and the chat text second. Slot texts are copied under
 * node_guard and sent to the caller after it is released. Zeroing the first byte marks a slot as
 * taken.
 */
#include "session/talk/monitor.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>

#include "platform/thread.h"
#include "session/core/globals.h"
#include "session/core/session_end.h"
#include "session/line/line_io.h"
#include "session/line/output.h"

namespace {

constexpr int IDLE_ROUND_MS = 500;
constexpr int SLOT_ROUND_MS = 200;
constexpr int OPERATOR_SLOTS = 3;

// To the caller's line between two of the main thread's texts, and to
// the session's window when it is echoed there.
void tell_caller(const std::string& text) { (void)put_notice(text); }

void operator_slot(int i) {
  node_config& c = *session().node_cfg;
  std::string text;
  {
    std::lock_guard g(session().node_guard);
    text = std::string(config_text(c.OPCMD_TEXT[i]));
  }
  if (text.empty()) return;
  // A "#" text must match a command exactly; another one is left in its slot.
  if (text[0] == '#') {
    if (session().chat_request.load()) return;  // acted on after the chat
    if (text == "#SYSCHAT") {
      std::lock_guard g(session().node_guard);
      c.OPCMD_TEXT[i][0] = 0;
      set_shared_byte(c.OPCMD_NEW[i], 0);
      session().chat_request = true;
    } else if (text == "#LOCKOUT") {
      {
        std::lock_guard g(session().node_guard);
        c.OPCMD_TEXT[i][0] = 0;
        set_shared_byte(c.OPCMD_NEW[i], 0);
        // Marked before end_session, which is called only after the guard's block has closed.
        if (session().online_user) session().online_user->LOCKED_OUT = 1;
      }
      end_session();
    }
    return;
  }
  if (text[0] != '<') return;
  {
    // Taken: the flag cleared, so the supervisor may use the slot again.
    std::lock_guard g(session().node_guard);
    c.OPCMD_TEXT[i][0] = 0;
    set_shared_byte(c.OPCMD_NEW[i], 0);
  }
  tell_caller(text + "\r\n");
}

// The number after a "/NODE " at the start of a slot; 0 when none.
int paged_node(const std::string& slot) {
  // Skips the six characters of "/NODE ". The caller has checked that prefix, so the pointer is at
  // worst on the closing zero.
  const char* p = slot.c_str() + 6;
  if (!std::isdigit(static_cast<unsigned char>(*p))) return 0;
  return std::atoi(p);
}

void chat_slot(int i, std::string& seen) {
  if (session().group_chat_active.load()) return;
  node_config& c = *session().node_cfg;
  std::string slot;
  {
    std::lock_guard g(session().node_guard);
    if (c.CHAT_LINE[i][0] != '/') return;
    // Upper-cased in the slot itself, stopping at the zero or the slot's end, so "/node 4" is
    // matched too.
    for (char* p = c.CHAT_LINE[i]; p < c.CHAT_LINE[i] + NODE_LINE_SIZE && *p; ++p)
      *p = static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
    slot = std::string(config_text(c.CHAT_LINE[i]));
  }
  if (slot == seen) return;
  // Remembered even if it is no page, so a "/MSG" text left in the slot is passed over next time.
  seen = slot;
  if (slot.rfind("/NODE ", 0) != 0) return;
  if (session().online_user && session().online_user->PRIVACY == 0 &&
      paged_node(slot) == static_cast<int>(session().node_cfg->NODE)) {
    char text[64];
    std::snprintf(text, sizeof text, "\a<Caller on NODE %d is Paging You ...>", i + 1);
    tell_caller(text);
  }
  std::lock_guard g(session().node_guard);
  c.CHAT_LINE[i][0] = 0;
}

}  // namespace

void monitor_slot(int i, monitor_seen_t& seen) {
  if (i < OPERATOR_SLOTS) operator_slot(i);
  chat_slot(i, seen[i]);
}

void monitor_cmd() {
  monitor_seen_t seen;
  while (!session().session_ending.load()) {
    if (shared_byte(session().node_cfg->SESSION_ACTIVITY) != 0) {
      platform::sleep_ms(IDLE_ROUND_MS);
      continue;
    }
    for (int i = 0; i < NODE_COUNT; ++i) {
      // The pause comes before each slot, so a full round of 17 slots takes about 3.4 seconds.
      platform::sleep_ms(SLOT_ROUND_MS);
      // The segments go at the end: nothing of them after it began.
      if (session().session_ending.load()) return;
      // Activity breaks off the round; the next one starts again at slot 0.
      if (shared_byte(session().node_cfg->SESSION_ACTIVITY) != 0) break;
      monitor_slot(i, seen);
    }
  }
}

void start_monitor_cmd() {
  if (platform::start_thread(std::function<void()>(monitor_cmd)) != platform::NO_ERROR) {
    local_printf("%s", "Error: Can't start thread 'monitor_cmd()'\r\n");
    std::exit(1);
  }
}
