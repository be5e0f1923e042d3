// vsession on its own, set up as tarn sets it up: the node image and the
// caller segment allocated, the run-time fields of a connected call, the
// line inherited at the number in LINE_HANDLE.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "common/node_config_io.h"
#include "common/user_rec.h"
#include "tests/sessions/demo_system.h"
#include "tests/sessions/testbed.h"
#include "tests/sessions/user_writer.h"

using namespace demo;

namespace {

constexpr int LINE_NUMBER = 7;  // where the session finds its line

struct Vsession : ::testing::Test {
  DemoSystem d;
  platform::Segment image_seg, user_seg;
  node_config* cfg = nullptr;
  int line = -1, peer = -1;  // the session's end and the caller's end
  platform::PtySession session;

  // Node `number`'s configuration in its segment, as tarn loads it.
  void load_node(int number) {
    ASSERT_TRUE(d.ok()) << d.error();
    char name[40];
    std::snprintf(name, sizeof name, "\\sharemem\\tarndat.%d", number - 1);
    ASSERT_EQ(platform::Segment::allocate(name, NODE_CONFIG_SIZE, image_seg), platform::NO_ERROR);
    cfg = image_seg.as<node_config>();
    ASSERT_TRUE(load_node_config((d.bbs / tarninit_name(number)).string(), *cfg).ok());
    std::snprintf(name, sizeof name, "\\sharemem\\tarnuser.%d", number);
    ASSERT_EQ(platform::Segment::allocate(name, sizeof(user_rec), user_seg), platform::NO_ERROR);
  }
  void connect(std::uint8_t state, std::uint16_t baud) {
    cfg->SESSION_STATE = state;
    cfg->CONNECT_BAUD = baud;
    cfg->LINE_HANDLE = LINE_NUMBER;
    cfg->NODE_INDEX = static_cast<std::int16_t>(cfg->NODE - 1);
  }
  void pipe_line() {
    int sp[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, sp), 0);
    line = sp[0];
    peer = sp[1];
  }
  void serial_line() {
    ASSERT_EQ(::openpty(&peer, &line, nullptr, nullptr, nullptr), 0);
    ::fcntl(peer, F_SETFL, O_NONBLOCK);
  }
  void start(int number, const std::string& program = "vsession") {
    ASSERT_TRUE(fs::exists(bin(program))) << program << " was not built";
    platform::pty_start how;
    how.program = bin(program);
    char arg[40];
    std::snprintf(arg, sizeof arg, "\\sharemem\\tarndat.%d", number - 1);
    how.args = {arg};
    how.inherit = {{line, LINE_NUMBER}};
    how.cwd = d.bbs.string();
    ASSERT_EQ(session.start(how), platform::NO_ERROR);
  }
  std::string read_peer(std::string_view until, int ms = 10000) {
    std::string got;
    (void)wait_until(
        [&] {
          char buf[512];
          ssize_t n = ::recv(peer, buf, sizeof buf, MSG_DONTWAIT);
          if (n < 0 && errno == ENOTSOCK) n = ::read(peer, buf, sizeof buf);
          if (n > 0) got.append(buf, static_cast<std::size_t>(n));
          return got.find(until) != std::string::npos;
        },
        ms);
    return got;
  }
  void TearDown() override {
    (void)session.stop();
    if (line >= 0) ::close(line);
    if (peer >= 0) ::close(peer);
  }
};

}  // namespace

