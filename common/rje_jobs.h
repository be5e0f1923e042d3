#pragma once
// What the session and the job monitor rjewatch share about remote jobs:
// the node's mailbox, the monitor's liveness, the job's identity and the
// completion of its rje.dat record.
//
// A job is known by its whole process id and its start time together
// (never by rje.dat's 16-bit PID field, which older readers keep): an id
// the system hands out again to another process is never taken for the
// job.  The identities live in the session's and the monitor's memory, in
// the mailbox, and in rje.pid beside rje.dat (one per record, for the RJE
// menu's kill of a job started in an earlier session).
#include <atomic>
#include <cstdint>
#include <string>

#include "common/record_file.h"
#include "common/rje_rec.h"
#include "platform/clock.h"

// The mailbox segment: a posted job's rje.dat record number and identity.
// POST is written last by the poster and cleared last by the monitor
// (0: empty).  The first six bytes keep the old layout (a 16-bit id, the
// record number).
#pragma pack(push, 1)
struct rje_mailbox {
  std::uint16_t POST;      // low 16 bits of the id (never 0 while posted)
  std::int32_t RECNUM;
  std::int32_t PID;        // whole process id
  std::uint64_t START;     // its start time
};
#pragma pack(pop)
static_assert(sizeof(rje_mailbox) == 18);

// One entry of rje.pid: record n at n * 16.
#pragma pack(push, 1)
struct rje_ident {
  std::int32_t PID;
  std::int32_t RESERVED;
  std::uint64_t START;
};
#pragma pack(pop)
static_assert(sizeof(rje_ident) == 16);

struct rje_job_id {
  std::int32_t pid = 0;
  std::uint64_t start = 0;
};

// "\SHAREMEM\RJEWATCH.<node>" and the monitor's lock "\LOCK\RJEWATCH.<node>".
[[nodiscard]] std::string rje_mailbox_name(unsigned node);
[[nodiscard]] std::string rjewatch_lock_name(unsigned node);
// True while a monitor holds the node's lock.
[[nodiscard]] bool rjewatch_alive(unsigned node);

// The post word of the mailbox, read and written as one atomic.
[[nodiscard]] std::uint16_t mailbox_post(const rje_mailbox& m);
void set_mailbox_post(rje_mailbox& m, std::uint16_t value);
// Posts a job into an empty mailbox (the identity first, the post word
// last); false while it is full.
[[nodiscard]] bool post_job(rje_mailbox& m, std::int32_t recnum, rje_job_id id);
// Takes the posted job out (false when empty).
[[nodiscard]] bool take_job(rje_mailbox& m, std::int32_t& recnum, rje_job_id& id);

// The job's name from its start: month in hex, day and year - 1980 in two
// hex digits each, the seconds of the day in five decimals, upper case.
[[nodiscard]] std::string rje_job_name(const platform::DateTime& t);
[[nodiscard]] std::string rje_date(const platform::DateTime& t);  // "MM/DD/YYYY"
[[nodiscard]] std::int32_t rje_seconds_of_day(const platform::DateTime& t);

// Completes record N once (STOPDATE empty): stop date and time NOW, the
// elapsed seconds, STATUS 1; read again and written under its lock.
// True when this call completed it.
bool complete_rje(RecordFile<rje_rec>& db, std::uint32_t n, const platform::DateTime& now);

// rje.pid beside rje.dat (RJE_DAT_PATH with its file name replaced).
[[nodiscard]] std::string rje_ident_path(const std::string& rje_dat_path);
// Writes / reads the identity of record N (false when there is none).
bool save_rje_ident(const std::string& rje_dat_path, std::uint32_t n, rje_job_id id);
[[nodiscard]] bool load_rje_ident(const std::string& rje_dat_path, std::uint32_t n, rje_job_id& id);
