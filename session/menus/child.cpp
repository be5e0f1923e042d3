#include "session/menus/child.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "common/file_layer.h"
#include "common/file_layer_hooks.h"
#include "common/node_config.h"
#include "common/rje_archive.h"
#include "common/run_program.h"
#include "common/text.h"
#include "platform/clock.h"
#include "platform/file.h"
#include "platform/process.h"
#include "platform/thread.h"
#include "platform/version.h"
#include "session/core/globals.h"
#include "session/display/display.h"
#include "session/line/activity.h"
#include "session/line/input.h"
#include "session/line/line_io.h"
#include "session/line/output.h"
#include "session/line/snoop.h"

using namespace platform;

namespace {

constexpr char BEL = 7;
constexpr char BS = 8;
constexpr char DEL = 127;
// How long a hung-up child has to end before it is killed.
constexpr int HANGUP_GRACE_MS = 2000;

node_config& cfg() { return *session().node_cfg; }

bool dos_workstation() {
  return session().line_type.load() == LINE_PIPE && shared_char(cfg().CLIENT_KIND) == CLIENT_ASK;
}

void host_print(const std::string& text) { local_write(text); }

// The relay's output to the caller: written as it comes, never through
// put_char, whose look at the line for stop keys would take the keys the
// caller types for the program.
void note_active() {
  session().last_activity = platform::monotonic_ms();
  session().idle_warned = false;
}

void to_caller(const char* buf, std::size_t len) {
  std::string_view text(buf, len);
  note_active();
  snoop_add(text);
  while (!text.empty() && !session().session_ending.load()) {
    std::size_t n = 0;
    rc_t rc = line_write(text.data(), text.size(), n);
    text.remove_prefix(n);
    if (rc != NO_ERROR && n == 0) return;
  }
}

// The program's output pipe, relayed while child_relay is on.
void rwchild(int out_read) {
  session().unbuffered_output = true;
  session().stop_checking = false;
  char buf[256];
  while (child().child_relay.load()) {
    if (session().session_ending.load()) {
      child().child_relay = false;
      break;
    }
    if (!os_wait_readable(out_read, 50)) continue;
    std::size_t got = 0;
    if (os_read(out_read, buf, sizeof buf, got) != NO_ERROR || got == 0) {
      std::this_thread::yield();
      sleep_ms(10);  // the program closed its output; it ends soon
      continue;
    }
    if (file_state().inherit_line.load() || session().line_type.load() == LINE_CONSOLE)
      host_print(std::string(buf, got));
    else
      to_caller(buf, got);
  }
  // What the program wrote just before it ended still reaches the caller.
  std::size_t got = 0;
  while (!session().session_ending.load() && os_wait_readable(out_read, 0) &&
         os_read(out_read, buf, sizeof buf, got) == NO_ERROR && got > 0) {
    if (file_state().inherit_line.load() || session().line_type.load() == LINE_CONSOLE)
      host_print(std::string(buf, got));
    else
      to_caller(buf, got);
  }
  session().unbuffered_output = false;
  child().relay_done = true;
}

// One key of the caller for the program; false when none came.
bool child_key(char& c) {
  if (session().line_type.load() == LINE_CONSOLE) {
    local_key k;
    sleep_ms(90);
    if (!kbd_read(k, 0) || k.ch == 0 || k.ch == 0xE0) return false;
    c = static_cast<char>(k.ch);
    return true;
  }
  if (dos_workstation()) {
    sleep_ms(100);
    return false;
  }
  if (!line_wait_input(50)) return false;
  std::uint8_t b = 0;
  std::size_t got = 0;
  if (line_read(&b, 1, got) != NO_ERROR || got != 1) return false;
  c = static_cast<char>(b);
  return true;
}

void echo(std::string_view text) {
  put_string(text);
  flush_output();
}

void to_child(int in_write, std::string_view bytes) {
  std::size_t n = 0;
  (void)os_write(in_write, bytes.data(), bytes.size(), n);  // a program that left reads nothing
}

// A key as the flag word wants it: collected into LINE, or sent at once.
void relay_key(char c, std::uint32_t flags, std::string& line, int in_write) {
  const bool echo_on = (flags & CHILD_ECHO) != 0;
  std::size_t end_len = 0;
  const char* end = child_line_end(flags, end_len);
  if (flags & CHILD_LINE_MODE) {
    if (c == BS || c == DEL) {
      if (!line.empty()) {
        line.pop_back();
        if (echo_on) echo("\b \b");
      }
      return;
    }
    if (static_cast<int>(line.size()) >= CHILD_LINE_MAX) c = '\r';
    if (c == '\r') {
      line.append(end, end_len);
      if (echo_on) echo("\r\n");
      to_child(in_write, line);
      line.clear();
      return;
    }
    line += c;
    if (echo_on) echo(std::string_view(&c, 1));
    return;
  }
  if (echo_on) echo(c == '\r' ? std::string_view("\r\n") : std::string_view(&c, 1));
  if (c == '\r') to_child(in_write, std::string_view(end, end_len));
  else to_child(in_write, std::string_view(&c, 1));
}

// The program acts for the caller and host programs check whom for; before
// the logon there is nobody, which refuses every user ID.
std::string caller_environment() {
  if (!session().logged_on.load()) return std::string(CALLER_ID_ENV) + "=none";
  return str_printf("%s=%lu", CALLER_ID_ENV, static_cast<unsigned long>(std::uint32_t(cfg().CALLER_ID)));
}

// Steps 6 to 17 for the program of the variables.
void run_one(std::uint32_t flags) {
  display_state& d = display();
  const std::string program(d.STRING[0]);
  const std::string arguments(d.STRING[1]);
  session().local_echo = (flags & CHILD_ECHO) != 0;

  File in_read, in_write, out_read, out_write;
  if (rc_t rc = os_make_pipe(in_read, in_write))
    host_print(str_printf("Error - DosMakePipe(&rin,&rout,PIPESIZE) returned %d\r\n", int(rc)));
  if (rc_t rc = os_make_pipe(out_read, out_write))
    host_print(str_printf("Error - DosMakePipe(&win,&wout,PIPESIZE) returned %d\r\n", int(rc)));

  const bool saved_line = file_state().inherit_line.exchange((flags & CHILD_INHERIT_LINE) != 0);
  const bool saved_log = file_state().inherit_log.exchange((flags & CHILD_INHERIT_LOG) != 0);

  run_options how;
  how.cwd = std::string(config_text(cfg().EXTERNAL_DIR));
  while (!how.cwd.empty() && (how.cwd.back() == '\\' || how.cwd.back() == '/')) how.cwd.pop_back();
  how.new_group = true;
  how.std_in = in_read ? in_read.fd() : NO_HANDLE;
  how.std_out = out_write ? out_write.fd() : NO_HANDLE;
  how.shell_mapping = child().shell_job;
  // A program on the caller's line reads and writes the line itself; what
  // it says on its error output goes to the host screen.
  const int caller_line = session().caller_handle.load();
  const bool hands_line =
      (flags & CHILD_INHERIT_LINE) && session().line_type.load() != LINE_CONSOLE && caller_line != NO_HANDLE;
  // The session's line does not wait; a program on it expects reads that
  // do, for as long as it has the line.
  bool line_was_blocking = true;
  if (hands_line) {
    how.std_err = how.std_out;
    how.std_in = how.std_out = caller_line;
    (void)os_set_blocking(caller_line, true, &line_was_blocking);
  }
  result_codes codes;
  std::string failed;
  rc_t rc = run_program(&failed, EXEC_ASYNCRESULT, arguments, caller_environment(), &codes, program, how);
  // The program's ends are its own now: its end closes the output pipe.
  (void)in_read.close();
  (void)out_write.close();

  if (rc != NO_ERROR) {
    child().child_relay = false;
    if (!child().child_quiet.load()) {
      std::string text = str_printf("Exec Failed! Reason Code: %u", unsigned(rc));
      put_line(std::string(1, BEL) + text);
      log_activity(text);
    }
  } else {
    const pid_t pid = static_cast<pid_t>(codes.code_terminate);
    child_pushed(pid);
    session().stop_checking = false;
    child().child_relay = true;
    child().relay_done = false;
    const int out_fd = out_read.fd();
    int relay_tid = 0;
    if (start_thread([out_fd] { rwchild(out_fd); }, &relay_tid) != NO_ERROR) {
      host_print("Thread allocation failure: rwc_id=_beginthread(rwchild,rwc_stack,2048,0L);");
      child().relay_done = true;
    } else {
      // The relay keeps up with the program (where the system lets it).
      (void)set_priority(PRIORITY_SCOPE_THREAD, 3, 5, relay_tid);
    }
    if (!child().child_quiet.load()) log_activity(str_printf("Running Child \"%s\"", program.c_str()));
    session().unbuffered_output = true;
    set_shared_byte(cfg().SESSION_ACTIVITY, ACTIVITY_EDITOR);

    std::string line;
    while (child().child_relay.load()) {
      char c = 0;
      if (flags & CHILD_INHERIT_LINE) sleep_ms(500);
      else if (child_key(c)) {
        note_active();  // the caller is busy with the program, not idle
        relay_key(c, flags, line, in_write.fd());
      }
      int code = 0;
      if (wait_process(pid, 0, code) == NO_ERROR) {
        d.TALLY[1] = code & 0xFFFF;
        child().child_relay = false;
      }
      std::this_thread::yield();
      session().stop_checking = false;
    }
    // Whatever the program left running in its group goes with it.
    hang_up_group(pid, HANGUP_GRACE_MS);
    while (!child().relay_done.load() && !session().session_ending.load()) sleep_ms(10);
    set_shared_byte(cfg().SESSION_ACTIVITY, ACTIVITY_MENUS);
    session().unbuffered_output = false;
    child_popped();
  }
  if (hands_line && !line_was_blocking) (void)os_set_blocking(caller_line, false);
  file_state().inherit_line = saved_line;
  file_state().inherit_log = saved_log;
  // The pipes close here, after the relay thread is through with them.
  if (!child().relay_done.load()) (void)out_read.release();  // the thread still reads it
}

}  // namespace

