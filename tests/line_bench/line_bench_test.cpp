// The session's output and input layer over real lines: the bench program
// runs the session side, the test is the supervisor (node and caller
// segments) and the caller at the far end.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <memory>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/file.h"
#include "platform/segment.h"
#include "platform/test_support.h"
#include "session/core/session_end.h"
#include "tests/line_bench/bench.h"
#include "tests/line_bench/far_end.h"

namespace {

using bench::FarEnd;
using platform::testing::wait_until;

// This number goes into the pipe name, the --node argument and the activity log's name. The snoop
// ring test spells it out in its segment name, so changing it here means changing it there too.
constexpr int NODE = 3;
constexpr int WAIT_MS = 5000;

enum class Line { serial, pipe };

std::string line_name(const testing::TestParamInfo<Line>& info) {
  return info.param == Line::serial ? "Serial" : "Pipe";
}

// GoogleTest finds this function by argument-dependent lookup and uses it to print the parameter
// in failure messages.
void PrintTo(Line line, std::ostream* os) { *os << (line == Line::serial ? "serial" : "pipe"); }

// A test sets user, configure and client_kind before start(), because start() builds and installs
// the node from them. Later changes have to go through inst.cfg() and inst.user(), the installed
// records. Members are destroyed in reverse order, so run goes before far and inst, and tmp goes
// last, after everything that uses its directory.
class LineBench : public testing::Test {
 protected:
  platform::testing::TempRuntime tmp;
  node_config cfg;
  user_rec user = bench::base_user();
  bench::installed inst;
  std::unique_ptr<FarEnd> far;
  bench::BenchRun run;
  std::string report = tmp / "report";
  char client_kind = 'F';

  // Installs the node, starts the bench with `steps` on the line and
  // connects the far end; `prefix` runs the bench under another program
  // (faketime).
  void start(Line line, const std::vector<std::string>& steps,
             const std::vector<std::string>& prefix = {}, int patience_ms = 10000) {
    bool pipe = line == Line::pipe;
    cfg = bench::base_config(NODE, tmp.path, pipe);
    // Runs after base_config so that a test's settings override the defaults, and before
    // install_node so that they are part of what is installed.
    if (configure) configure(cfg);
    std::string err = bench::install_node(tmp.path, cfg, user, inst);
    // A failed ASSERT leaves only start() itself, which is why the tests wrap each call in
    // ASSERT_NO_FATAL_FAILURE.
    ASSERT_EQ(err, "");
    std::unique_ptr<bench::SerialFar> modem;
    std::string line_arg;
    if (!pipe) {
      // The modem has to exist before the bench starts, since its link name is part of the bench's
      // command line.
      modem = bench::SerialFar::start(tmp.path, err);
      ASSERT_TRUE(modem) << err;
      line_arg = "serial:" + modem->link();
    } else {
      line_arg = "pipe:" + bench::bench_pipe_name(NODE);
    }
    // The prefix comes first, so the bench and its options become arguments of that program.
    std::vector<std::string> args = prefix;
    args.insert(args.end(), {bench::fixture_program("line_bench"), "--node", std::to_string(NODE),
                             "--line", line_arg, "--report", report, "--patience",
                             std::to_string(patience_ms)});
    args.insert(args.end(), steps.begin(), steps.end());
    ASSERT_TRUE(run.start(args, err)) << err;
    // The modem rings only after the bench has reported "serial". A pipe caller connects straight
    // after the program start, without waiting for a report.
    if (!pipe) {
      ASSERT_TRUE(bench::wait_report(report, "serial", WAIT_MS)) << bench::file_text(report);
      ASSERT_TRUE(modem->ring());
      far = std::move(modem);
    } else {
      far = bench::PipeFar::connect(bench::bench_pipe_name(NODE), client_kind, err);
      ASSERT_TRUE(far) << err;
    }
    // Both kinds of line meet here: start() succeeds only once "line" is in the report, so a test
    // sends nothing before that.
    ASSERT_TRUE(bench::wait_report(report, "line", WAIT_MS)) << bench::file_text(report);
  }

