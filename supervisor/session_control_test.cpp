/*
 * Runs the session code against real child processes, shared segments and a socket pair, with the
 * node table replaced by FakeTarn behind the session_host() callbacks. The fixture puts a
 * temporary directory in place of the program and session directories, and most tests write a
 * small shell script there as the session program. A test then sets the node's call, carrier and
 * configuration fields, starts or allocates through the functions under test, and reads the
 * outcome from the probe, the segments, the files and what FakeTarn recorded. Resetting tarn has
 * to come before the fake and the directory go away, because sessions and the watch thread may
 * still use them.
 */
#include "supervisor/session_control.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <sys/socket.h>
#include <unistd.h>

#include "common/caller_lock.h"
#include "platform/named_lock.h"
#include "platform/serial.h"
#include "platform/test_support.h"
#include "supervisor/node_table.h"
#include "supervisor/session_host.h"
#include "supervisor/session_writeback.h"

namespace fs = std::filesystem;
using namespace platform;

namespace {

// A node table in miniature, standing in for the node loop.
struct FakeTarn {
  std::vector<node_config> images = std::vector<node_config>(NODE_COUNT);
  int kinds[NODE_COUNT] = {};
  int lines[NODE_COUNT];
  bool calls[NODE_COUNT] = {};
  std::atomic<bool> dcd[NODE_COUNT] = {};  // read by the watch thread
  // Counts the calls per node, so a test can tell one re-arming from two.
  int rearmed[NODE_COUNT] = {};
  std::vector<std::string> messages;
  std::string panels[NODE_COUNT][3];
  // Nodes start without a line (-1), and the last index is the console, as in the real table.
  FakeTarn() {
    for (int i = 0; i < NODE_COUNT; ++i) {
      lines[i] = -1;
      kinds[i] = i == NODE_COUNT - 1 ? NODE_KIND_CONSOLE : NODE_KIND_SERIAL;
    }
  }
  // Looks for a part of any message so far; neither the order nor the full wording matters.
  bool said(std::string_view text) const {
    for (auto& m : messages)
      if (m.find(text) != std::string::npos) return true;
    return false;
  }
};

// The callbacks keep the bare pointer, so the fake must outlive them; reset_tarn empties the host
// again.
void install_host(FakeTarn* tarn) {
  auto& h = session_host();
  h = {};
  h.image = [tarn](int i) { return &tarn->images[i]; };
  h.kind = [tarn](int i) { return tarn->kinds[i]; };
  h.line_fd = [tarn](int i) { return tarn->lines[i]; };
  h.in_call = [tarn](int i) { return tarn->calls[i]; };
  h.set_in_call = [tarn](int i, bool on) { tarn->calls[i] = on; };
  // Returns false for a node that is not serial, which has no modem signals to report; for the
  // others the carrier is the only signal ever set.
  h.modem_signals = [tarn](int i, std::uint8_t& s) {
    if (tarn->kinds[i] != NODE_KIND_SERIAL) return false;
    s = tarn->dcd[i] ? SIG_DCD : 0;
    return true;
  };
  // Ends the call and runs the continuation at once, so everything that follows a re-arming has
  // happened by the time send_reinit returns.
  h.rearm_line = [tarn](int i, const std::function<void()>& then) {
    ++tarn->rearmed[i];
    tarn->calls[i] = false;
    then();
  };
  h.show_message = [tarn](std::string_view t) { tarn->messages.emplace_back(t); };
  h.panel_write = [tarn](int i, int row, std::string_view t) { tarn->panels[i][row] = t; };
}

struct Sessions : ::testing::Test {
  fs::path dir;
  std::unique_ptr<FakeTarn> fake = std::make_unique<FakeTarn>();
  int peer = -1;  // the caller's end of node 1's line

  void SetUp() override {
    char tmpl[] = "/tmp/sessions_XXXXXX";
    dir = ::mkdtemp(tmpl);
    ::setenv("TARN_RUNTIME", (dir / "run").c_str(), 1);
    // Empties session_host() as well, so the fake can be installed only after it.
    reset_tarn();
    install_host(fake.get());
    for (int i = 0; i < NODE_COUNT; ++i) {
      node_config& c = fake->images[i];
      std::memset(&c, 0, sizeof c);
      // Points the start data at the temporary directory, where fake_vsession puts its script.
      set_config_text(c.PROGRAM_DIR, dir.string());
      set_config_text(c.SESSION_DIR, dir.string());
      c.NODE = static_cast<std::uint8_t>(i + 1);
      // No caller has logged on yet; a test that needs one sets the ID itself.
      c.CALLER_ID = CALLER_ID_NONE;
    }
    // Stands in for the serial line: the session gets one end, and the test reads the other as the
    // caller would.
    int sp[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, sp), 0);
    fake->lines[0] = sp[0];
    peer = sp[1];
  }
  void TearDown() override {
    // Comes first, while the line, the directory and the fake are all still there for whatever is
    // running.
    reset_tarn();  // the watch ended, sessions stopped, segments freed
    ::close(fake->lines[0]);
    ::close(peer);
    fs::remove_all(dir);
  }