child_state& child() {
  static child_state state;
  return state;
}

void reset_child() {
  child_state& c = child();
  c.child_quiet = false;
  c.child_relay = false;
  c.shell_job = false;
  c.relay_done = true;
  std::lock_guard g(c.list_guard);
  c.running_count = 0;
  c.detached.clear();
}

const char* child_line_end(std::uint32_t flags, std::size_t& len) {
  if (flags & CHILD_END_CRLF) return len = 2, "\r\n";
  if (flags & CHILD_END_LF) return len = 1, "\n";
  if (flags & CHILD_END_NUL) return len = 1, "\0";
  return len = 1, "\r";
}

std::uint32_t shell_flags(std::uint32_t cmdio) {
  return (cmdio & ~(CHILD_END_CRLF | CHILD_END_NUL)) | CHILD_END_LF;
}

void child_pushed(pid_t pid) {
  std::lock_guard g(child().list_guard);
  if (child().running_count < CHILD_LIST_MAX) child().running[child().running_count++] = pid;
}

void child_popped() {
  std::lock_guard g(child().list_guard);
  if (child().running_count > 0) --child().running_count;
}

void child_detached(pid_t pid) {
  const std::uint64_t start = process_start_time(pid);
  std::lock_guard g(child().list_guard);
  std::vector<child_state::detached_program>& list = child().detached;
  std::erase_if(list, [](const child_state::detached_program& p) { return !process_is(p.pid, p.start); });
  if (start != 0) list.push_back({pid, start});
}

