// The operator's commands, the messages to callers, the remote requests
// and the scheduled shutdowns, on node images in memory and tarn's screen
// without a terminal.
#include <gtest/gtest.h>

#include <cstring>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <regex>
#include <string>

#include "common/user_rec.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/file.h"
#include "platform/segment.h"
#include "platform/npipe.h"
#include "platform/test_support.h"
#include "supervisor/ace.h"
#include "supervisor/modem_line.h"
#include "supervisor/pipe_node.h"
#include "supervisor/node_table.h"
#include "supervisor/operator.h"
#include "supervisor/screen.h"
#include "supervisor/screen_hooks.h"
#include "supervisor/session_control.h"

namespace {

namespace fs = std::filesystem;

// Each test gets a node table pointing at images it can read and set directly, a console without
// input, and its own working directory, where files named without a path end up. The supervisor's
// state is global to the process, hence the reset at both ends.
class Operator : public ::testing::Test {
 protected:
  node_config images[NODE_COUNT] = {};
  fs::path dir, home;

  void SetUp() override {
    // Comes before the table is filled, so that the values set below are what the test starts
    // from.
    reset_tarn();
    platform::ConsoleOptions o;
    o.read_stdin = false;
    platform::console_open(o);
    for (int i = 0; i < NODE_COUNT; ++i) {
      images[i].ACTIVE = 'y';
      images[i].SYSOP_LVL = 100;
      node(i).image = &images[i];
      // All nodes but the console are pipe nodes, which is why modem commands are refused by
      // default; a test that needs a serial node changes the kind itself.
      node(i).kind = i == CONSOLE_INDEX ? NODE_KIND_CONSOLE : NODE_KIND_PIPE;
      // Panels lie four rows apart, the first at row 7. The remote request tests add 2 to this row
      // to reach a node's third status line.
      node(i).panel_row = 7 + 4 * i;
    }
    tarn_globals().sysbell_on = false;  // refusals then show their text
    // An array and not a pointer to a literal, because mkdtemp writes the final name over the X's.
    char tmpl[] = "/tmp/tarn_operator_XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir = tmpl;
    // Remembered before the change of directory, so TearDown can leave the temporary directory
    // before it is removed.
    home = fs::current_path();
    fs::current_path(dir);
  }
  void TearDown() override {
    fs::current_path(home);
    platform::console_close();
    // The table points into this fixture's images, so the reset is done while they still exist.
    reset_tarn();
    fs::remove_all(dir);
  }
  // console_row_text counts rows from 0 and MESSAGE_ROW from 1. The padding blanks are cut so that
  // the text compares equal to the bare message.
  static std::string message() {
    std::string r = platform::console_row_text(MESSAGE_ROW - 1);
    while (!r.empty() && r.back() == ' ') r.pop_back();
    return r;
  }
  // A caller on node index i whose line is busy: messages go to the slots.
  void busy_caller(int i) {
    node(i).in_call = true;
    images[i].SESSION_ACTIVITY = ACTIVITY_TRANSFER;
  }
  std::string slot(int i, int s) const { return std::string(config_text(images[i].OPCMD_TEXT[s])); }
};

// LOGON inside a message must not start a local logon. The stored text is in capitals because the
// whole command line is upper-cased before it is split.
TEST_F(Operator, KeywordsAreMatchedAtTheStartOfTheCommand) {
  busy_caller(0);
  run_operator_line("1 MSG please LOGON later");
  EXPECT_EQ(slot(0, 0), "<<PLEASE LOGON LATER>>");
  EXPECT_EQ(images[0].OPCMD_NEW[0], 1);
  EXPECT_FALSE(tarn_globals().local_logon_pending);

  struct Case {
    const char* line;
    // A pointer to member, so one loop can check a different byte of the image for each command.
    std::uint8_t node_config::*field;
    std::uint8_t want;
  } cases[] = {
      {"1 nobell", &node_config::NOBELL, 1},       {"1 bell", &node_config::NOBELL, 0},
      {"1 noprint", &node_config::PRINT_ON, 0},    {"1 print", &node_config::PRINT_ON, 1},
      {"1 noyell", &node_config::NOYELL, 1},       {"1 yell", &node_config::NOYELL, 0},
      {"1 blockwrite on", &node_config::BLOCK_WRITES, 1}, {"1 blockwrite off", &node_config::BLOCK_WRITES, 0},
  };
  for (const Case& c : cases) {
    // Set to the opposite first, so a command that does nothing fails its case.
    images[0].*(c.field) = c.want ? 0 : 1;
    run_operator_line(c.line);
    EXPECT_EQ(images[0].*(c.field), c.want) << c.line;
  }
  run_operator_line("1 announce");
  EXPECT_EQ(images[0].ANNOUNCE_ONLY, 'Y');
  run_operator_line("1 normal");
  EXPECT_EQ(images[0].ANNOUNCE_ONLY, 'N');
  run_operator_line("1 inactive");
  EXPECT_TRUE(node(0).deactivate_pending);
  EXPECT_EQ(images[0].ACTIVE, 'y') << "INACTIVE is not ACTIVE";

  // A keyword inside the text is no command.
  run_operator_line("1 please nobell");
  // "PLEASE NOBELL" starts with no keyword, so the chain runs to its end; NOBELL keeps the 0 that
  // "1 bell" left.
  EXPECT_EQ(message(), "Invalid Command");
  EXPECT_EQ(images[0].NOBELL, 0);
  run_operator_line("* say LOGON");
  EXPECT_FALSE(tarn_globals().local_logon_pending);
  EXPECT_EQ(message(), "Invalid Command");
}

// SYSCHAT is refused without a call and leaves the slot empty. LOCKOUT then replaces SYSCHAT in
// slot 0, and the new-message flag stays down throughout.
TEST_F(Operator, CommandsForTheSessionGoIntoTheFirstSlot) {
  run_operator_line("2 syschat");
  EXPECT_EQ(message(), "No caller online on Node02");
  EXPECT_EQ(slot(1, 0), "");
  node(1).in_call = true;
  run_operator_line("2 syschat");
  EXPECT_EQ(slot(1, 0), "#SYSCHAT");
  run_operator_line("2 lockout");
  EXPECT_EQ(slot(1, 0), "#LOCKOUT");
  EXPECT_EQ(images[1].OPCMD_NEW[0], 0);
}

TEST_F(Operator, MessagesForABusyCallerAreStoredAsTheSessionShowsThem) {
  // The call is needed for a message to be stored at all, the busy activity for it to go to a
  // slot.
  busy_caller(2);
  send_node_message(2, "one");
  send_node_message(2, "two  words");
  send_node_message(2, "three");
  EXPECT_EQ(slot(2, 0), "<<one>>");
  EXPECT_EQ(slot(2, 1), "<<two words>>");
  EXPECT_EQ(slot(2, 2), "<<three>>");
  // All three taken: slot 0 again; a long text is cut to the slot's room.
  send_node_message(2, std::string(100, 'x'));
  // The slot holds 76 characters: four for the brackets and 72 of the 100 sent. With all three
  // flags still up, slot 0 is the one replaced.
  EXPECT_EQ(slot(2, 0), "<<" + std::string(72, 'x') + ">>");
  // No call: nothing.
  send_node_message(3, "nobody");
  EXPECT_EQ(slot(3, 0), "");
  EXPECT_EQ(images[3].OPCMD_NEW[0], 0);
}

// The cases share one state, so the refused commands must leave nothing behind: SHUTDOWN CANCEL
// still finds no shutdown after three bad times, and "PRTY ?" still shows class 2, level 0 after
// the bad PRTY lines.
TEST_F(Operator, RefusalsOfTheTarnCommands) {
  struct Case {
    const char* line;
    const char* answer;
  } cases[] = {
      {"* SHUTDOWN 24:00", "Invalid SHUTDOWN 'hh' parm for Node01"},
      {"* SHUTDOWN 2330", "SHUTDOWN - syntax error"},
      {"* SHUTDOWN soon", "SHUTDOWN - SYNTAX ERROR"},
      {"* SHUTDOWN CANCEL", "SHUTDOWN WAS NOT IN EFFECT"},
      {"* COLOR 10 12", "SYNTAX:   * COLOR UPDT MSG EXIT    (ranges are 1-7 and 9-15)"},
      {"* PRTY 5 1", "Error - Class not in range of 0-4"},
      {"* PRTY 2 40", "Error - Level not in range of 0-31"},
      {"* PRTY 2", "Error - Syntax is: PRTY class level"},
      {"* PRTY ?", "Priority: Class=2 Level=0"},
      {"* LOGOCOLOR 32", "Valid LogoColor Range is 1 to 31"},
      {"* LOGON 18", "Error - specified local logon node not in range of 1 to 17"},
      {"* LOGON", "File \"tarninit.17\" not found"},
      {"* LOGON 3", "File \"tarninit.3\" not found"},
      {"* QCB", "No Callback's Queued"},
      {"* \"true\",LATER", "Syntax Error: Parm 2 not WAIT, NOWAIT or DETACH"},
      {"* \"true\" WAIT", "Syntax Error: Missing Parm 2 (WAIT, NOWAIT, DETACH)"},
      {"3 FORCEOFF", "No caller online on Node03"},
      {"3 LEVEL 50", "No caller online on Node03"},
      {"3 TEST", "Node3 is not a modem! Test denied."},
      {"17 TEST", "Can't test console!"},
      {"3 CALLS MAIL", "Not a MODEM node. Command ignored!"},
      {"3 CALLS SOME", "Syntax: CALLS MAIL  or  CALLS ALL"},
      {"3 ACTIVE", "Node03 (\"\") Must be INACTIVE first!"},
      {"3 SHUTDOWN CANCEL", "SHUTDOWN NOT SCHEDULED FOR Node03"},
  };
  for (const Case& c : cases) {
    // Overwrites the last answer, so a command that shows nothing can't pass on the text of the
    // case before it.
    show_message("-");
    run_operator_line(c.line);
    EXPECT_EQ(message(), c.answer) << c.line;
  }
  EXPECT_FALSE(tarn_globals().local_logon_pending);
  // Nothing was started, and a node number alone does nothing.
  show_message("-");
  // A number without a blank after it and a node above 17 are both dropped without a message, so
  // the "-" must still stand.
  run_operator_line("3");
  run_operator_line("18 INFO");
  EXPECT_EQ(message(), "-");
}

// 10 and 12 are stored before 8 is found to lie in neither range; the exit colour keeps its
// starting value of 7.
TEST_F(Operator, ColoursAreKeptUpToTheFirstInvalidOne) {
  run_operator_line("* COLOR 10 12 8");
  EXPECT_EQ(console_state().update_colour, 10);
  EXPECT_EQ(console_state().message_colour, 12);
  EXPECT_EQ(console_state().exit_colour, 7);
  EXPECT_EQ(message(), "SYNTAX:   * COLOR UPDT MSG EXIT    (ranges are 1-7 and 9-15)");
}

// Hour and minute are stored as soon as each is valid, but only a full time enables the slot. The
// form for all ports is checked on every node, the form for one node on that node and a neighbour.
TEST_F(Operator, ShutdownsAreScheduledForAllOrOneNodeAndCancelled) {
  run_operator_line("* SHUTDOWN 23:75");
  EXPECT_EQ(message(), "Invalid SHUTDOWN 'mm' parm for Node01");
  EXPECT_FALSE(node(0).shutdown.enabled);
  EXPECT_EQ(node(0).shutdown.hour, 23) << "the valid hour stays";
  run_operator_line("* SHUTDOWN 23:30");
  EXPECT_EQ(message(), "SHUTDOWN ON ALL PORTS SCHEDULED AT 23:30");
  for (int i = 0; i < NODE_COUNT; ++i) EXPECT_TRUE(node(i).shutdown.enabled && node(i).shutdown.minute == 30);
  // Marked by hand to show that cancelling takes back a pending deactivation too, not only the
  // time.
  node(4).deactivate_pending = true;
  run_operator_line("* SHUTDOWN CANCEL");
  EXPECT_EQ(message(), "SHUTDOWN FOR ALL PORTS CANCELLED");
  EXPECT_FALSE(node(4).shutdown.enabled || node(4).deactivate_pending);
  run_operator_line("5 SHUTDOWN 1:05");
  // "1:05" is accepted with a one-digit hour and shown with two.
  EXPECT_EQ(message(), "SHUTDOWN ON Node05 SCHEDULED AT 01:05");
  EXPECT_FALSE(node(3).shutdown.enabled);
  run_operator_line("5 SHUTDOWN CANCEL");
  EXPECT_EQ(message(), "SHUTDOWN FOR Node05 CANCELLED");
}

// Node 6 is inactive and must be passed over by both commands. END only marks the nodes and lets
// the call in node 1 go on; ENDNOW also tells its session to end.
TEST_F(Operator, EndAndEndNowMarkEveryActiveNode) {
  images[5].ACTIVE = 'n';
  node(0).in_call = true;
  run_operator_line("* END");
  EXPECT_EQ(message(), "TARN set to terminate after last caller disconnects");
  EXPECT_TRUE(node(0).deactivate_pending);
  EXPECT_FALSE(node(5).deactivate_pending);
  EXPECT_EQ(images[0].SESSION_STATE, SESSION_IDLE) << "the call goes on";
  run_operator_line("* ENDNOW");
  EXPECT_EQ(message(), "Terminating TARN");
  EXPECT_EQ(images[0].SESSION_STATE, SESSION_END_NOW);
  EXPECT_EQ(images[5].SESSION_STATE, SESSION_IDLE);
}

// More time lowers the minutes already counted: 10 becomes 5 with +5 and then 12 with -7.
TEST_F(Operator, TimeAndLevelChangeTheCall) {
  node(6).in_call = true;
  images[6].CALL_MINUTES = 10;
  images[6].CALLER_LEVEL = 20;
  run_operator_line("7 TIME +5");
  // The unary plus hands the macro a plain value instead of a reference to the field.
  EXPECT_EQ(+images[6].CALL_MINUTES, 5);
  EXPECT_EQ(message(), "Session time on Node07 increased by 5 minutes");
  run_operator_line("7 TIME -7");
  EXPECT_EQ(+images[6].CALL_MINUTES, 12);
  run_operator_line("7 LEVEL 50");
  // in_call is set but no user segment exists yet, which gives a different text from the "No
  // caller online" of a node without a call.
  EXPECT_EQ(message(), "No one online on Node07");
  platform::Segment seg;
  ASSERT_EQ(platform::Segment::allocate(user_segment_name(7), sizeof(user_rec), seg), platform::NO_ERROR);
  // The segment holds the level that must change. The 20 in the message below comes from the
  // image, where it was set at the start.
  seg.as<user_rec>()->LEVEL = 20;
  run_operator_line("7 LEVEL 50");
  EXPECT_EQ(+seg.as<user_rec>()->LEVEL, 50);
  EXPECT_EQ(message(), "User on Node07 - level changed from 20 to 50");
}

// A request is posted as the session would do it and handed over by panel_write. SYSBELL OFF
// serves as the probe, since its effect is one flag that can be put back on before each step.
TEST_F(Operator, RemoteRequestsOnlyFromTheThirdLineOfASysopsCall) {
  wire_operator();
  // A reference to the whole array, so that sizeof in post gives the room of the line and not the
  // size of a pointer.
  char (&line)[STATUS_LINE_SIZE] = images[11].STATUS_LINE[2];
  auto post = [&](const char* text) { std::snprintf(line, sizeof line, "%s", text); };
  tarn_globals().sysbell_on = true;

  // A caller below the sysop's level: a log line, nothing run.
  node(11).in_call = true;
  // One below the SYSOP_LVL of 100 set in SetUp; the next step uses exactly 100 and must pass.
  images[11].CALLER_LEVEL = 99;
  post("\xFF#12* SYSBELL OFF");
  panel_write(node(11).panel_row + 2, images[11].STATUS_LINE[2]);
  EXPECT_TRUE(tarn_globals().sysbell_on);
  EXPECT_EQ(line[0], 0) << "taken once";
  EXPECT_EQ(message(), "Request from Node12 refused: caller level 99 below 100");

  // The sysop: node 12's two-digit number is not taken for node 1's.
  images[11].CALLER_LEVEL = 100;
  post("\xFF#12* SYSBELL OFF");
  panel_write(node(11).panel_row + 2, images[11].STATUS_LINE[2]);
  // Were only the "1" taken off, "2* SYSBELL OFF" would remain, which is no valid node number, and
  // the bell would stay on.
  EXPECT_FALSE(tarn_globals().sysbell_on);
  EXPECT_EQ(line[0], 0);

  // Not from the other status lines.
  tarn_globals().sysbell_on = true;
  std::snprintf(images[11].STATUS_LINE[0], STATUS_LINE_SIZE, "%s", "\xFF#12* SYSBELL OFF");
  // The same text in the same caller's first line, shown at the panel's first row, must be treated
  // as mere text.
  panel_write(node(11).panel_row, images[11].STATUS_LINE[0]);
  EXPECT_TRUE(tarn_globals().sysbell_on);

  // No program is started from a request.
  post("\xFF#12*\"touch started\",WAIT");
  panel_write(node(11).panel_row + 2, images[11].STATUS_LINE[2]);
  // The command would create this file in the working directory, so its absence shows that the
  // request was refused before a program was started.
  EXPECT_FALSE(fs::exists(dir / "started"));
  EXPECT_FALSE(tarn_globals().in_remote_request);
}

// The slot's time as minutes from now (wrapping at midnight).
void schedule_in(shutdown_slot& s, int minutes) {
  std::time_t t = std::time(nullptr) + minutes * 60;
  platform::DateTime at = platform::local_time(t);
  // A fresh slot also clears the warnings already given, so each case can warn again.
  s = shutdown_slot{};
  s.enabled = true;
  // Only hour and minute are kept; the seconds are dropped, so the distance holds only within the
  // current minute.
  s.hour = at.hour;
  s.minute = at.minute;
}

// A warning goes out only at certain distances: 45, 25 and 7 minutes give none. The node is marked
// for deactivation from 10 minutes on, but its session is told to end only when the time is
// reached.
TEST_F(Operator, ShutdownWarnsAtItsMinutesOnceAndEndsTheNode) {
  struct Case {
    int minutes;
    const char* warning;  // "" none
    bool pending;
  } cases[] = {
      {45, "", false},
      {30, "<<System Going Down in 30 minutes!>>", false},
      {25, "", false},
      {15, "<<System Going Down in 15 minutes!>>", false},
      {10, "<<System Going Down in 10 minutes!>>", true},
      {7, "", true},
      {1, "<<System Going Down in 1 minute!>>", true},
  };
  busy_caller(0);
  for (const Case& c : cases) {
    for (int attempt = 0; attempt < 3; ++attempt) {  // again when the minute turned meanwhile
      // Texts and flags are emptied each time, so slot 0 is free again and no warning is left over
      // from the case before.
      std::memset(images[0].OPCMD_TEXT, 0, sizeof images[0].OPCMD_TEXT);
      std::memset(images[0].OPCMD_NEW, 0, sizeof images[0].OPCMD_NEW);
      node(0).deactivate_pending = false;
      int minute = platform::now_local().minute;
      schedule_in(node(0).shutdown, c.minutes);
      check_shutdown(0);
      // The second call is the point of the test: slot 0 is still flagged, so a repeated warning
      // would show up in slot 1.
      check_shutdown(0);
      // If the clock passed a minute between scheduling and checking, the distance is one less
      // than the case says, so the result is dropped and the case tried again.
      if (platform::now_local().minute != minute) continue;
      EXPECT_EQ(slot(0, 0), c.warning) << c.minutes;
      EXPECT_EQ(slot(0, 1), "") << "warned once, " << c.minutes;
      EXPECT_EQ(node(0).deactivate_pending, c.pending) << c.minutes;
      break;
    }
  }
  EXPECT_EQ(images[0].SESSION_STATE, SESSION_IDLE);
  // Frees the slots, which still hold the one-minute warning; the final text can then go into slot
  // 0.
  std::memset(images[0].OPCMD_NEW, 0, sizeof images[0].OPCMD_NEW);
  schedule_in(node(0).shutdown, 0);
  check_shutdown(0);
  EXPECT_EQ(slot(0, 0), "<<System Shutting Down Immediately>>");
  EXPECT_EQ(images[0].SESSION_STATE, SESSION_END_NOW);
  EXPECT_TRUE(node(0).deactivate_pending);
}

// Goes through three states: no stop file, a file the node is set to ignore, and a file that
// counts. The name carries the node number, so index 1 looks for stoptarn.2.
TEST_F(Operator, StopFileEndsTheCallOnceAndIsLeftInPlace) {
  set_config_text(images[1].SESSION_DIR, dir.string());
  node(1).in_call = true;
  // Makes the farewell go to a slot, where the test can read it.
  images[1].SESSION_ACTIVITY = ACTIVITY_TRANSFER;
  check_stop_file(1);
  EXPECT_FALSE(node(1).deactivate_pending);
  images[1].USER_WRITEBACK = WRITEBACK_IGNORE_STOP;
  std::FILE* f = std::fopen((dir / "stoptarn.2").c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  check_stop_file(1);
  EXPECT_FALSE(node(1).deactivate_pending) << "this node ignores stop files";
  images[1].USER_WRITEBACK = 0;
  check_stop_file(1);
  // The file is still there at this second call, so only the state kept for the node prevents a
  // second message, which would land in slot 1.
  check_stop_file(1);
  EXPECT_TRUE(node(1).deactivate_pending);
  EXPECT_EQ(images[1].SESSION_STATE, SESSION_END_NOW);
  EXPECT_EQ(message(), "External instruction received to deactivate Node02");
  // The outer brackets are added by send_node_message around a text that brings its own brackets
  // and line ends.
  EXPECT_EQ(slot(1, 0), "<<\r\n\a<< Emergency System Shutdown in Effect! >>\r\n>>");
  EXPECT_EQ(images[1].OPCMD_NEW[1], 0) << "sent once";
  EXPECT_TRUE(fs::exists(dir / "stoptarn.2"));
}

TEST_F(Operator, CallsMakesASerialNodeMailOnly) {
  // SetUp makes this a pipe node, for which CALLS MAIL is refused before a file is created.
  node(1).kind = NODE_KIND_SERIAL;
  set_config_text(images[1].SESSION_DIR, dir.string());
  run_operator_line("2 CALLS MAIL");
  EXPECT_TRUE(fs::exists(dir / "MAILONLY.2"));
  run_operator_line("2 CALLS MAIL");  // kept as it is
  EXPECT_TRUE(fs::exists(dir / "MAILONLY.2"));
  run_operator_line("2 CALLS ALL");
  // CALLS ALL removes the flag file itself; without it the node is no longer restricted.
  EXPECT_FALSE(fs::exists(dir / "MAILONLY.2"));
}

}  // namespace

namespace {

// A missing file reads as an empty string, the same as an empty file. Binary mode keeps the CR LF
// pairs that the log checks look for.
std::string file_text(const fs::path& p) {
  std::FILE* f = std::fopen(p.c_str(), "rb");
  if (!f) return "";
  std::string s;
  char buf[4096];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) s.append(buf, n);
  std::fclose(f);
  return s;
}

void write_file(const fs::path& p, const std::string& text) {
  std::FILE* f = std::fopen(p.c_str(), "wb");
  // The assertion leaves only this function; the test that called it goes on with the failure
  // recorded.
  ASSERT_NE(f, nullptr);
  std::fwrite(text.data(), 1, text.size(), f);
  std::fclose(f);
}

// The log's lines without their time stamps.
std::string logged(const fs::path& log) {
  std::string text = file_text(log), out;
  std::size_t at = text.find("\r\n") + 2;  // past the opening line
  // Steps over one more line end, so the comparison starts with the third line of the log.
  at = text.find("\r\n", at) + 2;
  while (at < text.size()) {
    std::size_t end = text.find("\r\n", at);
    std::string line = text.substr(at, end - at);
    // The stamp is cut at the last but one " - ", counted from the right, because a message may
    // hold the same characters, as in "ERROR - quotes mismatch". Counting from the left would cut
    // into the text.
    out += line.substr(0, line.rfind(" - ", line.rfind(" - ") - 1)) + "\n";
    at = end + 2;
  }
  return out;
}

}  // namespace

