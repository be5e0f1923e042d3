// The session's watch threads: the line and outside level changes
// (dcd_thread), inactivity (t_thread) and the minutes of the call and
// the period (timer_thread).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "platform/clock.h"
#include "platform/console_signals.h"
#include "platform/thread.h"
#include "session/core/caller_guard.h"
#include "session/core/globals.h"
#include "session/core/hooks.h"
#include "session/core/session_end.h"
#include "session/line/activity.h"
#include "session/line/input.h"
#include "session/line/line_io.h"
#include "session/line/output.h"
#include "session/line/snoop.h"

namespace {

constexpr int DCD_ROUND_MS = 200;
constexpr int T_ROUND_MS = 500;
constexpr std::int32_t PRE_LOGON_LIMIT = 180;
constexpr std::int32_t WARN_AHEAD = 60;

// A warning of the threads: straight to the caller's line, beside the
// main thread's buffered output, and to the session's window.
void warn_caller(const std::string& text) {
  std::size_t n = 0;
  (void)line_write(text.data(), text.size(), n);
  if (session().local_echo.load()) stdout_write(text);
}

// Sleeps ms in slices, so the thread leaves soon after the session ends.
// The end is a deadline: slices that oversleep on a busy machine must not
// add up to a longer minute.
void nap(long ms) {
  const std::int64_t until = platform::monotonic_ms() + ms;
  while (!session().session_ending.load()) {
    const std::int64_t left = until - platform::monotonic_ms();
    if (left <= 0) return;
    platform::sleep_ms(static_cast<long>(left < 1000 ? left : 1000));
  }
}

std::string today_text() {
  platform::DateTime t = platform::now_local();
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d/%02d/%04d", t.month, t.day, t.year);
  return buf;
}

// ---- dcd_thread ----

void level_check() {
  std::int16_t shown;
  std::uint16_t level;
  {
    std::lock_guard g(session().node_guard);
    shown = session().node_cfg->CALLER_LEVEL;
    level = session().online_user->LEVEL;
    if (shown == 0 || static_cast<std::uint16_t>(shown) == level) return;
    session().node_cfg->CALLER_LEVEL = static_cast<std::int16_t>(level);
  }
  char text[64];
  std::snprintf(text, sizeof text, "<Level Changed from %d to %d>", shown, level);
  if (session().log_handle.load() != platform::NO_HANDLE) log_plain(std::string(text) + "\r\n");
  std::lock_guard g(session().node_guard);
  set_config_text(session().node_cfg->STATUS_LINE[2], std::string_view(text).substr(0, 76));
  // The operator's panel shows the new level at once, not at the next event.
  set_config_text(session().node_cfg->STATUS_LINE[1], std::string_view(status_line_2()));
  set_shared_byte(session().node_cfg->STATUS_NEW[1], 1);
}

// ---- t_thread ----

bool caller_active() {
  if (session().group_chat_active.load() || session().sysop_chat_running.load() ||
      session().chat_request.load())
    return true;
  switch (session().line_type.load()) {
    case LINE_CONSOLE:
      return true;  // a local session never times out
    case LINE_SERIAL:
      return serial_receive_count() > 0 || serial_transmit_count() > 0;
    default:
      return check_input() != 0;
  }
}

// The accounting of a new day, once per date change after the logon.
void day_change(std::string& accounted) {
  if (!session().logged_on.load()) return;
  if (accounted.empty()) {
    // The logon stamps its date a little after it lets the caller in: a
    // day is new only against that date, never against none.
    std::lock_guard g(session().node_guard);
    accounted = session().logon_date;
    if (accounted.empty()) return;
  }
  std::string today = today_text();
  if (today == accounted) return;
  accounted = today;
  if (session_hooks().period_accounting_hook) session_hooks().period_accounting_hook();
}

void idle_round(std::int32_t limit) {
  // The clock is read after the look at the line, which may have waited
  // for the main thread: a key that came meanwhile is then never later
  // than the clock.
  const bool active = caller_active();
  const std::int64_t now = platform::monotonic_ms();
  if (active) {
    session().last_activity = now;
    session().idle_warned = false;
    return;
  }
  std::int64_t idle_ms = now - session().last_activity.load();
  if (idle_ms < 0) idle_ms = 0;  // stamped by another thread since the clock was read
  const auto idle = static_cast<std::int32_t>(idle_ms / 1000);
  if (idle >= limit - WARN_AHEAD && !session().idle_warned.load() &&
      shared_byte(session().node_cfg->SESSION_ACTIVITY) == 0) {
    warn_caller(session().logged_on.load()
                    ? "\r\n\a<< CAUTION: 60 seconds to autologoff if you do not continue >>\r\n"
                    : "\a\a");
    if (session().line_type.load() == LINE_SERIAL) serial_wait_sent();
    session().idle_warned = true;
  }
  if (idle >= limit) {
    char text[96];
    std::snprintf(text, sizeof text,
                  "\r\n\a<< Autologoff due to %lu minutes of inactivity! >>\r\n",
                  static_cast<unsigned long>(limit / 60));
    warn_caller(text);
    end_session();
  }
}

// ---- timer_thread ----

std::int32_t at_least_0(std::int32_t v) { return v < 0 ? 0 : v; }

// One minute, as the display commands' time hold and NOXFRTIME allow.
void wait_a_minute() {
  auto held_wait = [] {
    for (int step = 0; step < 10 && session().time_hold.load() && !session().session_ending.load();
         ++step)
      nap(30000);
    session().time_hold = false;
  };
  if (session().time_hold.load()) {
    held_wait();
  } else {
    nap(60000);
    if (session().time_hold.load()) held_wait();
  }
  while (session().node_cfg->NOXFRTIME == 1 &&
         shared_byte(session().node_cfg->SESSION_ACTIVITY) != 0 && !session().session_ending.load())
    nap(60000);
}

void charge_first_minute() {
  caller_segment_guard c;
  std::lock_guard g(session().node_guard);
  session().call_minutes_used = 1;
  session().node_cfg->CALL_MINUTES = 1;
  user_rec& u = *session().online_user;
  if (u.REMAINING < 0) u.REMAINING = 0;
  session().call_minutes_left =
      u.REMAINING < session().call_cap.load() ? u.REMAINING : session().call_cap.load();
  session().call_minutes_left = at_least_0(session().call_minutes_left.load() - 1);
  u.REMAINING = at_least_0(u.REMAINING - 1);
  u.REMAINING_PERIOD = at_least_0(u.REMAINING_PERIOD - 1);
  session().node_cfg->CALL_MINUTES_LEFT = session().call_minutes_left.load();
  session().node_cfg->PERIOD_MINUTES_LEFT = u.REMAINING_PERIOD;
}

void count_minute() {
  caller_segment_guard c;
  std::lock_guard g(session().node_guard);
  user_rec& u = *session().online_user;
  node_config& n = *session().node_cfg;
  ++session().call_minutes_used;
  n.CALL_MINUTES = n.CALL_MINUTES + 1;
  if (n.CALL_MINUTES != session().call_minutes_used.load()) {
    // The operator changed the minutes on line: the difference is given
    // (or taken).
    std::int32_t diff = session().call_minutes_used.load() - n.CALL_MINUTES;
    session().call_minutes_left = at_least_0(session().call_minutes_left.load() + diff);
    u.REMAINING_PERIOD += diff;
    n.CALL_MINUTES_LEFT = session().call_minutes_left.load();
    n.CALL_MINUTES = session().call_minutes_used.load();
  }
  n.CALL_MINUTES_LEFT = at_least_0(n.CALL_MINUTES_LEFT - 1);
  session().call_minutes_left = n.CALL_MINUTES_LEFT;
  u.REMAINING = n.CALL_MINUTES_LEFT;
  u.REMAINING_PERIOD = at_least_0(u.REMAINING_PERIOD - 1);
  n.PERIOD_MINUTES_LEFT = u.REMAINING_PERIOD;
}

// Waits for a transfer or editor to give the line back before the end.
void wait_for_menus() {
  bool waited = false;
  while (shared_byte(session().node_cfg->SESSION_ACTIVITY) != 0) {
    waited = true;
    platform::sleep_ms(500);
  }
  if (waited) platform::sleep_ms(30000);
}

const char* period_word(char type) {
  switch (type >= 'a' && type <= 'z' ? type - 32 : type) {
    case 'D': return "day";
    case 'W': return "week";
    case 'M': return "month";
    case 'Y': return "year";
    default: return "period";
  }
}

void check_limits() {
  std::int32_t remaining, period;
  {
    std::lock_guard g(session().node_guard);
    remaining = session().online_user->REMAINING;
    period = session().online_user->REMAINING_PERIOD;
  }
  if ((session().call_minutes_used.load() >= session().call_cap.load() - 2 ||
       session().call_minutes_left.load() <= 2) &&
      shared_byte(session().node_cfg->SESSION_ACTIVITY) == 0)
    warn_caller("\a\r\n<<Warning - Your time limit is about to expire. Please log off.>>\r\n");
  if (remaining == 0) {
    wait_for_menus();
    warn_caller("\a\r\n<<Your time limit for this call has expired - Autologoff!>>\r\n");
    {
      std::lock_guard g(session().node_guard);
      session().online_user->REMAINING = 0;
    }
    end_session();
  }
  if (period == 0) {
    wait_for_menus();
    warn_caller(std::string("\a\r\nYour time limit for the ") +
                period_word(session().online_user->PERIODTYPE) + " has expired - Autologoff!\r\n");
    {
      std::lock_guard g(session().node_guard);
      session().online_user->REMAINING_PERIOD = 0;
    }
    end_session();
  }
}

void start_or_exit(void (*body)(), const char* message) {
  if (platform::start_thread(std::function<void()>(body)) != platform::NO_ERROR) {
    local_printf("%s", message);
    std::exit(1);
  }
}

}  // namespace

