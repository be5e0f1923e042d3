#pragma once
// Remote jobs: programs a caller starts on the host that run on after he
// hangs up.  The session starts each job detached, in a process group of
// its own, records it in rje.dat, posts it to the node's job monitor
// (rjewatch) and watches its own jobs in the thread rjemon, which tells
// the caller when one ends and marks the output files the job left him.
#include <cstdint>
#include <mutex>
#include <string>

#include "common/rje_jobs.h"
#include "platform/segment.h"

inline constexpr int RJE_SLOTS = 30;

struct rje_slot {
  rje_job_id id;              // pid 0: free
  char name[12] = {};
  std::int32_t recnum = -1;
  bool notify = false;
  bool posted = true;         // false: the monitor never got it, rjemon completes it
};

struct jobs_state {
  bool unavailable = false;
  bool first_job = true;
  platform::Segment mailbox;
  // The job table: the caller's thread fills free slots, rjemon frees them.
  std::mutex guard;
  rje_slot slots[RJE_SLOTS];
  bool rjemon_running = false;
  // Held by the job threads while they use rje.dat and file.dat; once
  // `closed` is set (the session ends, its handles about to close) they
  // touch neither.
  std::mutex writing;
  bool closed = false;
};
[[nodiscard]] jobs_state& jobs();
// Part of reset_session.
void reset_jobs();

// The RJELIST job menu (a display file's E1: the one job its variables
// name).
void rje_run();
// Puts a job into the first free slot; false when all are busy (the job
// then gets no notice and no marking).  POSTED false: the monitor never
// got the job, and rjemon completes its record.
bool rje_add_job(rje_job_id id, const std::string& name, std::int32_t recnum, bool notify, bool posted = true);
// The thread rjemon's body: runs until the session ends.
void rjemon_thread();
// The caller's RJE output files of base 0 marked for download.
void rjemarkfiles();
// rjemarkfiles on a thread of its own (the logon's seam).
void start_rjemarkfiles();
// The end of the session, before its handles close: waits for a write of
// rjemon or rjemarkfiles under way and lets no other begin.
void stop_jobs();

// The priority of a job's number n: class and level; false for a number
// of no range (the previous job's priority applies).
[[nodiscard]] bool rje_priority(std::int32_t n, int& priority_class, int& level);
// True when PROGRAM may start as a job: listed by the sysop (a file in
// EXTERNAL_DIR or RJE_DIR, or named literally in the RJELIST text).
[[nodiscard]] bool rje_program_listed(const std::string& program, const std::string& rjelist_text);

// The RJE menu: 0 back to the main menu, -1 the caller said goodbye.
int rje_menu();
// The listings and commands of the menu.
void rje_list(std::int32_t user_id);
void rje_kill();
void rje_files(std::int32_t user_id);
void rje_sysop();

// What the main menu, the display's E1 and the logon reach here.
void wire_jobs();
