// Control flow of record blocks, run in-process over a msg.dat of one
// record: branches, loops, labels, functions, EXIT and the limits.
#include "script/flow.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "common/msg_rec.h"
#include "common/node_config_io.h"
#include "common/record_file.h"
#include "common/remap.h"
#include "script/runner.h"
#include "script/script_install_test.h"

namespace script {
namespace {

// What one script run leaves for the checks: its exit code, its log split into lines, and all it
// wrote to standard error. The code starts at -1, which none of the tables expects.
struct outcome {
  int code = -1;
  std::vector<std::string> log;
  std::string err;
};

// Fixture that sends a block through tarnexec itself, so loading, header statements and flow all
// take part. Each run writes its own script and log in dir_; msg.dat is made anew only by
// records().
class Flow : public ScriptInstall {
 protected:
  void SetUp() override {
    ScriptInstall::SetUp();
    // With one record the block is passed through once, so an expected log is that of a single
    // pass.
    records(1);
  }
  void records(std::uint32_t n) {
    // The old file goes first, since writing fewer records into a longer file could leave its
    // extra records behind.
    std::filesystem::remove(dir_ + "/msg.dat");
    RecordFile<msg_rec> f;
    ASSERT_EQ(f.open(dir_ + "/msg.dat", "MSG"), 0u);
    for (std::uint32_t i = 0; i < n; ++i) ASSERT_EQ(f.write(i, msg_rec{}), 0u);
  }
  // BLOCK run as lines 5 on (the four header lines come first).
  outcome run(const std::string& block) {
    const std::string script = "#config_file:" + dir_ + "/tarninit.1\n#log_file:" + dir_ +
                               "/log\n#database:msg\n#start\n" + block + "#stop\n";
    std::ofstream(dir_ + "/T.VEX", std::ios::binary) << script;
    // Without this, a run that stops before its #log_file statement would be judged by the log of
    // the run before. When no log is written, the stream below fails to open and the list stays
    // empty.
    std::filesystem::remove(dir_ + "/LOG");
    outcome o;
    ::testing::internal::CaptureStderr();
    o.code = tarnexec({dir_ + "/t"});
    o.err = ::testing::internal::GetCapturedStderr();
    std::ifstream in(dir_ + "/LOG", std::ios::binary);
    for (std::string l; std::getline(in, l);) {
      // The log is read in binary, so getline leaves the '\r' of a CR LF ending on the line.
      if (!l.empty() && l.back() == '\r') l.pop_back();
      o.log.push_back(l);
    }
    return o;
  }
};

// The argument runs from 1 to n inclusive, so a count of 100 gives names such as F1 to F100 and
// lands exactly on a limit, and 101 goes one past it.
std::string repeat(int n, const std::function<std::string(int)>& line) {
  std::string s;
  for (int i = 1; i <= n; ++i) s += line(i);
  return s;
}

// Each case must end with code 0, nothing on standard error and exactly the listed log. Tallies
// are expected to start at 0 in every run: "while" logs 1, 2, 3 from a tally it never set. In
// "calls 100 deep" R is called once from outside and again while @TALLY1 is below 100, so the
// hundredth call is the last one allowed.
TEST_F(Flow, BranchesLoopsLabelsAndFunctions) {
  const struct {
    const char* what;
    // Function bodies met on the way are passed over. That is why "100 functions" ends with a
    // tally of 2, one for each CALL, and not 102.
    std::string block;
    // In "500 labels" the GOTO lands behind L499:, logs 499 and then falls through L500: to log
    // 500.
    std::vector<std::string> log;
  } cases[] = {
      {"if true", "@TALLY1=1\nIF(@TALLY1==1){\nLOG(\"then\")\nELSE\nLOG(\"else\")\n}\n", {"then"}},
      {"if false", "IF(@TALLY1==1){\nLOG(\"then\")\nELSE\nLOG(\"else\")\n}\nLOG(\"after\")\n", {"else", "after"}},
      {"false if inside false if", "IF(1==2){\nIF(1==1){\nLOG(\"a\")\nELSE\nLOG(\"b\")\n}\nELSE\nLOG(\"c\")\n}\n",
       {"c"}},
      {"one-line if", "IF(1==1){LOG(\"x\")}\nIF(1==2){LOG(\"y\")}\nLOG(\"z\")\n", {"x", "z"}},
      {"one-line if and else", "IF(1==2){LOG(\"a\")}ELSE{LOG(\"b\")}\nIF(1==1){LOG(\"c\")}ELSE{LOG(\"d\")}\n",
       {"b", "c"}},
      {"one-line ifs nested", "IF(1==1){IF(2==2){LOG(\"in\")}ELSE{LOG(\"no\")}}\nLOG(\"}{\")\n", {"in", "}{"}},
      {"one-line while", "WHILE(@TALLY1<3){@TALLY1=@TALLY1+1}\nLOG(@TALLY1)\n", {"3"}},
      {"one-line if inside blocks, a label behind it",
       "IF(1==1){\nIF(1==1){LOG(\"a\")}\nGOTO(IN)\nLOG(\"never\")\nIN:\nLOG(\"b\")\n}\nLOG(\"c\")\n",
       {"a", "b", "c"}},
      {"goto out of a one-line if", "IF(1==1){GOTO(OUT)}\nLOG(\"never\")\nOUT:\nLOG(\"out\")\n", {"out"}},
      {"call from a one-line if",
       "FSTART:F\nIF(1==1){LOG(\"f\")}\nFSTOP:F\nIF(1==1){CALL(F)}\nIF(1==1){CALL(F)}ELSE{LOG(\"no\")}\nLOG(\"end\")\n",
       {"f", "f", "end"}},
      {"return from a one-line if",
       "FSTART:F\nIF(1==1){RETURN(5)}\nLOG(\"never\")\nFSTOP:F\nCALL(F)\nLOG(@RESULTCODE)\n", {"5"}},
      {"while", "WHILE(@TALLY1<3){\n@TALLY1=@TALLY1+1\nLOG(@TALLY1)\n}\n", {"1", "2", "3"}},
      {"while false at once", "WHILE(@TALLY1>3){\nLOG(\"body\")\n}\nLOG(\"past\")\n", {"past"}},
      {"nested while",
       "WHILE(@TALLY1<2){\n@TALLY1=@TALLY1+1\n@TALLY2=0\nWHILE(@TALLY2<2){\n@TALLY2=@TALLY2+1\n"
       "LOG(@TALLY1,@TALLY2)\n}\n}\n",
       {"11", "12", "21", "22"}},
      {"goto out of a loop",
       "WHILE(1==1){\n@TALLY1=@TALLY1+1\nIF(@TALLY1==3){\nGOTO(DONE)\n}\n}\nLOG(\"never\")\nDONE:\nLOG(@TALLY1)\n",
       {"3"}},
      {"goto back", "AGAIN:\n@TALLY1=@TALLY1+1\nIF(@TALLY1<4){\nGOTO(AGAIN)\n}\nLOG(@TALLY1)\n", {"4"}},
      {"call and return value", "FSTART:F\nLOG(\"in f\")\nRETURN(12)\nLOG(\"never\")\nFSTOP:F\nCALL(F)\nLOG(@RESULTCODE)\n",
       {"in f", "12"}},
      {"a body ends at its stop", "FSTART:G\nLOG(\"g\")\nFSTOP:G\nCALL(G)\nCALL(\"g\")\nLOG(\"end\")\n",
       {"g", "g", "end"}},
      {"return inside a branch",
       "FSTART:H\nIF(1==1){\nLOG(\"h\")\nRETURN\n}\nLOG(\"never\")\nFSTOP:H\nCALL(H)\nIF(1==1){\nLOG(\"back\")\n}\n",
       {"h", "back"}},
      {"500 labels",
       "GOTO(L499)\n" + repeat(500, [](int i) { return "L" + std::to_string(i) + ":\nLOG(\"" + std::to_string(i) + "\")\n"; }),
       {"499", "500"}},
      {"100 functions",
       repeat(100, [](int i) { return "FSTART:F" + std::to_string(i) + "\n@TALLY1=@TALLY1+1\nFSTOP:F" + std::to_string(i) + "\n"; }) +
           "CALL(F1)\nCALL(F100)\nLOG(@TALLY1)\n",
       {"2"}},
      {"calls 100 deep",
       "FSTART:R\n@TALLY1=@TALLY1+1\nIF(@TALLY1<100){\nCALL(R)\n}\nFSTOP:R\nCALL(R)\nLOG(@TALLY1)\n", {"100"}},
      {"blocks 100 deep", repeat(100, [](int) { return "IF(1==1){\n"; }) + "LOG(\"deep\")\n" + repeat(100, [](int) { return "}\n"; }),
       {"deep"}},
  };
  for (const auto& c : cases) {
    const outcome o = run(c.block);
    // Standard error goes into the failure text because it names the statement that stopped the
    // run.
    EXPECT_EQ(o.code, 0) << c.what << ": " << o.err;
    EXPECT_EQ(o.log, c.log) << c.what;
    EXPECT_EQ(o.err, "") << c.what;
  }
}

// A faulty operand draws a message but still ends the run: X counts as 0, and a missing ")" keeps
// the 4 already read.
TEST_F(Flow, ExitEndsTheRunWithItsCode) {
  const struct {
    std::string block;
    int code;
    std::string err;
  } cases[] = {
      {"LOG(\"a\")\nEXIT(3)\nLOG(\"b\")\n", 3, ""},
      {"@TALLY4=7\nEXIT(@TALLY4)\n", 7, ""},
      {"EXIT(X)\n", 0, "Syntax Error in \"EXIT\" line 5. Non-digit exit code, assuming 0.\r\n"},
      {"EXIT(4\n", 4, "Syntax Error in \"EXIT\" line 5. \")\" missing, assumed present.\r\n"},
  };
  for (const auto& c : cases) {
    const outcome o = run(c.block);
    EXPECT_EQ(o.code, c.code) << c.block;
    EXPECT_EQ(o.err, c.err) << c.block;
  }
}

TEST_F(Flow, LimitsAndErrorsStopTheRunWithTheirMessage) {
  const struct {
    const char* what;
    std::string block;
    // Held without the closing CR LF, which the check below adds; a message of two lines carries
    // its inner CR LF itself.
    std::string err;
  } cases[] = {
      {"501st label", repeat(501, [](int i) { return "L" + std::to_string(i) + ":\n"; }), "Error: 500 label maximum!"},
      {"101st function",
       repeat(101, [](int i) { return "FSTART:F" + std::to_string(i) + "\nFSTOP:F" + std::to_string(i) + "\n"; }),
       "Error: limit of 100 functions exceeded"},
      {"call depth 101", "FSTART:R\n@TALLY1=@TALLY1+1\nIF(@TALLY1<101){\nCALL(R)\n}\nFSTOP:R\nCALL(R)\n",
       "Maximum function call nesting exceeded!"},
      {"blocks 101 deep", repeat(101, [](int) { return "IF(1==1){\n"; }) + repeat(101, [](int) { return "}\n"; }),
       "Error - Blocks nested too deeply in line 105"},
      {"101 deep under a false branch",
       "IF(1==2){\n" + repeat(100, [](int) { return "WHILE(1==1){\n"; }) + repeat(101, [](int) { return "}\n"; }),
       "Error - Blocks nested too deeply in line 105"},
      {"if on two lines", "IF(@TALLY1==0)\n{\n}\n", "Syntax Error in \"IF\" statement - line 5"},
      {"while without comparator", "WHILE(@TALLY1){\n}\n",
       "Error: Invalid or missing comparator in WHILE statement - line 5"},
      {"too many braces", "}\n", "Brace imbalance - Aborting program"},
      {"a loop inside a one-line block", "IF(1==1){WHILE(1==2){LOG(\"x\")}}\n",
       "Syntax Error in \"WHILE\" statement - line 5"},
      {"duplicate label", "A:\nB:\nA:\n", "A - Duplicate Label"},
      {"long label", std::string(31, 'X') + ":\n", std::string(31, 'X') + ": - label exceeds 30 characters"},
      {"label not found (blank lines are no statements)", "\nGOTO(NOWHERE)\n", "NOWHERE - Label not found! Line 5"},
      {"goto without parens", "GOTO X\n", "Label of 'GOTO' statement not in parens in line 5"},
      {"function not found", "CALL(NONE)\n", "Error: Function not Found\r\nNONE"},
      {"call without paren", "CALL(F\n", "Syntax Error: Left ')' missing: \"CALL(F\""},
      {"duplicate function", "FSTART:F\nFSTOP:F\nFSTART:F\nFSTOP:F\n", "Duplicate Function Name: \"F\""},
      {"stop without start", "FSTOP:F\n", "Error: Matching FSTART not found for FSTOP:F"},
      {"start without stop", "FSTART:F\n", "Error: FSTOP not found for Function \"F\""},
      {"return outside a call", "RETURN\n", "Return from function without call!"},
  };
  for (const auto& c : cases) {
    const outcome o = run(c.block);
    EXPECT_EQ(o.code, 1) << c.what;
    // The whole of standard error is compared, so a further message after the expected one fails
    // the case.
    EXPECT_EQ(o.err, c.err + "\r\n") << c.what;
  }
}

TEST_F(Flow, LoopsAndBranchesCarryOnFromRecordToRecord) {
  records(3);
  // The labels and a loop in every record; a false IF never closed makes
  // the rest, #STOP included, be passed over.
  outcome o = run("@TALLY2=0\nTOP:\n@TALLY2=@TALLY2+1\nIF(@TALLY2<2){\nGOTO(TOP)\n}\nLOG(@THISREC,\"/\",@TALLY2)\n");
  EXPECT_EQ(o.code, 0) << o.err;
  // @THISREC counts from 0. In each record @TALLY2 goes from 0 to 1, back to TOP, then to 2, where
  // the IF is false and the line is logged.
  EXPECT_EQ(o.log, (std::vector<std::string>{"0/2", "1/2", "2/2"}));
  o = run("LOG(@THISREC)\nIF(1==2){\n");
  EXPECT_EQ(o.code, 0) << o.err;
  // Only record 0 logs, because the pass never gets from the skipped #STOP to records 1 and 2.
  EXPECT_EQ(o.log, (std::vector<std::string>{"0"}));
  // A record that ends inside a block is a brace mismatch.
  o = run("IF(1==1){\n");
  EXPECT_EQ(o.code, 1);
  EXPECT_EQ(o.err, "Brace mismatch - matching } not found - line 6 reached\r\n");
}

}  // namespace
}  // namespace script
