// A hang-up while a door runs whose helper left the door's group and
// session (setsid), after the caller started a remote job in the same
// call: the helper ends with the call, on the pipe node and on the serial
// node alike, and the job (with the process it left to run on its own)
// runs on.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "common/rje_jobs.h"
#include "platform/process.h"
#include "session/menus/menu.h"
#include "tests/sessions/modem_call.h"
#include "tests/sessions/pipe_call.h"
#include "tests/sessions/testbed.h"
#include "tests/sessions/user_writer.h"

using namespace demo;
using platform::testing::wait_until;

namespace {

void plain(user_rec& r) {
  plain_terminal(r);
  r.LINES_PAGE = 60;
}

// The door, the job and the menus that reach them, on node NODE of D.
struct DoorAndJob {
  DemoSystem& d;
  char rje_key = 0, child_key = 0;

  void install(int node) {
    UserWriter w(d);
    ASSERT_TRUE(w.ok());
    ASSERT_EQ(w.add("DEMO", "", "SYSOP", "master"), 0u);
    ASSERT_EQ(w.add("ANN", "", "SMITH", "pw", plain), 1u);
    const fs::path door = d.work / "door.sh", job = d.work / "job.sh";
    // The door's helper in a session of its own; the job's helper left to
    // the session as its reaper, in the job's own session.
    std::ofstream(door) << "#!/bin/sh\nsetsid sleep 302 &\nsleep 301\n";
    std::ofstream(job) << "#!/bin/sh\n(sleep 303 &)\nexec sleep 304\n";
    fs::permissions(door, fs::perms::owner_all);
    fs::permissions(job, fs::perms::owner_all);
    fs::create_directories(d.work / "external");
    std::ofstream(d.work / "external" / "CHILDREN.bbs") << "@Z0=\"" << door.string() << "\";@N0=6;";
    const fs::path list = d.work / "rje" / "RJELIST.bbs";
    std::string text = file_text(list);
    const std::string sixty = "@Z0=\"/bin/sleep\";@Z1=\"60\";";
    ASSERT_NE(text.find(sixty), std::string::npos) << text;
    text.replace(text.find(sixty), sixty.size(), "@Z0=\"" + job.string() + "\";@Z1=\"\";");
    std::ofstream(list) << text;
    d.edit_node(node, [&](node_config& c) {
      c.MAINMENU_LVL[OPT_CHILD] = 0;
      c.MAINMENU_LVL[OPT_RJE] = 0;
      rje_key = c.MAINMENU_KEY[OPT_RJE];
      child_key = c.MAINMENU_KEY[OPT_CHILD];
    });
    ASSERT_TRUE(d.ok()) << d.error();
  }
  // Logged on, the job started, the door running.  SEE waits for a text
  // after the last one seen, STEP then types.
  using see_fn = std::function<bool(const std::string&)>;
  using step_fn = std::function<bool(const std::string&, const std::string&)>;
  struct Steps {
    const see_fn& see_text;
    const step_fn& step_keys;
    bool see(const std::string& text) { return see_text(text); }
    bool step(const std::string& prompt, const std::string& keys) { return step_keys(prompt, keys); }
  };
  void job_then_door(const see_fn& see, const step_fn& step) {
    Steps g{see, step};
    ASSERT_NO_FATAL_FAILURE(log_on(g, "/1", "pw"));
    ASSERT_TRUE(step("Main Menu (", std::string(1, rje_key) + "\r"));
    ASSERT_TRUE(step("RJE Menu (", "l\r"));
    ASSERT_TRUE(step("Your choice => ", "3\r"));
    ASSERT_TRUE(see(" started >>"));
    ASSERT_TRUE(step("Press ENTER", "\r"));
    ASSERT_TRUE(step("Your choice => ", "0\r"));
    ASSERT_TRUE(step("RJE Menu (", "q\r"));
    ASSERT_TRUE(step("Main Menu (", std::string(1, child_key) + "\r"));
    ASSERT_TRUE(wait_until([&] { return running("sleep 301") && running("sleep 302"); }, 15000)) << listing();
    ASSERT_TRUE(wait_until([&] { return running("sleep 303") && running("sleep 304"); }, 15000)) << listing();
  }
  bool running(const std::string& command) const {
    for (auto& p : d.processes("sleep"))
      if (p.argv.size() == 2 && "sleep " + p.argv[1] == command) return true;
    return false;
  }
  std::string listing() const {
    std::string s;
    for (auto& p : d.processes()) {
      s += " ";
      for (auto& a : p.argv) s += a + " ";
      s += "(sid " + std::to_string(p.session) + ")";
    }
    return s;
  }
  // The door and its helper gone within BOUND_MS of the hang-up, the job
  // and its own still there.
  void only_the_job_left(int bound_ms) {
    EXPECT_TRUE(wait_until([&] { return !running("sleep 301") && !running("sleep 302"); }, bound_ms)) << listing();
    EXPECT_TRUE(running("sleep 304")) << listing();
    EXPECT_TRUE(running("sleep 303")) << listing();
    rje_job_id id;
    ASSERT_TRUE(load_rje_ident((d.bbs / "rje.dat").string(), 0, id));
    EXPECT_TRUE(platform::process_is(id.pid, id.start));
  }
};

struct PipeHangUp : ::testing::Test {
  DemoSystem d;
  DoorAndJob t{d};
  void SetUp() override {
    ASSERT_TRUE(d.ok()) << d.error();
    ASSERT_NO_FATAL_FAILURE(t.install(1));
  }
};

struct ModemHangUp : ModemCall {
  DoorAndJob t{d};
  void SetUp() override {
    ModemCall::SetUp();
    ASSERT_NO_FATAL_FAILURE(t.install(2));
  }
};

}  // namespace