  // The bench's end: its exit code; the report must say it ran through.
  int finish(long ms = WAIT_MS) { return run.wait(ms); }

  std::vector<std::string> reported(const std::string& key) {
    return bench::report_values(report, key);
  }

  std::string log_text() { return bench::file_text(tmp / ("activity." + std::to_string(NODE))); }

  // Left empty, it changes nothing. It is called inside start(), so whatever it captures by
  // reference must still be alive then.
  std::function<void(node_config&)> configure;
};

class BothLines : public LineBench, public testing::WithParamInterface<Line> {};

INSTANTIATE_TEST_SUITE_P(Lines, BothLines, testing::Values(Line::serial, Line::pipe), line_name);

// ---- output ----

TEST_P(BothLines, OutputReachesTheCallerByteForByteWithColoursForTheUsersSetting) {
  struct Case {
    std::uint8_t color, noansi;
    std::string colours;
  };
  // The first colour step gives reset, bright, yellow on blue. The second gives blink, bright, red
  // on black, with no reset ahead of it.
  const std::string both = "\033[0m\033[1m\033[33;44m\033[5m\033[1m\033[31;40m";
  // Colours are expected only for COLOR 1 with NOANSI 255. Changing either value alone leaves the
  // plain text.
  for (const Case& c : {Case{1, 255, both}, Case{0, 255, ""}, Case{1, 1, ""}}) {
    SCOPED_TRACE(testing::Message() << "COLOR " << int(c.color) << " NOANSI " << int(c.noansi));
    user.COLOR = c.color;
    configure = [&](node_config& n) { n.NOANSI = c.noansi; };
    ASSERT_NO_FATAL_FAILURE(start(GetParam(), {"put", "Hello", "colour", "14,1", "colour", "28,0", "line", "World"}));
    ASSERT_EQ(finish(), 0);
    ASSERT_TRUE(far->wait_for("World\r\n", WAIT_MS));
    // wait_for is satisfied as soon as the text has appeared. The extra time lets surplus bytes
    // arrive, which the exact comparison would then catch.
    far->settle(100);
    EXPECT_EQ(far->received(), "Hello" + c.colours + "World\r\n");
    // The far end and the installed node are given up before the next round installs a node again
    // under the same path.
    far.reset();
    inst = {};
  }
}

TEST_P(BothLines, SerialLinesPadCarriageReturnsWithTheUsersNuls) {
  user.SENDNULLS = 3;
  ASSERT_NO_FATAL_FAILURE(start(GetParam(), {"line", "A", "set", "unbuffered=1", "line", "B"}));
  ASSERT_EQ(finish(), 0);
  // Waits for the CR and not for CR LF, because on the serial line the NULs stand between the two.
  ASSERT_TRUE(far->wait_for("B\r", WAIT_MS));
  far->settle(100);
  // With SENDNULLS 3 the serial caller gets A, CR, three NULs, LF. The pipe caller gets plain CR
  // LF. Buffered and unbuffered output must agree.
  std::string nuls = GetParam() == Line::serial ? std::string(3, '\0') : "";
  EXPECT_EQ(far->received(), "A\r" + nuls + "\nB\r" + nuls + "\n");
}

TEST_P(BothLines, DatePromptsAreMaskedOnlyWithTheMixedOption) {
  configure = [](node_config& n) { n.DATEPROMPT_MIXED = 1; };
  ASSERT_NO_FATAL_FAILURE(start(GetParam(), {"put", "Birth date (MM/DD/YYYY) or (DD.MM.YYYY) => "}));
  ASSERT_EQ(finish(), 0);
  ASSERT_TRUE(far->wait_for("=> ", WAIT_MS));
  // Only letter case changes, and only in the form with slashes. The form with dots passes through
  // untouched.
  EXPECT_EQ(far->received(), "Birth date (mM/dD/yyyy) or (DD.MM.YYYY) => ");
}

TEST_P(BothLines, XoffHoldsOutputUntilXon) {
  // The waitin step keeps the bench from writing until input has come, so the XOFF is there before
  // the first line goes out.
  ASSERT_NO_FATAL_FAILURE(start(GetParam(), {"waitin", "line", "one", "line", "two"}));
  ASSERT_TRUE(far->send("\x13"));
  platform::sleep_ms(700);
  std::string held = far->received();
  // The text of the first line may get out under XOFF, so the check is for a line feed and not for
  // silence.
  EXPECT_EQ(held.find('\n'), std::string::npos) << "output went on under XOFF: " << held;
  ASSERT_TRUE(far->send("\x11"));
  ASSERT_EQ(finish(), 0);
  ASSERT_TRUE(far->wait_for("two\r\n", WAIT_MS));
  // The exact comparison also shows that the hold neither lost nor repeated a byte.
  EXPECT_EQ(far->received(), "one\r\ntwo\r\n");
}

TEST_P(BothLines, StopKeysSetTheStopFlagsWhileStopCheckingIsOn) {
  ASSERT_NO_FATAL_FAILURE(start(GetParam(), {"waitin", "sleep", "300", "set", "stop_checking=1", "line", "a", "line",
                                              "b", "line", "c", "flags"}));
  // Ctrl-X and a space go out in one write. The 300 ms sleep after waitin gives both time to
  // arrive before stop checking is turned on and the lines are written.
  ASSERT_TRUE(far->send("\x18 "));
  ASSERT_EQ(finish(), 0);
  EXPECT_EQ(reported("ctrl_x_seen"), std::vector<std::string>{"1"});
  EXPECT_EQ(reported("space_seen"), std::vector<std::string>{"1"});
}

TEST_F(LineBench, SnoopRingHoldsTheLast1023CharactersAndOneZeroMarker) {
  std::string text;
  // 1100 characters are more than the ring's 1024 bytes, so the writer has to wrap around once.
  for (int i = 0; i < 1100; ++i) text += static_cast<char>('A' + i % 26);
  // The hold step keeps the bench running while the test looks into its shared memory. The report
  // step shows up under the key "note".
  ASSERT_NO_FATAL_FAILURE(start(Line::pipe, {"put", text, "report", "written", "hold"}));
  ASSERT_TRUE(bench::wait_report(report, "note", WAIT_MS));
  platform::Segment ring;
  ASSERT_EQ(platform::Segment::attach("\\sharemem\\remsnoop.3", ring), platform::NO_ERROR);
  const auto* r = static_cast<const unsigned char*>(ring.data());
  ASSERT_GE(ring.size(), 1024u);
  std::vector<int> zeros;
  for (int i = 0; i < 1024; ++i)
    if (r[i] == 0) zeros.push_back(i);
  // 1100 % 1024 is 76, so the zero must be at index 76 and nowhere else.
  ASSERT_EQ(zeros, std::vector<int>{1100 % 1024}) << "the zero stands just after the newest";
  std::string seen;
  // Reading starts behind the zero, at index 77, and wraps round to index 75. That gives 1023
  // characters, oldest first, which must equal the text from offset 77 (1100 - 1023) on.
  for (int i = 1; i < 1024; ++i) seen += static_cast<char>(r[(zeros[0] + i) % 1024]);
  EXPECT_EQ(seen, text.substr(1100 - 1023));
}

TEST_F(LineBench, RedrawSendsTheLastScreenFromItsOldestCompleteLine) {
  ASSERT_NO_FATAL_FAILURE(start(Line::pipe, {"put", "junk\\r\\nLine one\\r\\nLine two", "redraw"}));
  ASSERT_EQ(finish(), 0);
  // No line break precedes "junk", so it could be the tail of a longer line and is left out. The
  // redraw begins with the first CR LF, which explains the additional line break after the
  // heading.
  const std::string expected = "junk\r\nLine one\r\nLine two"
                               "\r\n* * Redrawing Last Screen * *\r\n\r\n"
                               "\r\nLine one\r\nLine two";
  ASSERT_TRUE(far->wait_for(expected, WAIT_MS)) << far->received();
  EXPECT_EQ(far->received(), expected);
}

// ---- input ----

TEST_P(BothLines, ChainedAnswersServeThreeGetLineCalls) {
  ASSERT_NO_FATAL_FAILURE(start(GetParam(), {"get", "10", "get", "10", "get", "10"}));
  // A semicolon at the start of an empty answer opens the chain prompt instead of being taken as
  // text.
  ASSERT_TRUE(far->send(";"));
  ASSERT_TRUE(far->wait_for(" Chain => ", WAIT_MS));
  ASSERT_TRUE(far->send("r;n;q\r"));
  ASSERT_EQ(finish(), 0);
  EXPECT_EQ(reported("get"), (std::vector<std::string>{"r", "n", "q"}));
  ASSERT_TRUE(far->wait_for("q\r\n", WAIT_MS));
  // The typed chain is echoed once as a whole. The answers n and q, served from the chain to the
  // second and third call, are then each shown on a line of their own, but r is not shown again.
  EXPECT_EQ(far->received(), "\r\n Chain => r;n;q\r\nn\r\nq\r\n");
}

TEST_F(LineBench, AFullChainOfEightyCharactersKeepsItsLastCommand) {
  // 76 is what remains of 80 after "a;" in front and ";c" behind.
  const std::string middle(76, 'b');
  ASSERT_NO_FATAL_FAILURE(start(Line::pipe, {"get", "80", "get", "80", "get", "80"}));
  ASSERT_TRUE(far->send(";"));
  ASSERT_TRUE(far->wait_for(" Chain => ", WAIT_MS));
  ASSERT_TRUE(far->send("a;" + middle + ";c\r"));  // 80 characters
  ASSERT_EQ(finish(), 0);
  EXPECT_EQ(reported("get"), (std::vector<std::string>{"a", middle, "c"}));
}

TEST_P(BothLines, LineEntryRules) {
  struct Case {
    const char* name;
    std::vector<std::string> steps;
    std::string typed, echoed, answer;
  };
  // In the first case the eleventh character, k, is echoed, then taken back with BS and BEL. In
  // the blank case the first CR gets no echo, and the three blanks are wiped by three BS when CR
  // comes. In the leading digit case 1, + and the blank vanish without echo, yet the later 1
  // counts because a letter precedes it. In the editing case b and c are rubbed out, leaving "ad".
  // That literal is split because the d would otherwise be read as part of the hex escape.
  const std::vector<Case> cases = {
      {"over-long line gets BS and BEL", {"get", "10"}, "abcdefghijk\r",
       "abcdefghijk\b\a\r\n", "abcdefghij"},
      {"dots for a password", {"set", "echo_dots=1", "get", "20"}, "Secret\r", "......\r\n",
       "Secret"},
      {"need_text refuses empty and blank lines", {"get", "10"}, "\r   \rok\r",
       "   \b\b\bok\r\n", "ok"},
      {"no leading digit, plus or blank", {"set", "no_leading_digit=1", "get", "10"},
       "1+ a1\r", "a1\r\n", "a1"},
      {"backspace edits, DEL counts as BS", {"get", "10"}, "ab\bc\x7f" "d\r",
       "ab\b \bc\b \bd\r\n", "ad"},
      {"without need_text CR ends silently", {"set", "need_text=0", "get", "10"}, "\r", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NO_FATAL_FAILURE(start(GetParam(), c.steps));
    ASSERT_TRUE(far->send(c.typed));
    ASSERT_EQ(finish(), 0);
    // Exactly one value is expected even for the empty answer, so a bare CR still has to produce a
    // report entry.
    EXPECT_EQ(reported("get"), std::vector<std::string>{c.answer});
    if (!c.echoed.empty()) {
      EXPECT_TRUE(far->wait_for(c.echoed, WAIT_MS));
    }
    far->settle(100);
    EXPECT_EQ(far->received(), c.echoed);
    // The report is removed along with the far end and the node, so that the next case's waits
    // cannot be met by lines from this one.
    far.reset();
    inst = {};
    (void)platform::os_delete(report);
  }
}

TEST_P(BothLines, HotKeysEndASingleKeyAnswerAtOnce) {
  user.HOTKEYS = 1;
  ASSERT_NO_FATAL_FAILURE(start(GetParam(), {"get", "1"}));
  // No CR is sent: the single key must end the answer by itself, and the echo still gets its CR
  // LF.
  ASSERT_TRUE(far->send("x"));
  ASSERT_EQ(finish(), 0);
  EXPECT_EQ(reported("get"), std::vector<std::string>{"x"});
  ASSERT_TRUE(far->wait_for("x\r\n", WAIT_MS));
  EXPECT_EQ(far->received(), "x\r\n");
}

TEST_F(LineBench, WithoutHotKeysASingleKeyWaitsForEnter) {
  ASSERT_NO_FATAL_FAILURE(start(Line::pipe, {"get", "1"}));
  ASSERT_TRUE(far->send("x"));
  // Long enough for a wrongly accepted key to show up in the report before the check that nothing
  // is there.
  platform::sleep_ms(300);
  EXPECT_TRUE(reported("get").empty());
  ASSERT_TRUE(far->send("\r"));
  ASSERT_EQ(finish(), 0);
  EXPECT_EQ(reported("get"), std::vector<std::string>{"x"});
}

TEST_F(LineBench, YesNoKeyAndPressEnter) {
  ASSERT_NO_FATAL_FAILURE(start(Line::pipe, {"correct", "enter"}));
  ASSERT_TRUE(far->wait_for("(Y/N) => ", WAIT_MS));
  // The q is echoed, rubbed out and answered with a bell, and the CR behind it does not end the
  // question. Only y with its CR does. At the ENTER prompt a stray key is rubbed out without a
  // bell.
  ASSERT_TRUE(far->send("q\ry\r"));
  ASSERT_TRUE(far->wait_for("continue ...", WAIT_MS));
  ASSERT_TRUE(far->send("a\r\r"));
  ASSERT_EQ(finish(), 0);
  EXPECT_EQ(reported("correct"), std::vector<std::string>{"1"});
  ASSERT_TRUE(far->wait_for("a\b \b\r\n", WAIT_MS));
  EXPECT_EQ(far->received(),
            "Is this correct? (Y/N) => q\b \b\ay\r\nPress ENTER to continue ...a\b \b\r\n");
}

TEST_F(LineBench, AskedPipeClientGetsOneReadRequestPerRead) {
  // This kind of client is sent the bytes FF 01 when the session wants input. It has to be set
  // before start(), which passes it to the connect.
  client_kind = 'H';
  ASSERT_NO_FATAL_FAILURE(start(Line::pipe, {"get", "5"}));
  ASSERT_TRUE(far->wait_for("\xFF\x01", WAIT_MS));
  // The pause shows that the request is not repeated while the session waits, since a second one
  // would spoil the final comparison.
  platform::sleep_ms(300);
  ASSERT_TRUE(far->send("ab"));
  ASSERT_TRUE(far->wait_for("b\xFF\x01", WAIT_MS));
  ASSERT_TRUE(far->send("\r"));
  ASSERT_EQ(finish(), 0);
  EXPECT_EQ(reported("get"), std::vector<std::string>{"ab"});
  // One request before each read of the line: the first, after a, after b.
  ASSERT_TRUE(far->wait_for("\xFF\x01\r\n", WAIT_MS));
  std::string got = far->received();
  // Although "ab" arrived in one write, each character has its own request. The literals are split
  // because a and b are hex digits and would be drawn into the escape before them.
  EXPECT_EQ(got, "\xFF\x01" "a\xFF\x01" "b\xFF\x01" "\r\n");
}

TEST_F(LineBench, AnAskedPipeClientIsAskedForTheXonThatEndsAHold) {
  client_kind = 'H';
  ASSERT_NO_FATAL_FAILURE(start(Line::pipe, {"set", "stop_checking=1", "waitin", "line", "one", "line", "two"}));
  ASSERT_TRUE(far->send("\x13"));  // XOFF, unasked
  // The XOFF is read (one request), then the hold asks for more.
  ASSERT_TRUE(far->wait_for("\xFF\x01\xFF\x01", WAIT_MS)) << far->received();
  platform::sleep_ms(300);
  // Still two requests after 300 ms: the hold asks once and then waits, without filling the pipe
  // with further requests.
  EXPECT_EQ(far->received(), "\xFF\x01\xFF\x01");
  ASSERT_TRUE(far->send("\x11"));
  ASSERT_EQ(finish(), 0);
  ASSERT_TRUE(far->wait_for("two\r\n", WAIT_MS));
  EXPECT_EQ(far->received(), "\xFF\x01\xFF\x01one\r\ntwo\r\n");
}

// ---- the end of the session ----

TEST_F(LineBench, CallerWhoDropsThePipeWhileOutputIsHeldIsNoticed) {
  // The threads and dcd steps start the watch on the line. Without it nothing would look at the
  // pipe while the output is held.
  ASSERT_NO_FATAL_FAILURE(start(Line::pipe, {"open_log", "threads", "dcd", "waitin", "line", "one", "line", "two"}));
  ASSERT_TRUE(far->send("\x13"));
  // The CR without its LF shows that the output has stopped in the middle of a line, so the
  // hang-up falls into the hold.
  ASSERT_TRUE(far->wait_for("one\r", WAIT_MS));
  // Taken before the hang-up, so the measured time includes the hang-up itself and the end of the
  // bench process.
  long dropped = static_cast<long>(platform::monotonic_ms());
  far->hang_up();
  EXPECT_EQ(finish(), END_SESSION_EXIT);
  long took = static_cast<long>(platform::monotonic_ms()) - dropped;
  EXPECT_LT(took, 1000) << "the line watch looks every 200 ms";
  EXPECT_EQ(inst.cfg().SESSION_STATE, SESSION_END_NOW);
}

TEST_F(LineBench, APipeThatTakesNoMoreBytesEndsTheSessionAfterTwentyTries) {
  // No watching threads are started here, so it is the write that must discover the loss. The 500
  // ms sleep leaves the test time to hang up before the first byte goes out.
  ASSERT_NO_FATAL_FAILURE(start(Line::pipe, {"open_log", "set", "unbuffered=1", "sleep", "500", "put", "xyz"}));
  far->hang_up();
  EXPECT_EQ(finish(), END_SESSION_EXIT);
  EXPECT_NE(log_text().find("<< 20 unsuccessful write attempts to named pipe >>\r\n"),
            std::string::npos)
      << log_text();
  EXPECT_EQ(inst.cfg().SESSION_STATE, SESSION_END_NOW);
}

TEST_F(LineBench, TwoThreadsEndingTogetherEndTheSessionOnceWithOneLogLine) {
  // The end2 step lets two threads end the session at the same moment. The log must hold one
  // "Session Ended " all the same, so a second search starts right behind the first hit.
  ASSERT_NO_FATAL_FAILURE(start(Line::pipe, {"open_log", "logon", "end2"}));
  EXPECT_EQ(finish(), END_SESSION_EXIT);
  EXPECT_EQ(inst.cfg().SESSION_STATE, SESSION_END_NOW);
  std::string log = log_text();
  std::size_t first = log.find("Session Ended ");
  ASSERT_NE(first, std::string::npos) << log;
  EXPECT_EQ(log.find("Session Ended ", first + 1), std::string::npos) << log;
  // Only the length is checked, because the date itself depends on the day of the run.
  EXPECT_EQ(std::string(user_text(inst.user().LASTCALL)).size(), 10u);
}

TEST_F(LineBench, LevelChangedFromOutsideIsLoggedAndShownInTheThirdStatusLine) {
  // User record and node start at the same level, so the only difference to be noticed is the one
  // made below.
  user.LEVEL = 10;
  configure = [](node_config& n) { n.CALLER_LEVEL = 10; };
  ASSERT_NO_FATAL_FAILURE(start(Line::pipe, {"open_log", "logon", "threads", "dcd", "report", "watching", "hold"}));
  ASSERT_TRUE(bench::wait_report(report, "note", WAIT_MS));
  inst.user().LEVEL = 20;  // as the operator's LEVEL command does
  long until = static_cast<long>(platform::monotonic_ms()) + WAIT_MS;
  while (inst.cfg().CALLER_LEVEL != 20 && static_cast<long>(platform::monotonic_ms()) < until)
    platform::sleep_ms(20);
  // CALLER_LEVEL may change before the log and the status line are written, so these get a moment
  // more.
  platform::sleep_ms(100);
  // Packed fields are compared as values (+): a reference to one may be misaligned.
  EXPECT_EQ(+inst.cfg().CALLER_LEVEL, 20);
  // The whole log is compared, so the change must be logged once and nothing else with it.
  EXPECT_EQ(log_text(), "<Level Changed from 10 to 20>\r\n");
  EXPECT_EQ(config_text(inst.cfg().STATUS_LINE[2]), "<Level Changed from 10 to 20>");
  EXPECT_EQ(inst.cfg().STATUS_NEW[2], 0);
}

// ---- time limits, under an accelerated clock ----

const std::vector<std::string> FAST = platform::testing::under_fake_clock("+0 x60");
constexpr int FAST_PATIENCE = 600000;  // 10 s of real time at x60

TEST_F(LineBench, IdleCallerBeforeLogonHearsTwoBellsAndIsLoggedOffAt180Seconds) {
  ASSERT_NO_FATAL_FAILURE(start(Line::pipe, {"threads", "t", "hold"}, FAST, FAST_PATIENCE));
  // The limit here is in real time, as only the bench runs under the fast clock: 180 seconds there
  // take about 3 here.
  EXPECT_EQ(finish(20000), END_SESSION_EXIT);
  ASSERT_TRUE(far->wait_for("inactivity! >>\r\n", WAIT_MS));
  EXPECT_EQ(far->received(),
            "\a\a\r\n\a<< Autologoff due to 3 minutes of inactivity! >>\r\n");
  EXPECT_EQ(inst.cfg().SESSION_STATE, SESSION_END_NOW);
}

TEST_F(LineBench, LoggedOnCallerIsCautionedAndAKeyKeepsHimOn) {
  ASSERT_NO_FATAL_FAILURE(start(Line::pipe, {"logon", "threads", "t", "hold"}, FAST, FAST_PATIENCE));
  ASSERT_TRUE(far->wait_for("<< CAUTION: 60 seconds to autologoff if you do not continue >>\r\n",
                            20000));
  ASSERT_TRUE(far->send("x"));
  platform::sleep_ms(3000);  // three minutes on the bench's clock
  // The key is not echoed, and no second caution may follow in these three minutes.
  EXPECT_EQ(far->received(),
            "\r\n\a<< CAUTION: 60 seconds to autologoff if you do not continue >>\r\n");
  EXPECT_EQ(run.wait(0), -1) << "the session ended although the caller was active";
}

TEST_F(LineBench, ACallAcrossMidnightIsAccountedOnceForTheNewDay) {
  ASSERT_NO_FATAL_FAILURE(start(Line::pipe, {"days", "logon", "threads", "t", "hold"},
                                platform::testing::under_fake_clock("@2026-12-21 23:59:56 x10"), 100000));
  // The bench's clock starts 4 seconds before midnight, which at x10 is 0.4 seconds of real time.
  ASSERT_TRUE(bench::wait_report(report, "accounted", 5000));
  platform::sleep_ms(2000);  // twenty seconds more on the bench's clock
  // A single value proves that the day was accounted once, and the date that it was the new one.
  EXPECT_EQ(reported("accounted"), std::vector<std::string>{"12/22/2026"});
}

TEST_F(LineBench, CallerWhoseTimeRunsOutIsWarnedAndLoggedOff) {
  user.REMAINING = 3;
  ASSERT_NO_FATAL_FAILURE(start(Line::pipe, {"open_log", "logon", "threads", "timer", "hold"}, FAST, FAST_PATIENCE));
  EXPECT_EQ(finish(20000), END_SESSION_EXIT);
  const std::string warning =
      "\a\r\n<<Warning - Your time limit is about to expire. Please log off.>>\r\n";
  ASSERT_TRUE(far->wait_for("Autologoff!>>\r\n", WAIT_MS));
  // Starting from 3 minutes the caller hears the warning twice before the final text, and the user
  // record ends at 0.
  EXPECT_EQ(far->received(),
            warning + warning + "\a\r\n<<Your time limit for this call has expired - Autologoff!>>\r\n");
  EXPECT_EQ(inst.cfg().SESSION_STATE, SESSION_END_NOW);
  EXPECT_EQ(+inst.user().REMAINING, 0);
  EXPECT_NE(log_text().find("Session Ended "), std::string::npos);
}

TEST_F(LineBench, OperatorsTimeChangeIsAppliedAtTheNextMinute) {
  ASSERT_NO_FATAL_FAILURE(start(Line::pipe, {"logon", "threads", "timer", "hold"}, FAST, FAST_PATIENCE));
  node_config& n = inst.cfg();
  // A minute lasts one real second at x60, so the reading and the change below must fit into the
  // same minute. The final count of 3 relies on it still being 2 here.
  ASSERT_TRUE(wait_until([&] { return n.CALL_MINUTES >= 2; }, 5000));
  std::int32_t left = n.CALL_MINUTES_LEFT;
  n.CALL_MINUTES -= 10;  // the operator's TIME+ 10
  ASSERT_TRUE(wait_until([&] { return n.CALL_MINUTES_LEFT != left; }, 5000));
  // The count goes from 2 to -8. At the next minute the time left rises by those 10 less the
  // minute just used, and the count goes on at 3, not at -7.
  EXPECT_EQ(+n.CALL_MINUTES_LEFT, left + 10 - 1);
  EXPECT_EQ(+n.CALL_MINUTES, 3);
}

TEST_F(LineBench, WithNoXfrTimeMinutesInATransferAreNotCounted) {
  // In a transfer from the start, so no fast minute can pass before it.
  configure = [](node_config& n) {
    n.NOXFRTIME = 1;
    n.SESSION_ACTIVITY = ACTIVITY_TRANSFER;
  };
  ASSERT_NO_FATAL_FAILURE(start(Line::pipe, {"logon", "threads", "timer", "hold"}, FAST, FAST_PATIENCE));
  node_config& n = inst.cfg();
  platform::sleep_ms(3000);  // three minutes on the bench's clock
  EXPECT_EQ(+n.CALL_MINUTES, 1) << "only the first minute, charged at once";
  // Back in the menus the count must go on, which shows that the transfer only suspended it.
  n.SESSION_ACTIVITY = ACTIVITY_MENUS;
  EXPECT_TRUE(wait_until([&] { return n.CALL_MINUTES >= 2; }, 5000));
}

}  // namespace
