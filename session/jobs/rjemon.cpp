// The session's job watch: rjemon tells the caller when one of his jobs
// has ended and marks its output; rjemarkfiles marks the caller's output
// files of the RJE area.
#include <cstring>

#include "common/dates.h"
#include "common/field_text.h"
#include "common/file_rec.h"
#include "common/node_config.h"
#include "common/record_file.h"
#include "common/text.h"
#include "platform/clock.h"
#include "platform/process.h"
#include "platform/thread.h"
#include "session/core/globals.h"
#include "session/files/marked.h"
#include "session/jobs/jobs.h"
#include "session/line/output.h"
#include "session/menus/bases.h"

namespace {

node_config& cfg() { return *session().node_cfg; }
bool ending() { return session().session_ending.load(); }
// The session's end has stopped the job threads.
bool stopped() {
  std::lock_guard w(jobs().writing);
  return jobs().closed;
}

// Bounded naps while another program or the editor owns the line.
void wait_for_line() {
  while (!ending() && shared_byte(cfg().SESSION_ACTIVITY) != 0) platform::sleep_ms(2000);
}

void nap(int ms) {
  for (int t = 0; t < ms && !ending(); t += 25) platform::sleep_ms(25);
}

// A file of the caller that has not expired: EXPDATE empty or later than today.
bool still_offered(const file_rec& r, std::int32_t today) {
  std::string_view exp = field_text(r.EXPDATE);
  if (exp.empty()) return true;
  return day_count(exp) > today;
}

// The marking itself; the caller holds jobs().writing.
void mark_output() {
  RecordFile<file_rec> db;
  if (db.open(dir_file(config_text(cfg().SESSION_DIR), "file.dat"), "FILE",
              platform::OPEN_ACTION_OPEN_IF_EXISTS | platform::OPEN_ACTION_FAIL_IF_NEW) != 0)
    return;
  const std::uint32_t count = db.count();
  if (count == 0) return;
  const char area = to_upper(cfg().RJE_AREA);
  const std::int32_t id = cfg().CALLER_ID;
  const std::string prefix = str_printf("U%lu@", static_cast<unsigned long>(std::uint32_t(id)));
  const platform::DateTime now = platform::now_local();
  const std::int32_t today = day_count(rje_date(now));
  std::vector<file_rec> recs;
  for (std::uint32_t first = 0; first < count; first += 256) {
    if (db.read_range(first, 256, recs) != 0) return;
    for (std::uint32_t k = 0; k < recs.size(); ++k) {
      const file_rec& r = recs[k];
      if (to_upper(r.AREA) != area || r.DELETED != 0 || r.WHO != id) continue;
      std::string name(field_text(r.NAME));
      upper_string(name);
      std::string want = prefix;
      upper_string(want);
      if (name.compare(0, want.size(), want) != 0 || !still_offered(r, today)) continue;
      if (mark_file({0, first + k}) == mark_result::full) return;
    }
  }
}

// Slot I has ended: what the slot held, copied before it is freed.
void job_ended(int i) {
  jobs_state& j = jobs();
  rje_slot done;
  {
    std::lock_guard g(j.guard);
    done = j.slots[i];
  }
  {
    std::lock_guard w(j.writing);
    if (j.closed) return;
    if (!done.posted || !rjewatch_alive(session().node_number.load()))
      (void)complete_rje(bases().rjedb, std::uint32_t(done.recnum), platform::now_local());
    mark_output();
  }
  const std::string text = str_printf("\a\r\n<< RJE %s completed >>\r\n", done.name);
  {
    std::lock_guard g(j.guard);
    j.slots[i] = rje_slot{};
  }
  wait_for_line();
  // Not under `writing`: a notice may wait for the line, the end must not.
  if (done.notify && !ending()) (void)put_notice(text);
}

}  // namespace

void rjemon_thread() {
  jobs_state& j = jobs();
  while (!ending() && !stopped()) {
    for (int i = 0; i < RJE_SLOTS && !ending() && !stopped(); ++i) {
      wait_for_line();
      rje_job_id id;
      {
        std::lock_guard g(j.guard);
        id = j.slots[i].id;
      }
      if (id.pid == 0 || platform::process_is(id.pid, id.start)) {
        nap(id.pid == 0 ? 5 : 125);
        continue;
      }
      job_ended(i);
    }
    nap(100);
  }
  std::lock_guard g(j.guard);
  j.rjemon_running = false;
}

void rjemarkfiles() {
  jobs_state& j = jobs();
  std::lock_guard w(j.writing);
  if (!j.closed) mark_output();
}

void start_rjemarkfiles() {
  if (platform::start_thread([] { rjemarkfiles(); }) != 0)
    local_printf("Thread allocation failure: rjemarkfiles_id=_beginthread(rjemarkfiles,rjemarkfiles_stack,2048,0L);");
}

void stop_jobs() {
  jobs_state& j = jobs();
  std::lock_guard w(j.writing);
  j.closed = true;
}
