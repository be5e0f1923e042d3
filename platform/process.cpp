/*
 * Starts programs, waits for them, signals them and sets their priority, and turns DOS command
 * lines into argument vectors. The starts go through spawn, which either hands a HandlePlan to
 * posix_spawn or, when the child must end with its starter, has it carried out by hand after fork.
 * A started child has to be collected: wait_process does that for the caller, while run_detached
 * leaves it to a thread of its own. Facts about other processes are read from the kernel at the
 * time of the call.
 */
#include "platform/process.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "platform/clock.h"
#include "platform/path.h"

extern char** environ;

namespace platform {
namespace {

char lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

std::string lowered(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = lower(c);
  return out;
}

// Our environment with the entries of EXTRA added or replacing ours.
std::vector<std::string> environment(const std::vector<std::string>& extra, bool only_extra) {
  std::vector<std::string> env;
  for (char** e = environ; !only_extra && e && *e; ++e) env.emplace_back(*e);
  for (const std::string& x : extra) {
    // The key keeps its '=', so PATH=/x replaces PATH but leaves PATHEXT alone. Entries are added
    // in turn, so the last of several with one key wins.
    std::string key = x.substr(0, x.find('=') + 1);
    std::erase_if(env, [&](const std::string& e) { return e.compare(0, key.size(), key) == 0; });
    env.push_back(x);
  }
  return env;
}

// The pointers lead into V's own strings, so V must outlive the result and stay unchanged. The
// closing null marks the end for exec.
std::vector<char*> c_vector(std::vector<std::string>& v) {
  std::vector<char*> out;
  for (std::string& s : v) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

// What the child does with its handles before the program starts: the
// copies in order, then the closes, then everything from CLOSE_FROM on is
// closed, then the working directory.  Sources are first copied above every
// number in play (RESERVED included), so a target that is also a source is
// never overwritten before it was copied.
struct HandlePlan {
  std::vector<std::pair<int, int>> copies;  // (from, to)
  std::vector<int> closes;
  int close_from = 3;
  std::string cwd;
};

// For example, with handle 5 meant for 1, and 0 and 2 inherited, the highest number is 5 and the
// base 6. The copies are 5 to 6, 0 to 7, 2 to 8, then 6 to 1, 7 to 0, 8 to 2. After that 3, 4 and
// 5 are closed, and closing from 6 on removes the temporary copies.
rc_t plan_handles(const ProcessOptions& opts, int reserved, HandlePlan& plan) {
  std::vector<InheritedHandle> map = opts.handles;
  if (opts.inherit_std)
    for (int fd = 0; fd < 3; ++fd)
      if (std::none_of(map.begin(), map.end(), [fd](auto& h) { return h.child_fd == fd; }) &&
          ::fcntl(fd, F_GETFD) >= 0)
        map.push_back({fd, fd});
  // At least 2, so that unmapped standard handles fall within the close loop below.
  int top = std::max(2, reserved);
  for (const auto& h : map) {
    if (h.fd < 0 || h.child_fd < 0 || ::fcntl(h.fd, F_GETFD) < 0) return ERROR_INVALID_HANDLE;
    top = std::max({top, h.fd, h.child_fd});
  }
  int base = top + 1;
  for (std::size_t i = 0; i < map.size(); ++i) plan.copies.emplace_back(map[i].fd, base + int(i));
  for (std::size_t i = 0; i < map.size(); ++i) plan.copies.emplace_back(base + int(i), map[i].child_fd);
  for (int fd = 0; fd <= top; ++fd)
    if (std::none_of(map.begin(), map.end(), [fd](auto& h) { return h.child_fd == fd; }))
      plan.closes.push_back(fd);
  plan.close_from = base;
  // Resolved in the parent: the look-up allocates and reads directories, which the child of a fork
  // must not do.
  if (!opts.cwd.empty()) plan.cwd = resolve_path(opts.cwd);
  return NO_ERROR;
}

// posix_spawn carries out the actions in the order they were added, so this order has to agree
// with start_in_child.
rc_t file_actions(const HandlePlan& plan, posix_spawn_file_actions_t& fa) {
  for (auto [from, to] : plan.copies)
    if (posix_spawn_file_actions_adddup2(&fa, from, to)) return ERROR_NOT_ENOUGH_MEMORY;
  for (int fd : plan.closes)
    if (posix_spawn_file_actions_addclose(&fa, fd)) return ERROR_NOT_ENOUGH_MEMORY;
  if (posix_spawn_file_actions_addclosefrom_np(&fa, plan.close_from)) return ERROR_NOT_ENOUGH_MEMORY;
  if (!plan.cwd.empty() && posix_spawn_file_actions_addchdir_np(&fa, plan.cwd.c_str()))
    return ERROR_NOT_ENOUGH_MEMORY;
  return NO_ERROR;
}

// The program file posix_spawnp would run: NAME itself when it holds a
// '/', else the first executable NAME on $PATH ("" when none).
std::string program_file(const std::string& name) {
  if (name.find('/') != std::string::npos) return name;
  const char* env = std::getenv("PATH");
  std::string_view path = env && *env ? env : "/usr/local/bin:/usr/bin:/bin";
  for (;;) {
    std::size_t colon = path.find(':');
    // An empty entry in $PATH means the current directory: /a::/b is searched as /a, . and /b.
    std::string dir(path.substr(0, colon));
    std::string file = (dir.empty() ? std::string(".") : dir) + "/" + name;
    if (::access(file.c_str(), X_OK) == 0) return file;
    if (colon == std::string_view::npos) return "";
    path.remove_prefix(colon + 1);
  }
}

// The child's side of a start that ends with its starter: only
// async-signal-safe calls, the starter may run other threads.  ERR is
// the pipe that carries an errno back when the program does not start.
[[noreturn]] void child_failed(int err, int e) {
  ssize_t ignored = ::write(err, &e, sizeof e);
  (void)ignored;
  ::_exit(127);
}

[[noreturn]] void start_in_child(const HandlePlan& plan, const ProcessOptions& opts, pid_t starter,
                                 int err, const char* file, char* const* argv, char* const* envp) {
  // Holds err by reference, so once the pipe has moved it writes to the new number.
  auto fail = [&err](int e) { child_failed(err, e); };
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (::getppid() != starter) ::_exit(127);  // the starter ended before the line above
  // Done before exec: fork_start returns only after exec or a failure, so the group exists when
  // the caller learns the pid.
  if (opts.new_group && ::setpgid(0, 0) != 0) fail(errno);
  // The error pipe moves above every number the plan touches.
  int high = plan.close_from + int(plan.copies.size());
  // The temporary copies never take more numbers than there are copies, so high lies above them.
  // Close-on-exec is needed again, as it is how the parent sees that the program started.
  err = ::fcntl(err, F_DUPFD_CLOEXEC, high);
  if (err < 0) ::_exit(127);
  for (auto [from, to] : plan.copies)
    if (::dup2(from, to) < 0) fail(errno);
  for (int fd : plan.closes) ::close(fd);
  // Closes everything around err in two ranges. Without copies err can equal close_from, and then
  // nothing lies below it.
  if (err > plan.close_from) ::close_range(unsigned(plan.close_from), unsigned(err - 1), 0);
  ::close_range(unsigned(err + 1), ~0U, 0);
  if (!plan.cwd.empty() && ::chdir(plan.cwd.c_str()) != 0) fail(errno);
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  // Ignored signals stay ignored across exec, as SIGINT would after ignore_interrupts, so each one
  // is put back. SIGKILL and SIGSTOP refuse, which does no harm.
  for (int sig = 1; sig < NSIG; ++sig) ::sigaction(sig, &dfl, nullptr);
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  ::execve(file, argv, envp);
  child_failed(err, errno);
}

// A start with the parent-death signal, which posix_spawn cannot set.
rc_t fork_start(const std::vector<std::string>& argv_in, const ProcessOptions& opts, pid_t& pid) {
  // The path search, arguments, environment and plan are prepared before fork, because the child
  // of a threaded program must not allocate memory.
  std::string file = program_file(argv_in[0]);
  if (file.empty()) return ERROR_FILE_NOT_FOUND;
  std::vector<std::string> args = argv_in, env = environment(opts.env, opts.only_env);
  std::vector<char*> argv = c_vector(args), envp = c_vector(env);
  int errpipe[2];
  // The pipe tells success from failure: exec closes the child's end and read returns 0, while a
  // failed start sends its errno first.
  if (::pipe2(errpipe, O_CLOEXEC) != 0) return rc_from_errno(errno);
  HandlePlan plan;
  if (rc_t rc = plan_handles(opts, std::max(errpipe[0], errpipe[1]), plan)) {
    ::close(errpipe[0]);
    ::close(errpipe[1]);
    return rc;
  }
  const pid_t starter = ::getpid();
  pid_t child = ::fork();
  if (child == 0) start_in_child(plan, opts, starter, errpipe[1], file.c_str(), argv.data(), envp.data());
  ::close(errpipe[1]);
  if (child < 0) {
    int e = errno;
    ::close(errpipe[0]);
    return rc_from_errno(e);
  }
  // The parent's own write end had to be closed by now, or the read would never see the end of the
  // pipe.
  int e = 0;
  ssize_t n;
  while ((n = ::read(errpipe[0], &e, sizeof e)) < 0 && errno == EINTR) {
  }
  ::close(errpipe[0]);
  if (n == sizeof e) {  // the program did not start: the child is gone
    // Collected here, since the caller gets no pid to wait for.
    int status;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return rc_from_errno(e);
  }
  pid = child;
  return NO_ERROR;
}

rc_t spawn(const std::vector<std::string>& argv_in, const ProcessOptions& opts, bool detached,
           pid_t& pid) {
  if (argv_in.empty() || argv_in[0].empty()) return ERROR_INVALID_PARAMETER;
  if (opts.die_with_parent && !detached) return fork_start(argv_in, opts, pid);
  std::vector<std::string> args = argv_in, env = environment(opts.env, opts.only_env);
  std::vector<char*> argv = c_vector(args), envp = c_vector(env);
  posix_spawn_file_actions_t fa;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&fa);
  posix_spawnattr_init(&attr);
  HandlePlan plan;
  rc_t rc = plan_handles(opts, 2, plan);
  // From here rc carries a failure past the start, so both spawn objects are destroyed on every
  // path.
  if (rc == NO_ERROR) rc = file_actions(plan, fa);
  sigset_t all, none;
  sigfillset(&all);
  sigemptyset(&none);
  short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
  // A new session already makes the child leader of a new group, so SETPGROUP is needed only
  // without it. The group 0 set below stands for the child's own pid.
  if (detached) flags |= POSIX_SPAWN_SETSID;
  else if (opts.new_group) flags |= POSIX_SPAWN_SETPGROUP;
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setpgroup(&attr, 0);
  posix_spawnattr_setflags(&attr, flags);
  if (rc == NO_ERROR) {
    // A bare name is searched on $PATH; one with a '/' is taken as a path. Both calls return the
    // error number instead of setting errno.
    const char* exe = argv[0];
    int err = std::string_view(exe).find('/') == std::string_view::npos
                  ? ::posix_spawnp(&pid, exe, &fa, &attr, argv.data(), envp.data())
                  : ::posix_spawn(&pid, exe, &fa, &attr, argv.data(), envp.data());
    if (err != 0) rc = rc_from_errno(err);
  }
  posix_spawn_file_actions_destroy(&fa);
  posix_spawnattr_destroy(&attr);
  return rc;
}

int exit_code_of(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  // As shells report it: a child ended by SIGKILL (9) gives 137.
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return 255;
}

// (pid, parent) of every process, read from /proc.
std::vector<std::pair<pid_t, pid_t>> process_links() {
  std::vector<std::pair<pid_t, pid_t>> links;  // (pid, parent)
  if (DIR* d = ::opendir("/proc")) {
    while (const dirent* e = ::readdir(d)) {
      pid_t p = pid_t(std::atol(e->d_name));
      // Names that are not numbers give 0 from atol and are skipped.
      if (p <= 0) continue;
      std::ifstream stat(std::string("/proc/") + e->d_name + "/stat");
      std::string line;
      if (!std::getline(stat, line)) continue;
      // The program name stands in parentheses and may itself hold spaces or ')', so the fields
      // are counted from the last ')'.
      std::size_t close = line.rfind(')');
      if (close == std::string::npos) continue;
      char state = 0;
      long parent = 0;
      if (std::sscanf(line.c_str() + close + 1, " %c %ld", &state, &parent) == 2)
        links.emplace_back(p, pid_t(parent));
    }
    ::closedir(d);
  }
  return links;
}

// Keeps out numbers with a special meaning for kill: 0 is the caller's own group, and 1 negated to
// name a group would be -1, every process the caller may signal.
bool valid_target(pid_t pid) { return pid > 1 && pid <= max_pid(); }

rc_t signal_one(pid_t pid, int sig) {
  if (::kill(pid, sig) != 0) return errno == ESRCH ? ERROR_INVALID_PROCID : ERROR_ACCESS_DENIED;
  return NO_ERROR;
}

// Class 1 covers 19 to 10, class 3 covers -10 to -20 and the others 0 to -9, so the three ranges
// do not overlap. Level 16 gives 19 - 4 = 15, -10 - 5 = -15 and -4 by integer division.
int nice_of(int priority_class, int level) {
  level = std::clamp(level, 0, 31);
  switch (priority_class) {
    case 1: return 19 - level * 9 / 31;
    case 3: return -10 - level * 10 / 31;
    default: return -(level * 9 / 31);
  }
}

// Nice for one id; refusal to raise priority is not an error.
rc_t renice(int which, id_t who, int nice) {
  if (::setpriority(which, who, nice) == 0) return NO_ERROR;
  if (errno == ESRCH) return ERROR_INVALID_PROCID;
  return NO_ERROR;
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

rc_t run_async(const std::vector<std::string>& argv, const ProcessOptions& opts, pid_t& pid) {
  return spawn(argv, opts, false, pid);
}

rc_t run_wait(const std::vector<std::string>& argv, const ProcessOptions& opts, int& exit_code) {
  pid_t pid = 0;
  if (rc_t rc = spawn(argv, opts, false, pid)) return rc;
  return wait_process(pid, -1, exit_code);
}

rc_t run_detached(const std::vector<std::string>& argv, const ProcessOptions& opts, pid_t& pid) {
  if (rc_t rc = spawn(argv, opts, true, pid)) return rc;
  // Nobody waits for a detached program: reap it so no zombie stays.
  std::thread([p = pid] {
    int status;
    while (::waitpid(p, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return NO_ERROR;
}

rc_t wait_process(pid_t pid, long timeout_ms, int& exit_code) {
  if (pid <= 0) return ERROR_WAIT_NO_CHILDREN;
  // A pidfd becomes readable when the process ends, so poll can watch for the end and the time
  // limit at once. Without one the loop sleeps in short steps.
  int pidfd = int(::syscall(SYS_pidfd_open, pid, 0));
  std::int64_t deadline = monotonic_ms() + std::max(timeout_ms, 0L);
  for (;;) {
    int status = 0;
    // Asked before the limit is looked at, so a timeout of 0 still collects a child that has
    // already ended.
    pid_t r = ::waitpid(pid, &status, WNOHANG);
    if (r == pid) {
      if (pidfd >= 0) ::close(pidfd);
      exit_code = exit_code_of(status);
      return NO_ERROR;
    }
    if (r < 0 && errno != EINTR) {
      if (pidfd >= 0) ::close(pidfd);
      return ERROR_WAIT_NO_CHILDREN;
    }
    std::int64_t left = deadline - monotonic_ms();
    if (timeout_ms >= 0 && left <= 0) {
      if (pidfd >= 0) ::close(pidfd);
      return ERROR_CHILD_NOT_COMPLETE;
    }
    // poll takes an int, so a very long wait is cut into slices and the loop goes round again.
    int slice = timeout_ms < 0 ? -1 : int(std::min<std::int64_t>(left, 1 << 30));
    if (pidfd >= 0) {
      struct pollfd p {pidfd, POLLIN, 0};
      ::poll(&p, 1, slice);
    } else {
      sleep_ms(slice < 0 || slice > 10 ? 10 : slice);  // kernel without pidfd
    }
  }
}

rc_t kill_process(pid_t pid, bool force) {
  if (!valid_target(pid)) return ERROR_INVALID_PARAMETER;
  return signal_one(pid, force ? SIGKILL : SIGTERM);
}

rc_t kill_process_tree(pid_t pid, bool force) {
  if (!valid_target(pid)) return ERROR_INVALID_PARAMETER;
  int sig = force ? SIGKILL : SIGTERM;
  std::vector<pid_t> tree = process_descendants(pid);  // before anyone is re-parented
  // Asked before the signal is sent, as the process may be gone afterwards.
  bool leader = ::getpgid(pid) == pid;
  rc_t rc = signal_one(pid, sig);
  if (leader) (void)::kill(-pid, sig);
  // Reaches descendants that moved to another group. Some get the signal twice, and failures here
  // do not change rc, which tells only about PID itself.
  for (pid_t p : tree)
    if (valid_target(p)) (void)::kill(p, sig);
  return rc;
}

rc_t signal_group(pid_t leader, bool force) {
  if (!valid_target(leader)) return ERROR_INVALID_PARAMETER;
  return signal_one(-leader, force ? SIGKILL : SIGHUP);
}

bool group_alive(pid_t leader) {
  // Signal 0 only tests; EPERM still proves that the group exists.
  return valid_target(leader) && (::kill(-leader, 0) == 0 || errno == EPERM);
}

std::vector<pid_t> process_descendants(pid_t root) {
  std::vector<std::pair<pid_t, pid_t>> links = process_links();
  std::vector<pid_t> out{root};
  // OUT is both result and work list: each pid found is searched for children in its turn. With 11
  // under 10 and 12 under 11, root 10 gives 11, then 12. The find keeps a pid from entering twice,
  // so the loop ends even if the links form a circle.
  for (std::size_t i = 0; i < out.size(); ++i)
    for (const auto& [p, parent] : links)
      if (parent == out[i] && std::find(out.begin(), out.end(), p) == out.end()) out.push_back(p);
  out.erase(out.begin());
  return out;
}

rc_t become_subreaper() {
  // Orphaned descendants then become children of this process, which has to collect them.
  return ::prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) == 0 ? NO_ERROR : last_rc();
}

pid_t process_session(pid_t pid) {
  // getsid takes 0 as the caller itself, so it is kept out.
  if (pid <= 0) return 0;
  const pid_t sid = ::getsid(pid);
  return sid < 0 ? 0 : sid;
}

bool process_alive(pid_t pid) {
  if (pid <= 0) return false;
  if (::kill(pid, 0) != 0 && errno == ESRCH) return false;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return true;
  std::size_t close = line.rfind(')');
  // In "12 (sh) Z 1" the state stands two places after the ')'. A zombie still answers kill but
  // counts as ended here.
  return close == std::string::npos || close + 2 >= line.size() || line[close + 2] != 'Z';
}

pid_t own_pid() { return ::getpid(); }

std::uint64_t process_start_time(pid_t pid) {
  if (pid <= 0) return 0;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return 0;
  std::size_t close = line.rfind(')');
  if (close == std::string::npos) return 0;
  // Fields after the name: state is field 3, starttime field 22.
  const char* p = line.c_str() + close + 1;
  char state = 0;
  unsigned long long start = 0;
  int used = 0;
  if (std::sscanf(p, " %c%n", &state, &used) != 1) return 0;
  p += used;
  // Skips the 18 fields 4 to 21, which leaves p just before field 22.
  for (int field = 4; field < 22; ++field) {
    while (*p == ' ') ++p;
    while (*p && *p != ' ') ++p;
  }
  if (std::sscanf(p, " %llu", &start) != 1 || state == 'Z') return 0;
  return start;
}

bool process_is(pid_t pid, std::uint64_t start) {
  // 0 is also what process_start_time returns on failure, so without the first test a vanished
  // process would match a start of 0.
  return start != 0 && process_start_time(pid) == start;
}

rc_t kill_process_as(pid_t pid, std::uint64_t start, bool force) {
  if (pid <= 1) return ERROR_INVALID_PARAMETER;
  // Pids are used again after a process ends; the start time tells a newcomer from the process
  // meant.
  if (!process_is(pid, start)) return ERROR_INVALID_PROCID;
  if (::getpgid(pid) == pid) return signal_one(-pid, force ? SIGKILL : SIGTERM);
  return signal_one(pid, force ? SIGKILL : SIGTERM);
}

rc_t ignore_interrupts() {
  struct sigaction sa {};
  sa.sa_handler = SIG_IGN;
  sigemptyset(&sa.sa_mask);
  return ::sigaction(SIGINT, &sa, nullptr) == 0 ? NO_ERROR : last_rc();
}

void default_termination() {
  struct sigaction sa {};
  sa.sa_handler = SIG_DFL;
  sigemptyset(&sa.sa_mask);
  (void)::sigaction(SIGTERM, &sa, nullptr);
}

pid_t max_pid() {
  // Read once and kept for the life of the process.
  static const pid_t value = [] {
    std::ifstream in("/proc/sys/kernel/pid_max");
    long v = 0;
    return (in >> v && v > 1) ? pid_t(v) : pid_t(4194304);
  }();
  return value;
}

rc_t set_priority(int scope, int priority_class, int level, pid_t pid) {
  // Class 0 leaves the priority as it is, whatever the other arguments hold.
  if (priority_class == 0) return NO_ERROR;
  if (priority_class < 0 || priority_class > 4 || pid < 0) return ERROR_INVALID_PARAMETER;
  int nice = nice_of(priority_class, level);
  if (scope == PRIORITY_SCOPE_THREAD) return renice(PRIO_PROCESS, id_t(pid ? pid : ::gettid()), nice);
  if (pid == 0) pid = ::getpid();
  if (scope == PRIORITY_SCOPE_TREE && ::getpgid(pid) == pid) return renice(PRIO_PGRP, id_t(pid), nice);
  DIR* d = ::opendir(("/proc/" + std::to_string(pid) + "/task").c_str());
  if (!d) return renice(PRIO_PROCESS, id_t(pid), nice);
  // Linux keeps a nice value for each thread, so setting only the pid would change just the main
  // thread. A thread that ends meanwhile is passed over.
  while (const dirent* e = ::readdir(d))
    if (long tid = std::atol(e->d_name); tid > 0) (void)renice(PRIO_PROCESS, id_t(tid), nice);
  ::closedir(d);
  return NO_ERROR;
}

std::string shell_path() {
  const char* env = std::getenv("TARN_SHELL");
  return (env && *env) ? env : "/bin/sh";
}

// Inside single quotes the shell takes everything literally except the quote itself, which is
// closed, escaped and opened again: it's becomes 'it'\''s'. Empty text gives '', an empty
// argument.
std::string shell_quote(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') out += "'\\''";
    else out += c;
  }
  return out + "'";
}

std::vector<std::string> split_arguments(std::string_view text) {
  std::vector<std::string> out;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && is_blank(text[i])) ++i;
    if (i >= text.size()) break;
    std::string arg;
    bool quoted = false;
    for (; i < text.size() && (quoted || !is_blank(text[i])); ++i) {
      // A backslash escapes only a quote and is kept elsewhere, so C:\X comes through. Quotes
      // group without ending the word: a "b c"d gives a and b cd, and "" gives an empty argument.
      if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == '"') arg += text[++i];
      else if (text[i] == '"') quoted = !quoted;
      else arg += text[i];
    }
    out.push_back(std::move(arg));
  }
  return out;
}

std::vector<std::string> program_argv(std::string_view program, std::string_view arguments) {
  std::string native = dos_to_native(program);
  std::string base = lowered(native.substr(native.rfind('/') + 1));
  if (base == "cmd" || base == "cmd.exe") {
    std::string_view rest = arguments;
    while (!rest.empty() && is_blank(rest.front())) rest.remove_prefix(1);
    // The switch must stand alone: /c dir leaves dir, while /cdir is passed on whole.
    if (rest.size() >= 2 && rest[0] == '/' && (lower(rest[1]) == 'c' || lower(rest[1]) == 'k') &&
        (rest.size() == 2 || is_blank(rest[2]))) {
      rest.remove_prefix(2);
      while (!rest.empty() && is_blank(rest.front())) rest.remove_prefix(1);
    }
    if (rest.empty()) return {shell_path()};
    // One string, as the shell does the splitting itself.
    return {shell_path(), "-c", std::string(rest)};
  }
  std::string path = resolve_path(program);
  // When X.EXE does not exist, X is tried instead. The length test leaves a program named just
  // .exe alone.
  if (base.size() > 4 && base.compare(base.size() - 4, 4, ".exe") == 0 &&
      ::access(path.c_str(), F_OK) != 0)
    path = resolve_path(std::string(program.substr(0, program.size() - 4)));
  // A bare name that is present here runs from here, as it would have.
  if (path.find('/') == std::string::npos && ::access(path.c_str(), X_OK) == 0) path = "./" + path;
  std::vector<std::string> argv{path};
  for (std::string& a : split_arguments(arguments)) argv.push_back(std::move(a));
  return argv;
}

}  // namespace platform