TEST_F(Operator, TimedCommandFileErrorsAreReportedByLineAndTheRestLoads) {
  write_file(dir / "TARN.ACE",
             "1,10:00,* SYSBELL OFF, LATER\r\n"   // 1: 4 fields without quotes
             "1,10:00,\"backup\r\n"                // 2: one quote
             "17,10:00,* HELP\r\n"                 // 3: day 7
             "1x,10:00,* HELP\r\n"                 // 4: not a digit
             "12345601,10:00,* HELP\r\n"           // 5: an eighth digit
             "1,1000,* HELP\r\n"                   // 6: no colon
             "1,10:60,* HELP\r\n"                  // 7: minute 60
             "1,10:00,\"backup\",LATER\r\n"        // 8: no mode
             "1,10:00,\"backup\"x,WAIT\r\n"        // 9: no comma after the quote
             "1,10:00,\r\n"                        // 10: no command
             "  ! a remark\r\n"                    // 11
             "x,10:00,* HELP\r\n"                  // 12: not a day
             "*,\"true\r\n"                        // 13: immediate without its mode
             "0 6 , 23:59 , \"backup.cmd\" , detach\r\n");  // 14: loads
  read_ace_file();
  EXPECT_EQ(logged(dir / "ace.log"),
            "\a ERROR - 3 parms expected, found 4 in line 1\n"
            "\a ERROR - quotes mismatch in line 2\n"
            "\aInvalid value in parm 1, line 3\n"
            "\aSyntax Error in parm 1, line 4\n"
            "\aSyntax Error in parm 1, line 5\n"
            "\aInvalid time, parm 2, line 6\n"
            "\aInvalid time, parm 2, line 7\n"
            "\a ERROR: Invalid Parm 4 in line 8\n"
            "\aSyntax Error: WAIT/NOWAIT/DETACH missing in line 9\n"
            "\aSyntax Error - Missing Parm 3 in line 10\n"
            "\aSyntax Error (parm 1) Line 12\n"
            "\aSyntax Error: WAIT/NOWAIT/DETACH missing in line 13\n"
            "1 ACE commands queued\n");
  // Fatal, as the entry is read by index right after it.
  ASSERT_EQ(ace_state().table.size(), 1u);
  const ace_entry& e = ace_state().table[0];
  EXPECT_EQ(e.days[0], 0);
  EXPECT_EQ(e.days[1], 6);
  // The list "0 6" fills two places; 255 marks the first unused one.
  EXPECT_EQ(e.days[2], 255);
  EXPECT_EQ(e.hour, 23);
  EXPECT_EQ(e.minute, 59);
  // The stored command keeps its opening quote, which tells a program from a tarn command, and has
  // lost the closing one.
  EXPECT_EQ(e.command, "\"backup.cmd");
  EXPECT_EQ(e.mode, RUN_DETACH);
}