TEST_F(Vsession, WaitsForTheLogonAndEndsWhenItFails) {
  ASSERT_NO_FATAL_FAILURE(load_node(1));  // the pipe node, usage tracking on
  ASSERT_NO_FATAL_FAILURE(pipe_line());
  connect(SESSION_PIPE, 19200);
  ASSERT_NO_FATAL_FAILURE(start(1));
  ASSERT_TRUE(wait_until([&] { return d.usage().size() == 1; }, 10000)) << session.output();
  EXPECT_TRUE(session.alive());
  EXPECT_EQ(+cfg->LOCAL_DISPLAY, 1);
  auto u = d.usage()[0];
  EXPECT_EQ(+u.NODE, -1);
  // Packed fields are compared as values (+): a reference to one may be misaligned.
  EXPECT_EQ(+u.SERIALNUM, +cfg->PARENT_SERNUM);
  EXPECT_STREQ(u.STOPDATE, u.STARTDATE);
  // Nobody can log on to an uninitialized system from a line.
  ASSERT_EQ(::write(peer, "somebody\r", 9), 9);
  (void)read_peer("MIDDLE");
  ASSERT_EQ(::write(peer, "\r", 1), 1);
  (void)read_peer("LAST");
  ASSERT_EQ(::write(peer, "body\r", 5), 5);
  EXPECT_NE(read_peer("initialized").find("This system has not been initialized - please call back later."),
            std::string::npos);
  ASSERT_TRUE(wait_until([&] { return !session.alive(); }, 10000)) << session.output();
  EXPECT_EQ(+cfg->SESSION_STATE, SESSION_END_NOW);
  ASSERT_EQ(d.usage().size(), 1u);
  EXPECT_EQ(d.usage()[0].NODE, -1);  // the caller never logged on
}

TEST_F(Vsession, ANormalEndFinishesTheUsageRecordAndTellsTheSupervisor) {
  ASSERT_NO_FATAL_FAILURE(load_node(1));
  ASSERT_NO_FATAL_FAILURE(pipe_line());
  connect(SESSION_PIPE, 19200);
  cfg->CALLER_ID = -1;
  ::setenv("TESTBED_USER_ID", "300", 1);
  ASSERT_NO_FATAL_FAILURE(start(1, "session_testbed"));  // vsession with a logon that lets user 300 in
  ASSERT_EQ(::write(peer, "Somebody\r", 9), 9);
  (void)read_peer("Press");  // the press_enter after the logon
  ASSERT_EQ(::write(peer, "\r", 1), 1);
  ASSERT_TRUE(wait_until([&] { return !session.alive(); }, 10000)) << flatten(session.output());
  EXPECT_EQ(+cfg->SESSION_STATE, SESSION_IDLE);
  EXPECT_EQ(+cfg->CALLER_ID, 300);
  EXPECT_EQ(+cfg->USER_WRITEBACK, WRITEBACK_USER);
  EXPECT_TRUE(fs::exists(d.bbs / "300.usr"));
  auto u = d.usage();
  ASSERT_EQ(u.size(), 1u);
  EXPECT_EQ(+u[0].NODE, 1);  // finished
  EXPECT_EQ(+u[0].IDNUM, 300);
  EXPECT_EQ(+u[0].BAUDRATE, 19200);
  EXPECT_EQ(+u[0].LEVEL, 20);
  // prockill ended it: by its signal, not by its own exit.
  EXPECT_TRUE(WIFSIGNALED(session.wait_status())) << session.wait_status();
}

TEST_F(Vsession, ALocalLogonTakesTheSessionsOwnTerminal) {
  ASSERT_NO_FATAL_FAILURE(load_node(17));  // the console node
  ASSERT_NO_FATAL_FAILURE(pipe_line());    // not used: a local logon has no line
  connect(SESSION_LOCAL, 19200);
  cfg->LINE_HANDLE = 0;
  ASSERT_NO_FATAL_FAILURE(start(17));
  ASSERT_TRUE(wait_until([&] { return d.usage().size() == 1; }, 10000)) << flatten(session.output());
  EXPECT_NE(+cfg->LINE_HANDLE, 0);  // the handle of the session's own terminal
  EXPECT_EQ(d.usage()[0].NODE, -17);
  ASSERT_NO_FATAL_FAILURE(type_name(session, "sysop", "x"));  // typed at the console; not the sysop
  ASSERT_TRUE(wait_until([&] { return !session.alive(); }, 10000)) << flatten(session.output());
  EXPECT_EQ(+cfg->SESSION_STATE, SESSION_END_NOW);
}

