// Calls on the demo system's pipe node: tarn starts vsession for each,
// the session waits for the logon, and its end re-arms the pipe.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <fstream>
#include <iterator>

#include "common/user_rec.h"

#include "tests/sessions/testbed.h"

using namespace demo;

namespace {

std::string slurp(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

}  // namespace

namespace {

void one_call(DemoSystem& d, std::size_t usage_before) {
  PipeCall call(d.pipe_path("\\PIPE\\TARN1"));
  ASSERT_TRUE(call.caller.wait_output("Connected at 19200 baud", 20000)) << call.caller.output();
  ASSERT_TRUE(wait_until([&] { return node1_sessions(d).size() == 1; }, 10000));
  proc s = node1_sessions(d)[0];
  // On a pseudo-terminal of its own, in a session of its own.
  auto tarns = d.processes("tarn");
  ASSERT_EQ(tarns.size(), 1u);
  EXPECT_NE(s.tty, 0);
  EXPECT_NE(s.tty, tarns[0].tty);
  EXPECT_EQ(s.session, s.pid);

  node_config* c = d.image(NODE1);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(+c->SESSION_STATE, SESSION_PIPE);
  // Packed fields are compared as values (+): a reference to one may be misaligned.
  EXPECT_NE(+c->LINE_HANDLE, 0);
  EXPECT_TRUE(d.user_segment_held(1));
  // The session appended its usage record before the logon.
  ASSERT_TRUE(wait_until([&] { return d.usage().size() == usage_before + 1; }, 10000));

  // The logon finds nobody on an uninitialized system: the call ends.
  ASSERT_NO_FATAL_FAILURE(type_name(call.caller, "nobody", "atall"));
  EXPECT_TRUE(wait_until([&] { return node1_sessions(d).empty(); }, 10000));
  EXPECT_TRUE(wait_until([&] { return !call.caller.alive(); }, 10000)) << call.caller.output();
  EXPECT_TRUE(wait_until([&] { return !d.user_segment_held(1); }, 10000));
  auto u = d.usage();
  ASSERT_EQ(u.size(), usage_before + 1);
  EXPECT_EQ(u.back().NODE, -1);  // never logged on, so never finished
  EXPECT_EQ(+u.back().IDNUM, 0);
  EXPECT_EQ(+u.back().SERIALNUM, +c->PARENT_SERNUM);
}

}  // namespace

TEST(PipeCalls, EachCallGetsASessionAndTheLineIsReArmed) {
  DemoSystem d;
  ASSERT_TRUE(d.ok()) << d.error();
  ASSERT_TRUE(d.start_tarn());
  ASSERT_TRUE(wait_until([&] { return fs::exists(d.pipe_path("\\PIPE\\TARN1")); }, 20000))
      << d.tarn.output();
  ASSERT_NO_FATAL_FAILURE(one_call(d, 0));
  ASSERT_NO_FATAL_FAILURE(one_call(d, 1));  // the pipe was made again for the next caller
  EXPECT_TRUE(d.stop_tarn());
  EXPECT_TRUE(wait_until([&] { return d.processes().empty(); }, 5000));
  for (auto& p : d.processes()) ADD_FAILURE() << "left running: " << p.argv[0];
}

TEST(PipeCalls, ANormalEndWritesTheCallerBackAtHisFullId) {
  DemoSystem d;
  ASSERT_TRUE(d.ok()) << d.error();
  install_testbed(d);
  ASSERT_TRUE(d.start_tarn());
  ASSERT_TRUE(wait_until([&] { return fs::exists(d.pipe_path("\\PIPE\\TARN1")); }, 20000));
  PipeCall call(d.pipe_path("\\PIPE\\TARN1"));
  ASSERT_NO_FATAL_FAILURE(log_on(d, call));
  ASSERT_TRUE(fs::exists(d.bbs / "300.usr"));
  ASSERT_EQ(call.caller.type("\r"), platform::NO_ERROR);  // the session ends normally
  EXPECT_TRUE(wait_until([&] { return !call.caller.alive(); }, 10000));
  EXPECT_TRUE(wait_until([&] { return !d.user_segment_held(1); }, 10000));
  ASSERT_NO_FATAL_FAILURE(expect_written_back(d));
  EXPECT_EQ(d.usage().back().NODE, 1);
  EXPECT_EQ(+d.usage().back().IDNUM, 300);
}

// A remapdir rule in the program directory moves the node's data
// directory: the session keeps its usage record under the new one, the
// node image names the new one after the logon, and the caller is written
// back there.
TEST(PipeCalls, ARemapdirRuleMovesTheSessionsFilesToTheNewDirectory) {
  DemoSystem d;
  ASSERT_TRUE(d.ok()) << d.error();
  install_testbed(d);
  const fs::path data = d.work / "data";
  fs::create_directory(data);
  fs::rename(d.bbs / "user.dat", data / "user.dat");
  d.edit_node(1, [](node_config& c) { set_config_text(c.SESSION_DIR, "C:\\olddata"); });
  std::ofstream(d.bbs / "remapdir.1") << "c:\\OLDDATA = C:\\data\r\n";
  ASSERT_TRUE(d.start_tarn());
  ASSERT_TRUE(wait_until([&] { return fs::exists(d.pipe_path("\\PIPE\\TARN1")); }, 20000));
  PipeCall call(d.pipe_path("\\PIPE\\TARN1"));
  ASSERT_TRUE(call.caller.wait_output("Connected at 19200 baud", 20000)) << call.caller.output();
  // Remapped paths take the file name upper-cased.
  std::error_code ec;
  ASSERT_TRUE(wait_until([&] { return fs::file_size(data / "USECHART.DAT", ec) == sizeof(usage_rec); }, 10000))
      << running(d);
  ASSERT_EQ(call.caller.type("Somebody\r"), platform::NO_ERROR);
  ASSERT_TRUE(call.caller.wait_output("ENTER", 10000)) << call.caller.output();
  node_config* c = d.image(NODE1);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(std::string(config_text(c->SESSION_DIR)), "C:\\data");
  ASSERT_EQ(call.caller.type("\r"), platform::NO_ERROR);  // the session ends normally
  EXPECT_TRUE(wait_until([&] { return !d.user_segment_held(1); }, 10000)) << running(d);
  std::ifstream f(data / "user.dat", std::ios::binary);
  user_rec r{};
  ASSERT_TRUE(f.seekg(300 * std::streamoff{sizeof r}).read(reinterpret_cast<char*>(&r), sizeof r));
  EXPECT_STREQ(r.FIRSTNAME, "Somebody");
  EXPECT_FALSE(fs::exists(d.work / "olddata"));
}

namespace {

// The files in the runtime directory: segments, semaphores, locks, pipes,
// their guards and tarn's PID file.
std::vector<std::string> runtime_names(const DemoSystem& d) {
  std::vector<std::string> names;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(d.run, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec))
    if (!it->is_directory()) names.push_back(fs::relative(it->path(), d.run).string());
  std::sort(names.begin(), names.end());
  return names;
}

bool has_name(const std::vector<std::string>& names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

}  // namespace

// A stop from outside ends the call as going out of service does.
TEST(PipeCalls, SigtermOrSighupEndsTheCallAndWritesTheCallerBack) {
  for (int sig : {SIGTERM, SIGHUP}) {
    SCOPED_TRACE(strsignal(sig));
    DemoSystem d;
    ASSERT_TRUE(d.ok()) << d.error();
    install_testbed(d);
    ASSERT_TRUE(d.start_tarn());
    ASSERT_TRUE(wait_until([&] { return fs::exists(d.pipe_path("\\PIPE\\TARN1")); }, 20000));
    PipeCall call(d.pipe_path("\\PIPE\\TARN1"));
    ASSERT_NO_FATAL_FAILURE(log_on(d, call));
    ASSERT_TRUE(fs::exists(d.bbs / "300.usr"));
    ASSERT_EQ(d.tarn.signal_group(sig), platform::NO_ERROR);
    ASSERT_TRUE(wait_until([&] { return !d.tarn.alive(); }, 10000)) << running(d);
    EXPECT_EQ(d.tarn.wait_status(), 0);
    EXPECT_EQ(runtime_names(d), std::vector<std::string>{});  // before the looks below make guards
    ASSERT_NO_FATAL_FAILURE(expect_written_back(d));
    // The session ended the call as a dropped call ends: its usage record
    // finished, "Session Ended" in the node's log.
    auto usage = d.usage();
    ASSERT_EQ(usage.size(), 1u);
    EXPECT_EQ(+usage[0].NODE, 1);
    EXPECT_NE(file_text(d.work / "data" / "logs" / "activity.1").find("Session Ended "), std::string::npos);
    EXPECT_TRUE(wait_until([&] { return !call.caller.alive(); }, 5000));
    EXPECT_TRUE(wait_until([&] { return d.processes().empty(); }, 5000)) << running(d);
  }
}


TEST(PipeCalls, AnOrderlyEndLeavesNothingInTheRuntimeDirectory) {
  DemoSystem d;
  ASSERT_TRUE(d.ok()) << d.error();
  install_testbed(d);
  ASSERT_TRUE(d.start_tarn());
  ASSERT_TRUE(wait_until([&] { return fs::exists(d.pipe_path("\\PIPE\\TARN1")); }, 20000));
  // Written once the start-up is through, a little after the pipe.
  EXPECT_TRUE(wait_until([&] { return std::atoi(slurp(d.run / "tarn.pid").c_str()) == d.tarn.pid(); }, 10000));
  {
    PipeCall call(d.pipe_path("\\PIPE\\TARN1"));
    ASSERT_NO_FATAL_FAILURE(log_on(d, call));
    EXPECT_TRUE(has_name(runtime_names(d), "shm/remsnoop.1"));
    ASSERT_EQ(call.caller.type("\r"), platform::NO_ERROR);
    EXPECT_TRUE(wait_until([&] { return !call.caller.alive(); }, 10000));
    EXPECT_TRUE(wait_until([&] { return !d.user_segment_held(1); }, 10000));
  }
  EXPECT_TRUE(wait_until([&] { return !has_name(runtime_names(d), "shm/remsnoop.1"); }, 5000));
  ASSERT_TRUE(d.stop_tarn());
  EXPECT_EQ(runtime_names(d), std::vector<std::string>{});
}

TEST(PipeCalls, AStartAfterAKilledTarnRemovesWhatItLeft) {
  DemoSystem d;
  ASSERT_TRUE(d.ok()) << d.error();
  install_testbed(d);
  ASSERT_TRUE(d.start_tarn());
  ASSERT_TRUE(wait_until([&] { return fs::exists(d.pipe_path("\\PIPE\\TARN1")); }, 20000));
  {
    PipeCall call(d.pipe_path("\\PIPE\\TARN1"));
    ASSERT_NO_FATAL_FAILURE(log_on(d, call));
    ASSERT_EQ(d.tarn.signal_group(SIGKILL), platform::NO_ERROR);
    ASSERT_TRUE(wait_until([&] { return d.processes().empty() && !d.user_segment_held(1); }, 10000)) << running(d);
  }
  auto left = runtime_names(d);
  ASSERT_TRUE(has_name(left, "shm/remsnoop.1"));
  ASSERT_TRUE(has_name(left, "sem/vorlan/main.sem"));
  ASSERT_TRUE(d.start_tarn());
  // The killed one's PID file is written over once the new one runs.
  ASSERT_TRUE(wait_until([&] { return std::atoi(slurp(d.run / "tarn.pid").c_str()) == d.tarn.pid(); }, 20000));
  EXPECT_FALSE(has_name(runtime_names(d), "shm/remsnoop.1"));
  EXPECT_FALSE(has_name(runtime_names(d), "shm/tarnuser.1"));
  ASSERT_TRUE(d.stop_tarn());
  EXPECT_EQ(runtime_names(d), std::vector<std::string>{});
}

TEST(PipeCalls, NoSessionOutlivesACrashedTarn) {
  DemoSystem d;
  ASSERT_TRUE(d.ok()) << d.error();
  ASSERT_TRUE(d.start_tarn());
  ASSERT_TRUE(wait_until([&] { return fs::exists(d.pipe_path("\\PIPE\\TARN1")); }, 20000));
  PipeCall call(d.pipe_path("\\PIPE\\TARN1"));
  ASSERT_TRUE(call.caller.wait_output("Connected at 19200 baud", 20000)) << call.caller.output();
  ASSERT_TRUE(wait_until([&] { return node1_sessions(d).size() == 1; }, 10000));
  ASSERT_EQ(d.tarn.signal_group(SIGKILL), platform::NO_ERROR);
  EXPECT_TRUE(wait_until([&] { return node1_sessions(d).empty(); }, 5000));
  EXPECT_TRUE(wait_until([&] { return !call.caller.alive(); }, 5000));
}

TEST(PipeCalls, ALeftoverCallerSegmentIsUsedAsItIs) {
  DemoSystem d;
  ASSERT_TRUE(d.ok()) << d.error();
  // A session of an earlier tarn hangs on to node 1's caller segment.
  platform::PtySession stuck;
  platform::pty_start how;
  how.program = bin("seg_holder");
  how.args = {"\\sharemem\\tarnuser.1", "allocate"};
  ASSERT_EQ(stuck.start(how), platform::NO_ERROR);
  ASSERT_TRUE(stuck.wait_output("held", 5000)) << stuck.output();
  ASSERT_TRUE(d.start_tarn());
  ASSERT_TRUE(wait_until([&] { return fs::exists(d.pipe_path("\\PIPE\\TARN1")); }, 20000));
  PipeCall call(d.pipe_path("\\PIPE\\TARN1"));
  ASSERT_TRUE(call.caller.wait_output("Connected at 19200 baud", 20000)) << call.caller.output();
  // Not ours to stop: tarn takes the segment as it is, and the call goes on.
  ASSERT_TRUE(wait_until([&] { return node1_sessions(d).size() == 1; }, 10000));
  EXPECT_TRUE(screen_shows(d.tarn, "Using existing Shared Mem Seg", 5000));
  ASSERT_TRUE(wait_until([&] { return d.usage().size() == 1; }, 10000));
  ASSERT_NO_FATAL_FAILURE(type_name(call.caller, "nobody", "atall"));
  EXPECT_TRUE(wait_until([&] { return node1_sessions(d).empty(); }, 10000));
  EXPECT_TRUE(stuck.alive());
}