namespace {

bool any_alive(const std::vector<pid_t>& pids) {
  for (pid_t p : pids)
    if (process_alive(p)) return true;
  return false;
}

bool holds(const std::vector<pid_t>& list, pid_t p) {
  return std::find(list.begin(), list.end(), p) != list.end();
}

// The session's descendants that are not the detached programs', which
// are known by their own session (they started one) and by descent.
std::vector<pid_t> strays() {
  std::vector<pid_t> spared, spared_sessions;
  for (const child_state::detached_program& d : child().detached) {
    if (!process_is(d.pid, d.start)) continue;
    spared.push_back(d.pid);
    spared_sessions.push_back(process_session(d.pid));
    for (pid_t p : process_descendants(d.pid)) spared.push_back(p);
  }
  std::vector<pid_t> left;
  for (pid_t p : process_descendants(own_pid()))
    if (!holds(spared, p) && !holds(spared_sessions, process_session(p)) && process_alive(p)) left.push_back(p);
  return left;
}

// What a program of the call left behind outside its group (a door that
// called setsid), handed to the session as their reaper: ended now.
void end_strays() {
  if (!child().reaping) return;
  const std::vector<pid_t> left = strays();
  for (pid_t p : left) (void)kill_process(p, false);
  const std::int64_t deadline = monotonic_ms() + HANGUP_GRACE_MS;
  while (any_alive(left) && monotonic_ms() < deadline) sleep_ms(20);
  // And what they started meanwhile.
  for (pid_t p : left)
    if (process_alive(p)) (void)kill_process(p, true);
  for (pid_t p : strays()) (void)kill_process(p, true);
}

}  // namespace

