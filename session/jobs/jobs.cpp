/*
 * Starts programs for the caller as detached jobs that run on after the call, and records each
 * one. rje_run checks that jobs can be taken, has the monitor process and the rjemon thread set up
 * for the first job, and then repeats one_job. The request comes in through the display's STRING
 * and TALLY fields, and the job's name and process number go back the same way. The slot table in
 * jobs() is shared between threads and is changed under its guard. After reset_jobs the next run
 * does the setup again.
 */
#include "session/jobs/jobs.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "common/field_text.h"
#include "common/file_layer.h"
#include "common/node_config.h"
#include "common/text.h"
#include "common/usage_rec.h"
#include "common/user_rec.h"
#include "platform/clock.h"
#include "platform/path.h"
#include "platform/process.h"
#include "platform/thread.h"
#include "session/core/caller_guard.h"
#include "session/core/globals.h"
#include "session/display/display.h"
#include "session/line/activity.h"
#include "session/line/input.h"
#include "session/line/output.h"
#include "session/logon/logon.h"
#include "session/logon/usage.h"
#include "session/menus/bases.h"
#include "session/menus/child.h"

namespace {

node_config& cfg() { return *session().node_cfg; }
user_rec& me() { return *session().online_user; }
unsigned node() { return session().node_number.load(); }

// Closing separators are cut, but a path that is only "/" keeps it.
std::string rje_dir() {
  std::string d(config_text(cfg().RJE_DIR));
  while (d.size() > 1 && (d.back() == '\\' || d.back() == '/')) d.pop_back();
  return d;
}
std::string rje_dat_path() { return dir_file(config_text(cfg().SESSION_DIR), "rje.dat"); }

// The text of the display file NAME in its forms (bare, .scr, .bbs).
std::string display_text_of(const std::string& name) {
  std::ostringstream s;
  for (const char* ext : {"", ".scr", ".bbs"}) {
    std::ifstream in(platform::resolve_path(name + ext), std::ios::binary);
    if (in) s << in.rdbuf() << '\n';
  }
  return s.str();
}

// The monitor started for this node when none runs, and the mailbox
// attached; false when jobs cannot be posted (rjemon completes them).
void attach_monitor() {
  jobs_state& j = jobs();
  // A monitor already running for this node is used again; only the mailbox is attached.
  if (!rjewatch_alive(node())) {
    std::string dir(config_text(cfg().PROGRAM_DIR));
    std::string program = platform::resolve_path(dir_file(dir, "rjewatch"));
    platform::ProcessOptions how;
    how.inherit_std = false;
    for (const char* name : {"TARN_RUNTIME", "TARN_DRIVES", "PATH"})
      if (const char* v = std::getenv(name)) how.env.push_back(std::string(name) + "=" + v);
    // The program gets just the variables collected above, and one that is not set here is left
    // out rather than passed empty.
    how.only_env = true;
    pid_t pid = 0;
    if (platform::run_detached({program, rje_mailbox_name(node()), rje_dat_path()}, how, pid) != 0) {
      std::string text = str_printf("\r\n<< Failure starting daemon proces \"%s\" >>\r\n", program.c_str());
      local_printf("%s", text.c_str());
      log_activity(text);
      // unavailable is not set here, so jobs are still taken: with no mailbox attached,
      // post_to_monitor returns false and the slot is entered as not posted.
      return;
    }
    child_detached(pid);  // the node's monitor outlives the call
    std::string text = str_printf("\r\n<< Daemon Process RJEWATCH.EXE started with PID = %u >>\r\n", unsigned(pid));
    local_printf("%s", text.c_str());
    log_activity(text);
    // Bounded: the monitor takes its lock and its segment at once.
    for (int i = 0; i < 50 && !rjewatch_alive(node()); ++i) platform::sleep_ms(100);
    (void)platform::set_priority(platform::PRIORITY_SCOPE_TREE, 1, 25, pid);
  }
  rc_t rc = platform::Segment::attach(rje_mailbox_name(node()), j.mailbox);
  if (rc != 0 || !j.mailbox.as<rje_mailbox>()) {
    // An attach that succeeds but yields no usable mailbox has no error number of its own and is
    // shown as 8.
    std::string text = str_printf("<< Error %u getting shared segment '%s' >>\r\n", unsigned(rc ? rc : 8),
                                  rje_mailbox_name(node()).c_str());
    local_printf("%s", text.c_str());
    log_activity(text);
    (void)j.mailbox.free();
    // Unlike a monitor that fails to start, this turns jobs away until reset_jobs clears the flag.
    j.unavailable = true;
  }
}

bool first_job() {
  jobs_state& j = jobs();
  if (!j.first_job) return true;
  attach_monitor();
  if (j.unavailable) return false;
  {
    // The slots are emptied before rjemon_thread starts, so the clearing cannot wipe out anything
    // the thread is working on. The guard is released before the thread is started.
    std::lock_guard g(j.guard);
    for (rje_slot& s : j.slots) s = rje_slot{};
    j.rjemon_running = true;
  }
  if (platform::start_thread([] { rjemon_thread(); }) != 0) {
    local_printf("Thread allocation failure: rjemon_id=_beginthread(rjemon,rjemon_stack,2048,0L);");
    std::lock_guard g(j.guard);
    j.rjemon_running = false;
  }
  // Reached only once the setup is through; later calls return at the top and start no second
  // thread.
  j.first_job = false;
  return true;
}

// Sixteen archive names of the caller in the RJE area all taken: no job
// could hand him its output.
bool output_names_left() {
  std::string dir;
  // The area letter becomes an index, 'A' giving 0. A letter outside A to Z, or an area without a
  // directory, leaves nothing to count, and the job is allowed.
  const int area = to_upper(cfg().RJE_AREA) - 'A';
  if (area >= 0 && area < 26) dir = std::string(config_text(cfg().FILEDIR[area]));
  if (dir.empty()) return true;
  const unsigned long id = static_cast<unsigned long>(cfg().CALLER_ID);
  // The number is written in hexadecimal, so caller 7 has the names U7@0 to U7@f. One is taken
  // when either its arc or its zip file exists, and a single free one is enough.
  for (unsigned n = 0; n < 16; ++n) {
    bool used = false;
    for (const char* ext : {"arc", "zip"})
      if (file_exists(dir_file(dir, str_printf("U%lu@%x.%s", id, n, ext))))
        used = true;
    if (!used) return true;
  }
  return false;
}

struct job_request {
  std::string program, parms;
  bool notify = false;
  int priority_class = 1, level = 25;
};

std::vector<std::string> job_environment() {
  std::vector<std::string> env;
  for (const char* name : {"TARN_RUNTIME", "TARN_DRIVES", "PATH"})
    if (const char* v = std::getenv(name)) env.push_back(std::string(name) + "=" + v);
  // Going through 32 bits first keeps a negative number from being sign-extended where long has 64
  // bits.
  env.push_back(str_printf("TARN_CALLER_ID=%lu", static_cast<unsigned long>(std::uint32_t(cfg().CALLER_ID))));
  return env;
}

// The job started detached in its own group at its priority.
rc_t start_job(const job_request& r, rje_job_id& id) {
  // Program and arguments are passed as separate strings, the first being the resolved path; no
  // shell splits or expands them.
  std::vector<std::string> argv{platform::resolve_path(r.program)};
  for (std::string& a : platform::split_arguments(r.parms)) argv.push_back(std::move(a));
  platform::ProcessOptions how;
  how.inherit_std = false;
  how.env = job_environment();
  how.only_env = true;
  how.cwd = platform::resolve_path(rje_dir());
  pid_t pid = 0;
  if (rc_t rc = platform::run_detached(argv, how, pid)) return rc;
  child_detached(pid);  // a job runs on after the call
  // Process number and start time together name the job, since the system may give the number to
  // another process once this one has ended.
  id.pid = pid;
  id.start = platform::process_start_time(pid);
  (void)platform::set_priority(platform::PRIORITY_SCOPE_TREE, r.priority_class, r.level, pid);
  return 0;
}

// Posted to the monitor; false when the mailbox stayed full (rjemon then
// completes the job itself, so neither post is lost).
bool post_to_monitor(std::int32_t recnum, rje_job_id id) {
  rje_mailbox* m = jobs().mailbox.as<rje_mailbox>();
  if (!m) return false;
  // 31 tries with 30 pauses of 100 ms between them: a mailbox that stays full holds the caller for
  // about three seconds.
  for (int i = 0; i <= 30; ++i) {
    if (post_job(*m, recnum, id)) return true;
    if (i < 30) platform::sleep_ms(100);
  }
  return false;
}

// Runs when the job is already going, so a failure to write its record does not stop it. The
// record is appended first because the monitor and the slot table are both given its number.
void record_job(const job_request& req, rje_job_id id) {
  const platform::DateTime now = platform::now_local();
  const std::string name = rje_job_name(now);
  rje_rec r{};
  set_field_text(r.NAME, name);
  set_field_text(r.STARTDATE, rje_date(now));
  r.STARTTIME = rje_seconds_of_day(now);
  set_field_text(r.PGMNAME, req.program);
  set_field_text(r.PARMS, req.parms);
  r.USERID = cfg().CALLER_ID;
  r.PRTYCLASS = std::int16_t(req.priority_class);
  r.PRTYLEVEL = std::int16_t(req.level);
  r.COMPLETIONCODE = -1;
  // The field keeps the low 16 bits only: process 70000 is stored as 4464. The full number goes
  // into the file written by save_rje_ident.
  r.PID = static_cast<std::uint16_t>(id.pid & 0xFFFF);
  std::uint32_t n = bases().rjedb.is_open() ? bases().rjedb.count() : 0;
  if (bases().rjedb.is_open() && bases().rjedb.append(r, n) == 0) {
    (void)bases().rjedb.flush();
    (void)save_rje_ident(rje_dat_path(), n, id);
  }
  // Start time 0: the job ended before it could be looked at.  The
  // monitor cannot watch it; rjemon completes it, or this does when the
  // table is full.
  const bool watched = id.start != 0;
  // The post comes before the slot is filled because the slot records whether it succeeded. A job
  // without a start time is never posted.
  const bool posted = watched && post_to_monitor(std::int32_t(n), id);
  // The slot is asked for in every case. Only when none is free and the job is unwatched is the
  // record completed here.
  if (!rje_add_job(id, name, std::int32_t(n), req.notify, posted) && !watched)
    (void)complete_rje(bases().rjedb, n, platform::now_local());
  {
    // Held for the increment alone and released before the usage record and the user record are
    // written.
    caller_segment_guard c;
    ++me().RJEJOBS;
  }
  update_usage([](usage_rec& u) { ++u.RJEJOBS; });
  save_user();
  if (req.notify) put_line(str_printf("\r\n<< RJE %s started >>", name.c_str()));
  display_state& d = display();
  // Overwrites the field that brought in the arguments, as TALLY[1] below overwrites the notify
  // flag; one_job has copied both into the request by then.
  std::snprintf(d.STRING[1], STRING_SIZE, "%s", name.c_str());
  log_activity(str_printf("RJE %s (%s) started, PID=%u, PRTY=%u, CLASS=%u", name.c_str(), req.program.c_str(),
                          unsigned(id.pid), unsigned(req.level), unsigned(req.priority_class)));
  d.TALLY[1] = id.pid;
}

void exec_failed() {
  put_char('\a');
  // Zero where a started job leaves its process number, so the two outcomes can be told apart.
  display().TALLY[1] = 0;
  local_printf(" << Sysop Note: Exec Failed! >>");
}

// One pass of the job loop; false when the loop ends.
bool one_job(bool from_display, int& cls, int& lvl) {
  display_state& d = display();
  if (!from_display) {
    // Cleared before the menu is shown, so a menu left without a choice yields an empty program
    // and ends the loop instead of running the last one again.
    d.STRING[0][0] = d.STRING[1][0] = 0;
    d.TALLY[0] = 0;
    const std::string list = dir_file(rje_dir(), "RJELIST");
    if (show_file(list) == 0) {
      put_string("\r\n\a");
      put_line("Sorry, SYSOP has not installed a RJELIST menu!");
      put_string("\r\n");
      (void)press_enter();
      return false;
    }
  }
  job_request req;
  // The length is bounded by the field, so text that fills it without a terminator is not read
  // past its end.
  req.program.assign(d.STRING[0], strnlen(d.STRING[0], STRING_SIZE));
  req.parms.assign(d.STRING[1], strnlen(d.STRING[1], STRING_SIZE));
  if (req.program.empty()) return false;
  req.notify = d.TALLY[1] != 0;
  (void)rje_priority(d.TALLY[0], cls, lvl);  // out of range: the previous job's
  // cls and lvl belong to rje_run and last from job to job: after 205 has set class 2 and level 5,
  // a number out of range uses those again.
  req.priority_class = cls;
  req.level = lvl;
  // A trial record that is never stored. Text too long for its field is found here, before the
  // start, because record_job does not look at what set_field_text returns.
  rje_rec fit{};
  bool refused = false;
  if (!set_field_text(fit.PGMNAME, req.program) || !set_field_text(fit.PARMS, req.parms)) {
    log_activity(str_printf("RJE refused: program or arguments longer than %zu characters", sizeof fit.PGMNAME - 1));
    refused = true;
  } else if (!rje_program_listed(req.program, display_text_of(dir_file(rje_dir(), "RJELIST")))) {
    log_activity(str_printf("RJE refused: \"%s\" is not a program the sysop lists", req.program.c_str()));
    refused = true;
  }
  rje_job_id id;
  // The order matters: a refused request never reaches start_job. A refusal and a failed start
  // look the same to the caller; the log gives the reason for a refusal.
  if (refused || start_job(req, id) != 0) {
    exec_failed();
  } else {
    record_job(req, id);
  }
  // A request from a display file is one job; only the RJELIST menu comes round again.
  if (from_display) return false;
  (void)press_enter();
  return true;
}

}  // namespace

