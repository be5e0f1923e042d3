// The demo installation as a newcomer tries it: every screen and help file
// its configuration and the session name is there (and only shows text,
// colours and values), the timed-command file is there and runs nothing,
// and paging covers the day; a new caller over the pipe sees the screens,
// the help of the main menu and the host's name in the interests hints.
#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <memory>
#include <sstream>

#include "common/node_config_io.h"
#include "platform/clock.h"
#include "platform/version.h"
#include "tests/sessions/pipe_call.h"
#include "tests/sessions/user_writer.h"

using namespace demo;

namespace {

// The text of the file NAME of DIR; a missing file fails the test.
std::string shipped(const fs::path& dir, const std::string& name) {
  std::ifstream f(dir / name, std::ios::binary);
  EXPECT_TRUE(f.good()) << (dir / name) << " is not shipped";
  std::stringstream ss;
  ss << f.rdbuf();
  EXPECT_FALSE(ss.str().empty()) << (dir / name) << " is empty";
  return ss.str();
}

}  // namespace

TEST(DemoScreens, EveryScreenAndHelpItNamesIsShippedAndOnlyShowsThings) {
  DemoSystem d;
  ASSERT_TRUE(d.ok()) << d.error();
  auto cfg = std::make_unique<node_config>();
  ASSERT_TRUE(load_node_config((d.bbs / "TARNINIT.1").string(), *cfg).ok());
  const fs::path display = d.work / "text/display", help = d.work / "text/help";
  struct screen {
    fs::path dir;
    std::string name;
  };
  const std::vector<screen> screens = {
      {display, "PRELOG.bbs"},  {display, "NEWUSER.bbs"}, {display, "HELLO1.bbs"},  {display, "HELLO2.bbs"},
      {display, "HELLO3.bbs"},  {display, "GOODBYE.bbs"}, {d.bbs, "ID0.bbs"},       // the sysop's one-time note
      {d.bbs, "SEC" + std::to_string(cfg->SYSOP_LVL) + ".bbs"},                     // his level's screen
      {help, "MAINHELP.bbs"},   {help, "MSGHELP.bbs"},    {help, "FILEHELP.bbs"},   {help, "RJEHELP.bbs"},
      {help, "SYSHELP.bbs"},
  };
  for (const screen& s : screens) {
    const std::string text = shipped(s.dir, s.name);
    // Colours and values only: no question, jump, file or program.
    for (std::size_t at = text.find(cfg->XCMD_CHAR); at != std::string::npos; at = text.find(cfg->XCMD_CHAR, at + 1)) {
      const char c = at + 1 < text.size() ? char(std::toupper(static_cast<unsigned char>(text[at + 1]))) : ' ';
      EXPECT_NE(std::string("AOUV").find(c), std::string::npos) << s.name << " runs command " << c;
    }
  }
  // The timed commands: a file of comments, so tarn reads it and runs nothing.
  std::istringstream ace(shipped(d.bbs, "TARN.ACE"));
  for (std::string line; std::getline(ace, line);) EXPECT_TRUE(line.empty() || line[0] == '!') << line;
  // A page is taken at any hour of the day, on every node.
  for (int node : {1, 2, 17}) {
    ASSERT_TRUE(load_node_config((d.bbs / tarninit_name(node)).string(), *cfg).ok()) << node;
    EXPECT_EQ(+cfg->PAGING_BEGIN, 0u) << node;
    EXPECT_EQ(+cfg->PAGING_END, 86399u) << node;
  }
}

namespace {

struct DemoCall : ::testing::Test {
  DemoSystem d;
  void SetUp() override {
    ASSERT_TRUE(d.ok()) << d.error();
    UserWriter w(d);
    ASSERT_TRUE(w.ok());
    ASSERT_EQ(w.add("DEMO", "", "SYSOP", "master"), 0u);
  }
};

}  // namespace

