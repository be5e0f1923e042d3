// Whole STARTUP files through the reader and the checks after reading.
#include "config/config_checks.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "config/maketarn.h"
#include "config/startup_reader.h"

namespace {

// Dropping the file name and then its directory from __FILE__ leads to the root that holds
// demo/bbs, so the source tree must be in place at run time. A file that can't be opened gives
// empty text.
std::string demo_startup(int node) {
  auto path = std::filesystem::path(__FILE__).parent_path().parent_path() / "demo" / "bbs" /
              ("STARTUP." + std::to_string(node));
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Replaces the line beginning with KEY by LINE (removes it when LINE is
// empty); appends LINE when there is none.
std::string with_line(std::string text, const std::string& key, const std::string& line) {
  // A key counts at the start of the text or right after a newline, not inside another line. The
  // search stops on that newline, hence the step past it.
  std::size_t at = text.starts_with(key) ? 0 : text.find("\n" + key);
  if (at == std::string::npos) return text + line + "\n";
  if (at != 0) ++at;
  // The count end - at + 1 takes the newline along, so an empty LINE leaves no blank line: with at
  // 10 and the newline at 20, 11 characters go.
  std::size_t end = text.find('\n', at);
  text.replace(at, end - at + 1, line.empty() ? "" : line + "\n");
  return text;
}

// The totals keep their zeros when syntax isn't 0, because the checks are then skipped; zero
// errors alone don't prove a clean read.
struct compiled {
  std::unique_ptr<node_config> cfg = std::make_unique<node_config>();
  std::string out;
  int syntax = 0;
  check_totals totals;
};

// The order matters: defaults first, so that the lines read can overwrite them, then the reader,
// then the checks, which need a record from a clean read. Reader and checks both write their
// messages to r.out.
compiled compile(const std::string& text, int node) {
  compiled r;
  set_config_defaults(*r.cfg, node);
  report out(&r.out);
  reader_state s{*r.cfg, node, out};
  std::istringstream in(text);
  r.syntax = read_startup(in, s);
  if (r.syntax == 0) r.totals = check_config(*r.cfg, node, out);
  return r;
}

}  // namespace

TEST(ConfigChecks, DemoFilesPass) {
  for (int node : {1, 2, CONSOLE_NODE}) {
    compiled r = compile(demo_startup(node), node);
    EXPECT_EQ(r.syntax, 0) << r.out;
    EXPECT_EQ(r.totals.errors, 0) << r.out;
  }
}

TEST(ConfigChecks, PrioritiesFilledByNodeKind) {
  compiled console = compile(demo_startup(CONSOLE_NODE), CONSOLE_NODE);
  // Packed fields are compared as values (+): a reference to one may be misaligned.
  EXPECT_EQ(+console.cfg->PRTY_CLASS, 1);
  EXPECT_EQ(+console.cfg->PRTY_LEVEL, 31);
  compiled pipe = compile(demo_startup(1), 1);
  EXPECT_EQ(+pipe.cfg->PRTY_CLASS, 2);
  EXPECT_EQ(+pipe.cfg->PRTY_LEVEL, 0);
  EXPECT_EQ(+pipe.cfg->XCMD_CHAR, '@');
}

TEST(ConfigChecks, TrailingSeparatorsGoAndLinuxPathsPass) {
  std::string t = with_line(demo_startup(1), "PROGRAM_DIR:", "PROGRAM_DIR: C:\\");
  t = with_line(t, "FILEDIR_A:", "FILEDIR_A: C:\\files\\general\\");
  t = with_line(t, "MSG_DIR:", "MSG_DIR: /srv/bbs/msgs/");
  // A lone / has to stay, since cutting it would leave an empty directory; the other three values
  // lose their last separator.
  t = with_line(t, "USERS_DIR:", "USERS_DIR: /");
  compiled r = compile(t, 1);
  EXPECT_EQ(r.totals.errors, 0) << r.out;
  EXPECT_EQ(config_text(r.cfg->PROGRAM_DIR), "C:");
  EXPECT_EQ(config_text(r.cfg->FILEDIR[0]), "C:\\files\\general");
  EXPECT_EQ(config_text(r.cfg->MSG_DIR), "/srv/bbs/msgs");
  EXPECT_EQ(config_text(r.cfg->USERS_DIR), "/");
}

// Each case changes the demo text of node 1 and gives exact totals. The unchanged text already has
// one warning, so 1, 1 means one new error and 0, 2 one new warning.
TEST(ConfigChecks, ErrorsAndWarningsAsCounted) {
  struct check_case {
    std::string key, line;   // the line replaced (an empty LINE removes it)
    std::string message;     // printed
    int errors, warnings;
  };
  // Some cases turn on the value: paging from 28800 to 100 runs backwards, R,Read lacks the level
  // between letter and text and so counts as missing, and m clashes with the M of MAINMENU_MSG
  // because case is ignored.
  const check_case cases[] = {
      {"DELAY1:", "DELAY1: 0", "Error: Missing DELAY1 in STARTUP.1\r\n", 1, 1},
      {"STARTUP3:", "", "Error: Missing STARTUP1, STARTUP2 or STARTUP3 in STARTUP.1\r\n", 1, 1},
      {"VERBOSE_CONNECT:", "",
       "Warning: No RC_xxxx RESULT CODES defined in STARTUP.1\r\n"
       "         Ensure V1 appears in one of the modem init strings!\r\n", 0, 2},
      {"RC_2400:", "RC_2400: 10", "Error: Missing ERRORCHECK in STARTUP.1\r\n", 1, 1},
      {"FILEDES_Q:", "FILEDES_Q: Orphan", "Error: No matching FILEDIR_Q for FILEDES_Q\r\n", 1, 1},
      {"FILEDIR_Q:", "FILEDIR_Q: C:\\q", "Warning: No matching FILEDES_Q for FILEDIR_Q\r\n", 0, 2},
      {"PAGING_END:", "PAGING_END: 100\nPAGING_BEGIN: 28800",
       "Error: PAGING_BEGIN is greater than PAGING_END in STARTUP.1\r\n", 1, 1},
      {"WORK_DIR:", "WORK_DIR: work", "Error: No Drive letter in parameter \"work\"\r\n", 1, 1},
      {"MSG_R_AREAS:", "", "Warning: No areas listed for MSG_R_AREAS\r\n", 0, 2},
      {"MSGMENU_READ:", "MSGMENU_READ: R,Read", "Error: Missing MSGMENU_READ: in STARTUP.1\r\n", 1, 1},
      {"MAINMENU_FILE:", "MAINMENU_FILE: m,10,File menu",
       "Error: File STARTUP.1: Duplicate menu selection letters:\r\n"
       "       MAINMENU_MSG: M\r\n       MAINMENU_FILE: M\r\n", 1, 1},
      {"ENCRYPT_MAIL:", "", "Error: Missing ENCRYPT_MAIL in STARTUP.1\r\n", 1, 1},
  };
  // The baseline: one warning (TTL_CALLS 0).
  std::string base = demo_startup(1);
  for (const auto& cc : cases) {
    compiled r = compile(with_line(base, cc.key, cc.line), 1);
    // A syntax error would skip the checks and leave both totals at 0, so the test stops here
    // instead of comparing meaningless counts.
    ASSERT_EQ(r.syntax, 0) << cc.line << r.out;
    EXPECT_NE(r.out.find(cc.message), std::string::npos) << cc.line << "\n" << r.out;
    EXPECT_EQ(r.totals.errors, cc.errors) << cc.line << "\n" << r.out;
    EXPECT_EQ(r.totals.warnings, cc.warnings) << cc.line << "\n" << r.out;
    if (cc.errors) {
      EXPECT_NE(r.out.find(std::to_string(cc.errors) + " Errors found in STARTUP.1\r\n"),
                std::string::npos);
    }
  }
}

TEST(ConfigChecks, AutoAnswerWithoutAnswerCommand) {
  std::string t = with_line(demo_startup(1), "ANSWERTYPE:", "ANSWERTYPE: a");
  t = with_line(t, "ANSWERCMD:", "");
  compiled r = compile(t, 1);
  EXPECT_NE(r.out.find("Error: Missing ANSWERCMD (auto answer chosen) in STARTUP.1\r\n"),
            std::string::npos);
  EXPECT_EQ(r.totals.errors, 1);
}

// The message, file and RJE items all sit on M, and each pair is one error: 3 * 2 / 2 = 3.
TEST(ConfigChecks, ThreeItemsSharingALetterAreThreePairs) {
  std::string t = with_line(demo_startup(1), "MAINMENU_FILE:", "MAINMENU_FILE: m,10,File menu");
  t = with_line(t, "MAINMENU_RJE:", "MAINMENU_RJE: M,10,Jobs");
  compiled r = compile(t, 1);
  EXPECT_EQ(r.totals.errors, 3) << r.out;
}

// The reader itself finds both faults, so they show in syntax and the later checks don't run.
TEST(ConfigChecks, EndChecksCountAsSyntaxErrors) {
  std::string t = with_line(demo_startup(1), "MSG_W_AREAS:", "MSG_W_AREAS: ABPF");
  t = with_line(t, "WORK_DIR:", "WORK_DIR: D:\\work");
  compiled r = compile(t, 1);
  EXPECT_EQ(r.syntax, 2);
  EXPECT_NE(r.out.find("Error - FILEDES_AREA (parm='F') must NOT appear within MSG_W_AREAS parms!\r\n"),
            std::string::npos);
  EXPECT_NE(r.out.find("Error - PROGRAM_DIR and WORK_DIR must occupy same drive letter!\r\n"),
            std::string::npos);
  EXPECT_NE(r.out.find("Syntax Errors: 2\r\n"), std::string::npos);
}

TEST(ConfigChecks, CompiledInMemoryAsWritten) {
  auto c = std::make_unique<node_config>();
  std::string msgs;
  report out(&msgs);
  // Without its TARN_VERSION line the record still carries the version.
  ASSERT_TRUE(compile_startup(with_line(demo_startup(2), "TARN_VERSION:", ""), 2, *c, out)) << msgs;
  EXPECT_TRUE(version_ok(*c));
  // The index counts from 0, so node 2 stores 1.
  EXPECT_EQ(+c->NODE_INDEX, 1);
  EXPECT_EQ(+c->CONNECT_BAUD, 1200);
  EXPECT_EQ(+c->CALLER_PERIODTYPE, 'D');
  EXPECT_FALSE(compile_startup("ACTIVE: y\n", 2, *c, out));
}
