/*
 * Runs real /bin/sh sessions through PtySession and judges them from three sides: the output the
 * session keeps, the process data under /proc, and pipes handed in as a line, keyboard or screen.
 * The cases cover starting, refusal, stopping, draining, typing and the foreground relay. Output
 * and process ends arrive asynchronously, so tests wait for a marker text or poll with a limit
 * before they check. Scripts that must stay alive for a check end in a long sleep or a wait.
 */
#include "platform/pty_session.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

using namespace platform;

namespace {

// The args leave out the program name, as pty_start expects.
pty_start run_of(const std::string& program, std::vector<std::string> args) {
  pty_start how;
  how.program = program;
  how.args = std::move(args);
  return how;
}
pty_start shell(const std::string& script) { return run_of("/bin/sh", {"-c", script}); }

// Fields of /proc/<pid>/stat after the command name: state, ppid, pgrp,
// session, tty_nr.
struct proc_stat {
  char state = '?';
  long pgrp = 0, session = 0, tty = 0;
};
// False when the process has no stat file: the text is then empty and holds no ')'.
bool read_stat(int pid, proc_stat& st) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
  std::string all((std::istreambuf_iterator<char>(f)), {});
  // The command name may itself contain spaces or ')', so the fields are counted from the last
  // one. In "12 (a) b) S 1 12" the text read on is "S 1 12".
  auto close = all.rfind(')');
  if (close == std::string::npos) return false;
  std::istringstream in(all.substr(close + 2));
  long ppid;
  in >> st.state >> ppid >> st.pgrp >> st.session >> st.tty;
  return bool(in);
}
// A zombie counts as gone: it has ended and only waits to be reaped by its parent, which need not
// be this process.
bool gone(int pid) {
  proc_stat st;
  return !read_stat(pid, st) || st.state == 'Z' || st.state == 'X';
}

struct Pipe {
  // -1 marks an end as closed, so the destructor doesn't close it twice.
  int r = -1, w = -1;
  Pipe() {
    int p[2];
    EXPECT_EQ(::pipe(p), 0);
    r = p[0];
    w = p[1];
  }
  ~Pipe() {
    if (r >= 0) ::close(r);
    if (w >= 0) ::close(w);
  }
  // Reads until end of file, which comes only when no process holds the write end. Our own end is
  // closed here; a session that inherited it must have ended first, or the read blocks.
  std::string read_all() {
    ::close(w);
    w = -1;
    std::string s;
    char buf[256];
    ssize_t n;
    while ((n = ::read(r, buf, sizeof buf)) > 0) s.append(buf, n);
    return s;
  }
};

}  // namespace

TEST(PtySession, ChildLeadsItsOwnGroupOnItsOwnTerminal) {
  PtySession s;
  ASSERT_EQ(s.start(shell("test -t 0 && test -t 1 && echo on-a-tty; exec sleep 30")), NO_ERROR);
  ASSERT_TRUE(s.wait_output("on-a-tty", 5000)) << s.output();
  proc_stat st;
  ASSERT_TRUE(read_stat(s.pid(), st));
  EXPECT_EQ(st.pgrp, s.pid());
  EXPECT_EQ(st.session, s.pid());
  EXPECT_NE(st.tty, 0);
  EXPECT_TRUE(s.alive());
  EXPECT_EQ(s.stop(), NO_ERROR);
  EXPECT_FALSE(s.alive());
  EXPECT_EQ(s.stop(), NO_ERROR);  // again: quietly nothing
}

TEST(PtySession, InheritsTheLineAtItsNumberAndNothingElse) {
  Pipe line, stray;  // stray is open in the starter without close-on-exec
  PtySession s;
  // 7 is missing from the list because it is the number asked for below. The last echo marks that
  // every number was looked at.
  pty_start how = shell(
      "echo line-ok >&7; for i in 3 4 5 6 8 9 10 11 12 13 14 15 16 17 18 19 20; do "
      "[ -e /proc/$$/fd/$i ] && echo open-$i; done; echo end-of-list");
  how.inherit = {{line.w, 7}};
  ASSERT_EQ(s.start(how), NO_ERROR);
  ASSERT_TRUE(s.wait_output("end-of-list", 5000)) << s.output();
  EXPECT_EQ(s.output().find("open-"), std::string::npos) << s.output();
  // Ends the session's copy of the write end, so that read_all can reach end of file.
  s.stop();
  EXPECT_EQ(line.read_all(), "line-ok\n");
}

TEST(PtySession, RefusesBadStarts) {
  PtySession s;
  EXPECT_EQ(s.start(run_of("/nonexistent/vsession", {})), ERROR_FILE_NOT_FOUND);
  // mkstemp creates the file with mode 0600; with no execute bit at all, even root may not run it.
  char plain[] = "/tmp/pty_plain_XXXXXX";  // a file without execute rights
  int fd = ::mkstemp(plain);
  ASSERT_GE(fd, 0);
  ::close(fd);
  EXPECT_EQ(s.start(run_of(plain, {})), ERROR_ACCESS_DENIED);
  ::unlink(plain);
  pty_start bad = shell("true");
  bad.inherit = {{1, 2}};  // would overwrite the session's screen
  EXPECT_EQ(s.start(bad), ERROR_INVALID_PARAMETER);
  EXPECT_FALSE(s.alive());
}

