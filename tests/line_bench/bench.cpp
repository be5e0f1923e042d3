/*
 * Builds the node set-up for a line test and then plays one scripted caller session over a serial
 * line or a named pipe. One part makes a default configuration and user, saves the configuration
 * and fills the node's two shared segments. The other part, entered through run_line_bench,
 * attaches to those segments, so they must exist first. It then answers the line, hands its handle
 * to the session code and runs the steps named on the command line in order. Results go out as
 * key=value lines in a report file, and a failed set-up or bad step ends the process with exit
 * code 2.
 */
#include "tests/line_bench/bench.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "common/file_layer.h"
#include "common/node_config_io.h"
#include "platform/clock.h"
#include "platform/file.h"
#include "platform/npipe.h"
#include "platform/serial.h"
#include "platform/thread.h"
#include "session/line/activity.h"
#include "session/display/display.h"
#include "session/menus/bases.h"
#include "session/display/display_ask.h"
#include "session/core/globals.h"
#include "session/core/hooks.h"
#include "session/line/input.h"
#include "session/line/line_io.h"
#include "session/line/output.h"
#include "session/core/session_end.h"
#include "session/line/snoop.h"
#include "session/core/startup_steps.h"
#include "session/files/files.h"
#include "tests/caller_script/caller_script.h"

