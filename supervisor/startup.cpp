#include "supervisor/startup.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/conwin.h"
#include "common/text.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/console_signals.h"
#include "platform/durable.h"
#include "platform/named_lock.h"
#include "platform/file.h"
#include "platform/process.h"
#include "platform/runtime.h"
#include "platform/version.h"
#include "supervisor/modem_line.h"
#include "supervisor/node_table.h"
#include "supervisor/operator.h"
#include "supervisor/screen.h"
#include "supervisor/session_control.h"

namespace {

constexpr const char* kMainSem = "\\SEM\\VORLAN\\MAIN.SEM";
constexpr const char* kProgramFile = "tarn";

bool asks_for_version(const char* arg) {
  std::string a(arg);
  upper_string(a);
  return a.find("/V") != std::string::npos;
}

void clear_node_table() {
  for (int i = 0; i < NODE_COUNT; ++i) {
    node(i).line_handle = 0;
    node(i).kind = NODE_KIND_CONSOLE;
    node_session& s = session_of(i);
    s.user_seg_allocated = false;
    s.call_date[0] = 0;
    s.call_time[0] = 0;
  }
}

// A running program's file cannot be opened for writing, so a refused
// open proves that this very program runs from the current directory.
void check_own_location() {
  bool here = platform::os_exists(kProgramFile);
  if (here) {
    platform::File f;
    platform::rc_t rc = platform::os_open(
        kProgramFile, platform::OPEN_ACTION_OPEN_IF_EXISTS | platform::OPEN_ACTION_FAIL_IF_NEW,
        platform::OPEN_ACCESS_READWRITE | platform::OPEN_SHARE_DENYNONE |
            platform::OPEN_FLAGS_NOINHERIT,
        f);
    if (rc != platform::NO_ERROR) return;
  }
  console_printf("Error: TARN.EXE must be located in and started from current directory!\r\n");
  std::exit(1);
}

// Opens the line of an active line node; false when the node must stay
// inactive.
bool open_node_line(int index) {
  node_state& n = node(index);
  line_ops_t& ops = line_ops();
  if (n.kind == NODE_KIND_PIPE) {
    n.line_handle = ops.create_node_pipe ? ops.create_node_pipe(index) : FAILED_PIPE_HANDLE;
    return n.line_handle != FAILED_PIPE_HANDLE;
  }
  return ops.open_serial_line && ops.open_serial_line(index);
}

// Steps 1 to 7 of loading one node; false after a failure of steps 1 to 3.
bool load_one_node(int index, const std::string& file_name) {
  node_state& n = node(index);
  node_config* c = n.image;
  if (!platform::os_exists(file_name)) return false;
  platform::File f;
  if (platform::os_open(file_name,
                        platform::OPEN_ACTION_OPEN_IF_EXISTS | platform::OPEN_ACTION_FAIL_IF_NEW,
                        platform::OPEN_ACCESS_READWRITE | platform::OPEN_SHARE_DENYNONE |
                            platform::OPEN_FLAGS_NOINHERIT,
                        f) != platform::NO_ERROR)
    return false;
  if (read_node_config(f.fd(), c) != 1) return false;
  if (config_text(c->TARN_VERSION) != TARN_VERSION_TEXT) {
    show_message("Version Error: TARNINIT.%d is for v%s - TARN.EXE is for v%s\r\n", index + 1,
                 std::string(config_text(c->TARN_VERSION)).c_str(), TARN_VERSION_TEXT);
    fatal_exit(1);
  }
  if (tarn_globals().single_node != 0) c->ACTIVE = 'y';
  if (index != CONSOLE_INDEX) n.kind = is_pipe_device(*c) ? NODE_KIND_PIPE : NODE_KIND_SERIAL;
  if (c->ACTIVE != 'y') {
    c->ACTIVE = 'n';
  } else if (index == CONSOLE_INDEX) {
    n.line_handle = 0;
  } else if (!open_node_line(index)) {
    c->ACTIVE = 'n';
  }
  return true;
}

void report_open_lines() {
  int active = 0;
  for (int i = 0; i < NODE_COUNT; ++i) {
    if (!node_active(i)) continue;
    ++active;
    if (i != CONSOLE_INDEX)
      show_message("\"%s\" (Node%02d) was successfully opened\r\n",
                   std::string(config_text(node(i).image->DEVICENAME)).c_str(), i + 1);
  }
  if (active == 0) {
    show_message("Error: No Communications ports were opened\r\n");
    fatal_exit(1);
  }
}

void create_main_sem() {
  platform::rc_t rc = platform::SystemSemaphore::create(kMainSem, tarn_globals().main_sem);
  if (rc != platform::NO_ERROR) show_message("Error %u creating \"%s\"", rc, kMainSem);
}

// tarn's process ID in its runtime directory, so that one tarn of many
// can be told to stop; there while tarn runs.
std::string pid_file() { return platform::runtime_dir() + "/tarn.pid"; }

void write_pid_file() {
  std::string text = std::to_string(tarn_globals().own_pid) + "\n";
  if (platform::rc_t rc = platform::replace_file_durably(pid_file(), text.data(), text.size()))
    show_message("Error %u writing \"%s\"", rc, pid_file().c_str());
}

void remove_pid_file() { (void)platform::os_delete(pid_file()); }

void close_lines() {
  for (int i = 0; i < CONSOLE_INDEX; ++i) {
    if (!node_active(i)) continue;
    if (node(i).kind == NODE_KIND_PIPE && line_ops().disconnect_pipe) line_ops().disconnect_pipe(i);
    if (line_ops().close_line) line_ops().close_line(i);
  }
}

// What tarn made in the runtime directory goes at its orderly end: the
// node segments and the main semaphore, then the callers' locks and the
// names' guards that nobody holds.
void release_runtime_names() {
  for (int i = 0; i < NODE_COUNT; ++i) {
    node(i).image = nullptr;
    node(i).image_seg = platform::Segment{};
  }
  tarn_globals().main_sem = platform::SystemSemaphore{};
  (void)platform::remove_unheld_locks();
  platform::remove_name_guards();
}

}  // namespace

