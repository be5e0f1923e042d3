// The LOG family, the datafile statements and SYSTEM in-process; INPUT,
// which reads the program's standard input, is tried end to end.
#include "script/output_stmts.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "common/file_layer.h"
#include "common/remap.h"
#include "platform/file.h"
#include "script/db.h"
#include "script/msg_pass.h"
#include "script/runner.h"
#include "script/system_stmt.h"

namespace script {
namespace {

namespace fs = std::filesystem;

// Read in binary, so line ends and null bytes compare exactly; a file that cannot be opened gives
// an empty string.
std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Runs statements through the real statement table, giving each test a temporary directory and a
// log file of its own.
class OutputStatements : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the six X's, so it needs a buffer it may change.
    std::string t = (fs::temp_directory_path() / "tarn_output_XXXXXX").string();
    ASSERT_NE(mkdtemp(t.data()), nullptr);
    dir_ = t;
    ASSERT_EQ(open_file(at("LOG"), run_.log_handle,
                        platform::OPEN_ACTION_CREATE_IF_NEW | platform::OPEN_ACTION_REPLACE_IF_EXISTS,
                        platform::OPEN_ACCESS_READWRITE | platform::OPEN_SHARE_DENYNONE),
              0u);
  }
  void TearDown() override {
    (void)close_file(run_.log_handle);
    remap_reset();
    // The error_code form keeps a failed removal from throwing.
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  std::string at(const std::string& name) const { return dir_ + "/" + name; }
  std::string log() const { return slurp(at("LOG")); }

  // The statement as the record loop hands it over, over a message
  // record.
  void run_line(const std::string& line) {
    statement_table table;
    add_output_statements(table);
    // No keyword here begins with another, the '(' included, so the order of the entries is free.
    static constexpr std::pair<std::string_view, statement_fn statement_table::*> KEYWORDS[] = {
        {"SNAP(", &statement_table::snap},     {"DELETE(", &statement_table::delete_file},
        {"SAVE_DATA(", &statement_table::save_data}, {"RESTORE_DATA(", &statement_table::restore_data},
        {"SYSTEM(", &statement_table::system}, {"INPUT(", &statement_table::input},
        {"CLOG(", &statement_table::clog},     {"BLOG(", &statement_table::blog},
        {"SLOG(", &statement_table::slog},     {"LOG(", &statement_table::log},
    };
    for (const auto& [keyword, executor] : KEYWORDS)
      if (line.starts_with(keyword)) return (table.*executor)(ctx_, line);
    ADD_FAILURE() << line;
  }

  // Members are built in the order they are declared, and it matters here: db_ takes msg_file_,
  // bind_ takes db_ and the run's variables, and ctx_ takes run_, db_ and bind_.
  std::string dir_;
  exec_run run_;
  RecordFile<msg_rec> msg_file_;
  msg_database db_{msg_file_};
  binding bind_{db_, run_.vars, 0};
  pass_context ctx_{run_, db_, bind_};
};

TEST_F(OutputStatements, LogFamilySinks) {
  testing::internal::CaptureStderr();
  run_line("BLOG(10,\"ABC\")");
  run_line("BLOG(2,\"ABC\")");
  run_line("BLOG(0,\"plain\")");  // width 0: an ordinary line
  // Neither this line nor the next sets a sink or writes: here the width is negative, there no
  // comma is found.
  run_line("BLOG(-1,\"none\")");
  run_line("BLOG(\"no comma\")");
  run_line("SLOG(5,\"X\")");
  run_line("SLOG(100,\"out of range\")");
  run_line("CLOG(\"to stderr\")");
  run_line("LOG(\"back to the log\")");
  // A list that is neither quoted nor a name leaves its sink set.
  run_line("CLOG(X)");
  run_line("LOG(\"after CLOG(X)\")");
  run_line("SLOG(7,X)");
  run_line("LOG(\"into 7\")");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "to stderr\r\nafter CLOG(X)\r\n");
  // The first 12 bytes are two fields without line ends: ABC filled up with seven nulls to width
  // 10, then ABC cut to AB by width 2.
  EXPECT_EQ(log(), std::string("ABC\0\0\0\0\0\0\0AB", 12) + "plain\r\nback to the log\r\n");
  EXPECT_EQ(run_.vars.string[5], "X");
  EXPECT_EQ(run_.vars.string[7], "into 7");
  // A @STRING holds 100 characters.
  run_line("SLOG(1,\"" + std::string(120, 'y') + "\")");
  EXPECT_EQ(run_.vars.string[1], std::string(100, 'y'));
}

// statement_argument throws before the executor acts, so no file is deleted or written and no
// program is started.
TEST_F(OutputStatements, MissingParenthesisStopsTheRun) {
  for (const char* line : {"DELETE(\"x\"", "SAVE_DATA(x", "RESTORE_DATA(", "SYSTEM(\"/bin/true\""}) {
    testing::internal::CaptureStderr();
    try {
      run_line(line);
      ADD_FAILURE() << line << " went on";
    } catch (const exec_exit& e) {
      EXPECT_EQ(e.code, 1);
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Syntax Error: Left ')' missing: \"" + std::string(line) + "\"\r\n");
  }
}

