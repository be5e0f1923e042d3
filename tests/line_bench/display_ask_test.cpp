// Display files that ask and remember, over a real pipe line: a
// questionnaire with its answer file, and the datafile carried from one
// call to the next.
#include <gtest/gtest.h>

#include <climits>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/datafile.h"
#include "common/file_rec.h"
#include "common/record_file.h"
#include "platform/test_support.h"
#include "tests/line_bench/bench.h"
#include "tests/line_bench/far_end.h"

namespace {

using platform::testing::has;

// Runs the bench program on a pipe with the test as the caller, shows it display files that ask
// questions, and compares the bytes received and the files left behind. call() starts a new bench
// process, answer() waits for a prompt before sending its keys, and finish() waits for the process
// to end before reading what came. The temporary directory outlives a call, so a second call() in
// a test finds the files of the first; that is how answer files and datafiles are carried over.
constexpr int NODE = 4;
// Limit for one wait at the far end. finish() gives the process three times this, 30000 ms, which
// is longer than the 20000 handed to the bench as --patience.
constexpr int WAIT_MS = 10000;

class DisplayAsk : public testing::Test {
 protected:
  platform::testing::TempRuntime tmp;
  node_config cfg;
  user_rec user = bench::base_user();
  bench::installed inst;
  std::unique_ptr<bench::FarEnd> far;
  bench::BenchRun run;
  // Built from tmp, so tmp has to stay declared above it: members are initialised in the order
  // they are declared.
  std::string report = tmp / "report";
  std::vector<std::string> before;  // steps before the displays
  // Called by call() after the fixed settings, so a test can override them; left empty, it is
  // skipped.
  std::function<void(node_config&)> configure;

  // Single-key commands: the tests answer some questions with one key and no CR.
  void SetUp() override { user.HOTKEYS = 1; }

  void put_file(const std::string& name, const std::string& text) {
    // Binary mode keeps CR LF as written, and the temporary stream closes at the end of the
    // statement, before a bench can open the file.
    std::ofstream(tmp / name, std::ios::binary) << text;
  }

  // One call: the ask commands wired, then each display file of `names`
  // (in the node's directory) shown; `clock` fixes the bench's clock.
  void call(const std::vector<std::string>& names, const std::string& clock = "") {
    // The pipe and segment names come from the node number, which does not change, so the previous
    // call's far end and segments are dropped before the node is installed again.
    far.reset();
    inst = {};
    std::remove(report.c_str());
    cfg = bench::base_config(NODE, tmp.path, true);
    cfg.XCMD_CHAR = '@';
    // More than 16 bits hold: cut to 16 it would appear as 4464 instead of 70000 in the answer
    // file's header.
    cfg.CALLER_ID = 70000;
    if (configure) configure(cfg);
    // An ASSERT leaves just this function, not the test, which is why tests wrap call() and
    // answer() in ASSERT_NO_FATAL_FAILURE.
    ASSERT_EQ(bench::install_node(tmp.path, cfg, user, inst), "");
    std::vector<std::string> args;
    if (!clock.empty()) {
      ASSERT_NE(platform::testing::faketime_library(), "") << "faketime is needed";
      // The clock wrapper must come first in the argument list, since the bench program runs under
      // it.
      args = platform::testing::under_fake_clock(clock);
    }
    args.insert(args.end(), {bench::fixture_program("line_bench"), "--node", std::to_string(NODE), "--line",
                             "pipe:" + bench::bench_pipe_name(NODE), "--report", report, "--patience", "20000",
                             "open_log", "ask"});
    args.insert(args.end(), before.begin(), before.end());
    for (const std::string& n : names) args.insert(args.end(), {"show", tmp / n});
    std::string err;
    ASSERT_TRUE(run.start(args, err)) << err;
    far = bench::PipeFar::connect(bench::bench_pipe_name(NODE), 'F', err);
    ASSERT_TRUE(far) << err;
  }

  // What the caller saw once the bench has ended.
  std::string finish(const std::string& awaited) {
    EXPECT_EQ(run.wait(WAIT_MS * 3), 0) << bench::file_text(report);
    (void)far->wait_for(awaited, WAIT_MS);
    // Waits a little longer so that surplus bytes after the awaited text are caught by the
    // caller's comparison too.
    far->settle(150);
    return far->received();
  }

  // Sends `answer` once the caller has seen `prompt`.
  void answer(const std::string& prompt, const std::string& answer) {
    // The search covers all that was received so far, so a prompt seen before matches at once. A
    // repeated question therefore has to be awaited by a longer text, such as the echo, bell and
    // erasure before it.
    ASSERT_TRUE(far->wait_for(prompt, WAIT_MS)) << far->received();
    ASSERT_TRUE(far->send(answer));
  }