  // The session program: a script that reports what it was given.
  void fake_vsession(const std::string& body) {
    auto p = dir / "vsession";
    // The stream is a temporary and closes at the end of the statement, so the script is
    // completely written before it is made executable and started.
    std::ofstream(p) << "#!/bin/sh\n" << body << "\n";
    fs::permissions(p, fs::perms::owner_all);
    build_start_data();
  }
  // Blocks until the marker arrives; an end of file or an error returns what has come so far, and
  // the comparison in the test then fails.
  std::string read_peer(std::string_view until) {
    std::string got;
    char buf[256];
    while (got.find(until) == std::string::npos) {
      ssize_t n = ::read(peer, buf, sizeof buf);
      if (n <= 0) break;
      got.append(buf, n);
    }
    return got;
  }
};

}  // namespace

TEST_F(Sessions, StartsTheSessionWithItsSegmentNameAndTheLine) {
  ::setenv("LINE_FD_EXPECT", std::to_string(fake->lines[0]).c_str(), 1);
  // The script prints its argument count and first argument to its terminal, and writes to the
  // line by the descriptor number it finds in the environment. That works only if the session
  // inherits the open line. The exec keeps the process alive under the same ID, so the probe goes
  // on finding it.
  fake_vsession("printf 'args=%s %s\\n' $# \"$1\"; echo on-the-line >&$LINE_FD_EXPECT; exec sleep 30");
  fake->calls[0] = true;
  fake->images[0].SESSION_STATE = SESSION_SERIAL;
  ASSERT_EQ(start_node_session(0), NO_ERROR);
  EXPECT_TRUE(fake->said("Starting session for node 1"));
  // Packed fields are compared as values (+): a reference to one may be misaligned.
  EXPECT_EQ(+fake->images[0].LINE_HANDLE, fake->lines[0]);
  EXPECT_EQ(read_peer("\n"), "on-the-line\n");
  // The data segment is named by node index, 0 here, whereas the caller's segment below is named
  // by node number, 1.
  ASSERT_TRUE(session_of(0).session.wait_output("args=1 \\sharemem\\tarndat.0", 5000))
      << session_of(0).session.output();
  EXPECT_TRUE(session_of(0).user_seg_allocated);
  Segment peek;
  EXPECT_EQ(Segment::attach(user_segment_name(1), peek), NO_ERROR);
  EXPECT_EQ(peek.size(), sizeof(user_rec));
  // The length of "MM/DD/YYYY".
  EXPECT_EQ(std::strlen(session_of(0).call_date), 10u);
  EXPECT_TRUE(probe_session(0));

  // The session ends normally: the watch stops it, the end of the call
  // frees the caller's segment and re-arms the line.
  fake->images[0].SESSION_STATE = SESSION_IDLE;
  // Called directly, without the watch thread, so its effect is complete on the next line.
  watch_pass();
  EXPECT_FALSE(probe_session(0));
  send_reinit(0);
  EXPECT_FALSE(session_of(0).user_seg_allocated);
  EXPECT_EQ(fake->rearmed[0], 1);
  EXPECT_EQ(fake->panels[0][0], "ACTIVE - REINITIALIZING MODEM");
  EXPECT_EQ(+fake->images[0].CALLER_ID, CALLER_ID_NONE);
  Segment again;
  // peek is still attached at this point, so the check shows that the name itself is gone and the
  // next call can allocate it afresh.
  EXPECT_EQ(Segment::attach(user_segment_name(1), again), ERROR_FILE_NOT_FOUND);
}

TEST_F(Sessions, WatchEndsTheCallWhenTheCarrierDrops) {
  // sleep does not catch SIGTERM, so this session ends as soon as it is asked.
  fake_vsession("exec sleep 30");
  fake->calls[0] = true;
  // Set before the watch starts, or its first pass would already find the carrier gone.
  fake->dcd[0] = true;
  fake->images[0].SESSION_STATE = SESSION_SERIAL;
  ASSERT_EQ(start_node_session(0), NO_ERROR);
  ASSERT_EQ(start_watch_for_eosession(), NO_ERROR);
  // Leaves the watch time to look at the node, so the next check shows that a session with its
  // carrier is not disturbed.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  // The watch thread writes this byte while the test reads it, hence the atomic access to a plain
  // field.
  auto state = [&] { return std::atomic_ref<std::uint8_t>(fake->images[0].SESSION_STATE).load(); };
  EXPECT_TRUE(probe_session(0));  // carrier on: left alone
  EXPECT_EQ(state(), SESSION_SERIAL);
  auto t0 = std::chrono::steady_clock::now();
  fake->dcd[0] = false;
  EXPECT_TRUE(platform::testing::wait_until([] { return !probe_session(0); }, 5000));
  // Less than the time a session is given to end by itself, so the request alone was enough here.
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(2));
  EXPECT_EQ(state(), SESSION_END_NOW);
}

