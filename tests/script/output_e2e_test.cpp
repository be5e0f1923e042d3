// tarnexec's statements that talk to the world outside the record, run as
// the operator runs them: the golden script (tests/script/golden) and what
// a record's text may not do to the commands a script runs.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "common/msg_rec.h"
#include "common/node_config.h"
#include "common/node_config_io.h"
#include "common/record_file.h"
#include "tools/tool_test_support.h"

namespace fs = std::filesystem;
using tools::testing::RunResult;
using tools::testing::slurp;
using tools::testing::spit;

namespace {

// Every test works in a temporary directory of its own that holds the node configuration, the
// scripts, the logs and the captured standard streams. A test writes its messages and script first
// and then calls run, which starts the real tarnexec there and hands back its exit code and both
// outputs.
class ScriptOutput : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X's in place, so it needs a writable string; dir_ takes the name only
    // once the directory exists.
    std::string t = (fs::temp_directory_path() / "tarnexec_out_XXXXXX").string();
    ASSERT_NE(mkdtemp(t.data()), nullptr);
    dir_ = t;
    fs::create_directory(dir_ / "data");
    // The braces zero the whole record, so whatever is not set below is written as zero.
    node_config cfg{};
    std::memcpy(cfg.TARN_VERSION, TARN_VERSION_TEXT, sizeof TARN_VERSION_TEXT);
    cfg.NODE = 1;
    (void)set_config_text(cfg.PROGRAM_DIR, dir_.string());
    (void)set_config_text(cfg.SESSION_DIR, at("data"));
    ASSERT_EQ(save_node_config(at("TARNINIT.1"), cfg), 0u);
  }
  void TearDown() override {
    // With an error code remove_all does not throw, so a failed cleanup cannot turn a passed test
    // into a failure.
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  std::string at(const std::string& name) const { return (dir_ / name).string(); }

  // The messages of msg.dat, one per subject.
  void messages(const std::vector<std::string>& subjects) {
    RecordFile<msg_rec> f;
    ASSERT_EQ(f.open(at("data/msg.dat"), "MSG"), 0u);
    // Record positions count from 0 and message numbers from 1, so the second subject is record 1
    // with NUM 2. A subject too long for the field is cut, and the zeroed record keeps its last
    // byte as the terminator.
    for (std::size_t i = 0; i < subjects.size(); ++i) {
      msg_rec r{};
      r.NUM = std::int32_t(i + 1);
      std::strncpy(r.SUBJECT, subjects[i].c_str(), sizeof r.SUBJECT - 1);
      ASSERT_EQ(f.write(std::uint32_t(i), r), 0u);
    }
  }

  // tarnexec on the script NAME, its standard input the bytes INPUT.
  RunResult run(const std::string& name, const std::string& input = "", const std::string& datafile = "") {
    using namespace platform;
    // The input is written before it is opened, since the open below expects an existing file. An
    // empty INPUT therefore means an immediate end of file.
    spit(at(".stdin"), input);
    RunResult r;
    File in, out, err;
    const unsigned create = OPEN_ACTION_REPLACE_IF_EXISTS | OPEN_ACTION_CREATE_IF_NEW;
    const unsigned rw = OPEN_ACCESS_READWRITE | OPEN_SHARE_DENYNONE;
    // These are EXPECT checks because the ASSERT forms cannot be used in a function that returns a
    // value.
    EXPECT_EQ(os_open(at(".stdin"), OPEN_ACTION_OPEN_IF_EXISTS, OPEN_ACCESS_READONLY | OPEN_SHARE_DENYNONE, in), 0);
    EXPECT_EQ(os_open(at(".stdout"), create, rw, out), 0);
    EXPECT_EQ(os_open(at(".stderr"), create, rw, err), 0);
    ProcessOptions opts;
    opts.inherit_as(in.fd(), 0).inherit_as(out.fd(), 1).inherit_as(err.fd(), 2);
    opts.cwd = dir_.string();
    opts.env = {"TARN_RUNTIME=" + at("run")};
    opts.die_with_parent = true;
    std::vector<std::string> argv{platform::testing::program_path("tarnexec"), name};
    if (!datafile.empty()) argv.push_back(datafile);
    // run_wait returns after the program has ended, so the two output files are complete when they
    // are read below. They are replaced on every run and never mix the text of two runs.
    EXPECT_EQ(run_wait(argv, opts, r.code), 0);
    r.out = slurp(at(".stdout"));
    r.err = slurp(at(".stderr"));
    return r;
  }

  // The golden scripts into the test's directory.
  void golden(const std::string& name) {
    // copy_file throws if the target is already there, so a test can fetch each script only once.
    fs::copy_file(fs::path(TARN_SOURCE_DIR) / "tests/script/golden" / name, dir_ / name);
  }

  fs::path dir_;
};