TEST_F(Operator, ImmediateLinesRunInTheFirstReadingOnlyAndTheTableHasItsLimit) {
  std::string text = "*,* SYSBELL OFF\r\n*,\"touch immediate\",WAIT\r\n";
  for (int i = 0; i < ACE_MAX_ENTRIES; ++i) text += "3,04:05,* HELP\r\n";
  text += "3,04:05,* HELP\r\n";
  write_file(dir / "TARN.ACE", text);
  tarn_globals().sysbell_on = true;
  read_ace_file();
  EXPECT_FALSE(tarn_globals().sysbell_on);
  EXPECT_TRUE(fs::exists(dir / "immediate"));
  EXPECT_EQ(ace_state().table.size(), static_cast<std::size_t>(ACE_MAX_ENTRIES));
  EXPECT_NE(file_text(dir / "ace.log").find("\a ERROR: Maximum of 300 ACE commands exceeded in line 303"),
            std::string::npos);
  // ACE INIT reads the file again without its immediate lines; without the
  // file the table is empty.
  tarn_globals().sysbell_on = true;
  // Removed and the bell put back on, so that either immediate line would leave a trace if ACE
  // INIT ran it again.
  fs::remove(dir / "immediate");
  run_operator_line("* ACE INIT");
  EXPECT_TRUE(tarn_globals().sysbell_on);
  EXPECT_FALSE(fs::exists(dir / "immediate"));
  fs::remove(dir / "TARN.ACE");
  run_operator_line("* ACE INIT");
  // The entries of the former reading must not survive when the file is gone.
  EXPECT_TRUE(ace_state().table.empty());
  EXPECT_NE(file_text(dir / "ace.log").find("\aNOTE: File \"TARN.ACE\" not found!"), std::string::npos);
}

