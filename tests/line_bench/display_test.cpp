// Display files shown to a caller at the far end of a real line: the bytes
// he receives against expected files written from the command rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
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

// Shows display files to a caller on a real line and checks the bytes he receives, along with the
// exit code, the report and the activity log. put_file() writes a display, show() installs the
// node and starts the bench on a pipe or a serial line, the test types through far, and finish()
// or expect_seen() waits for the process to end before comparing. configure, prefix and serial are
// read by show() and must be set before it. show() does not release the last run, so a test with
// several passes drops far and inst between them.
constexpr int NODE = 4;
constexpr int WAIT_MS = 10000;

std::string golden(const std::string& name) {
  // TARN_SOURCE_DIR is set by the build, so the expected files are found whatever directory the
  // test runs in.
  return bench::file_text(std::string(TARN_SOURCE_DIR) + "/tests/line_bench/display/" + name);
}

// part must not be empty, or the search would stay at the same place.
int count(const std::string& text, const std::string& part) {
  int n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

// Each test gets a new fixture and directory, but within one test the settings in user and
// configure, and the files on disk, last from pass to pass.
class DisplayFiles : public testing::Test {
 protected:
  platform::testing::TempRuntime tmp;
  node_config cfg;
  user_rec user = bench::base_user();
  bench::installed inst;
  std::unique_ptr<bench::FarEnd> far;
  bench::BenchRun run;
  // Uses tmp, which therefore has to be declared above it.
  std::string report = tmp / "report";
  std::function<void(node_config&)> configure;
  bool serial = false;  // a modem's line instead of a pipe
  std::vector<std::string> prefix;  // the bench runs under this (faketime)

  void SetUp() override { user.HOTKEYS = 1; }

  // A display file in the node's directory; "{DIR}" becomes that directory.
  void put_file(const std::string& name, std::string text) {
    // Searches from the start after each replacement, so the directory's own path must not contain
    // the mark; 5 is the mark's length.
    for (std::size_t at; (at = text.find("{DIR}")) != std::string::npos;) text.replace(at, 5, tmp.path);
    std::ofstream(tmp / name, std::ios::binary) << text;
  }

  // Shows each of `names` (in the node's directory) to a pipe caller.
  void show(const std::vector<std::string>& names, const std::vector<std::string>& more = {}) {
    // Rebuilt for each show, so nothing an earlier configure set is carried along.
    cfg = bench::base_config(NODE, tmp.path, !serial);
    cfg.XCMD_CHAR = '@';
    cfg.CALLER_ID = 70000;  // U1 is the 32-bit ID
    // Runs after the settings above, which lets a test replace them, as the callback list test
    // does with CALLER_ID.
    if (configure) configure(cfg);
    ASSERT_EQ(bench::install_node(tmp.path, cfg, user, inst), "");
    std::string err;
    std::unique_ptr<bench::SerialFar> modem;
    if (serial) {
      // The modem has to exist before the bench starts, because its link goes into the --line
      // argument.
      modem = bench::SerialFar::start(tmp.path, err);
      ASSERT_TRUE(modem) << err;
    }
    std::string line = serial ? "serial:" + modem->link() : "pipe:" + bench::bench_pipe_name(NODE);
    std::vector<std::string> args = prefix;
    // prefix comes first so that the bench runs under it. The log is opened before the first
    // display so that log_text() covers them all.
    args.insert(args.end(), {bench::fixture_program("line_bench"), "--node", std::to_string(NODE), "--line", line,
                             "--report", report, "--patience", "20000", "open_log"});
    // The names go without an extension, leaving the choice between .scr and .bbs to the session.
    // Steps in more run after these.
    for (const std::string& n : names) args.insert(args.end(), {"show", tmp / n});
    args.insert(args.end(), more.begin(), more.end());
    ASSERT_TRUE(run.start(args, err)) << err;
    if (serial) {
      // The call may ring once the bench reports the serial port, and the keys may follow once it
      // reports the line; the far end takes over the modem in between.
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
    // Waits for the last 40 characters at most, so of 100 awaited the search begins at 60. It is a
    // wait, not a check: the caller compares the text, which gives a readable difference on
    // failure.
    if (!awaited.empty()) (void)far->wait_for(awaited.substr(awaited.size() > 40 ? awaited.size() - 40 : 0), WAIT_MS);
    far->settle(150);
    return far->received();
  }

  // Compares everything received from the first byte, so extra output fails as well as missing
  // output.
  void expect_seen(const std::string& want) { EXPECT_EQ(finish(want), want); }

  // One value for each display step, in the order they ran.
  std::vector<std::string> shown() { return bench::report_values(report, "shown"); }
  std::string log_text() { return bench::file_text(tmp / ("activity." + std::to_string(NODE))); }
};

TEST_F(DisplayFiles, CommandsOfEveryKindGiveTheExpectedBytes) {
  put_file("commands.bbs", golden("commands.bbs"));
  ASSERT_NO_FATAL_FAILURE(show({"commands"}));
  expect_seen(golden("commands.expect"));
  EXPECT_EQ(shown(), std::vector<std::string>{"0"});  // C19
  EXPECT_TRUE(has(log_text(), "logged")) << log_text();
  // The log names the file with the extension that was found. The closing quote belongs to the
  // last literal, because / binds before +.
  EXPECT_TRUE(has(log_text(), "Reading \"" + tmp / "commands.bbs\"")) << log_text();
}

TEST_F(DisplayFiles, AMessageWhoseAuthorsRightsAreNotKnownRunsOutputCommandsOnly) {
  for (const char* from : {"-1", "5"}) {  // the system; a user whose record cannot be read
    SCOPED_TRACE(from);
    put_file("msg.txt", "@U3 @T\"noted\" @C17 after\r\n");
    // The step takes the author and the path as one argument with a comma between them.
    std::vector<std::string> steps = {"show_msg", std::string(from) + "," + tmp / "msg.txt"};
    ASSERT_NO_FATAL_FAILURE(show({}, steps));
    // T and C17 are not run: they are shown as written.
    expect_seen("\r\nAda @T\"noted\" @C17 after\r\n");
    EXPECT_FALSE(has(log_text(), "noted")) << log_text();
    far.reset();
    inst = {};
  }
}

// Every command of a message but the presentation ones is shown as it was
// written: nothing is read, shown from elsewhere, typed ahead, asked,
// assigned, jumped to, waited for or logged.
TEST_F(DisplayFiles, AMessagesOtherCommandsAreShownAsText) {
  // Present so that an include which was run would show SECRET instead of failing quietly.
  put_file("secret.bbs", "SECRET\r\n");
  const std::string refused =
      "@Z1=\"\\Q\\S\\10\\owned99\\Q\";@S1; @I1\"{DIR}/secret.bbs\" @T\"noted\" @W30000; @C1 @C9 @C17 @C20 "
      "@N1=5; @B1; @K1; @P1 @# @R1 @L5 @E10 @E0 @!1 @?1 @$1 @&1 @F1 @Q1 @D1 @J1 @Y1 @M1 @\\27;@\\255;@\\155;@U[+3] ";
  // The commands at both ends are run, giving "Ada" and the letter A for code 65; this proves that
  // the message is interpreted and that those between are refused one by one.
  put_file("msg.txt", "@U3 " + refused + "@\\65; end\r\n");
  // put_file() fills in the directory in the file, so the expected text needs the same
  // replacement. The mark occurs once.
  std::string shown = refused;
  shown.replace(shown.find("{DIR}"), 5, tmp.path);
  const std::int64_t started = platform::monotonic_ms();
  ASSERT_NO_FATAL_FAILURE(show({}, {"show_msg", "1," + tmp / "msg.txt"}));
  expect_seen("\r\nAda " + shown + "A; end\r\n");
  // The limit lies below the 30000 given to W but leaves ample time for the bench to start and
  // end.
  EXPECT_LT(platform::monotonic_ms() - started, 20000) << "the W was waited for";
  EXPECT_FALSE(has(log_text(), "noted")) << log_text();
  EXPECT_FALSE(has(log_text(), "secret.bbs")) << log_text();
}

// A stored message keeps its colour and cursor movement on the way to the
// reader; control strings, resets, requests the terminal would answer and
// 0xFF never reach him.
TEST_F(DisplayFiles, AShownMessageDropsTerminalControlStringsAndRequests) {
  // Some literals are split because a hex escape takes in all hex digits that follow: unsplit, the
  // c after \x1b would become part of the number.
  put_file("msg.txt",
           "a\x1b]0;owned\ab\x1b" "cc\x9b" "2Jd\x1bZe\x1b[5nf\x1b[6ng\x1b[ch\x1b[>ci\xffj\x1bP1$r\x1b\\"
           "k\x1b[1;31ml\x1b[2Cm\x1b[0m\x1b[10;1Hn\r\n");
  ASSERT_NO_FATAL_FAILURE(show({}, {"show_msg", "1," + tmp / "msg.txt"}));
  // Of the letters a to n each one survives, which shows that a dropped sequence takes no text
  // with it. The byte 0x9b goes alone, leaving "2Jd" as plain text, while colour, cursor right and
  // cursor position pass unchanged.
  expect_seen("\r\nab" "c" "2Jd" "e" "f" "g" "h" "i" "j" "k\x1b[1;31ml\x1b[2Cm\x1b[0m\x1b[10;1Hn\r\n");
}

TEST_F(DisplayFiles, TheFormShownFollowsTheCallersColourAndAMissingFileShowsNothing) {
  struct Case {
    std::uint8_t color, noansi;
    bool bbs_too;
    std::string seen, result;
  };
  // menu.scr exists in all four cases. Without colour, or with NOANSI 1, the plain form is taken,
  // and when that is missing the screen is not used in its place: nothing is sent and the result
  // is 0.
  for (const Case& c : {Case{1, 255, true, "\r\nansi\r\n", "1"}, Case{0, 255, true, "\r\nplain\r\n", "1"},
                        Case{1, 1, true, "\r\nplain\r\n", "1"}, Case{0, 255, false, "", "0"}}) {
    SCOPED_TRACE(testing::Message() << "COLOR " << int(c.color) << " NOANSI " << int(c.noansi));
    user.COLOR = c.color;
    // Holds a reference to c, which is good for this pass; the next pass assigns a new function
    // before show() calls it.
    configure = [&](node_config& n) { n.NOANSI = c.noansi; };
    put_file("menu.scr", "ansi\r\n");
    if (c.bbs_too) put_file("menu.bbs", "plain\r\n");
    else std::remove((tmp / "menu.bbs").c_str());
    put_file("empty.bbs", "");
    ASSERT_NO_FATAL_FAILURE(show({"menu", "empty"}));
    expect_seen(c.seen);
    // The empty file counts as shown although it sends nothing, not even the CR LF that begins a
    // display.
    EXPECT_EQ(shown(), (std::vector<std::string>{c.result, "1"}));
    far.reset();
    inst = {};
    // Removed so that shown() cannot pick up values of the pass before.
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
  // The marker byte is put in front after the scrambling, so it stays readable and the key starts
  // with the first byte of text.
  put_file("secret.bbs", "\xFF" + text);
  ASSERT_NO_FATAL_FAILURE(show({"secret"}));
  expect_seen("\r\nHi Ada!\r\n");
}

std::string pages(int from, int to) {
  std::string s;
  // Two digits throughout keep the lines equally long; the range includes both ends.
  for (int i = from; i <= to; ++i) s += "line " + std::string(i < 10 ? "0" : "") + std::to_string(i) + "\r\n";
  return s;
}

// Begins with CR LF because the page's last line is still without its line end when the prompt
// comes.
const std::string MORE = "\r\n- - - More - - - [C]ontinue, [S]top, [N]onstop => ";

TEST_F(DisplayFiles, TheMorePromptStopsAPlainFileAfterAPageAndSStopsIt) {
  configure = [](node_config& n) { n.MORE_ADJUST = -2; };  // 22 lines a page
  put_file("pages.bbs", golden("pages.bbs"));
  ASSERT_NO_FATAL_FAILURE(show({"pages"}));
  // Waits for the end of the prompt, so the key answers it and is not typed ahead.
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
  // Thirty lines are more than a page, so a prompt would appear if screens were paged.
  put_file("pages.scr", golden("pages.bbs"));
  ASSERT_NO_FATAL_FAILURE(show({"pages"}));
  expect_seen("\r\n" + pages(1, 30));
}

TEST_F(DisplayFiles, ASpaceStopsTheDisplayAndIsLogged) {
  user.DISPLAY_MORE = 0;
  std::string tail;
  for (int i = 0; i < 100; ++i) tail += "more text\r\n";
  // C1 holds the display until a key comes. With "x " sent together the space is already waiting
  // when the display goes on, so the result does not depend on speed.
  put_file("long.bbs", "start\r\n@C1\r\n" + tail);
  ASSERT_NO_FATAL_FAILURE(show({"long"}));
  ASSERT_TRUE(far->wait_for("start\r\n", WAIT_MS));
  ASSERT_TRUE(far->send("x "));  // C1 takes the x
  // Of the text behind C1 just the CR gets out before the space is noticed, and none of the
  // hundred lines.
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
  // There is nothing to wait for when output must not come, so the test gives it a second to
  // appear wrongly.
  platform::sleep_ms(1000);
  EXPECT_FALSE(has(far->received(), "two")) << "the display went on under Ctrl-S";
  ASSERT_TRUE(far->send("\x11"));
  expect_seen("\r\none\r\n\r\ntwo\r\n");
}

TEST_F(DisplayFiles, AFileHandingOverToItselfAThousandTimesEndsCleanly) {
  put_file("self.bbs", golden("self.bbs"));
  ASSERT_NO_FATAL_FAILURE(show({"self"}));
  std::string got = finish("done\r\n");
  // Each of the thousand starts begins with a CR LF, yet the report has one result, since one step
  // was run.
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
  // Seventeen rounds are the outer file and sixteen levels inside it. Each sends its line start
  // and x on the way in, and the rest of its line on the way back.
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
  // The refusal is not shown to the caller: he sees the display go on to its end, while the
  // message goes to the log.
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
  // The second entry has blanks around the slash and the number and still has to match. The "not
  // listed" case holds near misses: a shorter number, a longer one, and the right one without its
  // slash.
  const std::vector<std::string> named = {"/5:elsewhere", " / 70000 : 555-1212"};
  // On a serial line a listed caller without the marker is cut off after "a" with END_SESSION_EXIT
  // and 70000.cb is left for the call-back. When 70000.rb is there the display runs on and both
  // files are gone afterwards. On a pipe neither command does anything.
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
    // The list has to be encoded with the keys of the serial number the node is configured with,
    // or the session could not read it.
    if (!c.list.empty()) put_file("CALLBACK.VLN", encode_callback_list(c.list, callback_keys_for(SERNUM)));
    std::remove((tmp / "70000.cb").c_str());
    std::remove((tmp / "70000.rb").c_str());
    if (c.marker) {
      put_file("70000.rb", "");
      put_file("70000.cb", "");
    }
    put_file("cb.bbs", c.file);
    ASSERT_NO_FATAL_FAILURE(show({"cb"}));
    // Not expect_seen(), which takes an exit code other than 0 for a failure.
    EXPECT_EQ(finish(c.seen, c.exit_code), c.seen);
    EXPECT_EQ(std::filesystem::exists(tmp / "70000.cb"), c.cb_after);
    EXPECT_FALSE(std::filesystem::exists(tmp / "70000.rb"));
    far.reset();
    inst = {};
    // A report left behind would already hold "serial" and "line", and the next pass would ring
    // before its bench is ready.
    std::remove(report.c_str());
  }
}

TEST_F(DisplayFiles, TheCallbackListIsShownToUserZeroOnly) {
  constexpr std::uint32_t SERNUM = 4242;
  for (std::int32_t id : {0, 70000}) {
    SCOPED_TRACE(id);
    // Captures the ID by value and overrides the 70000 that show() has set.
    configure = [id](node_config& n) {
      n.PARENT_SERNUM = SERNUM;
      n.CALLER_ID = id;
    };
    put_file("CALLBACK.VLN", encode_callback_list({"/0: sysop", "/70000:555-1212"}, callback_keys_for(SERNUM)));
    put_file("cb.bbs", "@E97;end\r\n");
    ASSERT_NO_FATAL_FAILURE(show({"cb"}));
    // User 70000 is on the list himself and still sees nothing of it; the display simply goes on
    // behind the command.
    expect_seen(id == 0 ? "\r\n/0: sysop\r\n/70000:555-1212\r\n;end\r\n" : "\r\n;end\r\n");
    far.reset();
    inst = {};
  }
}

// Back, blank, back for each of n columns.
std::string erased(std::size_t n) {
  std::string s;
  for (std::size_t i = 0; i < n; ++i) s += "\b \b";
  return s;
}

TEST_F(DisplayFiles, TheMorePromptsOtherAnswers) {
  struct Case {
    const char* what;
    std::uint8_t hotkeys, erase;
    std::string keys, seen;
  };
  configure = [](node_config& n) { n.MORE_ADJUST = -2; };  // 22 lines a page
  const std::string head = "\r\n" + pages(1, 21) + "line 22" + MORE;
  // The erasure is 51 columns whatever was echoed: nothing after CR, three characters after "x c".
  // The last case has single-key commands off, so the letter needs a CR.
  for (const Case& c : {
           Case{"c, erased", 1, 1, "c", head + "c" + erased(51) + pages(23, 30)},
           Case{"CR, erased", 1, 1, "\r", head + erased(51) + pages(23, 30)},
           Case{"other keys are read again", 1, 1, "x c", head + "x c" + erased(51) + pages(23, 30)},
           Case{"c, not erased", 1, 0, "c", head + "c\r\n\r\n\n" + pages(23, 30)},
           Case{"two keys and CR", 0, 1, "c\r", head + "c" + erased(51) + pages(23, 30)},
       }) {
    SCOPED_TRACE(c.what);
    user.HOTKEYS = c.hotkeys;
    user.ERASE_MORE = c.erase;
    put_file("pages.bbs", golden("pages.bbs"));
    ASSERT_NO_FATAL_FAILURE(show({"pages"}));
    ASSERT_TRUE(far->wait_for("=> ", WAIT_MS));
    // The keys go out in one piece, so "x c" shows that the prompt passes over x and the space and
    // takes the c behind them.
    ASSERT_TRUE(far->send(c.keys));
    expect_seen(c.seen);
    far.reset();
    inst = {};
  }
}

// The prompt used with block writes: a space stands in place of the CR LF, and the C has round
// brackets.
const std::string BLOCK_MORE = " - - - More - - - (C)ontinue, [S]top, [N]onstop => ";

TEST_F(DisplayFiles, APlainFileWithoutCommandsGoesOutAPageAtATimeWithBlockWrites) {
  struct Case {
    const char* what;
    std::uint8_t hotkeys, erase;
    std::string keys, seen, logged;
  };
  configure = [](node_config& n) {
    n.MORE_ADJUST = -2;
    n.BLOCK_WRITES = 1;
  };
  // The prompt follows the page's last LF: the page is sent whole.
  const std::string head = "\r\n" + pages(1, 22) + BLOCK_MORE;
  for (const Case& c : {
           Case{"c", 1, 1, "c", head + "c" + erased(51) + pages(23, 44) + BLOCK_MORE, ""},
           Case{"s", 1, 1, "s", head + "s\r\n", "* * Stopped Display at \"More\" prompt * *"},
           Case{"n runs on without prompts", 1, 1, "n", head + "n" + erased(51) + pages(23, 50), ""},
           Case{"a space before the letter", 0, 1, " n\r", head + " n" + erased(51) + pages(23, 50), ""},
           Case{"not erased", 1, 0, "n", head + "n\r\n\r\n" + pages(23, 50), ""},
           Case{"a space after the page", 1, 1, "c ",
                head + "c" + erased(51) + pages(23, 44) + "\a\r\n * * * STOPPED * * *\r\n\r\n* * * STOPPED * * *\r\n",
                "Stopped Display with Spacebar"},
       }) {
    SCOPED_TRACE(c.what);
    user.HOTKEYS = c.hotkeys;
    user.ERASE_MORE = c.erase;
    // The text has no command character, which is what lets it go out in blocks; the ^Z at its end
    // must not reach the caller.
    put_file("pages.bbs", pages(1, 50) + "\x1a");
    ASSERT_NO_FATAL_FAILURE(show({"pages"}));
    ASSERT_TRUE(far->wait_for("=> ", WAIT_MS));
    ASSERT_TRUE(far->send(c.keys));
    // Compared as a string, since comparing the pointers would not compare the text. This case has
    // a second prompt to answer before the bench can end.
    if (std::string(c.what) == "c") {
      // "=> " has been received already and would match at once, so the wait names the line before
      // the second prompt.
      ASSERT_TRUE(far->wait_for("line 44\r\n" + BLOCK_MORE, WAIT_MS));
      ASSERT_TRUE(far->send("n"));
      expect_seen(c.seen + "n" + erased(51) + pages(45, 50));
    } else {
      expect_seen(c.seen);
    }
    if (!c.logged.empty()) {
      EXPECT_TRUE(has(log_text(), c.logged)) << log_text();
    }
    far.reset();
    inst = {};
  }
}

TEST_F(DisplayFiles, BlockWritesLeaveFilesWithCommandsAndAnsiScreensAsTheyWere) {
  configure = [](node_config& n) {
    n.MORE_ADJUST = -2;
    n.BLOCK_WRITES = 1;
  };
  user.COLOR = 1;
  put_file("wide.scr", pages(1, 30));  // never paged
  put_file("cmds.bbs", "@U3\r\n");     // interpreted
  // Paging is on, so the missing prompt is due to the file being a screen and not to the caller's
  // setting.
  user.DISPLAY_MORE = 1;
  ASSERT_NO_FATAL_FAILURE(show({"wide", "cmds"}));
  // The value in the plain file stands in colour 15 and the normal colour is set again after it,
  // as without block writes.
  expect_seen("\r\n" + pages(1, 30) + "\r\n\x1b[0m\x1b[1m\x1b[37;40mAda\x1b[0m\x1b[37;40m\r\n");
}

TEST_F(DisplayFiles, CopyModeWritesTheFileNotTheScreen) {
  struct Case {
    const char* what;
    std::uint8_t blocks;
    std::string file, copied;
  };
  for (const Case& c : {
           // Commands are not run; only ^Z bytes are left out.
           Case{"interpreted", 0, "a\x1a@U3 b\r\n\x1a", "a@U3 b\r\n\x0c"},
           // Block writes drop the trailing ^Z and zero bytes only.
           Case{"blocks", 1, "a\x1a b\r\n\x1a\x00\x1a", "a\x1a b\r\n\x0c"},
       }) {
    SCOPED_TRACE(c.what);
    configure = [&](node_config& n) { n.BLOCK_WRITES = c.blocks; };
    put_file("text.bbs", c.file);
    std::remove((tmp / "copy.out").c_str());
    // The second step has nothing after its comma, so no output file is named; it still reports 1
    // and leaves the first copy as it was.
    ASSERT_NO_FATAL_FAILURE(show({}, {"show_copy", tmp / "text.bbs," + tmp / "copy.out", "show_copy",
                                      tmp / "text.bbs,"}));
    expect_seen("\r\n\r\n");  // each display still begins its line
    EXPECT_EQ(bench::file_text(tmp / "copy.out"), c.copied);
    EXPECT_EQ(shown(), (std::vector<std::string>{"1", "1"}));
    far.reset();
    inst = {};
    std::remove(report.c_str());
  }
}

// Colour sequences of set_colour for foreground, background.
const std::string WHITE_ON_BLUE = "\x1b[0m\x1b[1m\x1b[37;44m";        // 15, 1
// Foregrounds from 16 up blink: 31 is 16 + 15, so it is white with the blink sequence in place of
// the reset.
const std::string BLINK_WHITE_ON_BLUE = "\x1b[5m\x1b[1m\x1b[37;44m";  // 31, 1
const std::string GREEN = "\x1b[0m\x1b[32;40m";                       // 2, 0
const std::string WHITE = "\x1b[0m\x1b[1m\x1b[37;40m";                // 15, 0

TEST_F(DisplayFiles, ColourCommandsAndValuesInColourFifteenOfAPlainFile) {
  struct Case {
    const char* what;
    std::uint8_t color;
    const char* name;
    std::string seen;
  };
  // The number after A is a PC attribute: 31 is 16 × 1 + 15, white on blue, and 159 adds 128 for
  // blinking. C14 turns the highlighting of values off and C15 turns it on again.
  const std::string text = "@A31 @U3 @A159 x@A2 @U3 @C14 @U3 @C15 @U3\r\n";
  // In the plain file a value is shown in colour 15 on the current background, and the colour
  // before it is then restored. A screen sets its own colours, so its values are not highlighted,
  // and a caller without colour gets the text alone.
  for (const Case& c : {
           Case{"plain file", 1, "colour.bbs",
                "\r\n" + WHITE_ON_BLUE + " " + WHITE_ON_BLUE + "Ada" + WHITE_ON_BLUE + " " + BLINK_WHITE_ON_BLUE +
                    " x" + GREEN + " " + WHITE + "Ada" + GREEN + "  Ada  " + WHITE + "Ada" + GREEN + "\r\n"},
           Case{"ANSI screen", 1, "colour.scr",
                "\r\n" + WHITE_ON_BLUE + " Ada " + BLINK_WHITE_ON_BLUE + " x" + GREEN + " Ada  Ada  Ada\r\n"},
           Case{"no colour", 0, "colour.bbs", "\r\n Ada  x Ada  Ada  Ada\r\n"},
       }) {
    SCOPED_TRACE(c.what);
    user.COLOR = c.color;
    // Both forms are removed so that the one written in this pass is the one found.
    std::remove((tmp / "colour.bbs").c_str());
    std::remove((tmp / "colour.scr").c_str());
    put_file(c.name, text);
    ASSERT_NO_FATAL_FAILURE(show({"colour"}));
    expect_seen(c.seen);
    far.reset();
    inst = {};
  }
}

TEST_F(DisplayFiles, TimeValuesOnAFakeClock) {
  // Skipped where the library is missing, as the expected times cannot be met on the real clock.
  if (platform::testing::faketime_library().empty()) GTEST_SKIP() << "faketime is not installed";
  struct Case {
    const char* clock;
    char dateformat;
    std::string seen;
  };
  configure = [](node_config& n) {
    n.CALLER_AGE = 36;
    n.TTL_CALLS = 1234;
    set_config_text(n.CALLER_NAME, "GRACE HOPPER");
    set_config_text(n.CALLER_PLACE, "ARLINGTON");
    n.PARENT_SERNUM = 98765;
  };
  put_file("time.bbs",
           "@O0:@O1 @O4/@O5/@O6 @O7 @O8 @O9 @O17|@O10|@O11|@O12|@O13|@O14|@O15|@O16|@O19|@O21|@O20|@O30|\r\n");
  // The part that does not depend on the clock: the configured values in the order asked for, with
  // 4 as the node and two empty values at the end. O21 stands before O20 in the file.
  const std::string rest = "|36|1|4|1234|GRACE HOPPER|ARLINGTON|6.00D2|PF|98765|||\r\n";
  // The first two clocks test the edges of the twelve-hour form: 00:05 is 12:05 AM and 12:00 is
  // 12:00 PM. DATEFORMAT changes the last date alone; the one put together from O4, O5 and O6
  // stays day first.
  for (const Case& c : {
           Case{"@1996-03-07 00:05:00", 'U', "\r\n00:05 07/03/1996 Thursday March 12:05 AM 03/07/1996" + rest},
           Case{"@1996-03-07 12:00:00", 'E', "\r\n12:00 07/03/1996 Thursday March 12:00 PM 07.03.1996" + rest},
           Case{"@2026-12-22 13:07:00", 'U', "\r\n13:07 22/12/2026 Tuesday December 1:07 PM 12/22/2026" + rest},
       }) {
    SCOPED_TRACE(c.clock);
    prefix = platform::testing::under_fake_clock(c.clock);
    user.DATEFORMAT = c.dateformat;
    ASSERT_NO_FATAL_FAILURE(show({"time"}));
    expect_seen(c.seen);
    far.reset();
    inst = {};
  }
}

TEST_F(DisplayFiles, TheBirthdayGreetingShowsTheFirstNameCapitalised) {
  // Takes today's day and month so that the greeting is due on whatever day the test runs.
  platform::DateTime now = platform::now_local();
  char dob[11];
  std::snprintf(dob, sizeof dob, "%02d/%02d/1960", now.month, now.day);
  set_user_text(user.DOB, dob);
  set_user_text(user.FIRSTNAME, "mcADA");
  ASSERT_NO_FATAL_FAILURE(show({}, {"birthday"}));
  // The greeting is not a display file and has no CR LF in front. The name keeps its letters but
  // not its case: one capital, the rest small.
  expect_seen("Happy Birthday, Mcada\r\n");
}

// Not run by CI (--gtest_also_run_disabled_tests): a 60 KB ANSI screen
// with 500 values, shown to a pipe caller.  Two figures: the interpretation
// alone (the screen shown five times with the output quiet, so no byte
// is written to the line), and the whole show up to its last byte written.
TEST_F(DisplayFiles, DISABLED_BenchAnAnsiScreenWithFiveHundredValues) {
  user.COLOR = 1;
  std::string screen;
  for (int i = 0; screen.size() < 60000; ++i) {
    screen += "\x1b[1;3" + std::to_string(i % 8) + "m Line " + std::to_string(i) + " of the screen, ";
    // The first 500 lines carry a value each, going round through U0 to U75.
    if (i < 500) screen += "@U" + std::to_string(i % 76) + " ";
    screen += "with some text to fill it out to a line\r\n";
  }
  put_file("big.scr", screen);
  std::vector<std::string> steps = {"set", "quiet=1"};
  for (int i = 0; i < 5; ++i) steps.insert(steps.end(), {"show", tmp / "big"});
  steps.insert(steps.end(), {"set", "quiet=0", "show", tmp / "big"});
  ASSERT_NO_FATAL_FAILURE(show({}, steps));
  std::string got = finish("line\r\n");
  // Less than the 60000 written, because a value can be shorter than the command it replaces.
  EXPECT_GT(got.size(), 55000u);
  auto us = bench::report_values(report, "show_us");
  // Five quiet displays and then the one with output, in the order of the steps.
  ASSERT_EQ(us.size(), 6u);
  std::vector<long> quiet;
  for (int i = 0; i < 5; ++i) quiet.push_back(std::atol(us[i].c_str()));
  std::sort(quiet.begin(), quiet.end());
  // Sorted, so the third of five is the median and the first the best. The report is in
  // microseconds, hence the division by 1000.
  std::printf("60 KB ANSI screen, 500 values: interpretation alone %.2f ms (median of 5, best %.2f ms); "
              "with the line's writes %.2f ms to the last byte written\n",
              quiet[2] / 1000.0, quiet[0] / 1000.0, std::atol(us[5].c_str()) / 1000.0);
}

// A file handing over to itself shows little each time round; the stop
// keys are looked at on every handover all the same.
TEST_F(DisplayFiles, AFileShowingItselfForEverStopsAtASpaceOrCtrlX) {
  struct Case {
    const char* key;
    const char* logged;
  };
  for (const Case& c : {Case{" ", "* * Stopped Display with Spacebar * *"}, Case{"\x18", "* * Stopped with <ctrl-x> * *"}}) {
    SCOPED_TRACE(c.logged);
    user.DISPLAY_MORE = 0;
    put_file("again.bbs", "x@I0\"{DIR}/again\"");
    ASSERT_NO_FATAL_FAILURE(show({"again"}));
    // Three rounds seen means the loop is running when the key arrives.
    ASSERT_TRUE(far->wait_for("x\r\nx\r\nx", WAIT_MS));
    ASSERT_TRUE(far->send(c.key));
    // No text is awaited, since the number of rounds before the stop varies from run to run.
    std::string got = finish();
    EXPECT_TRUE(has(got, "* * * STOPPED * * *\r\n")) << got.substr(got.size() > 200 ? got.size() - 200 : 0);
    EXPECT_TRUE(has(log_text(), c.logged));
    far.reset();
    inst = {};
    std::remove(report.c_str());
    // The log has to go as well, or the line looked for could be one from the pass before.
    std::remove((tmp / ("activity." + std::to_string(NODE))).c_str());
  }
}

// A loop that shows nothing is given up with a line naming the file; what
// the file showed before stays shown, and the next display runs.  (A file
// handing over to itself in silence is given up the same way, the count
// running on across the files; its hundred thousand openings take too
// long for a test.)
TEST_F(DisplayFiles, ALoopThatShowsNothingIsGivenUpAndLogged) {
  // B1 jumps back to P1 and the assignment changes N1, so the rounds differ although nothing is
  // shown; it is the lack of output that counts, not a repeated state.
  put_file("loop.bbs", "before@P1@N1=(N1+1);@B1;");
  put_file("next.bbs", "next\r\n");
  // The ask step comes first because the loop assigns a value, which is one of the questionnaire
  // commands.
  ASSERT_NO_FATAL_FAILURE(show({}, {"ask", "show", tmp / "loop", "show", tmp / "next"}));
  EXPECT_EQ(finish("next\r\n"), "\r\nbefore\r\nnext\r\n");
  // A display that was given up still reports 1.
  EXPECT_EQ(shown(), (std::vector<std::string>{"1", "1"}));
  EXPECT_EQ(count(log_text(), "Display of \"" + tmp / "loop.bbs\" given up: 100000 commands without a character shown"), 1)
      << log_text().substr(0, 2000);
}

// The interpreter itself looks at the line on every jump: a loop that
// shows nothing ends the session when the caller hangs up, with no watch
// thread running beside it.
TEST_F(DisplayFiles, ASilentLoopEndsTheSessionWhenTheCallerHangsUp) {
  put_file("spin.bbs", "spin @P1@W50@B1;");  // too slow to reach the give-up
  ASSERT_NO_FATAL_FAILURE(show({"spin"}));
  ASSERT_TRUE(far->wait_for("spin ", WAIT_MS));
  far.reset();  // the caller hangs up
  // Waits on the process directly: finish() would use the far end, which is gone.
  EXPECT_EQ(run.wait(WAIT_MS), END_SESSION_EXIT) << bench::file_text(report);
  EXPECT_TRUE(has(log_text(), "The line dropped while \"" + tmp / "spin.bbs\" was shown")) << log_text();
}

// The node's folders apart: display files in text, output in logs, work
// files in work, the user file in bbs.
void separate_folders(node_config& n, const std::string& root) {
  // Sets all the folders to text first; the four below then replace theirs, so this order must be
  // kept.
  for (int k = 0; k < DIR_COUNT; ++k) set_config_text(config_dir(n, k), root + "/text");
  set_config_text(n.SYSOUT_DIR, root + "/logs");
  set_config_text(n.WORK_DIR, root + "/work");
  set_config_text(n.SESSION_DIR, root + "/bbs");
  set_config_text(n.PROGRAM_DIR, root + "/bbs");
}

// A name a caller could have typed reaches neither the user file for $
// nor for !; the output and work folders are the display's to write.
TEST_F(DisplayFiles, WritesAndDeletesStayInTheOutputAndWorkFolders) {
  for (const char* dir : {"text", "logs", "work", "bbs"}) std::filesystem::create_directories(tmp / dir);
  configure = [&](node_config& n) { separate_folders(n, tmp.path); };
  put_file("bbs/user.dat", "precious");
  put_file("work/old.txt", "old");
  // The refused names reach bbs/user.dat by way of "..", with backslashes in one and capitals in
  // the other, so a plain comparison of the beginning would let them through. The last two are in
  // the logs and work folders and must work.
  put_file("text/q.bbs", "@Z0=\"{DIR}/logs/..\\bbs\\user.dat\";@$0@!0@Z1=\"{DIR}/text/../BBS/USER.DAT\";@!1"
                         "@Z2=\"{DIR}/logs/answers.dat\";@$2@Z3=\"{DIR}/work/old.txt\";@!3done\r\n");
  ASSERT_NO_FATAL_FAILURE(show({}, {"ask", "show", tmp / "text/q"}));
  expect_seen("\r\ndone\r\n");
  EXPECT_EQ(bench::file_text(tmp / "bbs/user.dat"), "precious");
  EXPECT_TRUE(std::filesystem::exists(tmp / "logs/answers.dat"));
  EXPECT_FALSE(std::filesystem::exists(tmp / "work/old.txt"));
  // With the output folder moved the log is under logs, where log_text() does not look.
  std::string log = bench::file_text(tmp / ("logs/activity." + std::to_string(NODE)));
  EXPECT_TRUE(has(log, "lies outside the node's directories")) << log;
  // The two are @!0 and @!1; the delete in the work folder is carried out and leaves no such line.
  EXPECT_EQ(count(log, "Display file may not delete"), 2) << log;
}

// A quoted name is held to the display folders as a STRING's is.
TEST_F(DisplayFiles, ANestedFileOutsideTheDisplayFoldersIsNotShown) {
  for (const char* dir : {"text", "logs", "work", "bbs"}) std::filesystem::create_directories(tmp / dir);
  configure = [&](node_config& n) { separate_folders(n, tmp.path); };
  put_file("bbs/secret.bbs", "SECRET");
  put_file("text/inner.bbs", "in");
  // The second name also contains "..", but ends up inside the text folder, so it is where a path
  // leads that decides.
  put_file("text/outer.bbs", "@I1\"{DIR}/bbs/secret\"@I1\"{DIR}/text/../text/inner\"end\r\n");
  ASSERT_NO_FATAL_FAILURE(show({"text/outer"}));
  // One CR LF is for the outer file and one for the inner; the refused file does not even begin a
  // line.
  expect_seen("\r\n\r\ninend\r\n");
  std::string log = bench::file_text(tmp / ("logs/activity." + std::to_string(NODE)));
  EXPECT_TRUE(has(log, "Display file \"" + tmp / "bbs/secret.bbs\" lies outside the node's display folders")) << log;
}

// A file too large to hold is read a block at a time: jumps back across
// blocks and unscrambling work there as in memory.
TEST_F(DisplayFiles, ALargeFileIsShownFromDiskAsFromMemory) {
  struct Case {
    std::size_t fill;
    bool scrambled;
  };
  configure = [](node_config& n) { n.PARENT_SERNUM = 98765; };
  user.DISPLAY_MORE = 0;
  // With the three characters of @P1 in front, a fill of 64998 puts the next command at offset
  // 65001; the other sizes are well below and above that.
  for (const Case& c : {Case{30000, false}, Case{70000, false}, Case{70000, true}, Case{64998, false}}) {
    SCOPED_TRACE(testing::Message() << c.fill << (c.scrambled ? " scrambled" : ""));
    const std::string fill(c.fill, 'a');
    // First round: N1 becomes 1, N1>1 fails and B1 jumps back over the whole fill. Second round:
    // N1 is 2 and B2 goes to the end. The fill is therefore shown exactly twice.
    std::string text = "@P1" + fill + "@N1=(N1+1);@B2(N1>1);@B1;@P2 end\r\n";
    if (c.scrambled) {
      xor_alternating(text.data(), text.size(), digit_sum_key(98765));
      text = "\xFF" + text;
    }
    put_file("big.bbs", text);
    ASSERT_NO_FATAL_FAILURE(show({}, {"ask", "show", tmp / "big"}));
    expect_seen("\r\n" + fill + fill + "end\r\n");
    far.reset();
    inst = {};
  }
}

// A file of a gigabyte costs no more memory than a small one.
TEST_F(DisplayFiles, AGigabyteFileIsShownWithoutHoldingIt) {
  put_file("huge.bbs", "start\r\n@C16");
  // The extension reads as zero bytes. C16 comes before them, and nothing after "start" is
  // expected at the far end.
  std::filesystem::resize_file(tmp / "huge.bbs", std::uintmax_t{1} << 30);  // the rest a hole
  put_file("small.bbs", "small\r\n");
  // The small file is shown before the first reading, so memory that any display needs is already
  // counted and the difference is due to the large one.
  ASSERT_NO_FATAL_FAILURE(show({"small"}, {"peak", "show", tmp / "huge", "peak"}));
  expect_seen("\r\nsmall\r\n\r\nstart\r\n");
  std::vector<std::string> peak = bench::report_values(report, "peak_kb");
  ASSERT_EQ(peak.size(), 2u);
  // A peak cannot fall, so the difference is the extra memory: at most 16 MB is allowed for a file
  // of 1024 MB.
  EXPECT_LT(std::atol(peak[1].c_str()) - std::atol(peak[0].c_str()), 16 * 1024) << "kB more for the large file";
}

}  // namespace