// The first run logs, asks, and saves its variables; the later runs show those values coming back.
// The order matters, because the last run loads the GOLDEN.DAT that the first one wrote.
TEST_F(ScriptOutput, GoldenScriptAndItsSecondRun) {
  messages({"Hello world", "Second message"});
  golden("golden.vex");
  golden("restore.vex");
  // Two replies that are no number are asked again; the name is taken in
  // upper case.
  RunResult r = run("golden", "abc\n-\n42\nsmith\n");
  EXPECT_EQ(r.code, 3) << r.err;
  // The number and name line appears for record 0 only, while the loop and subject lines appear
  // for both records.
  EXPECT_EQ(slurp(at("GOLDEN.LOG")),
            "== record 0 of 1 ==\r\n"
            "heading gave 7\r\n"
            "first: Hello world\r\n"
            "number 42, name SMITH\r\n"
            "<00<01<02>\r\n"
            "<10<11<12>\r\n"
            "left the loop at 4\r\n"
            "subject Hello world seen\r\n"
            "AB|\r\n"
            "false gave 1\r\n"
            "end of record 0\r\n"
            "== record 1 of 1 ==\r\n"
            "heading gave 7\r\n"
            "later: Second message\r\n"
            "<00<01<02>\r\n"
            "<10<11<12>\r\n"
            "left the loop at 4\r\n"
            "subject Second message seen\r\n"
            "AB|\r\n"
            "false gave 1\r\n"
            "saved\r\n");
  // Prompts go to standard error. Of the four input lines, "abc" and "-" each bring one request to
  // re-enter, 42 is accepted, and "smith" answers the second question.
  EXPECT_EQ(r.err,
            "\r\nYour number: \r\n"
            "\r\n\aNumeric Data Required, Re-enter: \r\n\r\n"
            "\r\n\aNumeric Data Required, Re-enter: \r\n\r\n"
            "\r\nYour name: \r\n"
            "record 0 on the console\r\n"
            "record 1 on the console\r\n");
  const std::string saved = slurp(at("GOLDEN.DAT"));
  EXPECT_NE(saved.find("\r\n@TALLY10=42\r\n"), std::string::npos) << saved;
  EXPECT_NE(saved.find("\r\n@STRING10=\"SMITH\"\r\n"), std::string::npos);
  // An empty variable is saved too, as a pair of quotes.
  EXPECT_NE(saved.find("\r\n@STRING99=\"\"\r\n"), std::string::npos);

  // Without a data file on the command line the first line of the log shows 0 and an empty string;
  // the saved values appear only in the record lines.
  r = run("restore");
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(slurp(at("RESTORE.LOG")),
            "before: [0] []\r\n"
            "0: number 42, name SMITH, steps 4, note subject Second message seen\r\n"
            "1: number 42, name SMITH, steps 4, note subject Second message seen\r\n");
  // A @datafile named on the command line is loaded as the pass starts.
  r = run("restore", "", "@GOLDEN.DAT");
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_TRUE(slurp(at("RESTORE.LOG")).starts_with("before: [42] [SMITH]\r\n"));
}

