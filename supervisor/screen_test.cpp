// The operator's screen drawn into the console without a terminal, read
// back cell by cell.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <regex>
#include <string>
#include <thread>

#include "common/conwin.h"
#include "platform/console.h"
#include "platform/version.h"
#include "supervisor/node_table.h"
#include "supervisor/screen.h"
#include "supervisor/screen_help.h"
#include "supervisor/screen_hooks.h"

namespace {

// Gives each test a fresh tarn state and an open console that reads no standard input. Every node
// has its own configuration image, marked inactive, and a test switches on just what it needs. The
// helpers take 1-based rows as the screen code does, while the platform's cell calls in the tests
// count from 0.
class Screen : public ::testing::Test {
 protected:
  // The nodes keep pointers into this array, so it has to live until TearDown has reset them.
  node_config images[NODE_COUNT] = {};

  void SetUp() override {
    reset_tarn();
    platform::ConsoleOptions o;
    // Captured output is passed on, so that failures show.
    o.read_stdin = false;
    // Comes after reset_tarn, so the console opens on a state already back at its start.
    platform::console_open(o);
    for (int i = 0; i < NODE_COUNT; ++i) {
      images[i].ACTIVE = 'n';
      node(i).image = &images[i];
      node(i).kind = i == CONSOLE_INDEX ? NODE_KIND_CONSOLE : NODE_KIND_SERIAL;
    }
  }
  void TearDown() override {
    platform::console_close();
    reset_tarn();
  }