namespace bench {

namespace {

std::string seg_name(const char* kind, int n) {
  char buf[48];
  std::snprintf(buf, sizeof buf, "\\sharemem\\%s.%d", kind, n);
  return buf;
}

}  // namespace

// Starts from a zeroed record, so any field not set here is zero unless clear_runtime_part gives
// it a value. The result is only a value; install_node is what writes it to disk and to shared
// memory.
node_config base_config(int node, const std::string& dir, bool pipe) {
  node_config c{};
  set_config_text(c.TARN_VERSION, TARN_VERSION_TEXT);
  c.ACTIVE = 'y';
  c.NODE = static_cast<std::uint8_t>(node);
  c.DATEFORMAT = 'U';
  set_config_text(c.DEVICENAME, pipe ? bench_pipe_name(node) : "COM1");
  // Every configured directory is the same one, so a test needs a single folder for all the files
  // the session looks up through the configuration.
  for (int k = 0; k < DIR_COUNT; ++k) set_config_text(config_dir(c, k), dir);
  set_config_text(c.BBS_NAME, "Bench BBS");
  set_config_text(c.PRINTER, "NUL");
  c.LOG_MSGS = 'y';
  c.LOG_TIME = 1;
  c.INACTIVITY_TIMER = 180;
  c.MAX_TIME_CALL = 60;
  c.TRACK_UTILIZATION = FLAG_NOT_GIVEN;
  c.BADCMDMSG = FLAG_NOT_GIVEN;
  c.NOANSI = FLAG_NOT_GIVEN;
  c.NOXFRTIME = FLAG_NOT_GIVEN;
  clear_runtime_part(c, node);
  // These line fields are set after clear_runtime_part so that nothing it resets can undo them. On
  // a pipe, CLIENT_KIND is only a starting value, as take_pipe_line replaces it with the client's
  // own answer.
  c.SESSION_STATE = pipe ? SESSION_PIPE : SESSION_SERIAL;
  c.CONNECT_BAUD = pipe ? 19200 : 2400;
  c.CLIENT_KIND = CLIENT_FULL;
  return c;
}

// A caller with 60 minutes left, which logon copies into the session's call_minutes_left. The
// dates are text with the month first, the same form logon writes.
user_rec base_user() {
  user_rec u{};
  u.ID = 5;
  set_user_text(u.FIRSTNAME, "ADA");
  set_user_text(u.LASTNAME, "LOVELACE");
  set_user_text(u.CITY, "LONDON");
  set_user_text(u.COUNTRY, "UK");
  set_user_text(u.FIRSTCALL, "12/10/1995");
  set_user_text(u.LASTCALL, "12/20/2026");
  set_user_text(u.DOB, "12/10/1960");
  u.PERIODTYPE = 'D';
  u.DATEFORMAT = 'U';
  u.TYPE = 'U';
  u.LINES_PAGE = 24;
  u.ERASE_MORE = 1;
  u.DISPLAY_MORE = 1;
  u.LEVEL = 10;
  u.REMAINING = 60;
  u.REMAINING_PERIOD = 60;
  return u;
}

// Node 3 gives \PIPE\BENCH3. The session side creates the pipe named in its --line argument and
// does not read DEVICENAME for it, so the two have to be given the same name.
std::string bench_pipe_name(int node) { return "\\PIPE\\BENCH" + std::to_string(node); }

// Returns an empty string on success, otherwise a text naming the step that failed. Segments
// allocated before a failure stay in out, which owns them.
std::string install_node(const std::string& dir, const node_config& cfg, const user_rec& user,
                         installed& out) {
  std::string path = dir + "/" + tarninit_name(cfg.NODE);
  if (platform::rc_t rc = save_node_config(path, cfg); rc != platform::NO_ERROR)
    return "writing " + path + " failed, rc=" + std::to_string(rc);
  // This segment is named by NODE_INDEX, while attach_segments looks for node - 1, so the two
  // numbers must match or the session cannot find its configuration.
  if (platform::rc_t rc = platform::Segment::allocate(seg_name("tarndat", cfg.NODE_INDEX),
                                                      NODE_CONFIG_SIZE, out.node_seg);
      rc != platform::NO_ERROR)
    return "node segment, rc=" + std::to_string(rc);
  // The segment is filled from the saved file rather than from cfg, so the session sees the
  // configuration as it comes out of a save and a load.
  if (!load_node_config(path, out.cfg()).ok()) return "reading " + path + " back failed";
  if (platform::rc_t rc =
          platform::Segment::allocate(seg_name("tarnuser", cfg.NODE), USER_REC_SIZE, out.user_seg);
      rc != platform::NO_ERROR)
    return "user segment, rc=" + std::to_string(rc);
  out.user() = user;
  return "";
}

namespace {

// ---- the session side ----

// The bench program's own state.
struct bench_state {
  std::FILE* report_file = nullptr;
  // How long the line's set-up may take (longer under an accelerated clock).
  int patience_ms = 10000;
  // The two segments, attached as the session attaches them.
  platform::Segment node_seg, user_seg;
};

// The state is created on first use and lives until the process exits, which keeps the segments
// attached for as long as the session points into them.
bench_state& program() {
  static bench_state state;
  return state;
}

// Does nothing when no report file is open. Each line is flushed at once, so another process can
// follow the progress and the lines survive an abrupt end.
void report(const std::string& key, const std::string& value) {
  if (!program().report_file) return;
  std::fprintf(program().report_file, "%s=%s\n", key.c_str(), value.c_str());
  std::fflush(program().report_file);
}

// Never returns, so callers can go on without checking anything after it. The reason goes to the
// report as "error" and to stderr as well.
[[noreturn]] void fail(const std::string& why) {
  report("error", why);
  std::fprintf(stderr, "line_bench: %s\n", why.c_str());
  std::exit(2);
}

// Points the session at the shared records themselves, not at copies, so a change on either side
// is seen by the other. This has to run before the line is taken, since take_pipe_line writes into
// node_cfg.
void attach_segments(int node) {
  platform::Segment& node_seg = program().node_seg;
  platform::Segment& user_seg = program().user_seg;
  if (platform::Segment::attach(seg_name("tarndat", node - 1), node_seg) != platform::NO_ERROR)
    fail("cannot attach the node segment");
  if (platform::Segment::attach(seg_name("tarnuser", node), user_seg) != platform::NO_ERROR)
    fail("cannot attach the user segment");
  session().node_cfg = node_seg.as<node_config>();
  session().online_user = user_seg.as<user_rec>();
  if (!session().node_cfg || !session().online_user) fail("segments too small");
  session().node_number = session().node_cfg->NODE;
  keep_previous_caller();
  wire_file_layer_hooks();
}

// Reads the line until `text` came, as the supervisor does with its modem.
bool serial_expect(platform::SerialLine& line, const std::string& text, int ms) {
  // Input is gathered across reads because a word may arrive in pieces: "RI" and then "NG" still
  // matches "RING". Bytes read along with the match are dropped, so a later call does not see
  // them.
  std::string seen;
  long until = static_cast<long>(platform::monotonic_ms()) + ms;
  while (static_cast<long>(platform::monotonic_ms()) < until) {
    if (!line.wait_input(50)) continue;
    char buf[64];
    std::size_t n = 0;
    if (line.read(buf, sizeof buf, n) != platform::NO_ERROR) return false;
    seen.append(buf, n);
    if (seen.find(text) != std::string::npos) return true;
  }
  return false;
}

// Answers the modem's ring and waits for the connect.
int take_serial_line(const std::string& device) {
  platform::SerialLine line;
  if (platform::SerialLine::open(device, false, line) != platform::NO_ERROR)
    fail("cannot open " + device);
  platform::SerialDcb dcb = line.dcb();
  // Waiting is left to wait_input in serial_expect, which checks its deadline at least about every
  // 50 ms while the line is quiet.
  dcb.timeouts = platform::DCB_READ_NO_WAIT;
  (void)line.set_dcb(dcb);
  report("serial", "open");
  if (!serial_expect(line, "RING", program().patience_ms)) fail("no RING");
  if (line.write("ATA\r") != platform::NO_ERROR) fail("cannot answer");
  if (!serial_expect(line, "CONNECT", program().patience_ms)) fail("no CONNECT");
  // Takes the rest of the CONNECT line. The result is ignored because the newline may already have
  // been read together with CONNECT, in which case this just runs out its second.
  serial_expect(line, "\n", 1000);
  // A short pause lets late modem text arrive before the flush, so the session does not take it
  // for the caller's typing.
  platform::sleep_ms(100);
  (void)line.flush_input();
  // Gives up ownership, so the handle outlives the local SerialLine and can pass to
  // attach_caller_line.
  return line.release();
}

// Waits for the pipe's client and greets it, as the supervisor does.
int take_pipe_line(const std::string& name, platform::NamedPipe& pipe) {
  if (platform::NamedPipe::create(name, pipe) != platform::NO_ERROR) fail("cannot create " + name);
  // Reported once the pipe exists, so a test can wait for this line before it connects.
  report("pipe", "ready");
  long until = static_cast<long>(platform::monotonic_ms()) + program().patience_ms;
  while (pipe.connect() != platform::NO_ERROR) {
    if (static_cast<long>(platform::monotonic_ms()) > until) fail("no pipe client");
    platform::sleep_ms(20);
  }
  platform::PipeConnection& c = pipe.client();
  if (c.write("\xFF") != platform::NO_ERROR) fail("greeting failed");
  if (!c.wait_input(program().patience_ms)) fail("no answer to the greeting");
  char kind = 0;
  std::size_t n = 0;
  if (c.read(&kind, 1, n) != platform::NO_ERROR || n != 1) fail("greeting answer unreadable");
  // Clearing bit 0x20 turns a lower-case ASCII letter into its capital: 'f' (0x66) becomes 'F'
  // (0x46), and capitals stay as they are.
  session().node_cfg->CLIENT_KIND = static_cast<char>(kind & ~0x20);
  return c.release();
}

// Maps a script's flag name to the live session flag, or to null when the name is unknown. The
// table is built once and holds addresses, so it relies on session() returning the same object
// each time.
std::atomic<bool>* flag_named(const std::string& name) {
  static const struct {
    const char* name;
    std::atomic<bool>* flag;
  } flags[] = {{"need_text", &session().need_text},
               {"no_newline", &session().no_newline},
               {"echo_dots", &session().echo_dots},
               {"no_leading_digit", &session().no_leading_digit},
               {"stop_checking", &session().stop_checking},
               {"unbuffered", &session().unbuffered_output},
               {"logged_on", &session().logged_on},
               {"quiet", &session().quiet_output},
               {"logging_off", &session().logging_off},
               {"local_echo", &session().local_echo}};
  for (const auto& f : flags)
    if (name == f.name) return f.flag;
  return nullptr;
}

// Takes "NAME=1" to set a flag; any other value after the sign clears it, so "quiet=0" turns quiet
// off. A missing sign or an unknown name ends the bench.
void set_flag(const std::string& arg) {
  std::size_t eq = arg.find('=');
  std::atomic<bool>* f = flag_named(arg.substr(0, eq));
  if (!f || eq == std::string::npos) fail("bad flag " + arg);
  *f = arg.substr(eq + 1) == "1";
}

// The name "t" is matched only as a whole list, before a comma or at the end, because a plain
// search would also find it inside "timer". So "dcd,timer" starts two threads and "dcd,t" starts
// t_thread as its second.
void start_threads(const std::string& list) {
  if (list.find("dcd") != std::string::npos) start_dcd_thread();
  if (list.find("timer") != std::string::npos) start_timer_thread();
  if (list.find("t,") != std::string::npos || list == "t" || list.ends_with(",t"))
    start_t_thread();
}

// A logged-on caller, as the logon leaves the session.
void logon() {
  platform::DateTime t = platform::now_local();
  std::snprintf(session().logon_date, sizeof session().logon_date, "%02d/%02d/%04d", t.month, t.day,
                t.year);
  std::snprintf(session().logon_time, sizeof session().logon_time, "%02d:%02d", t.hour, t.minute);
  session().call_minutes_left = session().online_user->REMAINING;
  session().call_cap = session().node_cfg->MAX_TIME_CALL;
  // Set last, so a thread that sees the caller logged on also finds the date, the time and the
  // minutes filled in.
  session().logged_on = true;
}

// The logon's period accounting, as t_thread runs it when the date changes.
void account_new_day() {
  platform::DateTime t = platform::now_local();
  char today[16];
  std::snprintf(today, sizeof today, "%02d/%02d/%04d", t.month, t.day, t.year);
  report("accounted", today);
}

// Two threads reach end_session at the same moment.
[[noreturn]] void end_twice() {
  // Each racer adds one and spins until the count is 3. The main thread waits for 2, when both are
  // running, and its own step to 3 releases them together.
  std::atomic<int> ready{0};
  auto racer = [&ready] {
    ++ready;
    while (ready.load() < 3) std::this_thread::yield();
    end_session();
  };
  (void)platform::start_thread(racer);
  (void)platform::start_thread(racer);
  while (ready.load() < 2) std::this_thread::yield();
  ++ready;
  // The main thread must stay here, because the racers hold a reference to the local counter.
  for (;;) platform::sleep_ms(1000);
}

// Has no time limit: it polls in slices of 100 until input is there.
void wait_for_input() {
  while (!line_wait_input(100)) {
  }
}

// Waits for the session's threads to end it, or for the caller to go
// (the bench never outlives its line).
[[noreturn]] void hold() {
  for (;;) {
    platform::sleep_ms(100);
    if (!line_carrier()) {
      report("hold", "line gone");
      std::exit(3);
    }
  }
}

// "FROM,PATH": a stored message of author FROM of this system.
void show_message(const std::string& arg) {
  std::size_t comma = arg.find(',');
  display_state& d = display();
  d.message_mode = true;
  d.msg_cmd_char = '@';
  d.msg_from = std::atoi(arg.substr(0, comma).c_str());
  d.msg_from_sernum = session().node_cfg->PARENT_SERNUM;
  report("shown", std::to_string(show_file(arg.substr(comma + 1))));
  // Switched off again so that a later "show" step treats its file as an ordinary display file.
  d.message_mode = false;
}

// "PATH,OUT": a display file copied into OUT (created), not shown; an
// empty OUT copies to no handle.
void show_copy(const std::string& arg) {
  std::size_t comma = arg.find(',');
  std::string out = arg.substr(comma + 1);
  int h = platform::NO_HANDLE;
  // With an empty OUT the open is skipped and h stays NO_HANDLE, which is also what keeps the
  // close at the end from running.
  if (!out.empty() && open_file(out, h, platform::OPEN_ACTION_REPLACE_IF_EXISTS | platform::OPEN_ACTION_CREATE_IF_NEW,
                                platform::OPEN_ACCESS_READWRITE | platform::OPEN_SHARE_DENYNONE) != platform::NO_ERROR)
    fail("cannot create " + out);
  display_state& d = display();
  d.copy_mode = true;
  d.copy_handle = out.empty() ? NO_COPY_HANDLE : h;
  report("shown", std::to_string(show_file(arg.substr(0, comma))));
  // The display state is put back before the file is closed, so it never keeps a handle that is no
  // longer open.
  d.copy_mode = false;
  d.copy_handle = NO_COPY_HANDLE;
  if (h != platform::NO_HANDLE) (void)close_file(h);
}

// The most memory the bench has held (VmHWM), in kB.
std::string peak_kb() {
  std::ifstream status("/proc/self/status");
  // The number starts after the six characters of "VmHWM:"; atol skips the blanks and stops at the
  // unit, so "VmHWM:   5120 kB" gives "5120". Without such a line the answer is "0".
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmHWM:", 0) == 0) return std::to_string(std::atol(line.c_str() + 6));
  return "0";
}

// Runs one step by name. Steps that yield a value report it under a key, and an unknown name ends
// the bench. A step added here without an argument must also go into the takes_arg list in
// run_line_bench, or it will swallow the next word of the script.
void run_step(const std::string& op, const std::string& arg) {
  char buf[256];
  if (op == "put") put_string(arg);
  else if (op == "line") put_line(arg);
  else if (op == "colour") {
    int f = 0, b = 0;
    if (std::sscanf(arg.c_str(), "%d,%d", &f, &b) != 2) fail("bad colour " + arg);
    set_colour(f, b);
  } else if (op == "flush") flush_output();
  else if (op == "clear") clear_screen();
  else if (op == "redraw") {
    snoop_copy();
    redraw_screen();
  }
  else if (op == "get") {
    get_line(buf, static_cast<std::uint16_t>(std::atoi(arg.c_str())));
    report("get", buf);
  } else if (op == "key") report("key", std::string(1, get_key()));
  else if (op == "enter") report("enter", std::to_string(press_enter()));
  else if (op == "more") report("more", std::string(1, more_prompt()));
  else if (op == "correct") report("correct", std::to_string(ask_correct()));
  else if (op == "set") set_flag(arg);
  else if (op == "waitin") wait_for_input();
  else if (op == "sleep") platform::sleep_ms(std::atol(arg.c_str()));
  else if (op == "flags") {
    report("ctrl_x_seen", session().ctrl_x_seen.load() ? "1" : "0");
    report("space_seen", session().space_seen.load() ? "1" : "0");
  } else if (op == "report") report("note", arg);
  else if (op == "open_log") open_activity();
  else if (op == "show") {
    // Only show_file is timed; the report lines are written afterwards and do not count. The
    // steady clock is immune to changes of the system time. show_ms is cut down, not rounded: 1999
    // microseconds give 1.
    auto t0 = std::chrono::steady_clock::now();
    std::uint16_t shown = show_file(arg);
    auto us = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0).count();
    report("shown", std::to_string(shown));
    report("show_ms", std::to_string(us / 1000));
    report("show_us", std::to_string(us));
  }
  else if (op == "show_msg") show_message(arg);
  else if (op == "show_copy") show_copy(arg);
  else if (op == "ask") {
    // Connects the display code's questions and the file lookup, so this step belongs before any
    // "show" that depends on them.
    wire_display_ask();
    lookup_seams().find_file = find_file_record;
  }
  else if (op == "filebase") use_filebase(static_cast<std::uint8_t>(std::atoi(arg.c_str())));
  else if (op == "birthday") birthday_greeting();
  else if (op == "log") log_activity(arg);
  else if (op == "request") post_remote_request(arg);
  else if (op == "threads") start_threads(arg);
  else if (op == "logon") logon();
  else if (op == "days") session_hooks().period_accounting_hook = account_new_day;
  else if (op == "end") end_session();
  else if (op == "end2") end_twice();
  else if (op == "hold") hold();
  else if (op == "peak") report("peak_kb", peak_kb());
  else fail("unknown step " + op);
}

}  // namespace