// The session is asked first, so that it ends its programs with the call;
// one that does not end is stopped all the same, a few seconds later.
TEST_F(Sessions, AtCarrierLossTheSessionIsAskedToEndThenStopped) {
  const fs::path asked = dir / "asked";
  // The trap replaces the default effect of SIGTERM, so the script notes the request and runs on.
  // The shell runs a trap only after its current command, and the short sleeps keep that delay to
  // about a tenth of a second.
  fake_vsession("trap 'echo asked > " + asked.string() + "' TERM; while :; do sleep 0.1; done");
  fake->calls[0] = true;
  fake->dcd[0] = true;
  fake->images[0].SESSION_STATE = SESSION_SERIAL;
  ASSERT_EQ(start_node_session(0), NO_ERROR);
  ASSERT_EQ(start_watch_for_eosession(), NO_ERROR);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the trap is set
  auto t0 = std::chrono::steady_clock::now();
  fake->dcd[0] = false;
  ASSERT_TRUE(platform::testing::wait_until([&] { return fs::exists(asked); }, 5000));
  // The request has arrived and the process still runs: the first step only asks.
  EXPECT_TRUE(probe_session(0));
  EXPECT_TRUE(platform::testing::wait_until([] { return !probe_session(0); }, 15000));
  // The lower bound shows that the session had its time to end before it was stopped by force.
  EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::seconds(4));
}

TEST_F(Sessions, ASegmentHeldByAStuckSessionIsTakenBack) {
  // The helper program is found through the build directory; without that the test is skipped
  // rather than failed.
  if (!std::getenv("TARN_BUILD_DIR")) GTEST_SKIP() << "TARN_BUILD_DIR not set";
  std::string holder = platform::testing::program_path("seg_holder");
  fs::copy_file(holder, dir / "vsession");
  build_start_data();
  // The node's former session holds the caller's segment and hangs
  // (SIGSTOP); nobody else will free the name.
  pty_start how;
  how.program = (dir / "vsession").string();
  how.args = {user_segment_name(1), "allocate"};
  ASSERT_EQ(session_of(0).session.start(how), NO_ERROR);
  // Waits until the helper reports that it has the segment; allocating earlier could find the name
  // still free.
  ASSERT_TRUE(session_of(0).session.wait_output("held", 5000)) << session_of(0).session.output();
  // Finds the name taken (error 183, already exists), stops the node's own old session and
  // allocates a second time.
  alloc_user_seg(0);
  EXPECT_TRUE(fake->said("<< Error 183 Allocating Shared Mem Seg \"\\sharemem\\tarnuser.1\" >>"));
  EXPECT_FALSE(probe_session(0));  // the old session was stopped and killed
  EXPECT_TRUE(session_of(0).user_seg_allocated);
  EXPECT_TRUE(session_of(0).user_seg.owner());  // allocated again, not merely attached
  // This message would mean that the old segment had been attached to and not replaced.
  EXPECT_FALSE(fake->said("Using existing"));
}