// On an empty system the sysop sets himself up at the console, as user 0;
// the same name from a line is turned away.
TEST_F(Vsession, TheFirstSysopRegistersOnlyAtTheConsole) {
  // The registration alone: the demo's screens for the sysop, with their
  // pauses, are another test's.
  fs::remove(d.bbs / "ID0.bbs");
  fs::remove(d.bbs / "SEC9999.bbs");
  ASSERT_NO_FATAL_FAILURE(load_node(17));
  ASSERT_NO_FATAL_FAILURE(pipe_line());
  connect(SESSION_LOCAL, 19200);
  cfg->LINE_HANDLE = 0;
  cfg->CALLER_ID = -1;
  ASSERT_NO_FATAL_FAILURE(start(17));
  ASSERT_NO_FATAL_FAILURE(type_name(session, "demo", "sysop"));
  Dialogue g(session, true);
  ASSERT_TRUE(g.see("VORLAN BBS welcomes new Sysop Demo Sysop"));
  ASSERT_TRUE(g.see("level will be 9999 as defined in the initialization file."));
  ASSERT_NO_FATAL_FAILURE(new_password(g, "boss", 0));
  ASSERT_TRUE(g.step("(U/E) => ", "e\r"));
  ASSERT_TRUE(g.step("Home phone number (include area code) => ", "1\r"));
  ASSERT_TRUE(g.step("phone number (include area code) => ", "2\r"));
  for (const char* q : {"color displayed", "single keystroke", "screenful"})
    ASSERT_TRUE(g.step(q, "n\r")) << q;
  ASSERT_TRUE(g.step("(ENTER=23) ? => ", "\r"));
  ASSERT_TRUE(g.see("User ID # 0 successfully added."));
  ASSERT_TRUE(g.step("(Y/N) => ", "n\r"));
  ASSERT_TRUE(g.step("Press ENTER", "\r"));
  // From the main menu: goodbye, confirmed, no comment (each shows once).
  ASSERT_TRUE(screen_shows(session, "Main Menu (", 15000)) << flatten(session.output());
  ASSERT_EQ(session.type("g\r"), platform::NO_ERROR);
  ASSERT_TRUE(screen_shows(session, "Disconnect? (Y/N) ==> ", 15000)) << flatten(session.output());
  ASSERT_EQ(session.type("y\r"), platform::NO_ERROR);
  ASSERT_TRUE(screen_shows(session, "Leave a COMMENT to the SYSOP?", 15000)) << flatten(session.output());
  ASSERT_EQ(session.type("n\r"), platform::NO_ERROR);
  ASSERT_TRUE(wait_until([&] { return !session.alive(); }, 15000)) << flatten(session.output());
  EXPECT_EQ(+cfg->CALLER_ID, 0);
  auto v = std::ifstream(d.bbs / "user.dat", std::ios::binary);
  user_rec r{};
  ASSERT_TRUE(v.read(reinterpret_cast<char*>(&r), sizeof r));
  EXPECT_STREQ(r.LASTNAME, "SYSOP");
  EXPECT_EQ(+r.LEVEL, 9999);
  EXPECT_STREQ(r.SYSOP_COMMENT, "Master SYSOP");
  EXPECT_EQ(+r.DATEFORMAT, 'E');
  EXPECT_EQ(+r.LINES_PAGE, 23) << "Enter takes the number the question offers";
}

