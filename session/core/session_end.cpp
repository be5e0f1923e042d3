#include "session/core/session_end.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "platform/clock.h"
#include "platform/thread.h"
#include "session/core/caller_guard.h"
#include "session/core/globals.h"
#include "session/line/activity.h"
#include "session/logon/usage.h"
#include "session/menus/child.h"
#include "session/talk/chat.h"

namespace {

void store_call_dates() {
  caller_segment_guard g;
  set_user_text(session().online_user->LASTCALL, std::string_view(session().logon_date));
  set_config_text(session().node_cfg->CALLER_LASTCALL, std::string_view(session().logon_date));
  set_user_text(session().online_user->TIMELAST, std::string_view(session().logon_time));
}

}  // namespace

bool claim_normal_end() {
  int expected = 0;
  return session().ending_thread.compare_exchange_strong(expected, platform::thread_id());
}

void end_session() {
  int me = platform::thread_id();
  int expected = 0;
  if (!session().ending_thread.compare_exchange_strong(expected, me)) {
    // Another thread ends the session: wait for the end.  This thread
    // itself, re-entering while it ends (the line dropped under the normal
    // end's last output, say), ends at once as a dropped call.
    if (expected == me) {
      set_shared_byte(session().node_cfg->SESSION_STATE, SESSION_END_NOW);
      std::_Exit(END_SESSION_EXIT);
    }
    for (;;) platform::sleep_ms(1000);
  }
  // session_ending is left alone: set, it would make the main thread's
  // line entry return, and the main thread would run the normal end
  // beside this one (a second end in the log, SESSION_STATE 0).
  end_chat_for_hang_up();
  if (session().logged_on.load()) {
    store_call_dates();
    log_activity("Session Ended " + long_date_now());
    finish_usage();
  }
  hang_up_children();
  set_shared_byte(session().node_cfg->SESSION_STATE, SESSION_END_NOW);
  // The caller's line is not closed here: other threads may be reading it
  // this very moment, and the end of the process closes it for all.
  std::_Exit(END_SESSION_EXIT);
}