// The three lines also vary what stands between the star and the quote: a blank, a comma, nothing.
// Only WAIT can report a return code, because NOWAIT and DETACH don't wait for the end and log the
// PID instead.
TEST_F(Operator, ProgramCommandsRunThroughTheShellAndReportTheirEnd) {
  // The program's text keeps its case; the mode is read in any case.
  run_operator_line("* \"exit 3\",wait");
  EXPECT_NE(file_text(dir / "ace.log").find("\"exit 3\" ended with Return Code = 3"), std::string::npos);
  run_operator_line("*,\"true\",NOWAIT");
  EXPECT_NE(file_text(dir / "ace.log").find("\"true\" started with PID = "), std::string::npos);
  run_operator_line("*\"no-such-program-here\",DETACH");
  // Even a program that doesn't exist is logged as started, since what gets the PID is the shell
  // that looks for it.
  EXPECT_NE(file_text(dir / "ace.log").find("\"no-such-program-here\" started with PID = "), std::string::npos);
}

// Two calls must leave two whole lines, which shows that the second appends and doesn't replace
// the first.
TEST_F(Operator, EachAnnouncementIsAppendedToTheLog) {
  set_config_text(images[0].PROGRAM_DIR, dir.string());
  log_announce(0);
  log_announce(0);
  std::string text = file_text(dir / "announce.log");
  const std::regex line("ANNOUNCE\\.1 sent on \\d\\d (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) \\d{4} at "
                        "\\d\\d:\\d\\d:\\d\\d\r\n");
  // The pattern has a fixed width, so both lines are equally long and the text can be halved.
  // regex_match must cover each half completely, so stray bytes fail too.
  ASSERT_EQ(text.size() % 2, 0u);
  std::string first = text.substr(0, text.size() / 2), second = text.substr(text.size() / 2);
  EXPECT_TRUE(std::regex_match(first, line)) << text;
  EXPECT_TRUE(std::regex_match(second, line)) << text;
}