void dcd_thread() {
  while (!session().session_ending.load()) {
    platform::sleep_ms(DCD_ROUND_MS);
    // SIGTERM or SIGHUP (the supervisor stopping, or the terminal gone):
    // the call ends as a dropped one does, its usage record written.
    if (platform::stop_requested()) end_session();
    (void)check_input();
    if (shared_byte(session().node_cfg->LOCAL_DISPLAY) ||
        (snoop_started() && session().line_type.load() != LINE_CONSOLE))
      session().local_echo = true;
    if (session().logged_on.load()) level_check();
  }
}

void t_thread() {
  session().last_activity = platform::monotonic_ms();
  std::string accounted;
  while (!session().session_ending.load()) {
    platform::sleep_ms(T_ROUND_MS);
    if (session().session_ending.load()) break;
    day_change(accounted);
    std::int32_t limit = session().logged_on.load()
                             ? static_cast<std::int32_t>(session().node_cfg->INACTIVITY_TIMER)
                             : PRE_LOGON_LIMIT;
    idle_round(limit);
  }
}

void timer_thread() {
  charge_first_minute();
  while (!session().session_ending.load()) {
    wait_a_minute();
    if (session().session_ending.load()) break;
    count_minute();
    check_limits();
  }
}

void start_dcd_thread() { start_or_exit(dcd_thread, "Error: Can't start thread 'dcd_thread()'\r\n"); }
void start_t_thread() { start_or_exit(t_thread, "Error: Can't start thread 't_thread()'\r\n"); }
void start_timer_thread() {
  start_or_exit(timer_thread, "Error: Can't start thread 'timer_thread()'\r\n");
}
