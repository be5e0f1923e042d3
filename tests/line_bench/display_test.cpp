// Display files shown to a caller at the far end of a real line: the bytes
// he receives against expected files written from the command rules.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/callback_list.h"
#include "common/scramble.h"
#include "platform/clock.h"
#include "platform/test_support.h"
#include "session/core/session_end.h"
#include "tests/line_bench/bench.h"
#include "tests/line_bench/far_end.h"

namespace {

using platform::testing::has;

constexpr int NODE = 4;
constexpr int WAIT_MS = 10000;

std::string golden(const std::string& name) {
  return bench::file_text(std::string(TARN_SOURCE_DIR) + "/tests/line_bench/display/" + name);
}

int count(const std::string& text, const std::string& part) {
  int n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

class DisplayFiles : public testing::Test {
 protected:
  platform::testing::TempRuntime tmp;
  node_config cfg;
  user_rec user = bench::base_user();
  bench::installed inst;
  std::unique_ptr<bench::FarEnd> far;
  bench::BenchRun run;
  std::string report = tmp / "report";
  std::function<void(node_config&)> configure;
  bool serial = false;  // a modem's line instead of a pipe

  void SetUp() override { user.HOTKEYS = 1; }

  // A display file in the node's directory; "{DIR}" becomes that directory.
  void put_file(const std::string& name, std::string text) {
    for (std::size_t at; (at = text.find("{DIR}")) != std::string::npos;) text.replace(at, 5, tmp.path);
    std::ofstream(tmp / name, std::ios::binary) << text;
  }

  // Shows each of `names` (in the node's directory) to a pipe caller.
  void show(const std::vector<std::string>& names, const std::vector<std::string>& more = {}) {
    cfg = bench::base_config(NODE, tmp.path, !serial);
    cfg.XCMD_CHAR = '@';
    cfg.CALLER_ID = 70000;  // U1 is the 32-bit ID
    if (configure) configure(cfg);
    ASSERT_EQ(bench::install_node(tmp.path, cfg, user, inst), "");
    std::string err;
    std::unique_ptr<bench::SerialFar> modem;
    if (serial) {
      modem = bench::SerialFar::start(tmp.path, err);
      ASSERT_TRUE(modem) << err;
    }
    std::string line = serial ? "serial:" + modem->link() : "pipe:" + bench::bench_pipe_name(NODE);
    std::vector<std::string> args = {bench::fixture_program("line_bench"), "--node", std::to_string(NODE),
                                     "--line", line, "--report", report, "--patience", "20000", "open_log"};
    for (const std::string& n : names) args.insert(args.end(), {"show", tmp / n});
    args.insert(args.end(), more.begin(), more.end());
    ASSERT_TRUE(run.start(args, err)) << err;
    if (serial) {
      ASSERT_TRUE(bench::wait_report(report, "serial", WAIT_MS)) << bench::file_text(report);
      ASSERT_TRUE(modem->ring());
      far = std::move(modem);
      ASSERT_TRUE(bench::wait_report(report, "line", WAIT_MS)) << bench::file_text(report);
      return;
    }
    far = bench::PipeFar::connect(bench::bench_pipe_name(NODE), 'F', err);
    ASSERT_TRUE(far) << err;
  }

  // The bench's end and everything the caller received, once the bytes
  // awaited (the expected end of the display) have come.
  std::string finish(const std::string& awaited = "", int exit_code = 0) {
    EXPECT_EQ(run.wait(WAIT_MS * 3), exit_code) << bench::file_text(report);
    if (!awaited.empty()) (void)far->wait_for(awaited.substr(awaited.size() > 40 ? awaited.size() - 40 : 0), WAIT_MS);
    far->settle(150);
    return far->received();
  }

  void expect_seen(const std::string& want) { EXPECT_EQ(finish(want), want); }

  std::vector<std::string> shown() { return bench::report_values(report, "shown"); }
  std::string log_text() { return bench::file_text(tmp / ("activity." + std::to_string(NODE))); }
};

TEST_F(DisplayFiles, CommandsOfEveryKindGiveTheExpectedBytes) {
  put_file("commands.bbs", golden("commands.bbs"));
  ASSERT_NO_FATAL_FAILURE(show({"commands"}));
  expect_seen(golden("commands.expect"));
  EXPECT_EQ(shown(), std::vector<std::string>{"0"});  // C19
  EXPECT_TRUE(has(log_text(), "logged")) << log_text();
  EXPECT_TRUE(has(log_text(), "Reading \"" + tmp / "commands.bbs\"")) << log_text();
}

TEST_F(DisplayFiles, AMessageWhoseAuthorsRightsAreNotKnownRunsOutputCommandsOnly) {
  for (const char* from : {"-1", "5"}) {  // the system; a user whose record cannot be read
    SCOPED_TRACE(from);
    put_file("msg.txt", "@U3 @T\"noted\" @C17 after\r\n");
    std::vector<std::string> steps = {"show_msg", std::string(from) + "," + tmp / "msg.txt"};
    ASSERT_NO_FATAL_FAILURE(show({}, steps));
    // T is not run: its quote and text are shown; C17 is not run, its terminator is.
    expect_seen("\r\nAda \"noted\"  after\r\n");
    EXPECT_FALSE(has(log_text(), "noted")) << log_text();
    far.reset();
    inst = {};
  }
}

TEST_F(DisplayFiles, TheFormShownFollowsTheCallersColourAndAMissingFileShowsNothing) {
  struct Case {
    std::uint8_t color, noansi;
    bool bbs_too;
    std::string seen, result;
  };
  for (const Case& c : {Case{1, 255, true, "\r\nansi\r\n", "1"}, Case{0, 255, true, "\r\nplain\r\n", "1"},
                        Case{1, 1, true, "\r\nplain\r\n", "1"}, Case{0, 255, false, "", "0"}}) {
    SCOPED_TRACE(testing::Message() << "COLOR " << int(c.color) << " NOANSI " << int(c.noansi));
    user.COLOR = c.color;
    configure = [&](node_config& n) { n.NOANSI = c.noansi; };
    put_file("menu.scr", "ansi\r\n");
    if (c.bbs_too) put_file("menu.bbs", "plain\r\n");
    else std::remove((tmp / "menu.bbs").c_str());
    put_file("empty.bbs", "");
    ASSERT_NO_FATAL_FAILURE(show({"menu", "empty"}));
    expect_seen(c.seen);
    EXPECT_EQ(shown(), (std::vector<std::string>{c.result, "1"}));
    far.reset();
    inst = {};
    std::remove(report.c_str());
  }
}

TEST_F(DisplayFiles, AScrambledFileIsShownAsItsPlainText) {
  configure = [](node_config& n) {
    n.PARENT_SERNUM = 98765;
    n.ENCRYPT_MAIL = 0;  // the key is used whatever this says
  };
  std::string text = "Hi @U3!\r\n";
  xor_alternating(text.data(), text.size(), digit_sum_key(98765));
  put_file("secret.bbs", "\xFF" + text);
  ASSERT_NO_FATAL_FAILURE(show({"secret"}));
  expect_seen("\r\nHi Ada!\r\n");
}

std::string pages(int from, int to) {
  std::string s;
  for (int i = from; i <= to; ++i) s += "line " + std::string(i < 10 ? "0" : "") + std::to_string(i) + "\r\n";
  return s;
}

const std::string MORE = "\r\n- - - More - - - [C]ontinue, [S]top, [N]onstop => ";

TEST_F(DisplayFiles, TheMorePromptStopsAPlainFileAfterAPageAndSStopsIt) {
  configure = [](node_config& n) { n.MORE_ADJUST = -2; };  // 22 lines a page
  put_file("pages.bbs", golden("pages.bbs"));
  ASSERT_NO_FATAL_FAILURE(show({"pages"}));
  ASSERT_TRUE(far->wait_for("=> ", WAIT_MS));
  ASSERT_TRUE(far->send("s"));
  expect_seen("\r\n" + pages(1, 21) + "line 22" + MORE + "s\r\n");
  EXPECT_TRUE(has(log_text(), "* * Stopped Display at \"More\" prompt * *")) << log_text();
}

TEST_F(DisplayFiles, NonstopAtTheMorePromptErasesItAndRunsOn) {
  put_file("pages.bbs", golden("pages.bbs"));
  ASSERT_NO_FATAL_FAILURE(show({"pages"}));
  ASSERT_TRUE(far->wait_for("=> ", WAIT_MS));
  ASSERT_TRUE(far->send("n"));
  std::string erase;
  for (int i = 0; i < 51; ++i) erase += "\b \b";
  expect_seen("\r\n" + pages(1, 23) + "line 24" + MORE + "n" + erase + pages(25, 30));
}

TEST_F(DisplayFiles, AnAnsiScreenIsNeverPaged) {
  user.COLOR = 1;
  put_file("pages.scr", golden("pages.bbs"));
  ASSERT_NO_FATAL_FAILURE(show({"pages"}));
  expect_seen("\r\n" + pages(1, 30));
}

TEST_F(DisplayFiles, ASpaceStopsTheDisplayAndIsLogged) {
  user.DISPLAY_MORE = 0;
  std::string tail;
  for (int i = 0; i < 100; ++i) tail += "more text\r\n";
  put_file("long.bbs", "start\r\n@C1\r\n" + tail);
  ASSERT_NO_FATAL_FAILURE(show({"long"}));
  ASSERT_TRUE(far->wait_for("start\r\n", WAIT_MS));
  ASSERT_TRUE(far->send("x "));  // C1 takes the x
  expect_seen("\r\nstart\r\n\r\r\n* * * STOPPED * * *\r\n");
  EXPECT_TRUE(has(log_text(), "* * Stopped Display with Spacebar * *")) << log_text();
}

TEST_F(DisplayFiles, CtrlSHoldsTheDisplayUntilCtrlQ) {
  user.DISPLAY_MORE = 0;
  // C1 takes the key; the Ctrl-S behind it is waiting when the display goes on.
  put_file("held.bbs", "one\r\n@C1\r\ntwo\r\n");
  ASSERT_NO_FATAL_FAILURE(show({"held"}));
  ASSERT_TRUE(far->wait_for("one\r\n", WAIT_MS));
  ASSERT_TRUE(far->send("x\x13"));
  platform::sleep_ms(1000);
  EXPECT_FALSE(has(far->received(), "two")) << "the display went on under Ctrl-S";
  ASSERT_TRUE(far->send("\x11"));
  expect_seen("\r\none\r\n\r\ntwo\r\n");
}

TEST_F(DisplayFiles, AFileHandingOverToItselfAThousandTimesEndsCleanly) {
  put_file("self.bbs", golden("self.bbs"));
  ASSERT_NO_FATAL_FAILURE(show({"self"}));
  std::string got = finish("done\r\n");
  EXPECT_EQ(got, std::string() + [] {
    std::string s;
    for (int i = 0; i < 1000; ++i) s += "\r\n";
    return s;
  }() + "done\r\n");
  EXPECT_EQ(shown(), std::vector<std::string>{"1"});
}

TEST_F(DisplayFiles, NestedFilesStopAtSixteenLevelsWithALogNote) {
  put_file("nest.bbs", golden("nest.bbs"));
  ASSERT_NO_FATAL_FAILURE(show({"nest"}));
  std::string in, out;
  for (int i = 0; i < 17; ++i) {
    in += "\r\nx";
    out += "\r\n";
  }
  expect_seen(in + out);
  EXPECT_EQ(count(log_text(), "nested 16 deep"), 1) << log_text();
}

TEST_F(DisplayFiles, TheFiftiethOutstandingCallIsRefusedWithTheStackMessage) {
  put_file("calls.bbs", golden("calls.bbs"));
  ASSERT_NO_FATAL_FAILURE(show({"calls"}));
  expect_seen("\r\n; end\r\n");
  EXPECT_EQ(count(log_text(), "<< KallPtr (@Kx) exceeds stack of 50 calls >>"), 1) << log_text();
}

TEST_F(DisplayFiles, TheCallBackCheckOfASerialLineAsksForACallBackOrTakesItsMarker) {
  constexpr std::uint32_t SERNUM = 98765;
  struct Case {
    const char* what;
    bool serial;
    const char* file;
    std::vector<std::string> list;  // empty: no callback list
    bool marker;                    // 70000.rb (and an old 70000.cb) present
    std::string seen;
    int exit_code;
    bool cb_after;
  };
  const std::vector<std::string> named = {"/5:elsewhere", " / 70000 : 555-1212"};
  for (const Case& c : {
           Case{"listed, first call: a call-back is asked for", true, "a@E98;b\r\n", named, false, "\r\na",
                END_SESSION_EXIT, true},
           Case{"listed, the call-back itself", true, "a@E98;b\r\n", named, true, "\r\na;b\r\n", 0, false},
           Case{"not listed", true, "a@E98;b\r\n", {"/7000:x", "/700000:x", "70000:x"}, false, "\r\na;b\r\n", 0,
                false},
           Case{"no list", true, "a@E98;b\r\n", {}, false, "\r\na;b\r\n", 0, false},
           Case{"E99 alone", true, "a@E99;b\r\n", {}, false, "\r\na", END_SESSION_EXIT, true},
           Case{"E99 on a pipe", false, "a@E99;@E98;b\r\n", named, false, "\r\na;;b\r\n", 0, false},
       }) {
    SCOPED_TRACE(c.what);
    serial = c.serial;
    configure = [](node_config& n) { n.PARENT_SERNUM = SERNUM; };
    std::remove((tmp / "CALLBACK.VLN").c_str());
    if (!c.list.empty()) put_file("CALLBACK.VLN", encode_callback_list(c.list, callback_keys_for(SERNUM)));
    std::remove((tmp / "70000.cb").c_str());
    std::remove((tmp / "70000.rb").c_str());
    if (c.marker) {
      put_file("70000.rb", "");
      put_file("70000.cb", "");
    }
    put_file("cb.bbs", c.file);
    ASSERT_NO_FATAL_FAILURE(show({"cb"}));
    EXPECT_EQ(finish(c.seen, c.exit_code), c.seen);
    EXPECT_EQ(std::filesystem::exists(tmp / "70000.cb"), c.cb_after);
    EXPECT_FALSE(std::filesystem::exists(tmp / "70000.rb"));
    far.reset();
    inst = {};
    std::remove(report.c_str());
  }
}

TEST_F(DisplayFiles, TheCallbackListIsShownToUserZeroOnly) {
  constexpr std::uint32_t SERNUM = 4242;
  for (std::int32_t id : {0, 70000}) {
    SCOPED_TRACE(id);
    configure = [id](node_config& n) {
      n.PARENT_SERNUM = SERNUM;
      n.CALLER_ID = id;
    };
    put_file("CALLBACK.VLN", encode_callback_list({"/0: sysop", "/70000:555-1212"}, callback_keys_for(SERNUM)));
    put_file("cb.bbs", "@E97;end\r\n");
    ASSERT_NO_FATAL_FAILURE(show({"cb"}));
    expect_seen(id == 0 ? "\r\n/0: sysop\r\n/70000:555-1212\r\n;end\r\n" : "\r\n;end\r\n");
    far.reset();
    inst = {};
  }
}

TEST_F(DisplayFiles, TheBirthdayGreetingShowsTheFirstNameCapitalised) {
  platform::DateTime now = platform::now_local();
  char dob[11];
  std::snprintf(dob, sizeof dob, "%02d/%02d/1960", now.month, now.day);
  set_user_text(user.DOB, dob);
  set_user_text(user.FIRSTNAME, "mcADA");
  ASSERT_NO_FATAL_FAILURE(show({}, {"birthday"}));
  expect_seen("Happy Birthday, Mcada\r\n");
}

// Not run by CI (--gtest_also_run_disabled_tests): a 60 KB ANSI screen
// with 500 values, shown to a pipe caller; the figure is the whole show.
TEST_F(DisplayFiles, DISABLED_BenchAnAnsiScreenWithFiveHundredValues) {
  user.COLOR = 1;
  std::string screen;
  for (int i = 0; screen.size() < 60000; ++i) {
    screen += "\x1b[1;3" + std::to_string(i % 8) + "m Line " + std::to_string(i) + " of the screen, ";
    if (i < 500) screen += "@U" + std::to_string(i % 76) + " ";
    screen += "with some text to fill it out to a line\r\n";
  }
  put_file("big.scr", screen);
  ASSERT_NO_FATAL_FAILURE(show({"big"}));
  std::string got = finish("line\r\n");
  EXPECT_GT(got.size(), 55000u);
  auto ms = bench::report_values(report, "show_ms");
  ASSERT_EQ(ms.size(), 1u);
  std::printf("60 KB ANSI screen, 500 values: %s ms from start to the last byte written\n", ms[0].c_str());
}

}  // namespace