namespace {

void write_config(const fs::path& p, const char* version, char announce_only) {
  auto c = std::make_unique<node_config>();
  set_config_text(c->TARN_VERSION, version);
  c->ANNOUNCE_ONLY = announce_only;
  c->ACTIVE = 'y';
  // The file is the raw image of the structure, byte for byte, which is the form tarninit files
  // are read in.
  write_file(p, std::string(reinterpret_cast<const char*>(c.get()), sizeof(node_config)));
}

}  // namespace

// Covers who may log on locally and from which configuration: node 3 is refused for its
// announce-only flag, node 17 loads, and node 4 carries another version text, which ends the
// process.
TEST_F(Operator, LogonAndPlayLoadTheConsoleNodeWithANodesConfiguration) {
  write_config(dir / "tarninit.17", "6.00D2", 'n');
  write_config(dir / "tarninit.3", "6.00D2", 'Y');
  write_config(dir / "tarninit.4", "5.00", 'n');
  write_file(dir / "vrecord.17", "recorded keys");
  run_operator_line("* LOGON 3");
  EXPECT_EQ(message(), "Node03 is in \"announce only\" mode - local logon denied");
  EXPECT_FALSE(tarn_globals().local_logon_pending);

  // Not from a remote request.
  run_remote_line("* LOGON", false);
  // The same command is refused here only because it runs in remote mode; no logon is pending yet
  // that could be the reason.
  EXPECT_FALSE(tarn_globals().local_logon_pending);

  run_operator_line("* PLAY");
  EXPECT_TRUE(tarn_globals().local_logon_pending);
  // Without a number the console's own configuration, 17, is used. PLAY also copies the recorded
  // keys to vplay.17 before the logon.
  EXPECT_EQ(tarn_globals().local_config_node, 17);
  EXPECT_EQ(images[CONSOLE_INDEX].ACTIVE, 'y');
  EXPECT_EQ(file_text(dir / "vplay.17"), "recorded keys");
  run_operator_line("* LOGON");
  EXPECT_EQ(message(), "Already logged on locally! Type \"17 SWITCH\"");

  // Otherwise the pending logon would be answered as already logged on and tarninit.4 never read.
  tarn_globals().local_logon_pending = false;
  // In this style the child process starts the test program anew and runs this test from its
  // beginning, instead of forking a process whose console thread is missing.
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // the console has a thread
  EXPECT_EXIT(run_operator_line("* LOGON 4"), ::testing::ExitedWithCode(1), "");
}

