/*
 * Starts real shells, sleeps and forked helpers to check how child programs are started, waited
 * for, signalled and ended, and how DOS-style command lines become argument vectors. Results come
 * back over pipes or through files in a temporary directory; a test closes its own write end
 * before it reads a pipe to the end. The parameterised tests run once for each way of starting a
 * child. Processes that are not the test's own children are watched by polling, with seconds
 * allowed for an expected end and 300 ms for an expected survival.
 */
#include "platform/process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "platform/clock.h"
#include "platform/file.h"
#include "platform/test_support.h"

namespace platform {
namespace {

// Stops at end of file or at the first error and returns what came so far. A pipe ends once no
// process holds its write end, so a copy left open here or in a child makes this block.
std::string read_all(int fd) {
  std::string out;
  char buf[256];
  std::size_t n = 0;
  while (os_read(fd, buf, sizeof buf, n) == 0 && n > 0) out.append(buf, n);
  return out;
}

// Looks every 10 ms and answers as soon as the process is gone. This also works for processes that
// are not our children, and a zombie already counts as ended.
bool ends_within(pid_t pid, long ms) {
  for (std::int64_t end = monotonic_ms() + ms; monotonic_ms() < end; sleep_ms(10))
    if (!process_alive(pid)) return true;
  return false;
}

// Every start twice: by posix_spawn, and by fork for a child that dies with
// its parent.
class Starts : public ::testing::TestWithParam<bool> {
 protected:
  [[nodiscard]] ProcessOptions options() const {
    ProcessOptions opts;
    opts.die_with_parent = GetParam();
    return opts;
  }
};
INSTANTIATE_TEST_SUITE_P(Processes, Starts, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "DyingWithParent" : "Spawned"; });

TEST_P(Starts, HandleAtItsNumberAndEveryOtherClosed) {
  File r, w;
  ASSERT_EQ(os_make_pipe(r, w), 0);
  int stray = ::dup(w.fd());  // inheritable by the old rules: must still not reach the child
  ASSERT_GE(stray, 0);
  ProcessOptions opts = options();
  opts.inherit_as(w.fd(), 3);
  // The shell looks itself up under /proc and reports open numbers from 4 to 199 on handle 3, so a
  // leaked descriptor adds an "extra N" line to the text compared below.
  std::string script =
      "echo line >&3; n=4; while [ $n -lt 200 ]; do [ -e /proc/$$/fd/$n ] && echo extra $n >&3; "
      "n=$((n+1)); done; exit 7";
  int code = -1;
  ASSERT_EQ(run_wait({"/bin/sh", "-c", script}, opts, code), 0);
  ::close(stray);
  w.close();
  EXPECT_EQ(code, 7);
  EXPECT_EQ(read_all(r.fd()), "line\n");
}

TEST_P(Starts, SwappedHandleNumbers) {
  File r1, w1, r2, w2;
  ASSERT_EQ(os_make_pipe(r1, w1), 0);
  ASSERT_EQ(os_make_pipe(r2, w2), 0);
  // Each pipe goes to the other's number: the copies must not clobber each other.
  ProcessOptions opts = options();
  // With w1 at 4 and w2 at 6, the child gets pipe 1 at 6 and pipe 2 at 4. Copying 4 straight onto
  // 6 would lose pipe 2's handle before its own turn came.
  opts.inherit_as(w1.fd(), w2.fd()).inherit_as(w2.fd(), w1.fd());
  std::string script = "echo one >&" + std::to_string(w2.fd()) + "; echo two >&" + std::to_string(w1.fd());
  int code = -1;
  ASSERT_EQ(run_wait({"/bin/sh", "-c", script}, opts, code), 0);
  w1.close();
  w2.close();
  EXPECT_EQ(code, 0);
  EXPECT_EQ(read_all(r1.fd()), "one\n");
  EXPECT_EQ(read_all(r2.fd()), "two\n");
}

TEST_P(Starts, ExitCodesWaitsAndMissingPrograms) {
  testing::TempRuntime dir;
  int code = -1;
  EXPECT_EQ(run_wait({dir / "nothing"}, options(), code), ERROR_FILE_NOT_FOUND);
  // No slash in the name, so this one goes through the PATH search, unlike the full path above.
  EXPECT_EQ(run_wait({"no-such-program-here"}, options(), code), ERROR_FILE_NOT_FOUND);
  // A file written by ofstream has no execute permission, so it is found but may not be run.
  std::ofstream(dir / "plain") << "not a program\n";
  EXPECT_EQ(run_wait({dir / "plain"}, options(), code), ERROR_ACCESS_DENIED);
  pid_t pid = 0;
  ASSERT_EQ(run_async({"sleep", "5"}, options(), pid), 0);
  EXPECT_TRUE(process_alive(pid));
  EXPECT_EQ(wait_process(pid, 50, code), ERROR_CHILD_NOT_COMPLETE);
  EXPECT_EQ(kill_process(pid), 0);
  ASSERT_EQ(wait_process(pid, 5000, code), 0);
  // SIGTERM is signal 15, so the code is 143.
  EXPECT_EQ(code, 128 + 15);
  // The successful wait above reaped the child, so its id no longer names a child of this process.
  EXPECT_EQ(wait_process(pid, 0, code), ERROR_WAIT_NO_CHILDREN);
  EXPECT_FALSE(process_alive(pid));
  // To kill(2), 0 means the caller's own group and -1 every process it may signal, so such ids
  // must be refused before a signal is sent.
  EXPECT_EQ(kill_process(0), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(kill_process(1), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(kill_process(-1), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(kill_process_tree(max_pid() + 1), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(own_pid(), ::getpid());

  ProcessOptions opts = options();
  opts.cwd = dir.path;
  opts.env = {"TARN_PROBE=yes"};
  std::string out = dir / "out";
  // The relative name "out" lands in the temporary directory only if cwd took effect before the
  // shell ran.
  ASSERT_EQ(run_wait({"/bin/sh", "-c", "pwd > out; echo $TARN_PROBE >> out"}, opts, code), 0);
  std::ifstream in(out);
  std::string a, b;
  in >> a >> b;
  EXPECT_EQ(a, std::filesystem::canonical(dir.path).string());
  EXPECT_EQ(b, "yes");
}

// A test that crashes leaves no fixture behind: the child it started to die
// with it ends with it; one started plainly lives on.
TEST(Processes, AChildStartedToDieWithItsParentEndsWithIt) {
  for (bool dies : {false, true}) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    // A process in between is needed, as the test itself cannot die. It reports the id of its
    // child through the pipe; if its start fails it exits without writing, and the read below
    // comes up short.
    pid_t parent = ::fork();
    if (parent == 0) {
      ProcessOptions opts;
      opts.die_with_parent = dies;
      pid_t child = 0;
      if (run_async({"/bin/sleep", "30"}, opts, child) != NO_ERROR) ::_exit(1);
      if (::write(fds[1], &child, sizeof child) != sizeof child) ::_exit(1);
      ::_exit(0);  // without ending the child, as a crash would
    }
    ASSERT_GT(parent, 0);
    ::close(fds[1]);
    pid_t child = 0;
    ASSERT_EQ(::read(fds[0], &child, sizeof child), static_cast<ssize_t>(sizeof child));
    ::close(fds[0]);
    int code = -1;
    ASSERT_EQ(wait_process(parent, 5000, code), 0);
    EXPECT_EQ(ends_within(child, dies ? 5000 : 300), dies) << (dies ? "dying with it" : "plain");
    // The plain child has just been shown to survive and would sleep on for the rest of its 30
    // seconds.
    if (!dies) (void)kill_process(child, true);
  }
}

TEST(Processes, KillTreeEndsTheGroupAndItsChildren) {
  File r, w;
  ASSERT_EQ(os_make_pipe(r, w), 0);
  ProcessOptions opts;
  opts.new_group = true;
  opts.inherit_as(w.fd(), 3);
  pid_t pid = 0;
  // Both sleeps close handle 3 and the shell drops it before waiting, so read_all ends while all
  // three still run. Getting to that end also proves that both ids were written.
  ASSERT_EQ(run_async({"/bin/sh", "-c", "sleep 30 3>&- & echo $! >&3; sleep 30 3>&- & echo $! >&3; exec 3>&-; wait"},
                      opts, pid), 0);
  w.close();
  std::string kids = read_all(r.fd());
  pid_t k1 = 0, k2 = 0;
  ASSERT_EQ(std::sscanf(kids.c_str(), "%d %d", &k1, &k2), 2) << kids;
  EXPECT_TRUE(process_alive(k1));
  EXPECT_EQ(kill_process_tree(pid), 0);
  int code = -1;
  ASSERT_EQ(wait_process(pid, 5000, code), 0);
  EXPECT_TRUE(ends_within(k1, 5000));
  EXPECT_TRUE(ends_within(k2, 5000));
}

TEST(Processes, KillTreeFollowsChildrenOutsideAGroup) {
  File r, w;
  ASSERT_EQ(os_make_pipe(r, w), 0);
  ProcessOptions opts;
  opts.inherit_as(w.fd(), 3);
  pid_t pid = 0;
  // The grandchild leaves for a session of its own: only the /proc walk finds it.
  ASSERT_EQ(run_async({"/bin/sh", "-c", "setsid sleep 30 3>&- & echo $! >&3; exec 3>&-; wait"}, opts, pid), 0);
  w.close();
  // $! names the sleep itself: setsid in the background of a script leads no group, so it can make
  // the session and exec without another fork.
  pid_t kid = pid_t(std::atol(read_all(r.fd()).c_str()));
  ASSERT_GT(kid, 1);
  std::vector<pid_t> tree = process_descendants(pid);
  EXPECT_NE(std::find(tree.begin(), tree.end(), kid), tree.end());
  EXPECT_EQ(kill_process_tree(pid, true), 0);
  int code = -1;
  ASSERT_EQ(wait_process(pid, 5000, code), 0);
  EXPECT_EQ(code, 128 + 9);
  EXPECT_TRUE(ends_within(kid, 5000));
}

TEST(Processes, DetachedRunsInItsOwnSession) {
  testing::TempRuntime dir;
  pid_t pid = 0;
  ProcessOptions opts;
  opts.inherit_std = false;
  ASSERT_EQ(run_detached({"/bin/sh", "-c", "ps -o sid= -p $$ > " + dir / "sid"}, opts, pid), 0);
  // A detached program is not waited for, so its end is seen by polling; the file is complete by
  // then.
  EXPECT_TRUE(ends_within(pid, 5000));
  std::ifstream in(dir / "sid");
  pid_t sid = 0;
  in >> sid;
  EXPECT_EQ(sid, pid);
}

TEST(CommandLines, MappingQuotingAndSplitting) {
  testing::TempRuntime dir;
  std::filesystem::create_directories(dir / "bin");
  std::ofstream(dir / "bin/ansiscan") << "#!/bin/sh\n";
  ::setenv("TARN_SHELL", "/bin/dash", 1);
  // The text after /c stays one argument for the shell, and the .exe name inside it is not mapped.
  EXPECT_EQ(program_argv("C:\\OS2\\CMD.EXE", "/c ansiscan.exe x /r"),
            (std::vector<std::string>{"/bin/dash", "-c", "ansiscan.exe x /r"}));
  EXPECT_EQ(program_argv("cmd", ""), (std::vector<std::string>{"/bin/dash"}));
  ::unsetenv("TARN_SHELL");
  EXPECT_EQ(shell_path(), "/bin/sh");
  // Only a lower-case file without extension exists, so a match proves that case, backslash and
  // .EXE were all mapped.
  EXPECT_EQ(program_argv(dir / "BIN\\ANSISCAN.EXE", "\"a b\" /r"),
            (std::vector<std::string>{dir / "bin/ansiscan", "a b", "/r"}));
  // Quotes in mid-word join, so fo"u"r gives four; a backslashed quote is an ordinary character,
  // and the trailing tab adds no empty argument.
  EXPECT_EQ(split_arguments("  one \"two three\" fo\"u\"r \\\"x\t"),
            (std::vector<std::string>{"one", "two three", "four", "\"x"}));

  // Caller text quoted for the shell arrives as one argument, unexpanded.
  const std::string nasty = "a'b; rm -rf / $(id) `x` \"q\" *";
  File r, w;
  ASSERT_EQ(os_make_pipe(r, w), 0);
  ProcessOptions opts;
  opts.inherit_as(w.fd(), 1);
  int code = -1;
  // printf repeats its format when arguments are left over, so text split into several words would
  // print more than one bar. The ' in the text leaves the quotes, as in 'a'\''b.
  ASSERT_EQ(run_wait(program_argv("cmd.exe", "/c printf '%s|%s' " + shell_quote(nasty) + " end"), opts, code), 0);
  w.close();
  EXPECT_EQ(read_all(r.fd()), nasty + "|end");
}

TEST(Processes, PrioritiesNeverFail) {
  EXPECT_EQ(set_priority(PRIORITY_SCOPE_THREAD, 2, 0), 0);
  EXPECT_EQ(set_priority(PRIORITY_SCOPE_PROCESS, 3, 31), 0);  // refused raise is ignored
  EXPECT_EQ(set_priority(PRIORITY_SCOPE_PROCESS, 2, 0), 0);
  EXPECT_EQ(set_priority(PRIORITY_SCOPE_PROCESS, 9, 0), ERROR_INVALID_PARAMETER);
}

// A process that ignores Ctrl-C outlives one; default_termination makes
// SIGTERM end it even over a handler that only takes note.
TEST(Processes, InterruptsIgnoredAndTerminationBackToItsDefault) {
  // The signal settings are changed in a separate process, so the test runner keeps its own.
  testing::Holder h = testing::start_holder([] { return ignore_interrupts() == NO_ERROR ? 1 : 0; });
  ASSERT_EQ(h.answer, 1);
  ASSERT_EQ(::kill(h.pid, SIGINT), 0);
  EXPECT_FALSE(ends_within(h.pid, 300));
  testing::kill_holder(h);

  h = testing::start_holder([] {
    struct sigaction note {};
    note.sa_handler = [](int) {};
    ::sigaction(SIGTERM, &note, nullptr);
    default_termination();
    return 1;
  });
  ASSERT_EQ(h.answer, 1);
  ASSERT_EQ(::kill(h.pid, SIGTERM), 0);
  int status = 0;
  // Reaped directly rather than by wait_process, because the raw status tells a death by SIGTERM
  // from a plain exit.
  ASSERT_EQ(::waitpid(h.pid, &status, 0), h.pid);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
  h.pid = -1;
}

}  // namespace
}  // namespace platform
