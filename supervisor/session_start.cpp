// Start data, the caller's segment and the start of a session.
#include <atomic>
#include <cstdio>

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/process.h"
#include "supervisor/session_control.h"
#include "supervisor/session_host.h"
#include "supervisor/session_writeback.h"
#include "common/text.h"

using namespace platform;

namespace {

// How long a session asked to end its call has to do so: its programs'
// hang-up takes about two seconds, what they left behind two more.
constexpr std::int64_t kSessionEndGraceMs = 5000;

// Text is dropped without a trace when the host has no message line, so callers need no check of
// their own.
void say(const std::string& text) {
  if (session_host().show_message) session_host().show_message(text);
}

// Without a kind entry the last index counts as the console and the others as serial lines;
// session_end.cpp falls back the same way.
int kind_of(int index) {
  auto& h = session_host();
  return h.kind ? h.kind(index) : (index == NODE_COUNT - 1 ? NODE_KIND_CONSOLE : NODE_KIND_SERIAL);
}

node_config* image_of(int index) {
  auto& h = session_host();
  return h.image ? h.image(index) : nullptr;
}


}  // namespace

// Built on first use. Callers keep references to this one object, so reset_sessions empties it by
// assignment instead of replacing it.
session_host_t& session_host() {
  static session_host_t host;
  return host;
}

sessions_state_t& sessions_state() {
  static sessions_state_t state;
  return state;
}

// Order matters: the watch thread is joined first because it visits these same slots and host
// entries, and the host is emptied last because free_user_seg still reports errors through it.
void reset_sessions() {
  stop_watch_for_eosession();
  sessions_state_t& st = sessions_state();
  for (int i = 0; i < NODE_COUNT; ++i) {
    node_session& s = st.slots[i];
    s.session = PtySession{};  // stops it
    free_user_seg(i);
    s.user_seg = Segment{};
    // free_user_seg leaves this set when freeing fails twice; here the slot must come out
    // unallocated all the same.
    s.user_seg_allocated = false;
    s.call_date[0] = 0;
    s.call_time[0] = 0;
    s.title.clear();
    s.program.clear();
    s.argument.clear();
    s.session_type = 0;
  }
  st.console_lent = false;
  session_host() = session_host_t{};
}

// Node segments count from 0 and user segments from 1: index 4 owns tarndat.4 but tarnuser.5.
std::string node_segment_name(int index) { return str_printf("\\sharemem\\tarndat.%d", index); }
std::string user_segment_name(int number) { return str_printf("\\sharemem\\tarnuser.%d", number); }

void set_session_type(int index) {
  node_config* c = image_of(index);
  char t = c ? c->STARTUP_TYPE : 0;
  // Folds lower case: 'f' (102) becomes 'F' (70) and gives type 1. A missing image or another
  // letter gives 0.
  if (t >= 'a' && t <= 'z') t = static_cast<char>(t - 32);
  session_of(index).session_type = t == 'F' ? 1 : t == 'W' ? 2 : 0;
}

// The title shows the node number from 1, the argument the index from 0: the first node is titled
// Node01 and gets \sharemem\tarndat.0.
void build_start_data() {
  for (int i = 0; i < NODE_COUNT; ++i) {
    node_session& s = session_of(i);
    s.title = str_printf("Vorlan BBS (r) Session: Node%02d", i + 1);
    node_config* c = image_of(i);
    s.program = dir_file(c ? config_text(c->PROGRAM_DIR) : "", "vsession.exe");
    s.argument = node_segment_name(i);
    set_session_type(i);
  }
}

// Freeing is tried twice. If both fail the flag stays set, which is how alloc_user_seg learns that
// the old segment is still there.
void free_user_seg(int index) {
  node_session& s = session_of(index);
  if (!s.user_seg_allocated) return;
  rc_t rc = s.user_seg.free();
  if (rc != NO_ERROR) rc = s.user_seg.free();
  if (rc != NO_ERROR) {
    say(str_printf("<< Error %u DeAllocating shared seg \"\\sharemem\\tarnuser.%d\" >>", rc, index + 1));
    return;
  }
  s.user_seg_allocated = false;
}

void alloc_user_seg(int index) {
  node_session& s = session_of(index);
  std::string name = user_segment_name(index + 1);
  if (s.user_seg_allocated) free_user_seg(index);
  if (s.user_seg_allocated) {
    say(str_printf("\a Error: Segment \"%s\" Already Allocated", name.c_str()));
    sleep_ms(250);
    return;
  }
  rc_t rc = NO_ERROR;
  for (int attempt = 0; attempt < 2; ++attempt) {
    rc = Segment::allocate(name, sizeof(user_rec), s.user_seg);
    if (rc == NO_ERROR) break;
    say(str_printf("<< Error %u Allocating Shared Mem Seg \"%s\" >>", rc, name.c_str()));
    // A former session still holds the name: end it, then try again.
    if (rc == ERROR_ALREADY_EXISTS) stop_session(index);
  }
  // Both attempts failed, so the existing segment is attached instead. If that fails too, the flag
  // stays clear and write_back_user later skips this node.
  if (rc != NO_ERROR) {
    rc = Segment::attach(name, s.user_seg);
    if (rc != NO_ERROR) {
      say(str_printf("<< Error %u Getting Shared Mem Seg \"%s\" >>", rc, name.c_str()));
      if (session_host().set_deactivate_pending) session_host().set_deactivate_pending(index);
      return;
    }
    say(str_printf("<< Using existing Shared Mem Seg \"%s\" >>", name.c_str()));
  }
  // A mark left from the call before would let this call's end write the segment to user.dat
  // before its own session had set one.
  if (node_config* c = image_of(index)) c->USER_WRITEBACK = 0;
  s.user_seg_allocated = true;
}