// Uses a real pipe with a client on its far end, so the test sees the very bytes a requesting
// caller would receive.
TEST_F(Operator, RemoteRequestsAreAnsweredOnTheRequestersLine) {
  // Saved because the variable belongs to the whole process; the end of the test restores it, or
  // removes it if it wasn't set.
  const char* old = std::getenv("TARN_RUNTIME");
  const std::string saved = old ? old : "";
  ::setenv("TARN_RUNTIME", dir.c_str(), 1);
  wire_operator();
  // Puts content on the screen, so the copy is compared with more than blanks.
  draw_logo();
  ASSERT_NE(create_node_pipe(line_of(1), "\\PIPE\\NODE2"), FAILED_PIPE_HANDLE);
  node(1).kind = NODE_KIND_PIPE;
  platform::PipeConnection client;
  ASSERT_TRUE(platform::testing::wait_until(
      [&] { return platform::PipeConnection::open("\\PIPE\\NODE2", client) == platform::NO_ERROR; }, 5000));
  // Both ends are tried repeatedly, as neither is sure to succeed at the first call.
  ASSERT_TRUE(platform::testing::wait_until([&] { return line_of(1).pipe.connect() == platform::NO_ERROR; }, 5000));
  node(1).in_call = true;
  images[1].CALLER_LEVEL = 100;
  // Collects what arrives until at least `want` bytes are there or five seconds have passed; a
  // reply may come in several pieces.
  auto received = [&](std::size_t want) {
    std::string got;
    (void)platform::testing::wait_until(
        [&] {
          char buf[4096];
          std::size_t n = 0;
          if (client.read(buf, sizeof buf, n) == platform::NO_ERROR) got.append(buf, n);
          return got.size() >= want;
        },
        5000);
    return got;
  };

  std::snprintf(images[1].STATUS_LINE[2], STATUS_LINE_SIZE, "%s", "\xFF#2?");
  panel_write(node(1).panel_row + 2, images[1].STATUS_LINE[2]);
  // 19 rows of 79 characters with CR LF, and one empty line at the end: 1541 bytes.
  std::string copy = received(19 * 81 + 2);
  ASSERT_EQ(copy.size(), 19u * 81 + 2);
  std::size_t at = 0;
  for (int row = 1; row <= 20; ++row) {
    if (row == COMMAND_ROW) continue;
    // Rows count from 1 here and from 0 in console_row_text. Only 79 columns are sent, so the rest
    // of the row is cut off before comparing.
    EXPECT_EQ(copy.substr(at, 81), platform::console_row_text(row - 1).substr(0, 79) + "\r\n") << row;
    at += 81;
  }
  EXPECT_EQ(copy.substr(at), "\r\n");

  // INFO goes to the requester too, without waiting for a key.
  std::snprintf(images[1].STATUS_LINE[2], STATUS_LINE_SIZE, "%s", "\xFF#22 INFO");
  // Of "22 INFO" the first 2 is the requester's own number; what runs is "2 INFO".
  panel_write(node(1).panel_row + 2, images[1].STATUS_LINE[2]);
  std::string info = received(20);
  EXPECT_EQ(info.rfind("*** INFO FOR Node02 (\"\") ***\r\n", 0), 0u) << info;
  if (old) ::setenv("TARN_RUNTIME", saved.c_str(), 1);
  else ::unsetenv("TARN_RUNTIME");
}

// Three panels are shown, four rows apart, so from node 4 on the first title is in row 5. Starting
// at 17 is limited to 15, which puts node 17 in the third panel, in row 13.
TEST_F(Operator, TopShowsThePanelsFromTheNodeOn) {
  draw_logo();
  run_operator_line("4 TOP");
  EXPECT_EQ(console_state().top_node, 4);
  EXPECT_NE(platform::console_row_text(5).find("[Node04]"), std::string::npos);
  run_operator_line("17 TOP");
  EXPECT_EQ(console_state().top_node, 15);
  EXPECT_NE(platform::console_row_text(13).find("[Node17]"), std::string::npos);
}