TEST_F(Sessions, ResetAndReleaseClearTheCallersTraces) {
  // Index 2 is node 3, which is why the playback file further down ends in 3.
  node_config& c = fake->images[2];
  c.SESSION_STATE = SESSION_END_NOW;
  c.CALLER_ID = 7;
  c.CALL_MINUTES = 12;
  c.SESSION_ACTIVITY = ACTIVITY_EDITOR;
  c.STATUS_NEW[1] = 1;
  std::strcpy(c.STATUS_LINE[1], "status");
  c.OPCMD_NEW[2] = 1;
  std::strcpy(c.OPCMD_TEXT[2], "#SYSCHAT");
  std::strcpy(c.CHAT_LINE[5], "hello");
  c.RMAIL_STATE = RMAIL_RUNNING;
  std::strcpy(c.CALLER_NAME, "JOHN Q PUBLIC");
  std::strcpy(c.CALLER_PLACE, "TOWN ST USA");
  std::strcpy(c.CALLER_LASTCALL, "12/20/2026");
  std::strcpy(c.CALLER_LOGON, "10:05");
  alloc_user_seg(2);
  c.USER_WRITEBACK = WRITEBACK_USER;  // the caller logged on
  // An empty marker named after the caller's ID, 7; releasing the caller has to delete it.
  std::ofstream(dir / "7.usr");
  std::ofstream(dir / "vplay.3");  // the playback file of node 3's local logon
  send_reinit(2);
  EXPECT_EQ(+c.SESSION_STATE, SESSION_IDLE);
  EXPECT_EQ(+c.CALLER_ID, CALLER_ID_NONE);
  EXPECT_EQ(+c.CALL_MINUTES, 0);
  EXPECT_EQ(+c.SESSION_ACTIVITY, 0);
  // One bit left in any of the five fields would make the result non-zero, so a single check
  // covers them all.
  EXPECT_EQ(c.STATUS_NEW[1] | c.OPCMD_NEW[2] | c.STATUS_LINE[1][0] | c.OPCMD_TEXT[2][0] | c.CHAT_LINE[5][0], 0);
  EXPECT_EQ(+c.RMAIL_STATE, RMAIL_IDLE);
  EXPECT_FALSE(fs::exists(dir / "7.usr"));
  EXPECT_FALSE(fs::exists(dir / "vplay.3"));
  EXPECT_FALSE(session_of(2).user_seg_allocated);
  // The ID and the minutes shown here have been cleared in the configuration by the same call, so
  // the panel text must be made before the reset.
  EXPECT_EQ(fake->panels[2][1], "Last: (/7) JOHN Q PUBLIC - TOWN ST USA");
  EXPECT_EQ(fake->panels[2][2], "Called on 12/20/2026 at 10:05 for 12 minutes");
}

// A caller who typed his name and hung up at the logon is not named as
// the last caller: he has no ID.
TEST_F(Sessions, OnlyACallerWhoLoggedOnIsShownAsTheLast) {
  node_config& c = fake->images[2];
  std::strcpy(c.CALLER_NAME, "IDA IDLE");
  std::strcpy(c.CALLER_PLACE, "TOWN ST USA");
  std::strcpy(c.CALLER_LASTCALL, "12/20/2026");
  std::strcpy(c.CALLER_LOGON, "10:05");
  alloc_user_seg(2);
  send_reinit(2);
  // A single blank and not an empty string: the row was really written, which wipes an older
  // caller from the panel.
  EXPECT_EQ(fake->panels[2][1], " ");
  EXPECT_EQ(fake->panels[2][2], " ");
}

// tarnexec changes the online caller's record under the node's caller
// lock; the write-back waits for it and writes the record with the change.
TEST_F(Sessions, TheWriteBackTakesTheCallersLock) {
  {
    std::ofstream f(dir / "user.dat", std::ios::binary);
    user_rec r{};
    // Two empty records, so that the caller's ID of 1 has a place of its own, the second one, in
    // the file.
    for (int i = 0; i < 2; ++i) f.write(reinterpret_cast<const char*>(&r), sizeof r);
  }
  node_config& c = fake->images[0];
  alloc_user_seg(0);
  session_of(0).user_seg.as<user_rec>()->LEVEL = 10;
  c.CALLER_ID = 1;
  c.USER_WRITEBACK = WRITEBACK_USER;
  // Tells the main thread that the lock is taken. Without it the write-back could run first and
  // the test would prove nothing.
  std::atomic<bool> held{false};
  std::thread other([&] {
    NamedLock lock;
    ASSERT_EQ(lock_caller_segment(1, lock), NO_ERROR);
    held = true;
    // The change comes only after this pause, so a write-back that ignored the lock would have
    // saved the old level of 10 by then.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    Segment seg;
    ASSERT_EQ(Segment::attach(user_segment_name(1), seg), NO_ERROR);
    seg.as<user_rec>()->LEVEL = 55;
  });
  ASSERT_TRUE(platform::testing::wait_until([&] { return held.load(); }, 5000));
  write_back_user(0);
  other.join();
  std::ifstream f(dir / "user.dat", std::ios::binary);
  user_rec r{};
  // Skips record 0; the caller's record starts one record size into the file.
  ASSERT_TRUE(f.seekg(sizeof r).read(reinterpret_cast<char*>(&r), sizeof r));
  EXPECT_EQ(+r.LEVEL, 55);
}

TEST(SessionType, FollowsStartupType) {
  node_config img{};
  // The callback refers to the local image, so reset_tarn at the end has to remove it before the
  // test returns.
  session_host().image = [&img](int) { return &img; };
  // F and W count in either case, for 1 (full screen) and 2 (windowed); another letter or an unset
  // field gives the default 0.
  for (auto [t, want] : {std::pair{'F', 1}, {'f', 1}, {'w', 2}, {'W', 2}, {'x', 0}, {'\0', 0}}) {
    img.STARTUP_TYPE = t;
    set_session_type(4);
    EXPECT_EQ(session_of(4).session_type, want) << t;
  }
  reset_tarn();
}