jobs_state& jobs() {
  static jobs_state s;
  return s;
}

void reset_jobs() {
  jobs_state& j = jobs();
  j.unavailable = false;
  j.first_job = true;
  (void)j.mailbox.free();
  {
    // The two locks are taken one after the other, never together, so no order between them arises
    // here.
    std::lock_guard w(j.writing);
    j.closed = false;
  }
  std::lock_guard g(j.guard);
  for (rje_slot& s : j.slots) s = rje_slot{};
}

// Takes 1 to 31, 100 to 131, 200 to 231 and 300 to 331: 215 gives class 2, level 15. For other
// numbers, 0 and 50 among them, it returns false and leaves both outputs untouched.
bool rje_priority(std::int32_t n, int& priority_class, int& level) {
  for (int c = 0; c <= 3; ++c) {
    const std::int32_t low = c * 100 + (c == 0 ? 1 : 0), high = c * 100 + 31;
    if (n >= low && n <= high) {
      priority_class = c;
      level = int(n - c * 100);
      return true;
    }
  }
  return false;
}

// The quotes belong to the search, so "ARC" is not found inside "ARCHIVE". The comparison is
// exact, letter case included.
bool rje_program_listed(const std::string& program, const std::string& rjelist_text) {
  if (program.empty()) return false;
  if (display_program_listed(program)) return true;
  // Named by the sysop's RJELIST itself, as a whole quoted value.
  return rjelist_text.find("\"" + program + "\"") != std::string::npos;
}