TEST(PtySession, StopKillsTheWholeGroupEvenWhenStopped) {
  PtySession s;
  ASSERT_EQ(s.start(shell("sleep 1000 & echo child=$!; wait")), NO_ERROR);
  ASSERT_TRUE(s.wait_output("\n", 5000));
  auto out = s.output();
  auto at = out.find("child=");
  ASSERT_NE(at, std::string::npos) << out;
  // Skips the 6 characters of "child=", and stoi stops at the line end: "child=4321\r\n" gives
  // 4321.
  int child = std::stoi(out.substr(at + 6));
  EXPECT_FALSE(gone(child));
  // A stopped process acts on SIGKILL but leaves SIGTERM pending, so this shows that stop()
  // doesn't depend on the group's cooperation.
  EXPECT_EQ(s.signal_group(SIGSTOP), NO_ERROR);
  EXPECT_EQ(s.stop(), NO_ERROR);
  EXPECT_FALSE(s.alive());
  // stop() waits for the shell only; its background child may take a moment longer, so it gets up
  // to 2 seconds.
  for (int i = 0; i < 100 && !gone(child); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_TRUE(gone(child));
}

TEST(PtySession, DrainsSoTheSessionNeverBlocksAndKeepsTheTail) {
  PtySession s;
  // Each line is 64 digits and a newline, so 4000 lines make at least 260000 bytes, about four
  // times the 65536 kept. Carriage returns added by the terminal only raise the total.
  ASSERT_EQ(s.start(shell("i=0; while [ $i -lt 4000 ]; do echo 0123456789012345678901234567890123456789012345678901234567890123; i=$((i+1)); done; echo all-written; exec sleep 30")), NO_ERROR);
  ASSERT_TRUE(s.wait_output("all-written", 20000)) << s.output_total();
  EXPECT_GE(s.output_total(), 4000u * 65);
  EXPECT_LE(s.output().size(), 64u * 1024);
}

TEST(PtySession, TypedKeysReachTheSessionAndItsEndIsSeen) {
  PtySession s;
  ASSERT_EQ(s.start(shell("read x; echo got-$x; exit 3")), NO_ERROR);
  // Enter sends a carriage return; the terminal turns it into the newline that the shell's read
  // waits for.
  ASSERT_EQ(s.type("hello\r"), NO_ERROR);
  ASSERT_TRUE(s.wait_output("got-hello", 5000)) << s.output();
  for (int i = 0; i < 250 && s.alive(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(s.alive());
  EXPECT_TRUE(WIFEXITED(s.wait_status()));
  EXPECT_EQ(WEXITSTATUS(s.wait_status()), 3);
}

TEST(PtySession, ForegroundRelaysUntilTheHotKey) {
  PtySession s;
  ASSERT_EQ(s.start(shell("echo before; while read x; do echo echo-$x; done")), NO_ERROR);
  ASSERT_TRUE(s.wait_output("before", 5000));
  // The test keeps screen.w open, so a blocking read of the screen would never return once the
  // pipe is empty. Non-blocking, it ends the loop below.
  Pipe keys, screen;
  ::fcntl(screen.r, F_SETFL, O_NONBLOCK);
  ASSERT_EQ(s.select(keys.r, screen.w, 0x1d), NO_ERROR);
  EXPECT_TRUE(s.foreground());
  EXPECT_TRUE(any_session_foreground());
  ASSERT_EQ(::write(keys.w, "abc\r", 4), 4);
  ASSERT_TRUE(s.wait_output("echo-abc", 5000));
  ASSERT_EQ(::write(keys.w, "\x1d", 1), 1);
  // The relay runs beside the test, so the hot key takes effect some time after the write.
  for (int i = 0; i < 250 && s.foreground(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(s.foreground());
  EXPECT_FALSE(any_session_foreground());
  std::string shown;
  char buf[4096];
  ssize_t n;
  while ((n = ::read(screen.r, buf, sizeof buf)) > 0) shown.append(buf, n);
  EXPECT_NE(shown.find("before"), std::string::npos);  // repainted from the kept output
  EXPECT_NE(shown.find("echo-abc"), std::string::npos);
}

TEST(PtySession, StartsInTheDirectoryAskedFor) {
  PtySession s;
  pty_start how = shell("pwd; exec sleep 30");
  how.cwd = "/usr/share";
  ASSERT_EQ(s.start(how), NO_ERROR);
  // The terminal writes a newline as "\r\n"; including it proves that the path ends there.
  EXPECT_TRUE(s.wait_output("/usr/share\r\n", 5000)) << s.output();
  how.cwd = "/nonexistent/dir";
  EXPECT_EQ(s.start(how), ERROR_FILE_NOT_FOUND);
}