TEST_F(Vsession, TheSysopsNameFromALineOnAnEmptySystemIsTurnedAway) {
  ASSERT_NO_FATAL_FAILURE(load_node(1));
  ASSERT_NO_FATAL_FAILURE(pipe_line());
  connect(SESSION_PIPE, 19200);
  ASSERT_NO_FATAL_FAILURE(start(1));
  (void)read_peer("LOGIN");
  ASSERT_EQ(::write(peer, "Demo\r", 6), 6);
  (void)read_peer("MIDDLE");
  ASSERT_EQ(::write(peer, "\r", 1), 1);
  (void)read_peer("LAST");
  ASSERT_EQ(::write(peer, "Sysop\r", 7), 7);
  std::string said = read_peer("later.");
  EXPECT_NE(said.find("This system has not been initialized - please call back later."), std::string::npos) << said;
  EXPECT_EQ(said.find("welcomes"), std::string::npos);
  ASSERT_TRUE(wait_until([&] { return !session.alive(); }, 10000));
  EXPECT_FALSE(fs::exists(d.bbs / "user.key"));
  std::error_code ec;
  EXPECT_EQ(fs::file_size(d.bbs / "user.dat", ec), 0u);
}

// At the console "//0" records the session's input into vrecord.17; the
// next local logon plays a vplay.17 back in place of the keyboard.
TEST_F(Vsession, ALocalLogonRecordsItsInputAndPlaysItBack) {
  ASSERT_NO_FATAL_FAILURE(load_node(17));
  ASSERT_NO_FATAL_FAILURE(pipe_line());
  connect(SESSION_LOCAL, 19200);
  cfg->LINE_HANDLE = 0;
  ASSERT_NO_FATAL_FAILURE(start(17));
  Dialogue g(session, true);
  ASSERT_TRUE(g.step("LOGIN: FIRST Name or /id# => ", "//0\r"));
  ASSERT_TRUE(g.see("<< Recording session input to"));
  ASSERT_TRUE(g.see("Invalid UserID"));
  ASSERT_NO_FATAL_FAILURE(type_name(session, "nobody", "here"));
  ASSERT_TRUE(wait_until([&] { return !session.alive(); }, 10000)) << flatten(session.output());
  std::ifstream rec(d.bbs / "vrecord.17", std::ios::binary);
  std::string recorded((std::istreambuf_iterator<char>(rec)), {});
  EXPECT_NE(recorded.find("nobody\r"), std::string::npos) << recorded;
  fs::rename(d.bbs / "vrecord.17", d.bbs / "vplay.17");
  connect(SESSION_LOCAL, 19200);
  cfg->LINE_HANDLE = 0;
  ASSERT_NO_FATAL_FAILURE(start(17));
  Dialogue p(session, true);
  ASSERT_TRUE(p.see("<< Playing"));
  ASSERT_TRUE(p.see("This system has not been initialized"));  // nothing typed
  ASSERT_TRUE(wait_until([&] { return !session.alive(); }, 10000)) << flatten(session.output());
}

// The logon rewrites the TARNINIT of the node whose configuration the
// image holds, and only one that exists.
TEST_F(Vsession, TheLogonWritesNoTarninitThatIsMissingOrAnotherNodes) {
  fs::remove(d.bbs / "ID0.bbs");  // the demo's one-time note for user 0 has a test of its own
  {
    UserWriter w(d);
    ASSERT_TRUE(w.ok());
    ASSERT_EQ(w.add("DEMO", "", "SYSOP", "master"), 0u);
  }
  ASSERT_NO_FATAL_FAILURE(load_node(1));
  ASSERT_NO_FATAL_FAILURE(pipe_line());
  for (bool missing : {true, false}) {
    connect(SESSION_PIPE, 19200);
    if (missing) {
      fs::remove(d.bbs / "TARNINIT.1");
    } else {
      cfg->NODE_INDEX = 5;  // the image is not node 6's
      std::ofstream(d.bbs / "TARNINIT.6") << "x";
    }
    ASSERT_NO_FATAL_FAILURE(start(1));
    (void)read_peer("LOGIN");
    ASSERT_EQ(::write(peer, "/0\r", 3), 3);
    (void)read_peer("(Y/N)");
    ASSERT_EQ(::write(peer, "y\r", 2), 2);
    (void)read_peer("Password");
    ASSERT_EQ(::write(peer, "master\r", 7), 7);
    EXPECT_NE(read_peer("Press ENTER").find("Press ENTER"), std::string::npos);
    ASSERT_EQ(::write(peer, "\r", 1), 1);
    // From the main menu: goodbye, confirmed, no comment.
    (void)read_peer(") => ");
    ASSERT_EQ(::write(peer, "g\r", 2), 2);
    (void)read_peer("Disconnect?");
    ASSERT_EQ(::write(peer, "y\r", 2), 2);
    (void)read_peer("COMMENT");
    ASSERT_EQ(::write(peer, "n\r", 2), 2);
    ASSERT_TRUE(wait_until([&] { return !session.alive(); }, 10000)) << flatten(session.output());
    EXPECT_EQ(+cfg->SESSION_STATE, SESSION_IDLE);
    EXPECT_FALSE(fs::exists(d.bbs / "TARNINIT.1")) << "missing: not created";
    if (!missing) {
      EXPECT_EQ(fs::file_size(d.bbs / "TARNINIT.6"), 1u) << "another node's: not written";
    }
  }
}