void hang_up_children() {
  std::lock_guard g(child().list_guard);
  for (int i = child().running_count - 1; i >= 0; --i) {
    pid_t pid = child().running[i];
    if (group_alive(pid)) hang_up_group(pid, HANGUP_GRACE_MS);
    else (void)kill_process_tree(pid, true);
  }
  child().running_count = 0;
  end_strays();
}

void run_child() {
  display_state& d = display();
  user_rec& u = *session().online_user;
  bool saved_echo = session().local_echo.load();
  std::uint8_t saved_hotkeys = u.HOTKEYS;
  const bool saved_stop = session().stop_checking.load();
  const bool menu = !d.from_display;
  for (;;) {
    session().local_echo = saved_echo;
    u.HOTKEYS = saved_hotkeys;
    if (menu) {
      d.STRING[0][0] = 0;
      d.STRING[1][0] = 0;
      d.TALLY[0] = 0;
      const std::string external = dir_file(config_text(cfg().EXTERNAL_DIR), "CHILDREN");
      if (dos_workstation() &&
          (file_exists(external + ".BBS") || file_exists(external + ".SCR"))) {
        put_string("\r\n Child Processes not accessible from DOS Workstation!\r\n");
        (void)press_enter();
        break;
      }
      if (!show_file(external)) {
        put_string("\r\n\aSorry, SYSOP has not installed a CHILD menu!\r\n");
        (void)press_enter();
        break;
      }
    }
    saved_echo = session().local_echo.load();
    saved_hotkeys = u.HOTKEYS;
    if (d.STRING[0][0] == 0) break;
    run_one(static_cast<std::uint32_t>(d.TALLY[0]));
    if (!menu || session().session_ending.load()) break;
    (void)press_enter();
  }
  session().stop_checking = saved_stop;
  session().local_echo = saved_echo;
  u.HOTKEYS = saved_hotkeys;
}

void run_shell() {
  if (dos_workstation()) {
    set_colour(12, 0);
    put_string("\r\n CMD Interpreter not accessible from DOS Workstation!\r\n");
    (void)press_enter();
    return;
  }
  display_state& d = display();
  // A Unix shell ends its lines with LF, whatever the node's word says.
  d.TALLY[0] = static_cast<std::int32_t>(shell_flags(cfg().CMDIO));
  std::snprintf(d.STRING[0], STRING_SIZE, "%s", "cmd.exe");
  d.STRING[1][0] = 0;  // the shell itself, reading the caller's lines
  put_line("\r\n Starting " + os_version().name + " command interpreter.");
  put_line(" Enter \"EXIT\" (without the quotes) to return to BBS\r\n");
  const bool saved_from = d.from_display;
  d.from_display = true;
  child().shell_job = true;
  run_child();
  child().shell_job = false;
  d.from_display = saved_from;
}

std::int16_t start_prockill() {
  const pid_t me = own_pid();
  if (me <= 0) return -1;
  display_state& d = display();
  std::snprintf(d.STRING[1], STRING_SIZE, "%u", unsigned(me));
  d.TALLY[0] = 0;
  std::string dir(config_text(cfg().PROGRAM_DIR));
  if (!dir.empty() && dir.back() != '\\' && dir.back() != '/') dir += '\\';
  std::snprintf(d.STRING[0], STRING_SIZE, "%s", (dir + "prockill.exe").c_str());
  result_codes codes;
  return run_program(nullptr, EXEC_SYNC, d.STRING[1], "", &codes, d.STRING[0]) == NO_ERROR ? 0 : -1;
}
