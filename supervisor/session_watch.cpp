// watch_for_eosession: ends the sessions that ended on their own or whose
// caller hung up, beside the node loop.
#include <atomic>
#include <mutex>
#include <thread>

#include "platform/clock.h"
#include "platform/serial.h"
#include "supervisor/session_control.h"
#include "supervisor/session_host.h"

using namespace platform;

namespace {

constexpr long NODE_PAUSE_MS = 100;

// One node; true when the visit paused.
bool watch_node(int index) {
  auto& h = session_host();
  if (!h.in_call || !h.in_call(index) || !h.image) {
    sleep_ms(NODE_PAUSE_MS);
    return true;
  }
  node_config& c = *h.image(index);
  {
    std::lock_guard lk(session_of(index).starting);
    std::uint8_t state = shared_byte(c.SESSION_STATE);
    if (state == SESSION_IDLE) {
      stop_session(index);
      return false;
    }
    // An end tarn asked for: the session ends the call with its programs.
    if (state == SESSION_END_NOW) {
      end_session_gently(index);
      return false;
    }
  }
  int kind = h.kind ? h.kind(index) : NODE_KIND_SERIAL;
  std::uint8_t sig = 0;
  if (kind == NODE_KIND_CONSOLE || shared_char(c.RMAIL_STATE) == RMAIL_RUNNING || !h.modem_signals ||
      !h.modem_signals(index, sig)) {
    sleep_ms(NODE_PAUSE_MS);
    return true;
  }
  if (sig & SIG_DCD) return false;
  std::lock_guard lk(session_of(index).starting);
  set_shared_byte(c.SESSION_STATE, SESSION_END_NOW);
  end_session_gently(index);
  return false;
}

}  // namespace

void watch_pass(bool in_watch_thread) {
  sessions_state_t& st = sessions_state();
  bool paused = false;
  for (int i = 0; i < NODE_COUNT && (!in_watch_thread || st.watching.load()); ++i) {
    paused = watch_node(i) || paused;
    take_console_back();
  }
  // Every node in a call with its carrier on: still no busy loop.
  if (!paused) sleep_ms(NODE_PAUSE_MS);
}

rc_t start_watch_for_eosession() {
  sessions_state_t& st = sessions_state();
  if (st.watching.exchange(true)) return NO_ERROR;
  try {
    st.watcher = std::thread([&st] {
      while (st.watching.load()) watch_pass(true);
    });
  } catch (...) {
    st.watching = false;
    return ERROR_NOT_ENOUGH_MEMORY;
  }
  return NO_ERROR;
}

void stop_watch_for_eosession() {
  sessions_state_t& st = sessions_state();
  st.watching = false;
  if (st.watcher.joinable()) st.watcher.join();
}
