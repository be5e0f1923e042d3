/*
 * Passes started jobs from a session to the node's monitor and keeps their records. The mailbox
 * holds one job: post_job fills it when empty, take_job empties it, and the post word is the sole
 * signal between them. A named lock shows whether a monitor is running. Beside this, complete_rje
 * closes a job's record, and rje.pid stores the job's identity under the same record number.
 */
#include "common/rje_jobs.h"

#include <atomic>

#include "common/day_counts.h"
#include "common/field_text.h"
#include "common/text.h"
#include "platform/named_lock.h"

std::string rje_mailbox_name(unsigned node) { return str_printf("\\SHAREMEM\\RJEWATCH.%u", node); }
std::string rjewatch_lock_name(unsigned node) { return str_printf("\\LOCK\\RJEWATCH.%u", node); }

bool rjewatch_alive(unsigned node) {
  platform::NamedLock probe;
  // A zero wait makes this a pure question: a timeout means that another holder has the lock. Any
  // other answer, errors included, counts as no monitor.
  return platform::NamedLock::acquire(rjewatch_lock_name(node), 0, probe) == platform::ERROR_SEM_TIMEOUT;
}

namespace {
std::atomic_ref<std::uint16_t> post_word(rje_mailbox& m) {
  // POST is the first member, so the mailbox's address is also the word's. The atomic needs that
  // address to be even, which the packed struct itself does not ensure.
  return std::atomic_ref<std::uint16_t>(*reinterpret_cast<std::uint16_t*>(&m));
}
}  // namespace

std::uint16_t mailbox_post(const rje_mailbox& m) { return post_word(const_cast<rje_mailbox&>(m)).load(); }
void set_mailbox_post(rje_mailbox& m, std::uint16_t value) { post_word(m).store(value); }

bool post_job(rje_mailbox& m, std::int32_t recnum, rje_job_id id) {
  // The test and the later store are separate steps, so a mailbox needs a single poster at a time.
  if (mailbox_post(m) != 0) return false;
  m.RECNUM = recnum;
  m.PID = id.pid;
  m.START = id.start;
  std::uint16_t low = static_cast<std::uint16_t>(id.pid & 0xFFFF);
  // Stored last, so a reader that sees a non-zero word also sees the fields above. Process id
  // 65536 has low bits 0, which would read as empty, so 0xFFFF is posted instead.
  set_mailbox_post(m, low ? low : 0xFFFF);
  return true;
}

bool take_job(rje_mailbox& m, std::int32_t& recnum, rje_job_id& id) {
  if (mailbox_post(m) == 0) return false;
  recnum = m.RECNUM;
  id.pid = m.PID;
  id.start = m.START;
  // Cleared after the copies, because a zero lets the poster overwrite the fields.
  set_mailbox_post(m, 0);
  return true;
}

std::string rje_job_name(const platform::DateTime& t) {
  // 12/31/2026 23:05:09 gives C, 1F, 2E (46 years) and 83109, together C1F2E83109. The seconds
  // reach 86399 at most, so the name keeps its ten characters.
  std::string s = str_printf("%1x%02x%02x%05lu", unsigned(t.month), unsigned(t.day), unsigned(t.year - 1980),
                             static_cast<unsigned long>(rje_seconds_of_day(t)));
  upper_string(s);
  return s;
}

std::string rje_date(const platform::DateTime& t) { return str_printf("%02d/%02d/%04d", t.month, t.day, t.year); }

std::int32_t rje_seconds_of_day(const platform::DateTime& t) { return t.hour * 3600 + t.minute * 60 + t.second; }

bool complete_rje(RecordFile<rje_rec>& db, std::uint32_t n, const platform::DateTime& now) {
  if (!db.is_open() || n >= db.count()) return false;
  bool done = false;
  rc_t rc = db.update(n, [&](rje_rec& r) {
    // Tested inside the update, on the record as just read, so a job that is already complete
    // keeps its first stop time and the call answers false.
    if (r.STOPDATE[0] != 0) return;
    const std::string stop = rje_date(now);
    set_field_text(r.STOPDATE, stop);
    r.STOPTIME = rje_seconds_of_day(now);
    r.SECONDS = static_cast<std::int32_t>(seconds_between(field_text(r.STARTDATE), std::uint32_t(r.STARTTIME), stop,
                                                          std::uint32_t(r.STOPTIME)));
    r.STATUS = 1;
    done = true;
  });
  if (rc != 0) return false;
  (void)db.flush();
  return done;
}

std::string rje_ident_path(const std::string& rje_dat_path) {
  // Accepts either separator and keeps it; a path without one gives plain "rje.pid".
  std::size_t cut = rje_dat_path.find_last_of("\\/");
  return (cut == std::string::npos ? std::string() : rje_dat_path.substr(0, cut + 1)) + "rje.pid";
}

bool save_rje_ident(const std::string& rje_dat_path, std::uint32_t n, rje_job_id id) {
  RecordFile<rje_ident> f;
  if (f.open(rje_ident_path(rje_dat_path), "RJE") != 0) return false;
  rje_ident rec{};
  rec.PID = id.pid;
  rec.START = id.start;
  return f.write(n, rec) == 0;
}

bool load_rje_ident(const std::string& rje_dat_path, std::uint32_t n, rje_job_id& id) {
  RecordFile<rje_ident> f;
  // Fails when there is no file, so that a lookup does not create one.
  if (f.open(rje_ident_path(rje_dat_path), "RJE", platform::OPEN_ACTION_OPEN_IF_EXISTS | platform::OPEN_ACTION_FAIL_IF_NEW) != 0) return false;
  rje_ident rec{};
  // A zeroed entry holds no identity. On every false return ID is left untouched.
  if (f.read(n, rec) != 0 || rec.PID <= 0 || rec.START == 0) return false;
  id.pid = rec.PID;
  id.start = rec.START;
  return true;
}