// The number counts from 1, so NODE_COUNT is the last node, which stays silent. Node 3 gives two
// long 5000 Hz beeps, then three high-low pairs.
void connect_bell(int number) {
  auto& h = session_host();
  if (!h.beep || !h.sysbell_on || !h.sysbell_on() || number == NODE_COUNT) return;
  h.beep(5000, 100);
  h.beep(5000, 100);
  for (int i = 0; i < number; ++i) {
    h.beep(3600, 20);
    h.beep(1800, 20);
  }
}

void stop_session(int index) { (void)session_of(index).session.stop(); }

// The exchange succeeds only while the time is still 0, so repeated calls send one request and do
// not push the deadline back. start_node_session sets it to 0 again.
void ask_session_to_end(int index) {
  node_session& n = session_of(index);
  if (!n.session.alive() || n.session.pid() <= 0) return;
  std::int64_t never = 0;
  if (n.end_asked_ms.compare_exchange_strong(never, monotonic_ms())) (void)kill_process(n.session.pid());
}

// Asked at 10000 ms, a living session has until 14999; from 15000 on this is false and
// end_session_gently stops it.
bool session_given_time(int index) {
  node_session& n = session_of(index);
  const std::int64_t asked = n.end_asked_ms.load();
  return asked != 0 && monotonic_ms() - asked < kSessionEndGraceMs && n.session.alive();
}

// Does not wait: the watch thread calls it again on later visits until the session is gone or its
// time is up.
void end_session_gently(int index) {
  ask_session_to_end(index);
  if (!session_given_time(index)) stop_session(index);
}

bool probe_session(int index) { return session_of(index).session.alive(); }

rc_t select_session(int index) {
  // The operator's terminal goes to the session whole: tarn's console lets
  // go of it (its screen is still kept) until the hot key brings it back.
  bool lend = console_is_open() && !sessions_state().console_lent.load();
  if (lend) {
    console_lend();
    sessions_state().console_lent = true;
  }
  // The console has to be let go before the session takes the terminal, so a failed select must
  // undo that, but only if this call did the lending.
  rc_t rc = session_of(index).session.select(0, 1, SESSION_HOTKEY);
  if (rc != NO_ERROR && lend) take_console_back();
  return rc;
}

// watch_pass calls this after each node, which is how the screen returns once no session is in the
// foreground any more.
void take_console_back() {
  if (!sessions_state().console_lent.load() || any_session_foreground()) return;
  console_open();  // draws tarn's whole screen again
  // Cleared once the console is open again, so that no text of tarn's
  // meanwhile reaches the terminal past its screen.
  sessions_state().console_lent = false;
}

namespace {

// The program and its argument as the session gets them.
pty_start start_request(int index, int line) {
  const node_session& s = session_of(index);
  pty_start how;
  // The program text may hold arguments of its own; they go before the segment name. If nothing
  // can be split off, the text is used as it stands.
  std::vector<std::string> argv = program_argv(s.program, "");
  how.program = argv.empty() ? s.program : argv[0];
  how.args.assign(argv.begin() + (argv.empty() ? 0 : 1), argv.end());
  how.args.push_back(s.argument);
  // Leaves out -1, the value for no open line, and the standard streams 0 to 2.
  if (line >= 3) how.inherit.push_back({line, line});  // the session finds it at this number
  return how;
}

void stamp_call(node_session& s) {
  DateTime now = now_local();
  char date[24], time[16];
  // The width 02 is a minimum, so a year of 2026 prints whole: 12/21/2026 is exactly the 10
  // characters kept below.
  std::snprintf(date, sizeof date, "%02d/%02d/%02d", now.month, now.day, now.year);
  std::snprintf(time, sizeof time, "%02d:%02d", now.hour, now.minute);
  std::snprintf(s.call_date, sizeof s.call_date, "%.10s", date);
  std::snprintf(s.call_time, sizeof s.call_time, "%.5s", time);
}

}  // namespace

rc_t start_node_session(int index) {
  auto& h = session_host();
  node_session& s = session_of(index);
  bool line_node = kind_of(index) != NODE_KIND_CONSOLE;
  if (line_node && h.flush_line) h.flush_line(index);
  say(str_printf("Starting session for node %d", index + 1));
  int line = line_node && h.line_fd ? h.line_fd(index) : -1;
  // Stored before the start, so the handle is already in the node image when the session begins to
  // run.
  if (node_config* c = image_of(index); c && line >= 0) c->LINE_HANDLE = static_cast<std::uint16_t>(line);
  alloc_user_seg(index);
  rc_t rc;
  {
    // watch_node takes the same lock before it acts on SESSION_STATE, so it cannot stop a session
    // halfway through its start.
    std::lock_guard lk(s.starting);
    s.end_asked_ms = 0;
    rc = s.session.start(start_request(index, line));
  }
  if (rc != NO_ERROR) {
    say(str_printf("Call to DosStartSession failed for node %d", index + 1));
    if (!line_node && h.local_logon_failed) h.local_logon_failed();
    // Cleared before the re-arm so that the watch thread leaves the node alone; send_reinit then
    // frees the segment allocated above.
    if (h.set_in_call) h.set_in_call(index, false);
    send_reinit(index);
    say(str_printf("Error calling DosStartSession() - rc=%u\r\n", rc));
    if (h.fatal_exit) h.fatal_exit(1);
    return rc;
  }
  connect_bell(index + 1);
  if (!line_node || (h.auto_on && h.auto_on())) (void)select_session(index);
  if (h.redraw_clock) h.redraw_clock();
  stamp_call(s);
  return NO_ERROR;
}
