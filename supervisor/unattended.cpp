// Stop files, scheduled shutdowns and the announcements of announce-only
// nodes: the node loop's steps of tarn's unattended operation.
#include <cstdio>
#include <string>

#include "common/text.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/file.h"
#include "supervisor/ace.h"
#include "supervisor/modem_display.h"
#include "supervisor/modem_line.h"
#include "supervisor/node_loop_util.h"
#include "supervisor/node_table.h"
#include "supervisor/operator.h"
#include "supervisor/screen.h"

using namespace platform;

namespace {

constexpr const char* kWarnings[SHUTDOWN_WARNINGS] = {
    "System Going Down in 30 minutes!", "System Going Down in 20 minutes!",
    "System Going Down in 15 minutes!", "System Going Down in 10 minutes!",
    "System Going Down in 5 minutes!",  "System Going Down in 4 minutes!",
    "System Going Down in 3 minutes!",  "System Going Down in 2 minutes!",
    "System Going Down in 1 minute!"};
constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

}  // namespace

void check_stop_file(int index) {
  node_state& n = node(index);
  node_config& c = *n.image;
  if (shared_byte(c.USER_WRITEBACK) == WRITEBACK_IGNORE_STOP) return;
  std::string name = dir_file(config_text(c.SESSION_DIR), "stoptarn." + std::to_string(index + 1));
  if (!os_exists(name)) return;
  // Once: the node then only waits to go out of service.
  if (n.deactivate_pending && shared_byte(c.SESSION_STATE) == SESSION_END_NOW) return;
  send_node_message(index, "\r\n\a<< Emergency System Shutdown in Effect! >>\r\n");
  sleep_ms(250);
  show_message("External instruction received to deactivate Node%02d", index + 1);
  set_shared_byte(c.SESSION_STATE, SESSION_END_NOW);
  n.deactivate_pending = true;
}

void check_shutdown(int index) {
  node_state& n = node(index);
  node_config& c = *n.image;
  shutdown_slot& s = n.shutdown;
  DateTime now = now_local();
  int left = 0;
  if (now.hour == s.hour) {
    left = s.minute - now.minute;
    if (left <= 0) {
      if (shared_byte(c.SESSION_STATE) != SESSION_END_NOW) {
        send_node_message(index, "System Shutting Down Immediately");
        n.deactivate_pending = true;
        set_shared_byte(c.SESSION_STATE, SESSION_END_NOW);
      }
      return;
    }
  } else if (s.hour == now.hour + 1 || (s.hour == 0 && now.hour == 23)) {
    left = s.minute - now.minute + 60;
    if (left > 30) return;
  } else {
    return;
  }
  if (left <= 10) n.deactivate_pending = true;
  for (int k = 0; k < SHUTDOWN_WARNINGS; ++k) {
    if (left != SHUTDOWN_WARNING_MINUTES[k] || s.warned[k]) continue;
    send_node_message(index, kWarnings[k]);
    s.warned[k] = true;
  }
}

void announce(int index) {
  const node_config& c = *node(index).image;
  std::string name = dir_file(config_text(c.PROGRAM_DIR), "announce." + std::to_string(index + 1));
  (void)send_display_file(line_of(index), index + 1, name);
  if (tarn_globals().sysbell_on)
    for (int hz : {600, 1200, 1800, 2400}) dos_beep(hz, 250);
  if (!is_console_node(index)) line_of(index).flush();
  log_announce(index);
}

void log_announce(int index) {
  const node_config& c = *node(index).image;
  std::string name = dir_file(config_text(c.PROGRAM_DIR), "announce.log");
  File f;
  if (os_exists(name)) {
    if (os_open(name, OPEN_ACTION_OPEN_IF_EXISTS | OPEN_ACTION_FAIL_IF_NEW,
                OPEN_ACCESS_READWRITE | OPEN_SHARE_DENYNONE, f) != NO_ERROR)
      return;
    (void)os_seek(f.fd(), 0, FILE_END);
  } else if (os_open(name, OPEN_ACTION_CREATE_IF_NEW | OPEN_ACTION_FAIL_IF_EXISTS,
                     OPEN_ACCESS_READWRITE | OPEN_SHARE_DENYNONE, f) != NO_ERROR) {
    return;
  }
  DateTime t = now_local();
  std::string line = str_printf("ANNOUNCE.%d sent on %02d %s %d at %02d:%02d:%02d\r\n", index + 1, t.day,
                                kMonths[(t.month + 11) % 12], t.year, t.hour, t.minute, t.second);
  std::size_t put = 0;
  (void)os_write(f.fd(), line.data(), line.size(), put);
}