void rje_run() {
  jobs_state& j = jobs();
  if (j.unavailable) {
    put_line("\r\n Sorry, RJE handler is not available at this time!\r\n");
    (void)press_enter();
    return;
  }
  // No message to the caller here: the failure was logged and shown locally by attach_monitor, and
  // the next attempt meets the refusal above.
  if (!first_job()) return;
  if (!output_names_left()) {
    put_line(str_printf("\r\n Sorry, you have too many pending \"U%lu@*.*\" files awaiting download!",
                        static_cast<unsigned long>(std::uint32_t(cfg().CALLER_ID))));
    (void)press_enter();
    return;
  }
  const bool from_display = display().from_display;
  // In force until a job brings a valid priority number of its own.
  int cls = 1, lvl = 25;
  while (!session().session_ending.load() && one_job(from_display, cls, lvl)) {
  }
}

bool rje_add_job(rje_job_id id, const std::string& name, std::int32_t recnum, bool notify, bool posted) {
  // Held from the search to the last field, so two threads cannot take the same slot and none sees
  // one half filled.
  std::lock_guard g(jobs().guard);
  for (rje_slot& s : jobs().slots) {
    // A process number of 0 marks a free slot. False is returned when there is none.
    if (s.id.pid != 0) continue;
    s.id = id;
    set_field_text(s.name, name);
    s.recnum = recnum;
    s.notify = notify;
    s.posted = posted;
    return true;
  }
  return false;
}