// Returns 0 after the last step. Other ends are exit code 2 from fail, 3 from hold when the line
// drops, or whatever the session's own end brings.
int run_line_bench(int argc, char** argv) {
  int node = 0;
  std::string line_arg, report_path;
  int i = 1;
  // Options come in pairs of name and value, and the first word without "--" ends them. With
  // "--node 3 --line pipe:X put hi", i stops at 5, on "put". An unknown option is skipped along
  // with its value.
  for (; i + 1 < argc && argv[i][0] == '-' && argv[i][1] == '-'; i += 2) {
    std::string k = argv[i], v = argv[i + 1];
    if (k == "--node") node = std::atoi(v.c_str());
    else if (k == "--line") line_arg = v;
    else if (k == "--report") report_path = v;
    else if (k == "--patience") program().patience_ms = std::atoi(v.c_str());
  }
  // Opened before the checks below so that their failures are recorded too. Appending keeps the
  // lines of earlier runs that used the same path.
  if (!report_path.empty()) program().report_file = std::fopen(report_path.c_str(), "a");
  if (node < 1 || node > NODE_COUNT) fail("--node 1-17 is required");
  attach_segments(node);
  // Declared here rather than in take_pipe_line so that the pipe object lives on while the steps
  // use its line.
  platform::NamedPipe pipe;
  int handle = 0;
  if (line_arg.starts_with("serial:")) {
    session().line_type = LINE_SERIAL;
    handle = take_serial_line(line_arg.substr(7));
  } else if (line_arg.starts_with("pipe:")) {
    session().line_type = LINE_PIPE;
    handle = take_pipe_line(line_arg.substr(5), pipe);
  } else {
    fail("--line serial:DEVICE or pipe:NAME is required");
  }
  if (attach_caller_line(handle) != platform::NO_ERROR) fail("cannot take the line");
  report("line", "up");
  for (; i < argc; ++i) {
    std::string op = argv[i];
    // Names the steps that stand alone; all others take the next word. In "put Hi flush get 10",
    // "put" takes "Hi", "flush" takes nothing and "get" takes "10".
    bool takes_arg = op != "flush" && op != "clear" && op != "redraw" && op != "key" && op != "enter" &&
                     op != "more" && op != "correct" && op != "waitin" && op != "flags" &&
                     op != "open_log" && op != "logon" && op != "end" && op != "end2" &&
                     op != "hold" && op != "days" && op != "birthday" && op != "ask" && op != "peak";
    std::string arg;
    if (takes_arg) {
      if (i + 1 >= argc) fail("step " + op + " needs an argument");
      arg = fixture::unescape(argv[++i]);
    }
    run_step(op, arg);
  }
  // Sends output still held back by the last steps. "done" is reported only when the script ran to
  // its end, so a reader can tell that from a session that stopped midway.
  flush_output();
  report("done", "1");
  return 0;
}

}  // namespace bench