// A command built from a record's text runs its program with that text as
// separate words; no shell ever reads it, not even through the mapping of
// the command interpreter that a command written in the script may use.
TEST_F(ScriptOutput, RecordTextNeverReachesAShell) {
  // A shell would split this subject at the semicolon and create a file named "pwned".
  messages({"x; touch pwned"});
  // The helper prints each argument in brackets, which makes the word boundaries visible, and its
  // exit code 5 shows up again in @RESULTCODE.
  spit(at("args.sh"), "#!/bin/sh\nfor a in \"$@\"; do echo \"[$a]\"; done\nexit 5\n");
  fs::permissions(at("args.sh"), fs::perms::owner_all);
  // There are three commands: a program with the record's text behind it, the command interpreter
  // with the record's text, and the interpreter with text written in the script alone.
  spit(at("SHELL.VEX"),
       "#CONFIG_FILE: TARNINIT.1\r\n#LOG_FILE: SHELL.LOG\r\n#DATABASE: MSG\r\n#START\r\n"
       "SLOG(1,\"" + at("args.sh") + " \",@SUBJECT)\r\n"
       "SYSTEM(@STRING1)\r\n"
       "LOG(\"args gave \",@RESULTCODE)\r\n"
       "SLOG(2,\"cmd.exe /c touch \",@SUBJECT)\r\n"
       "SYSTEM(@STRING2)\r\n"
       "LOG(\"cmd gave \",@RESULTCODE)\r\n"
       "SYSTEM(\"cmd.exe /c touch literal\")\r\n"
       "LOG(\"literal gave \",@RESULTCODE)\r\n"
       "#STOP\r\n");
  RunResult r = run("shell");
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("[x;]\n[touch]\n[pwned]\n"), std::string::npos) << r.out;
  // The second command is refused with error 2, which the script sees as -1 in @RESULTCODE.
  EXPECT_EQ(r.err, "\r\n<< DosExecPgm(cmd.exe,/c touch x; touch pwned) returned 2 >>\r\n\r\n");
  EXPECT_EQ(slurp(at("SHELL.LOG")), "args gave 5\r\ncmd gave -1\r\nliteral gave 0\r\n");
  EXPECT_FALSE(fs::exists(at("pwned")));
  // A touch started directly with the split words would have left a file called "x;", so this
  // check rules out that route as well.
  EXPECT_FALSE(fs::exists(at("x;")));
  // The literal command does work, so the refusal above is not caused by an interpreter that
  // cannot be run at all.
  EXPECT_TRUE(fs::exists(at("literal")));
}

}  // namespace

TEST_F(ScriptOutput, InputTargetsAndReplies) {
  messages({"one"});
  const std::string head = "#CONFIG_FILE: TARNINIT.1\r\n#LOG_FILE: INPUT.LOG\r\n#DATABASE: MSG\r\n#START\r\n";
  struct Case {
    std::string statement;
    std::string input;
    int code;
    std::string err;
    std::string log;
  };
  // A bad target is found only after the prompt has been shown, and it stops the script before the
  // LOG statement, so those logs are empty. An accepted string is stored in upper case with its
  // inner quotes kept.
  const std::vector<Case> cases = {
      {"INPUT(\"Count? \",TALLY5)", "-12\n", 0, "\r\nCount? \r\n", "-12 []\r\n"},
      {"INPUT(\"Count? \",TALLY5)", "", 0, "\r\nCount? \r\n", "0 []\r\n"},  // nothing: 0
      {"INPUT(\"Name? \",STRING7)", "a \"b\" c\n", 0, "\r\nName? \r\n", "0 [A \"B\" C]\r\n"},
      {"INPUT(\"Ask \",X1)", "", 1, "\r\nAsk \r\n Syntax Error in \"INPUT\" statement - line 5\r\n", ""},
      {"INPUT(\"Ask \",@TALLY100)", "", 1, "\r\nAsk \r\n Syntax Error - TALLY not in range of 0 to 99. Line 5\r\n", ""},
      {"INPUT(\"Ask \",STRING)", "", 1, "\r\nAsk \r\n Syntax Error - STRING not in range of 0 to 99. Line 5\r\n", ""},
      {"INPUT(Ask,TALLY5)", "", 0, "", "0 []\r\n"},  // no quoted prompt: nothing done
  };
  for (const Case& c : cases) {
    // The log line prints both variables, so the one that was not the target is seen to keep its
    // starting value, 0 or empty.
    spit(at("INPUT.VEX"), head + c.statement + "\r\nLOG(@TALLY5,\" [\",@STRING7,\"]\")\r\n#STOP\r\n");
    RunResult r = run("input", c.input);
    EXPECT_EQ(r.code, c.code) << c.statement;
    EXPECT_EQ(r.err, c.err) << c.statement;
    EXPECT_EQ(slurp(at("INPUT.LOG")), c.log) << c.statement;
  }
}