  // The result is UTF-8, in which a box character takes three bytes. Offsets into it equal columns
  // only where the row is plain ASCII.
  static std::string row(int r) { return to_utf8(platform::console_row_text(r - 1)); }
  // Row r as it stands, against UTF-8 text padded with blanks to n columns.
  static void expect_row(int r, std::string_view utf8, std::size_t n = 80) {
    std::string want = to_cp437(utf8);
    // Done while the text is still CP437, where one byte is one column. The first resize cuts or
    // pads to n, the second fills up to the full 80.
    want.resize(n, ' ');
    want.resize(80, ' ');
    EXPECT_EQ(row(r), to_utf8(want)) << "row " << r;
  }
  static std::string to_utf8(const std::string& cp437) {
    std::string s;
    for (char ch : cp437) s += platform::cp437_to_utf8(static_cast<std::uint8_t>(ch));
    return s;
  }
  // Cuts as well as pads, unlike the function of the same name in the help code.
  static std::string pad(std::string s, std::size_t n = 80) {
    s.resize(n, ' ');
    return s;
  }
};

// Indexed by page, then row, as help_page_row is. In the first row of page 0 the long entry moves
// the bar out of line with the rows below.
const char* const kHelpRows[3][4] = {
    {" * \"program.exe parm1 ... parmn\",WAIT|NOWAIT|DETACH│* sysbell on|off",
     " * ace init       │* refresh      │* help             │x blockwrite on|off",
     " x test           │x top          │* color updt msg ex│x yell | x noyell",
     " * condense on|off│* play [node#] │* prty class level │* RMAIL nodenum:id"},
    {" ie: x bell|nobell│* auto|noauto  │x active|inactive  │* endnow",
     " x info           │x level yyyy   │x time+nnn|time-nnn│* end",
     " x forceoff       │x print|noprint│x announce|normal  │*x shutdown hh:mm|cancel",
     " x switch         │x lockout      │* logon [node#]    │*x msg \"msg\""},
    {" * CALLS ALL|MAIL │* FRAMECOLOR n", " x OFFHOOK", " x ONHOOK", " * LOGOCOLOR n"},
};

// The fourth call must come round to page 1 again, which shows that the cycle closes after three
// pages.
TEST_F(Screen, CommandHelpRowsAndPageOrder) {
  for (int page : {1, 0, 2, 1}) {
    show_command_help();
    expect_row(19, "Command =>");
    expect_row(20, "");
    expect_row(21, "COMMAND FORMAT: X COMMAND  Where 'X' is comport (* = all, *x = either x or *)");
    for (int r = 0; r < 4; ++r) expect_row(22 + r, kHelpRows[page][r]);
  }
  // Cell positions count from 0: row 18 here is screen row 19 with the prompt, 20 is the command
  // format and 21 the first help row.
  EXPECT_EQ(platform::vio_read_cell(18, 0).attr, 14);
  EXPECT_EQ(platform::vio_read_cell(20, 0).attr, 13);
  EXPECT_EQ(platform::vio_read_cell(21, 1).attr, 11);
  int r, c;
  conwin::get_cursor(r, c);
  EXPECT_EQ(r, 25);  // nothing scrolled: row 25 is written to column 79 only
  EXPECT_EQ(row(1).substr(0, 1), " ");
}

TEST_F(Screen, WholeScreenLayout) {
  draw_logo();
  EXPECT_NE(row(4).find(" " + platform::os_version().name + " BBS  v6.00D2 "), std::string::npos) << row(4);
  EXPECT_TRUE(std::regex_match(row(5), std::regex("(Sun|Mon|Tues|Wednes|Thurs|Fri|Satur)day, \\d\\d "
                                                   "[A-Z][a-z]+ \\d{4} - \\d\\d:\\d\\d +")))
      << row(5);
  // Three box characters of three bytes each and the eight of the label make 17 bytes.
  EXPECT_EQ(row(6).substr(0, 3 * 3 + 8), "╔══[Node01]");
  EXPECT_NE(row(6).find("═ Vorlan BBS (r) ═"), std::string::npos);
  // The title begins after 31 columns of frame, so its first cell has index 31.
  EXPECT_EQ(platform::vio_read_cell(5, 31).attr, 7);  // the title
  EXPECT_EQ(platform::vio_read_cell(5, 0).attr, 4);   // the frame
  // The panel rows are those between the dividers; 1 + 77 + 1 columns leave column 80 blank.
  for (int r : {7, 8, 9, 11, 12, 13, 15, 16, 17}) EXPECT_EQ(row(r), "║" + std::string(77, ' ') + "║ ");
  EXPECT_EQ(row(10).substr(0, 17), "╠══[Node02]");
  EXPECT_EQ(row(14).substr(0, 17), "╠══[Node03]");
  EXPECT_EQ(row(18).substr(0, 3), "╚");
  for (int r : {6, 10, 14, 18}) {
    std::string cells = platform::console_row_text(r - 1);
    EXPECT_EQ(cells[79], ' ') << r;  // 79 columns wide
    EXPECT_NE(cells[78], ' ') << r;
  }
  expect_row(19, "Command =>");
  expect_row(22, kHelpRows[1][0]);
  // An attribute of -1 is how the console reports a hidden cursor, which draw_logo leaves behind.
  platform::CursorType t;
  platform::vio_get_cur_type(t);
  EXPECT_EQ(t.attr, -1);
  // Index 2 gives 7 + 4 x 2 = 15, the first row of the third panel.
  EXPECT_EQ(node(2).panel_row, 15);
}

// The first drawing shows page 1 and leaves 0 as the next. With the flag set, the second drawing
// turns 0 back into 1 before it shows the help.
TEST_F(Screen, KeepHelpPageShowsTheSamePageAgain) {
  draw_logo();  // page 1, next is 0
  console_state().keep_help_page = true;
  draw_logo();
  expect_row(22, kHelpRows[1][0]);
}

TEST_F(Screen, MessageLineIsCutPaddedAndLeavesTheCursor) {
  // Parks the cursor away from the message row, so the check at the end can tell that show_message
  // put it back.
  ASSERT_EQ(conwin::set_cursor(3, 7), platform::NO_ERROR);
  show_message("first part\rsecond part");
  EXPECT_EQ(row(20), pad("first part", 79) + " ");
  EXPECT_EQ(platform::vio_read_cell(19, 0).attr, 12);
  // 100 characters are cut to 79, which leaves column 80 blank.
  show_message("%s", std::string(100, 'x').c_str());
  EXPECT_EQ(row(20), std::string(79, 'x') + " ");
  int r, c;
  conwin::get_cursor(r, c);
  EXPECT_EQ(r, 3);
  EXPECT_EQ(c, 7);
}

TEST_F(Screen, PanelRowsOfTheWindowOnly) {
  draw_logo();
  panel_write(7, "ACTIVE CONSOLE - WAITING FOR CALLS  ");
  EXPECT_EQ(row(7), "║" + pad("ACTIVE CONSOLE - WAITING FOR CALLS", 76) + " ║ ");
  // Row 16 is the second line of the third panel, 7 + 4 x 2 + 1. The text is cut at its first CR,
  // so the rest does not spill into the next row.
  panel_write(16, "second\r\nline");
  EXPECT_EQ(row(16), "║" + pad("second", 76) + " ║ ");
  // 7 + 4 x 3 = 19 is the command row, so a write for the fourth node would overwrite the prompt
  // if the window were not checked.
  panel_write(19, "outside the window");  // node 4's panel
  expect_row(19, "Command =>");
  // The same text again writes nothing: a changed colour would show it.
  set_color(5);
  panel_write(7, "ACTIVE CONSOLE - WAITING FOR CALLS  ");
  // Still 2, the colour draw_logo left selected, and not the 5 chosen just before: the second
  // write was skipped.
  EXPECT_EQ(platform::vio_read_cell(6, 1).attr, 2);
  // A request is taken from a third status line only; elsewhere it is
  // neither drawn nor taken.
  char status[STATUS_LINE_SIZE] = "\xFF#2?";
  // Row 8 is a second status line, so the request must stay untouched in the buffer.
  panel_write(8, status);
  // The cast is needed because a plain char may be signed, and 0xFF would then compare as -1.
  EXPECT_EQ(static_cast<unsigned char>(status[0]), 0xFF);
  EXPECT_EQ(row(8), "║" + std::string(77, ' ') + "║ ");
  // Row 9 is a third status line. The test sets no remote_request hook, yet the first byte is
  // still cleared, which marks the request as taken.
  panel_write(9, status);
  EXPECT_EQ(status[0], 0);
  EXPECT_EQ(row(9), "║" + std::string(77, ' ') + "║ ");
}

TEST_F(Screen, ClockRowListsTheNodesWithACall) {
  draw_logo();
  EXPECT_EQ(row(5).substr(60), std::string(20, ' '));
  node(0).in_call = true;
  node(CONSOLE_INDEX).in_call = true;
  tarn_globals().local_config_node = 2;
  update_clock(true);
  // The list is right-aligned to end in column 79. The console node adds the number of the
  // configuration it uses in brackets, here 2.
  EXPECT_EQ(row(5).substr(72), "1,17(2) ");
}

TEST_F(Screen, ForcedClockRedrawRunsTimedCommandsOncePerMinute) {
  int runs = 0;
  screen_hooks().run_due_ace = [&] { ++runs; };
  update_clock(true);
  // The count after the first call is taken as the baseline; the test asks only that it does not
  // grow within the minute.
  int after_first = runs;
  // Written past update_clock, so the text can disappear only if the forced call really paints the
  // row again.
  platform::vio_wrt_char_str_att("junk", 4, 0, 7);
  update_clock(true);
  EXPECT_EQ(runs, after_first);  // the same minute: redrawn only
  EXPECT_NE(platform::console_row_text(4).substr(0, 4), "junk");
  update_clock();
  EXPECT_EQ(runs, after_first);
  // The hook refers to the local counter and must be gone before the test returns.
  screen_hooks().run_due_ace = nullptr;
}

TEST_F(Screen, SavedScreenComesBackCellByCell) {
  draw_logo();
  save_screen();
  std::string before = platform::console_row_text(5);
  platform::vio_wrt_tty("\x1b[2J");
  // Overwrites screen row 6 with other characters and another attribute, so the restore has to
  // bring back both.
  platform::vio_wrt_n_cell({'x', 0x4E}, 80, 5, 0);
  restore_screen();
  EXPECT_EQ(platform::console_row_text(5), before);
  EXPECT_EQ(platform::vio_read_cell(5, 0).attr, 4);
  EXPECT_EQ(platform::vio_read_cell(5, 31).attr, 7);
}

TEST_F(Screen, InfoScreenOfANode) {
  draw_logo();
  std::strcpy(images[0].DEVICENAME, "\\PIPE\\NODE1");
  images[0].ACTIVE = 'y';
  images[0].NOBELL = 1;
  images[0].ANNOUNCE_ONLY = 'Y';
  images[CONSOLE_INDEX].ACTIVE = 'y';
  node(CONSOLE_INDEX).in_call = true;
  node(0).shutdown = shutdown_slot{true, 23, 5};
  tarn_globals().sysbell_on = true;
  // show_node_info blocks until a key comes, so it runs in its own thread while the test reads the
  // screen.
  std::thread info([] { show_node_info(1); });
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  // The prompt is the last thing written, so once it is in row 25 the lines above are complete.
  // The deadline keeps a failure from looping forever.
  while (row(25).rfind("- Strike any Key -", 0) != 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  const char* expected[] = {
      "*** INFO FOR Node01 (\"\\PIPE\\NODE1\") ***",
      "",
      "NOBELL BLOCKWRITE:OFF NOAUTO NOPRINT ANNOUNCE SYSBELL:ON YELL ",
      "ACTIVE NODE #'s: 1,17",
      "CURRENTLY ACTIVE SESSION #'s: 17",
      "SHUTDOWN ON Node01 SCHEDULED AT 23:05",
      "- Strike any Key -",
  };
  for (int r = 0; r < 7; ++r) expect_row(19 + r, expected[r]);
  platform::kbd_push({' ', 57});
  info.join();
  // The text had six line ends, 19 + 6 = 25, so nothing scrolled and the help rows alone were
  // drawn again.
  expect_row(19, "Command =>");
}

TEST_F(Screen, InfoScreenOfTheConsoleNode) {
  draw_logo();
  images[CONSOLE_INDEX].ACTIVE = 'y';
  tarn_globals().local_config_node = 2;
  tarn_globals().sysbell_on = false;
  // With a shutdown set on every node the single line for all nodes appears, and its leading line
  // end makes the blank row expected above it. No node has a call, so the session list is missing
  // and the prompt still lands in row 25.
  for (int i = 0; i < NODE_COUNT; ++i) node(i).shutdown = shutdown_slot{true, 6, 30};
  std::thread info([] { show_node_info(17); });
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (row(25).rfind("- Strike any Key -", 0) != 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  const char* expected[] = {
      "*** INFO FOR Node17 (Using or Last used Node2 Configuration) ***",
      "",
      "BELL BLOCKWRITE:OFF NOAUTO NOPRINT NORMAL SYSBELL:OFF YELL ",
      "ACTIVE NODE #'s: 17",
      "",
      "SHUTDOWN ON ALL NODES SCHEDULED FOR 06:30",
      "- Strike any Key -",
  };
  for (int r = 0; r < 7; ++r) expect_row(19 + r, expected[r]);
  platform::kbd_push({13, 28});
  info.join();
}

// With every line present the INFO screen runs past row 25 and scrolls;
// after the key the whole screen is drawn again.
// During a remote request the INFO lines also go to the requester, and
// the screen waits a second instead of asking for a key.
TEST_F(Screen, InfoScreenForARemoteRequest) {
  draw_logo();
  images[CONSOLE_INDEX].ACTIVE = 'y';
  std::string sent;
  screen_hooks().echo_to_requester = [&](std::string_view t) { sent += t; };
  // Replaces the wait for a key by the pause, so the call returns by itself and needs no thread.
  tarn_globals().in_remote_request = true;
  show_node_info(2);
  tarn_globals().in_remote_request = false;
  screen_hooks().echo_to_requester = nullptr;
  // No session list, since no node has a call, and no key prompt, which stays on the console.
  EXPECT_EQ(sent,
            "*** INFO FOR Node02 (\"\") ***\r\n\r\n"
            "BELL BLOCKWRITE:OFF NOAUTO NOPRINT NORMAL SYSBELL:ON YELL \r\n"
            "ACTIVE NODE #'s: 17\r\n"
            "NO SHUTDOWN SCHEDULED FOR Node02\r\n");
  expect_row(19, "Command =>");
}

TEST_F(Screen, InfoScreenThatScrollsIsRedrawnAfterTheKey) {
  draw_logo();
  images[CONSOLE_INDEX].ACTIVE = 'y';
  node(CONSOLE_INDEX).in_call = true;
  for (int i = 0; i < NODE_COUNT; ++i) node(i).shutdown = shutdown_slot{true, 6, 30};
  // Queued beforehand, so wait_key finds it at once and the call can run in the test's own thread.
  platform::kbd_push({13, 28});
  show_node_info(17);
  // The session list and the line for all nodes make seven line ends, 19 + 7 = 26, one past the
  // screen. Had only the help been redrawn, this label would stand in row 5.
  EXPECT_EQ(row(6).substr(0, 17), "╔══[Node01]");
  EXPECT_NE(row(4).find(" " + platform::os_version().name + " BBS  v6.00D2 "), std::string::npos) << row(4);
  expect_row(19, "Command =>");
}

}  // namespace
