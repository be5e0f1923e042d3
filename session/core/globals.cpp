/*
 * Holds the one session object and returns it, together with the other session modules, to its
 * starting state. Code reaches the shared values through session(); a full reset first runs each
 * module's own reset, then clears the seams and hooks, and finally the shared values. The previous
 * caller's name and place are copied from the node image under the node lock, and a reset blanks
 * them again.
 */
#include "session/core/globals.h"

#include <cstring>

#include "session/line/activity.h"
#include "session/menus/bases.h"
#include "session/talk/chat.h"
#include "session/menus/child.h"
#include "session/display/display.h"
#include "session/display/display_ask.h"
#include "session/core/hooks.h"
#include "session/line/input.h"
#include "session/logon/logon.h"
#include "session/logon/logon_screens.h"
#include "session/menus/menu.h"
#include "session/line/line_io.h"
#include "session/line/output.h"
#include "session/menus/settings.h"
#include "session/line/snoop.h"
#include "session/core/startup.h"
#include "session/logon/usage.h"

// Built on the first call, when its reference members bind to the file layer's state.
session_state& session() {
  static session_state state;
  return state;
}

void keep_previous_caller() {
  session_state& s = session();
  // Without a node image the names stay as they were, which is empty after a reset.
  if (!s.node_cfg) return;
  std::lock_guard g(s.node_guard);
  set_config_text(s.previous_caller_name, config_text(s.node_cfg->CALLER_NAME));
  set_config_text(s.previous_caller_place, config_text(s.node_cfg->CALLER_PLACE));
}

void session_state::reset() {
  // Also covers line_type, caller_handle and log_handle, which are references into the file layer
  // and so are not assigned below.
  reset_file_layer();
  node_number = 0;
  // The pointers are only dropped here; nothing is detached or written to the shared records.
  node_cfg = nullptr;
  online_user = nullptr;

  logged_on = false;
  session_ending = false;
  logging_off = false;
  local_echo = false;
  msg_menu_active = false;
  cur_msgbase = 255;
  cur_filebase = 255;
  text_key = 0;
  ending_thread = 0;

  unbuffered_output = false;
  quiet_output = false;
  hardcopy_on = false;
  // Handles are overwritten, not closed, so an open one must be closed before this runs.
  hardcopy_handle = platform::NO_HANDLE;
  ctrl_x_seen = false;
  space_seen = false;
  cur_colour = colour_pair{};

  // The one flag in this function that starts true.
  need_text = true;
  no_newline = false;
  echo_dots = false;
  no_leading_digit = false;
  stop_checking = false;
  playback_on = false;
  recording_on = false;
  play_record_handle = platform::NO_HANDLE;
  std::memset(chain_buffer, 0, sizeof chain_buffer);
  more_count = 0;
  peeked_char = 0;
  chat_request = false;
  group_chat_active = false;
  sysop_chat_running = false;

  last_activity = 0;
  idle_warned = false;
  call_minutes_left = 0;
  call_cap = 0;
  call_minutes_used = 0;
  time_hold = false;
  std::memset(logon_date, 0, sizeof logon_date);
  std::memset(logon_time, 0, sizeof logon_time);
  std::memset(previous_caller_name, 0, sizeof previous_caller_name);
  std::memset(previous_caller_place, 0, sizeof previous_caller_place);

  printer_handle = platform::NO_HANDLE;
  log_paused = false;

  usedb_handle = platform::NO_HANDLE;
}

void reset_session() {
  // Those that close a handle of the session's go before the handles are
  // forgotten; the snoop ring before the segment that holds it.
  reset_bases();
  reset_logon();
  reset_usage();
  reset_activity();
  reset_snoop();
  reset_output();
  reset_input();
  reset_line_layer();
  reset_startup();
  reset_display();
  reset_child();
  reset_settings();
  reset_display_ask();
  reset_menu();
  reset_chat();
  menu_seams() = {};
  reset_logon_screens();
  display_seams() = {};
  session_hooks() = {};
  session().reset();
}