void fatal_exit(int code) {
  if (tarn_globals().running) remove_pid_file();
  set_color(console_state().exit_colour);
  std::exit(code);
}

std::string os_version_error(const platform::OsVersion& v) {
  int major = v.major;
  if (major >= 10 && major % 10 == 0) major /= 10;
  if (major >= 2) return {};
  if (std::to_string(v.minor)[0] >= '2') return {};
  return "Error - " + v.name + " version 1.2 or Higher is Required to run \"Vorlan BBS\"\r\n";
}

void check_os_version() {
  std::string error = os_version_error(platform::os_version());
  if (error.empty()) return;
  show_message("%s", error.c_str());
  std::exit(1);
}

void alloc_node_segs() {
  for (int i = 0; i < NODE_COUNT; ++i) {
    std::string name = node_segment_name(i);
    node_state& n = node(i);
    if (platform::Segment::allocate(name, NODE_CONFIG_SIZE, n.image_seg) != platform::NO_ERROR) {
      show_message("Error - can't allocate shared segment '%s'\r\n", name.c_str());
      fatal_exit(1);
    }
    n.image = n.image_seg.as<node_config>();
  }
}

void init_node_configs() {
  for (int i = 0; i < NODE_COUNT; ++i) {
    node_config* c = node(i).image;
    std::memset(c, 0, NODE_CONFIG_PART_SIZE);
    c->BADCMDMSG = c->NOANSI = c->NOXFRTIME = 0;
    c->ACTIVE = 'n';
    c->SESSION_STATE = 0;
    c->CLIENT_KIND = CLIENT_FULL;
    node(i).shutdown = shutdown_slot{};
  }
}

int read_node_config(int handle, node_config* image) {
  std::size_t got = 0;
  platform::rc_t rc = platform::os_read(handle, image, NODE_CONFIG_SIZE, got);
  return rc == platform::NO_ERROR && got == NODE_CONFIG_SIZE ? 1 : 0;
}

void load_node_configs() {
  int single = tarn_globals().single_node;
  for (int i = 0; i < NODE_COUNT; ++i) node(i).result_line[0] = 0;
  for (int i = 0; i < NODE_COUNT; ++i) {
    if (single != 0 && i != single - 1) continue;
    std::string file_name = "tarninit." + std::to_string(i + 1);
    if (!load_one_node(i, file_name)) {
      node(i).image->ACTIVE = 'n';
      show_message("Error opening, finding or reading file \"%s\"\r\n", file_name.c_str());
    }
    if (single != 0) break;
  }
}

int tarn_main(int argc, char** argv) {
  if (argc > 1 && asks_for_version(argv[1])) {
    std::printf("Version %s\r\n", TARN_VERSION_TEXT);
    return 0;
  }
  platform::console_open();
  check_os_version();
  clear_node_table();
  check_own_location();
  tarn_globals().own_pid = static_cast<int>(platform::own_pid());
  draw_logo();
  // What a killed tarn and its sessions left in the runtime directory.
  (void)platform::remove_stale_names();
  alloc_node_segs();
  init_node_configs();
  wire_session_host();
  wire_operator();
  load_node_configs();
  for (int i = 0; i < NODE_COUNT; ++i) node(i).test_mode = false;
  report_open_lines();
  build_start_data();
  create_main_sem();
  write_pid_file();
  run_node_loop();
  close_lines();
  remove_pid_file();
  release_runtime_names();
  platform::sleep_ms(300);
  set_color(console_state().exit_colour);
  (void)conwin::set_cursor(25, 1);
  platform::console_close();
  return 0;
}