TEST_F(Vsession, TurnsAwayCallsBelowTheLowestRate) {
  ASSERT_NO_FATAL_FAILURE(load_node(2));  // the serial node
  cfg->LOWEST_BAUD = 2400;
  ASSERT_NO_FATAL_FAILURE(serial_line());
  connect(SESSION_SERIAL, 1200);
  ASSERT_NO_FATAL_FAILURE(start(2));
  std::string said = read_peer("baud");
  EXPECT_NE(said.find(" \"Tarn Demo BBS\" doesn't allow calls below 2400 baud"), std::string::npos)
      << said;
  ASSERT_TRUE(wait_until([&] { return !session.alive(); }, 10000)) << session.output();
  EXPECT_EQ(+cfg->SESSION_STATE, SESSION_END_NOW);
  EXPECT_TRUE(d.usage().empty());
}

TEST_F(Vsession, RefusesANodeConfigurationOfAnotherVersion) {
  ASSERT_NO_FATAL_FAILURE(load_node(1));
  set_config_text(cfg->TARN_VERSION, "5.10");
  ASSERT_NO_FATAL_FAILURE(pipe_line());
  connect(SESSION_PIPE, 19200);
  ASSERT_NO_FATAL_FAILURE(start(1));
  ASSERT_TRUE(screen_shows(session, "Version Error: TARN.EXE is for v5.10 - VSESSION.EXE is for v6.00D2", 10000))
      << flatten(session.output());
  ASSERT_EQ(session.type("\r"), platform::NO_ERROR);
  ASSERT_TRUE(wait_until([&] { return !session.alive(); }, 10000));
  EXPECT_TRUE(WIFEXITED(session.wait_status()));
  EXPECT_EQ(WEXITSTATUS(session.wait_status()), 1);
  EXPECT_EQ(+cfg->SESSION_STATE, SESSION_PIPE);  // nothing told the supervisor
  EXPECT_TRUE(d.usage().empty());
}

TEST(VsessionArgs, VersionAndNoArgument) {
  ASSERT_TRUE(fs::exists(bin("vsession"))) << "vsession was not built";
  platform::PtySession s;
  platform::pty_start how;
  how.program = bin("vsession");
  how.args = {"/v"};
  ASSERT_EQ(s.start(how), platform::NO_ERROR);
  EXPECT_TRUE(s.wait_output("Version: 6.00D2", 5000)) << s.output();
  ASSERT_TRUE(wait_until([&] { return !s.alive(); }, 5000));
  EXPECT_EQ(WEXITSTATUS(s.wait_status()), 0);
  how.args.clear();
  ASSERT_EQ(s.start(how), platform::NO_ERROR);
  ASSERT_TRUE(wait_until([&] { return !s.alive(); }, 5000));
  EXPECT_EQ(WEXITSTATUS(s.wait_status()), 0);
}