  std::string log_text() { return bench::file_text(tmp / ("activity." + std::to_string(NODE))); }
};

// Counts matches that do not overlap: the search goes on behind the last one. An empty part would
// find the same place for ever.
int count_of(const std::string& text, const std::string& part) {
  int n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

// Rubs out three columns, the length of the refused answer "150".
const std::string ERASE3 = "\b \b\b \b\b \b";

TEST_F(DisplayAsk, AQuestionnaireAsksChecksAndLogsItsAnswers) {
  set_user_text(user.STREET1, "12 ST JAMES SQUARE");
  set_user_text(user.STATE, "MIDDX");
  set_user_text(user.ZIP, "SW1");
  set_user_text(user.PHONE1, "555-1234");
  put_file("xcmd.sub", "126 = 45\r\n");  // '~' becomes '-'
  // The first three lines ask, the forms with a quoted label write to the answer file without
  // showing anything, and the last line shows the values.
  put_file("quest.bbs",
           "@C0Age? @N5(1,99);\r\n"
           "Colour? @Z2('RGB');\r\n"
           "Name? @Z3(20);\r\n"
           "@N5(\"Age: \");@Z2(\"Colour: \");@Z3(\"Name: \");"
           "Got @N5; @Z2; @Z3;.\r\n");
  // A fixed clock lets the date and time in the answer file's header be compared exactly.
  ASSERT_NO_FATAL_FAILURE(call({"quest"}, "@2026-12-22 09:05:00"));
  ASSERT_NO_FATAL_FAILURE(answer("Age? ", "150\r"));  // out of range: the bell and the question again
  ASSERT_NO_FATAL_FAILURE(answer("150\r\n\a" + ERASE3, "42\r"));
  ASSERT_NO_FATAL_FAILURE(answer("Colour? ", "x"));  // not a choice
  ASSERT_NO_FATAL_FAILURE(answer("x\a\b \b", "\r"));  // nothing: the bell alone
  ASSERT_NO_FATAL_FAILURE(answer("x\a\b \b\a", "g"));
  ASSERT_NO_FATAL_FAILURE(answer("Name? ", "Ada~Lovelace\r"));
  // The CR typed after Age and Name is echoed as CR LF and the file's own line end follows, giving
  // two. Colour takes one key, so it has the file's line end alone. The echo keeps the ~ as typed,
  // while the value has the dash.
  EXPECT_EQ(finish("Got 42 g Ada-Lovelace.\r\n"),
            "\r\nAge? 150\r\n\a" + ERASE3 + "42\r\n\r\n"
            "Colour? x\a\b \b\ag\r\n"
            "Name? Ada~Lovelace\r\n\r\n"
            "Got 42 g Ada-Lovelace.\r\n");
  // The answer file takes the display file's name, with the node number in two digits as
  // extension: node 4 gives r04.
  EXPECT_EQ(bench::file_text(tmp / "quest.r04"),
            std::string(60, '-') + "\r\n"
            "**** USER: ADA LOVELACE\r\n"
            "****** ID: \"/70000\"   AGE: 66\r\n"
            "**** FROM: 12 ST JAMES SQUARE\r\n"
            "           \r\n"
            "           LONDON, MIDDX SW1 - UK\r\n"
            "** PHONE1: 555-1234    PHONE2: \r\n"
            "* * * ANSWERS LOGGED AT 09:05 on Tuesday, 22 December 2026\r\n\r\n"
            "Age: 42\r\n"
            "Colour: g\r\n"
            "Name: Ada-Lovelace\r\n"
            "\x1a");
  EXPECT_TRUE(has(log_text(), "* * * ANSWERS LOGGED AT 09:05 on Tuesday, 22 December 2026")) << log_text();

  // The next display of the file starts a header of its own after the
  // answers before; the ^Z moves to the new end.
  put_file("again.bbs", "@N5=7;@N5(\"Again: \");\r\n");
  // The new questions take over the old name, because the answer file is found by it; under
  // another name they would not be appended to quest.r04.
  std::rename((tmp / "again.bbs").c_str(), (tmp / "quest.bbs").c_str());
  ASSERT_NO_FATAL_FAILURE(call({"quest"}, "@2026-12-23 18:30:00"));
  (void)finish("\r\n");
  std::string file = bench::file_text(tmp / "quest.r04");
  // The dashes follow the last old answer directly, which shows that the earlier ^Z was
  // overwritten.
  EXPECT_TRUE(file.ends_with("Name: Ada-Lovelace\r\n" + std::string(60, '-') + "\r\n**** USER: ADA LOVELACE\r\n" +
                             "****** ID: \"/70000\"   AGE: 66\r\n" + "**** FROM: 12 ST JAMES SQUARE\r\n" +
                             "           \r\n" + "           LONDON, MIDDX SW1 - UK\r\n" +
                             "** PHONE1: 555-1234    PHONE2: \r\n" +
                             "* * * ANSWERS LOGGED AT 18:30 on Wednesday, 23 December 2026\r\n\r\nAgain: 7\r\n\x1a"))
      << file;
  EXPECT_EQ(std::count(file.begin(), file.end(), '\x1a'), 1);
}

TEST_F(DisplayAsk, ASingleDigitRangeTakesOneKeyWithSingleKeyCommands) {
  put_file("key.bbs", "@C0@N5(0,9);=@N5;\r\n");
  ASSERT_NO_FATAL_FAILURE(call({"key"}));
  // No CR is sent: with 0 to 9 as the range one digit is a complete answer, and the bench adds the
  // CR LF itself.
  ASSERT_NO_FATAL_FAILURE(answer("\r\n", "7"));
  EXPECT_EQ(finish("=7\r\n"), "\r\n7\r\n=7\r\n");
}

// Every value is written by $ in one call and read back by & in the next.
TEST_F(DisplayAsk, TheDatafileCarriesAllValuesToALaterCall) {
  const std::string data = tmp / "vars.dat";
  // String 0 has to be the path, because $0 takes the datafile's name from it. Strings 5 and 6 try
  // the longest length, the 129 also given to read_datafile(), and the empty one.
  auto string_value = [&](int i) {
    if (i == 0) return data;
    if (i == 5) return std::string(129, 'L');
    if (i == 6) return std::string();
    return "text " + std::to_string(i) + " with spaces";
  };
  // Entries 1 and 2 try both ends of the 32-bit range; the rest differ from each other and cross
  // zero, from -50000 at 0 over 50 at 50 to 49099 at 99.
  auto tally_value = [](int i) -> long {
    if (i == 1) return INT32_MIN;
    if (i == 2) return INT32_MAX;
    return i * 1001L - 50000;
  };
  std::string save = "@C0";
  for (int i = 0; i < 100; ++i)
    save += "@N" + std::to_string(i) + "=" + std::to_string(tally_value(i)) + ";@Z" + std::to_string(i) + "=\"" +
            string_value(i) + "\";";
  save += "@$0saved\r\n";
  put_file("save.bbs", save);
  ASSERT_NO_FATAL_FAILURE(call({"save"}));
  EXPECT_EQ(finish("saved\r\n"), "\r\nsaved\r\n");

  // Reading the file directly first tells a fault in writing from one in restoring.
  datafile_values back;
  ASSERT_EQ(read_datafile(data, 129, back).status, datafile_status::OK);
  for (int i = 0; i < 100; ++i) {
    EXPECT_EQ(back.tally[i], tally_value(i)) << i;
    EXPECT_EQ(back.string[i], string_value(i)) << i;
  }

  // The name sits in string 9 this time, and loading replaces it with the saved "text 9 with
  // spaces". The values can come from nowhere but the file, as this is a new process.
  std::string restore = "@C0@Z9=\"" + data + "\";@&9";
  std::string want = "\r\n";
  for (int i = 0; i < 100; ++i) {
    restore += "@N" + std::to_string(i) + ";|@Z" + std::to_string(i) + ";|";
    want += std::to_string(tally_value(i)) + "|" + string_value(i) + "|";
  }
  put_file("restore.bbs", restore + "\r\n");
  ASSERT_NO_FATAL_FAILURE(call({"restore"}));
  EXPECT_EQ(finish("|\r\n"), want + "\r\n");
}

TEST_F(DisplayAsk, ADatafileErrorIsANoteForTheSysopOnly) {
  // Loading stops at the unquoted string: TALLY1 is already set to 5, while TALLY3 behind it stays
  // 0, hence "5,0".
  put_file("bad.dat", "@TALLY1=5\r\n@STRING2=unquoted\r\n@TALLY3=7\r\n");
  // The / that joins a name to the directory binds tighter than +, so the paths are complete
  // before the text around them is added.
  put_file("load.bbs", "@Z0=\"" + tmp / "bad.dat" + "\";@&0@N1;,@N3;\r\n"
                       "@Z0=\"" + tmp / "none.dat" + "\";@&0@Z0=\"/etc/passwd\";@$0done\r\n");
  ASSERT_NO_FATAL_FAILURE(call({"load"}));
  EXPECT_EQ(finish("done\r\n"), "\r\n5,0\r\ndone\r\n");
  std::string log = log_text();
  EXPECT_TRUE(has(log, "<< Error: Bad Assignment in datafile: >>")) << log;
  EXPECT_TRUE(has(log, "<< Error: File \"" + tmp / "none.dat" + "\" does not exist >>")) << log;
  EXPECT_TRUE(has(log, "<< Datafile \"/etc/passwd\" lies outside the node's directories >>")) << log;
}

file_rec file(const char* name, char area, std::uint32_t size, const char* password = "") {
  // Starts zeroed, so a record is neither deleted nor private unless that is set; an empty
  // password leaves it public.
  file_rec r{};
  set_field_text(r.NAME, name);
  r.AREA = area;
  r.SIZE = size;
  set_field_text(r.DATE, "12/01/2026");
  if (*password) {
    r.PRIVATE = 1;
    set_field_text(r.PASSWORD, password);
  }
  return r;
}

// M looks a name up in the current file base (here base 0, whose file.dat
// the test writes through the record layer) and leaves the path to send,
// behind the password of a private file.
TEST_F(DisplayAsk, TheFileLookupFindsAFileAndKeepsItsPassword) {
  {
    // The inner block closes the record file before the bench opens it.
    RecordFile<file_rec> db;
    ASSERT_EQ(db.open(tmp / "FILE.DAT", "FILE"), 0u);
    file_rec gone = file("GONE.TXT", 'A', 1);
    gone.DELETED = 1;
    std::uint32_t i = 0;
    for (const file_rec& r : {file("PUBLIC.ZIP", 'A', 1234), file("SECRET.TXT", 'A', 99, "Sesame"),
                              file("OTHER.TXT", 'B', 5), gone})
      ASSERT_EQ(db.write(i++, r), 0u);
  }
  // The directories differ in case and in the trailing backslash; the expected paths come out in
  // capitals with exactly one separator.
  configure = [](node_config& c) {
    set_config_text(c.FILEDES[0], "Area A");
    set_config_text(c.FILEDIR[0], "C:\\Files\\a");
    set_config_text(c.FILEDES[1], "Area B");
    set_config_text(c.FILEDIR[1], "C:\\FILES\\B\\");
  };
  set_field_letters(user.FILE_D_AREAS, "A");
  before = {"filebase", "0"};
  std::string lookups;
  // The private file is asked for three times: for a right password, for three wrong ones, and for
  // an empty answer.
  for (const char* name : {"public.zip", "Public", "other.txt", "gone.txt", "nothing", "secret.txt", "secret.txt",
                           "secret.txt"})
    lookups += std::string("@Z1=\"") + name + "\";@M1:@Z1;|\r\n";
  put_file("find.bbs", "@C0" + lookups + "@Z40=\"public.arc\";@M40:@Z40;|\r\n");
  ASSERT_NO_FATAL_FAILURE(call({"find"}));
  const std::string prompt = "\r\n Password => ";
  std::size_t seen = 0;
  auto at_prompt = [&](const std::string& reply) {
    // The prompt is the same each time, so the search starts behind the last one found; otherwise
    // the next reply would go out too early.
    ASSERT_TRUE(far->wait_for(prompt, WAIT_MS, seen)) << far->received();
    seen = far->received().find(prompt, seen) + prompt.size();
    ASSERT_TRUE(far->send(reply));
  };
  ASSERT_NO_FATAL_FAILURE(at_prompt("sesame\r"));  // right, in any case
  for (const char* wrong : {"open\r", "se-same\r", "Sesame!\r"}) ASSERT_NO_FATAL_FAILURE(at_prompt(wrong));
  ASSERT_NO_FATAL_FAILURE(at_prompt("\r"));  // nothing: the lookup ends
  // An answer that may be empty does not end its line: the lookup does.
  std::string dots3 = prompt + "....\r\n" + prompt + ".......\r\n" + prompt + ".......\r\n";
  // Passwords are echoed as one dot a character: six for "sesame", then four, seven and seven for
  // the wrong ones.
  EXPECT_EQ(finish("|\r\n"),
            "\r\n:C:\\FILES\\A\\PUBLIC.ZIP|\r\n"
            ":|\r\n"  // a name is looked up whole: "PUBLIC." is no file
            ":OTHER.TXT|\r\n"  // not an area the caller may download from
            ":|\r\n:|\r\n" +
                prompt + "......\r\n:C:\\FILES\\A\\SECRET.TXT|\r\n" + dots3 + ":|\r\n" + prompt +
                "\r\n:|\r\n"
                "\a\r\n That file exists as \"PUBLIC.ZIP\"\r\n:C:\\FILES\\A\\PUBLIC.ZIP 1234 12/01/2026|\r\n");
  std::string log = log_text();
  EXPECT_EQ(count_of(log, "Wrong password 3 times for file \"SECRET.TXT\""), 1) << log;
  // Leaving off the first letter catches the password as stored and as typed.
  for (const char* secret : {"esame", "ESAME", "open"}) EXPECT_FALSE(has(log, secret)) << log;
}

}  // namespace
