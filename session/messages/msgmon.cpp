/*
 * Watches msg.dat from a background thread and puts a notice on the caller's line when mail for
 * him is appended. start_msgmon opens the file, records whose mail counts and starts msgmon, which
 * naps, calls msgmon_look and holds the notice back while SESSION_ACTIVITY is not zero. The
 * thread's own shared_ptr keeps the watch alive after start_msgmon returns.
 */
#include "session/messages/msgmon.h"

#include <functional>
#include <memory>

#include "common/file_layer.h"
#include "common/text.h"
#include "platform/clock.h"
#include "platform/thread.h"
#include "session/core/globals.h"
#include "session/line/output.h"

namespace {

constexpr int NAPS = 20;
constexpr int NAP_MS = 3000;
constexpr int BUSY_NAP_MS = 10000;
constexpr int END_STEP_MS = 250;
constexpr char NOTICE[] = "\a\r\n << You have new mail waiting! >> ";

// The division drops an unfinished record: if records were 100 bytes, 250 bytes would count as
// 200.
std::uint32_t whole_records(std::uint32_t bytes) { return bytes / MSG_REC_SIZE * MSG_REC_SIZE; }

bool mail_for(const msg_rec& m, const msgmon_watch& w) {
  return m.TO == w.caller && m.RECEIVED == 0 && m.TO_PSERNUM == w.system && m.DELETED == 0;
}

bool ending() { return session().session_ending.load(); }

// Sleeps MS, looking at the session's end every little while; false when
// it ended.
bool nap(int ms) {
  for (int left = ms; left > 0; left -= END_STEP_MS) {
    if (ending()) return false;
    platform::sleep_ms(left < END_STEP_MS ? left : END_STEP_MS);
  }
  return !ending();
}

void msgmon(const std::shared_ptr<msgmon_watch>& w) {
  // Starting from the present size means that mail already in the file is not announced.
  w->known = whole_records(file_size(w->db.handle()));
  for (;;) {
    for (int i = 0; i < NAPS; ++i)
      if (!nap(NAP_MS)) {
        (void)w->db.close();
        return;
      }
    if (!msgmon_look(*w)) continue;
    // The line belongs to a transfer, a child program or an editor.
    while (shared_byte(session().node_cfg->SESSION_ACTIVITY) != 0)
      if (!nap(BUSY_NAP_MS)) break;
    if (ending() || !put_notice(NOTICE)) {
      (void)w->db.close();
      return;
    }
  }
}

}  // namespace

unsigned open_msgmon_handle(const std::string& path, msgmon_watch& w) {
  return w.db.open(path, "MSG", platform::OPEN_ACTION_OPEN_IF_EXISTS | platform::OPEN_ACTION_FAIL_IF_NEW,
                   platform::OPEN_ACCESS_READWRITE | platform::OPEN_SHARE_DENYNONE);
}

bool msgmon_look(msgmon_watch& w) {
  std::uint32_t size = whole_records(file_size(w.db.handle()));
  // A file that shrank pulls the mark back, or records added later below the old size would be
  // missed.
  if (size < w.known) w.known = size;
  if (size <= w.known) return false;
  bool found = false;
  for (std::uint32_t n = w.known / MSG_REC_SIZE; n < size / MSG_REC_SIZE && !found; ++n) {
    msg_rec m{};
    if (w.db.read(n, m) != 0) break;
    found = mail_for(m, w);
  }
  if (!found) return false;
  // The mark moves only on a find, so one notice covers all records up to this size. Otherwise the
  // next look reads the same records again, including one that failed to read.
  w.known = size;
  return true;
}

void start_msgmon() {
  const node_config& c = *session().node_cfg;
  std::string path = dir_file(config_text(c.SESSION_DIR), "msg.dat");
  if (!file_exists(path)) return;
  auto w = std::make_shared<msgmon_watch>();
  unsigned rc = open_msgmon_handle(path, *w);
  if (rc != 0) {
    local_printf("Error opening \"%s\" (rc=%u)\r\n", path.c_str(), rc);
    return;
  }
  w->caller = c.CALLER_ID;
  w->system = c.PARENT_SERNUM;
  if (platform::start_thread(std::function<void()>([w] { msgmon(w); })) != platform::NO_ERROR)
    local_printf("%s", "Thread allocation failure: msgmon_id=_beginthread(msgmon,msgmon_stack,2048,0L);\r\n");
}