TEST_F(OutputStatements, SaveThenRestoreKeepsAllValues) {
  for (int i = 0; i < VAR_COUNT; ++i) {
    // The numbers run from -50000 to 49000, and the strings mix empty ones with text that holds a
    // comma and a lone quote, which must come back unchanged.
    run_.vars.tally[i] = i * 1000 - 50000;
    run_.vars.string[i] = i % 3 == 0 ? "" : "text, \"" + std::to_string(i);
  }
  const script_vars saved = run_.vars;
  run_line("SAVE_DATA(\"" + at("vars.dat") + "\")");
  const std::string file = slurp(at("vars.dat"));
  EXPECT_TRUE(file.starts_with("@TALLY0=-50000\r\n@TALLY1=-49000\r\n")) << file;
  EXPECT_NE(file.find("\r\n@STRING0=\"\"\r\n@STRING1="), std::string::npos);
  run_.vars.reset_pass();
  // Saved under a quoted name and restored under a bare one: both lead to the same file.
  run_line("RESTORE_DATA(" + at("vars.dat") + ")");
  EXPECT_EQ(run_.vars.tally, saved.tally);
  EXPECT_EQ(run_.vars.string, saved.string);

  // An empty name is the command line's @datafile, read loosely.
  std::ofstream(at("loose.dat")) << "  tally7 = 12\r\n\r\nstring3 = \"abc\"\nother line\n";
  run_.vars.reset_pass();
  run_.datafile = at("loose.dat");
  // The loose file has leading blanks, lower-case names without '@', an empty line and bare line
  // feeds; the line that is no assignment is passed over.
  run_line("RESTORE_DATA()");
  EXPECT_EQ(run_.vars.tally[7], 12);
  EXPECT_EQ(run_.vars.string[3], "abc");
  run_.vars.tally[9] = 99;
  // Writes over the same loose file, now in the form with '@' names.
  run_line("SAVE_DATA()");
  EXPECT_NE(slurp(at("loose.dat")).find("@TALLY9=99\r\n"), std::string::npos);
}

TEST_F(OutputStatements, DatafileFailuresStopTheRun) {
  std::ofstream(at("bad.dat")) << "@TALLY1=5\r\nSTRING3=abc\r\n@TALLY2=6\r\n";
  struct Case {
    std::string line;
    std::string err;
  };
  // Only a bad assignment prints a second text, the offending line itself; here STRING3 lacks its
  // quotes.
  const std::vector<Case> cases = {
      {"RESTORE_DATA(" + at("bad.dat") + ")",
       "<< Error: Bad Assignment in datafile: >>\r\nSTRING3=abc\r\n"},
      {"RESTORE_DATA(" + at("gone.dat") + ")",
       "\r\n<< Error: File \"" + at("gone.dat") + "\" does not exist >>\r\n"},
      {"SAVE_DATA(" + at("no/such/dir") + ")",
       "\r\n<< Error 3 creating file \"" + at("no/such/dir") + "\" >>\r\n"},
  };
  for (const Case& c : cases) {
    testing::internal::CaptureStderr();
    try {
      run_line(c.line);
      ADD_FAILURE() << c.line << " went on";
    } catch (const exec_exit& e) {
      EXPECT_EQ(e.code, 1);
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.err) << c.line;
  }
}

TEST_F(OutputStatements, DeleteAndSnap) {
  std::ofstream(at("doomed")) << "x";
  run_line("DELETE(\"" + at("doomed") + "\")");
  EXPECT_FALSE(fs::exists(at("doomed")));
  run_line("DELETE(" + at("doomed") + ")");  // not there: nothing said

  run_.image.add_entry("#START");
  run_.image.add_entry("");
  run_.image.add_entry("LOG(\"x\")");
  run_.vars.string[1] = at("listing");
  // The file name comes from @STRING1 although the ')' is missing, and the empty entry in the
  // image gives no line in the listing.
  run_line("SNAP(@STRING1");
  EXPECT_EQ(slurp(at("listing")), "#START\r\nLOG(\"x\")\r\n");
}

// Each program run prints its arguments one to a line into a file.
TEST_F(OutputStatements, SystemRunsWordsWithoutAShell) {
  const std::string script = at("args.sh");
  std::ofstream(script) << "#!/bin/sh\nfor a in \"$@\"; do echo \"[$a]\"; done > " << at("args") << "\nexit 7\n";
  fs::permissions(script, fs::perms::owner_all);

  system_statement(run_.vars, "\"/bin/false\"", true);
  EXPECT_EQ(run_.vars.resultcode, 1);
  // Not literal: the text is split at blanks and run without a shell, so the ';', $(id) and the
  // backquotes reach the program as plain words. The script's exit code 7 lands in resultcode.
  system_statement(run_.vars, script + " x; touch " + at("pwned") + " $(id) `id`", false);
  EXPECT_EQ(run_.vars.resultcode, 7);
  EXPECT_EQ(slurp(at("args")), "[x;]\n[touch]\n[" + at("pwned") + "]\n[$(id)]\n[`id`]\n");
  EXPECT_FALSE(fs::exists(at("pwned")));
  // A program alone gets the two blanks left of the three added: no words.
  system_statement(run_.vars, script, true);
  // The script's redirection empties the file even when its loop prints nothing, so this shows
  // that no word was passed.
  EXPECT_EQ(slurp(at("args")), "");

  // The command interpreter: the shell for a literal command only.
  system_statement(run_.vars, "\"cmd.exe /c touch " + at("shell") + "\"", true);
  EXPECT_EQ(run_.vars.resultcode, 0);
  EXPECT_TRUE(fs::exists(at("shell")));
  testing::internal::CaptureStderr();
  run_.vars.string[1] = "cmd.exe /c touch " + at("pwned");
  // With '@' behind SYSTEM( the executor passes literal as false, so no shell stands in for
  // cmd.exe; the start fails and resultcode becomes -1.
  run_line("SYSTEM(@STRING1)");
  EXPECT_EQ(run_.vars.resultcode, -1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "\r\n<< DosExecPgm(cmd.exe,/c touch " + at("pwned") + ") returned 2 >>\r\n\r\n");
  EXPECT_FALSE(fs::exists(at("pwned")));
}

}  // namespace
}  // namespace script