TEST_F(PipeHangUp, TheDoorsHelperEndsWithTheCallAndTheJobRunsOn) {
  ASSERT_NO_FATAL_FAILURE(start_with_pipe_node(d));
  auto c = call_pipe_node(d);
  ASSERT_TRUE(c);
  Dialogue g(c->caller);
  ASSERT_NO_FATAL_FAILURE(t.job_then_door([&](const std::string& text) { return g.see(text); },
                                          [&](const std::string& prompt, const std::string& keys) {
                                            return g.step(prompt, keys);
                                          }));
  ASSERT_EQ(c->caller.stop(), platform::NO_ERROR);  // the caller hangs up
  ASSERT_NO_FATAL_FAILURE(t.only_the_job_left(10000));
  EXPECT_TRUE(wait_until([&] { return node1_sessions(d).empty(); }, 10000)) << t.listing();
}

// On the serial node tarn's watch sees the carrier go.
TEST_F(ModemHangUp, TheDoorsHelperEndsWithTheCallAndTheJobRunsOn) {
  ASSERT_NO_FATAL_FAILURE(start("CONNECT 19200", 300));
  ASSERT_NO_FATAL_FAILURE(tell_modem("ring"));
  // The caller's keys go through the emulator's control, as typed.
  std::size_t pos = 0;
  auto see = [&](const std::string& text) {
    bool seen = wait_until([&] {
      const std::string out = modem.output();
      const std::size_t at = out.find(text, std::min(pos, out.size()));
      if (at == std::string::npos) return false;
      pos = at + text.size();
      return true;
    }, 20000);
    EXPECT_TRUE(seen) << "never saw \"" << text << "\" in " << modem.output().substr(std::min(pos, modem.output().size()));
    return seen;
  };
  auto step = [&](const std::string& prompt, const std::string& keys) {
    if (!see(prompt)) return false;
    std::string typed = keys;
    if (!typed.empty() && typed.back() == '\r') typed.replace(typed.size() - 1, 1, "\\r");
    tell_modem("send " + typed);
    return true;
  };
  ASSERT_NO_FATAL_FAILURE(t.job_then_door(see, step));
  ASSERT_NO_FATAL_FAILURE(tell_modem("hangup"));
  ASSERT_NO_FATAL_FAILURE(t.only_the_job_left(10000));
  EXPECT_TRUE(wait_until([&] { return node2_sessions().empty(); }, 10000)) << t.listing();
  // The line is re-armed for the next call.
  EXPECT_TRUE(wait_until([&] { return logged("* line opened", 2); }, 20000)) << dump();
}