TEST_F(DemoCall, ANewCallerSeesTheScreensTheMainMenusHelpAndTheHostsName) {
  ASSERT_NO_FATAL_FAILURE(start_with_pipe_node(d));
  auto c = call_pipe_node(d);
  ASSERT_TRUE(c);
  Dialogue g(c->caller);
  ASSERT_TRUE(g.see("This is the Tarn Demo BBS"));  // before the logon
  ASSERT_NO_FATAL_FAILURE(new_caller_name(g, "Ann", "Smith"));
  ASSERT_NO_FATAL_FAILURE(register_caller(g, "Secret"));
  ASSERT_TRUE(g.see("Welcome aboard! Your answers are kept in your user record"));
  ASSERT_TRUE(g.step("Press ENTER", "\r"));
  ASSERT_TRUE(g.see("Good to have you here, Ann, on the Tarn Demo BBS."));
  ASSERT_TRUE(g.see("H at any menu shows what its letters do."));
  UserWriter w(d);
  EXPECT_EQ(+w.read(1).LINES_PAGE, 23) << "Enter takes the number the question offers";

  ASSERT_TRUE(g.step("Main Menu (", "h\r"));
  ASSERT_TRUE(g.see("E  Expert mode           G  Goodbye             H  This help"));
  ASSERT_TRUE(g.step("Press ENTER", "\r"));
  EXPECT_EQ(c->caller.output().find("Help not available!"), std::string::npos);

  // The interests hints name this host, not another system.
  const std::string host = platform::os_version().name;
  ASSERT_TRUE(g.step("Main Menu (", "u\r"));
  ASSERT_TRUE(g.see("Enter '?' to search by interests separated by spaces (ie: ?" + host + " Comm), or"));
  ASSERT_TRUE(g.step("(blank quits) ==> ", "\r"));
  ASSERT_TRUE(g.step("Main Menu (", "s\r"));
  ASSERT_TRUE(g.step("Enter # to change", "20\r"));
  ASSERT_TRUE(g.see("(1-line) Your Personal Interests (ie: " + host + " Communications etc):"));
  EXPECT_EQ(c->caller.output().find("OS/2"), std::string::npos);
}

// Out of the paging hours the answer waits to be read.
TEST_F(DemoCall, APageOutOfHoursIsAnsweredWithAPause) {
  const std::uint32_t at = std::uint32_t(platform::seconds_since_midnight() + 43200) % 86400;
  d.edit_node(1, [at](node_config& c) { c.PAGING_BEGIN = c.PAGING_END = at; });
  UserWriter w(d);
  ASSERT_EQ(w.add("ANN", "", "SMITH", "pw", plain_terminal), 1u);
  ASSERT_NO_FATAL_FAILURE(start_with_pipe_node(d));
  auto c = call_pipe_node(d);
  ASSERT_TRUE(c);
  Dialogue g(c->caller);
  ASSERT_NO_FATAL_FAILURE(log_on(g, "/1", "pw"));
  ASSERT_TRUE(g.step("Main Menu (", "p\r"));
  ASSERT_TRUE(g.see("Sysop paging hours are from "));
  ASSERT_TRUE(g.step("Press ENTER", "\r"));
  ASSERT_TRUE(g.see("Main Menu ("));
}

// The sysop's logon shows his one-time note, which is then deleted, and
// his level's screen, each with its pause.
TEST_F(DemoCall, TheSysopSeesHisNoteOnceAndHisLevelsScreen) {
  {
    UserWriter w(d);
    user_rec sysop = w.read(0);
    sysop.LEVEL = 9999;
    w.write(0, sysop);
  }
  ASSERT_NO_FATAL_FAILURE(start_with_pipe_node(d));
  for (int call = 0; call < 2; ++call) {
    auto c = call_pipe_node(d);
    ASSERT_TRUE(c);
    Dialogue g(c->caller);
    ASSERT_NO_FATAL_FAILURE(log_on(g, "/0", "master"));
    if (call == 0) {
      ASSERT_TRUE(g.see("A note for you alone, sysop: it is shown once, then deleted."));
      ASSERT_TRUE(g.step("Press ENTER", "\r"));
    }
    ASSERT_TRUE(g.see("Sysop level: Z at the main menu opens the sysop menu."));
    ASSERT_TRUE(g.step("Press ENTER", "\r"));
    ASSERT_TRUE(g.see("Good to have you here, Demo, on the Tarn Demo BBS."));
    ASSERT_TRUE(log_off(g));
    ASSERT_TRUE(g.see("Thanks for calling the Tarn Demo BBS."));
    EXPECT_FALSE(fs::exists(d.bbs / "ID0.bbs"));
    std::string out = c->caller.output();
    if (call == 1) {
      EXPECT_EQ(out.find("A note for you alone"), std::string::npos);
    }
    ASSERT_TRUE(wait_until([&] { return node1_sessions(d).empty() && !d.user_segment_held(1); }, 15000));
    ASSERT_TRUE(wait_until([&] { return fs::exists(d.pipe_path("\\PIPE\\TARN1")); }, 15000));
  }
}

