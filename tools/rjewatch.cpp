/*
 * Watches posted jobs by polling and has each one's record completed once its process is gone.
 * Startup opens the database, takes the lock, then joins and clears the mailbox, in that order.
 * After that each round looks for a stop flag, moves posts into free slots and completes ended
 * jobs. The slot table belongs to this one process, while the mailbox is shared with the sessions
 * that post.
 */
#include "tools/rjewatch.h"

#include <cstdlib>
#include <cstring>

#include "common/file_layer.h"
#include "common/node_config.h"
#include "common/record_file.h"
#include "common/rje_jobs.h"
#include "common/text.h"
#include "platform/clock.h"
#include "platform/named_lock.h"
#include "platform/process.h"
#include "platform/segment.h"

namespace tools {

namespace {

// The pid is kept with the process start time, so a later process that reuses the pid is not taken
// for the job.
struct watch_slot {
  rje_job_id id;  // pid 0: free
  std::int32_t recnum = 0;
};

constexpr int POLL_MS = 200;

struct monitor {
  RecordFile<rje_rec> db;
  rje_mailbox* box = nullptr;
  std::string flag_dir;
  unsigned node = 0;
  watch_slot slots[RJEWATCH_SLOTS];

  bool stop_flag() const {
    return file_exists(flag_dir + "rjestop.0") || file_exists(flag_dir + str_printf("rjestop.%u", node));
  }
  // Posts moved into free slots; a post waits in the mailbox while the
  // table is full.
  void take_posts() {
    for (watch_slot& s : slots) {
      if (s.id.pid != 0) continue;
      std::int32_t recnum = 0;
      rje_job_id id;
      // An empty mailbox ends the scan, since the remaining free slots would find nothing either.
      if (!take_job(*box, recnum, id)) return;
      if (id.pid <= 0 || id.start == 0) continue;  // no identity: nothing can be watched
      s.recnum = recnum;
      s.id = id;
    }
  }
  void complete_ended() {
    for (watch_slot& s : slots) {
      if (s.id.pid == 0 || platform::process_is(s.id.pid, s.id.start)) continue;
      // A negative record number means there is nothing to complete. The slot is freed whatever
      // the result of the write.
      if (s.recnum >= 0) (void)complete_rje(db, std::uint32_t(s.recnum), platform::now_local());
      s = watch_slot{};
    }
  }
};

}  // namespace

unsigned rjewatch_node(const std::string& mailbox_name) {
  std::size_t dot = mailbox_name.find('.');
  if (dot == std::string::npos) return 0;
  return static_cast<unsigned>(std::strtoul(mailbox_name.c_str() + dot + 1, nullptr, 10));
}

// The separator is kept so a flag name can be appended directly: "/srv/bbs/rje.dat" gives
// "/srv/bbs/". An empty result leaves the name relative to the current directory.
std::string rjewatch_flag_dir(const std::string& rje_dat_path) {
  std::size_t cut = rje_dat_path.find_last_of("\\/");
  return cut == std::string::npos ? std::string() : rje_dat_path.substr(0, cut + 1);
}

int rjewatch(const std::vector<std::string>& args, std::ostream& out) {
  out << "\r\n RJEWATCH version " << TARN_VERSION_TEXT << "\r\n\r\n" << std::flush;
  if (args.size() < 2) return 1;
  monitor m;
  // Opening fails if the file does not exist, so a mistyped path does not create an empty
  // database.
  if (m.db.open(args[1], "RJE", platform::OPEN_ACTION_OPEN_IF_EXISTS | platform::OPEN_ACTION_FAIL_IF_NEW) != 0) {
    out << "Error opening RJE database \"" << args[1] << "\"\r\n" << std::flush;
    return 1;
  }
  m.flag_dir = rjewatch_flag_dir(args[1]);
  m.node = rjewatch_node(args[0]);
  // One monitor per node: its lock says it lives; sessions may hold the
  // segment too, so a segment left attached is joined, not refused.
  platform::NamedLock alive;
  platform::Segment seg;
  rc_t rc = platform::NamedLock::acquire(rjewatch_lock_name(m.node), 0, alive);
  if (rc == 0) {
    rc = platform::Segment::allocate(args[0], sizeof(rje_mailbox), seg);
    if (rc == platform::ERROR_ALREADY_EXISTS) rc = platform::Segment::attach(args[0], seg);
  }
  if (rc != 0 || !(m.box = seg.as<rje_mailbox>())) {
    out << "Error - can't allocate shared segment '" << args[0] << "'\r\n" << std::flush;
    return 1;
  }
  // Cleared only once the lock is held, because a joined segment may still carry a post from
  // before this monitor started.
  std::memset(seg.data(), 0, sizeof(rje_mailbox));
  (void)platform::set_priority(platform::PRIORITY_SCOPE_TREE, 1, 31);
  for (;;) {
    if (m.stop_flag()) return 1;
    m.take_posts();
    m.complete_ended();
    platform::sleep_ms(POLL_MS);
  }
}

}  // namespace tools
