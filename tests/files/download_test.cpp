// The download command end to end over the demo's pipe node with the real
// vsession and pipe_caller on the caller's side: the file arrives in the
// caller's directory in packets of 256 bytes, the record, the caller and
// the call's usage record are booked; a caller that never answers is
// cancelled in time and the node takes the next call.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <memory>
#include <random>
#include <thread>

#include <sys/socket.h>
#include <unistd.h>

#include "common/file_rec.h"
#include "common/record_file.h"
#include "common/text.h"
#include "tests/sessions/pipe_call.h"
#include "tests/sessions/testbed.h"
#include "tests/sessions/user_writer.h"
#include "tests/files/file_calls.h"

using namespace demo;

namespace {

// These are the base settings of the calling user, handed over as a function pointer and reused by
// fast_ann and free_ann. The period limits sit above what a test fetches, so the refusals checked
// further down cannot strike elsewhere: the largest case, five downloads of 16 MiB, adds up to
// 81920 Kbytes against 100000, and 5 files against 100.
void ann(user_rec& r) {
  plain_terminal(r);
  r.LINES_PAGE = 60;
  r.FILELIST_PREF = 'C';
  r.XFERTYPE = 'N';
  r.PERIOD_DL = 100;
  r.PERIOD_K_DL = 100000;
}

// Binary mode keeps the bytes exactly as stored. A path that cannot be opened gives an empty
// string and no failure, so a comparison means something only because the source was written by
// catalogue().
std::string slurp(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(f)), {});
}

// The fixture pairs the folder the node serves from with the folder the caller stores into; a test
// proves a transfer by comparing the two. Each test starts the node itself, after it has laid out
// its records and users.
struct PipeDownload : FileCalls {
  fs::path general, inbox;
  void SetUp() override {
    // A fatal assertion leaves only the function it stands in. The wrapper passes a failure of the
    // base setup on, so the paths below are not built on a testbed that never came up.
    ASSERT_NO_FATAL_FAILURE(FileCalls::SetUp());
    general = d.work / "files" / "general";
    inbox = d.work / "inbox";
    fs::create_directories(general);
    fs::create_directories(inbox);
    // This leaves two user records: ann is read back as record 1 and logs on as "/1". A user added
    // later therefore gets number 2, which the tests that add one assert.
    ASSERT_NO_FATAL_FAILURE(sysop_and_ann(d, "pw", ann));
  }
  // Base 0's records: NAME in area A of SIZE random bytes, one each.
  void catalogue(const std::vector<std::pair<std::string, std::size_t>>& list) {
    RecordFile<file_rec> db;
    ASSERT_EQ(db.open((d.bbs / "FILE.DAT").string(), "FILE"), 0);
    // The fixed seed gives the same bytes in every run, so a failure can be repeated. One
    // generator serves the whole list, so several files would differ from each other.
    std::mt19937 rng(7);
    for (auto& [name, size] : list) {
      file_rec r{};
      r.AREA = 'A';
      r.FILEBASE = 0;
      set_field_text(r.NAME, name);
      set_field_text(r.DATE, "12/01/2026");
      set_field_text(r.BRIEF, "About " + name);
      // The record holds the size in 32 bits; the largest size used here, 16 MiB or 16777216
      // bytes, fits well within that.
      r.SIZE = static_cast<std::uint32_t>(size);
      std::uint32_t n = 0;
      ASSERT_EQ(db.append(r, n), 0);
      std::string bytes(size, '\0');
      // The cast keeps the low eight bits, so every byte value can occur, including those a
      // transfer protocol uses as its own control characters.
      for (char& c : bytes) c = static_cast<char>(rng());
      // The stream is a temporary that closes at the end of the statement, so the file is complete
      // on disk before the next entry or the node's start.
      std::ofstream(general / name, std::ios::binary) << bytes;
    }
  }
  // From the main menu to the copy prompt of a single Xmodem download.
  void ask_for(Dialogue& g, const std::string& name) {
    ASSERT_TRUE(g.step("Main Menu (", "f\r"));
    ASSERT_TRUE(g.step("File Menu (", "d\r"));
    ASSERT_TRUE(g.step("Transfer protocol (X,C,1,Y,G,Z,Q) => ", "x\r"));
    // The tests pass the name in lower case and later expect "SIX.BIN" in the copy prompt, so the
    // lookup has to disregard case and answer with the name as catalogued.
    ASSERT_TRUE(g.step("Filename (or #nnnn) to download? (blank quits) => ", name + "\r"));
    ASSERT_TRUE(g.step("Auto Logoff after transfer? (Y/N) => ", "n\r"));
    // The copy prompt that follows is left unanswered on purpose: each test picks its own target
    // name there, or does something else first while the node waits.
    ASSERT_TRUE(g.see("Ready to send requested file with XMODEM protocol"));
  }
};

TEST_F(PipeDownload, AFileArrivesInPacketsOf256AndIsBooked) {
  // The size makes the last packet a short one: 600 - 256 - 256 = 88. The caller's log must show
  // that length, and the received file must have no padding after it.
  ASSERT_NO_FATAL_FAILURE(catalogue({{"SIX.BIN", 600}}));
  ASSERT_NO_FATAL_FAILURE(start_with_pipe_node(d));
  const fs::path log = d.work / "caller.log";
  auto c = call({"--files", inbox.string(), "--log", log.string()});
  ASSERT_TRUE(c);
  Dialogue g(c->caller);
  ASSERT_NO_FATAL_FAILURE(log_on(g, "/1", "pw"));
  ASSERT_NO_FATAL_FAILURE(ask_for(g, "six.bin"));
  // The target as the caller names it: only its base name is used.
  ASSERT_TRUE(g.step("Copy \"SIX.BIN\" to [d:][path]filename[.ext] => ", "..\\..\\got.bin\r"));
  ASSERT_TRUE(g.see("[download complete: "));
  ASSERT_TRUE(g.step("Press ENTER", "\r"));
  EXPECT_EQ(slurp(inbox / "got.bin"), slurp(general / "SIX.BIN"));
  EXPECT_TRUE(platform::testing::has(slurp(log), "* packets 256 256 88")) << slurp(log);
  // The count is checked while the caller is still on line, so the booking must not wait for the
  // logoff. The plus hands EXPECT_EQ a plain value; the macro takes its arguments by reference,
  // which a packed struct's member cannot supply, and a char would print as a character.
  EXPECT_EQ(+record(0).DL, 1u);
  // A second download of it is stored beside the first, never over it.
  ASSERT_TRUE(g.step("File Menu (", "d\r"));
  ASSERT_TRUE(g.step("Transfer protocol (X,C,1,Y,G,Z,Q) => ", "x\r"));
  // This time the file is asked for by its position in the catalogue; the only record appended is
  // number 0.
  ASSERT_TRUE(g.step("Filename (or #nnnn) to download? (blank quits) => ", "#0\r"));
  ASSERT_TRUE(g.step("Auto Logoff after transfer? (Y/N) => ", "n\r"));
  ASSERT_TRUE(g.step("Copy \"SIX.BIN\" to [d:][path]filename[.ext] => ", "got.bin\r"));
  ASSERT_TRUE(g.see("[download complete: "));
  ASSERT_TRUE(g.step("Press ENTER", "\r"));
  EXPECT_EQ(slurp(inbox / "got.bin.1"), slurp(general / "SIX.BIN"));
  // The user and usage records are read only after this, because goodbye() waits for the call to
  // have ended.
  ASSERT_NO_FATAL_FAILURE(goodbye(g));
  EXPECT_EQ(+record(0).DL, 2u);
  EXPECT_EQ(+users(d).at(1).DOWNLOADS, 2);
  // A fatal assertion is needed here, since back() on an empty container is undefined.
  ASSERT_FALSE(d.usage().empty());
  // The same file fetched twice counts as two, in the usage record as well as in the user's own
  // counter.
  EXPECT_EQ(d.usage().back().FILES_DL, 2);
}

TEST_F(PipeDownload, ACallerThatNeverAnswersIsCancelledInTimeAndTheNodeTakesTheNextCall) {
  ASSERT_NO_FATAL_FAILURE(catalogue({{"SIX.BIN", 600}}));
  ASSERT_NO_FATAL_FAILURE(start_with_pipe_node(d));
  {
    // The inner block ends this caller's life before the second call is placed; the node itself is
    // not restarted in between.
    auto c = call({"--ignore-downloads"});
    ASSERT_TRUE(c);
    Dialogue g(c->caller);
    ASSERT_NO_FATAL_FAILURE(log_on(g, "/1", "pw"));
    ASSERT_NO_FATAL_FAILURE(ask_for(g, "six.bin"));
    ASSERT_TRUE(g.step("Copy \"SIX.BIN\" to [d:][path]filename[.ext] => ", "got.bin\r"));
    // The clock starts only after the target name went in, so the bound covers the node's wait for
    // an answer and not the logon or the menus.
    auto t0 = std::chrono::steady_clock::now();
    // The wait is given 15 seconds, more than the 12 allowed below, so a cancel that comes a
    // little late is reported by the time check and not as missing text.
    ASSERT_TRUE(g.see("Timeout - Xfer Cancelled", 15000));
    ASSERT_TRUE(g.see("failed or was cancelled."));
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(12));
    ASSERT_TRUE(g.step("Press ENTER", "\r"));
    ASSERT_NO_FATAL_FAILURE(goodbye(g));
  }
  // The record was created zeroed, so 0 here means the cancelled transfer was not booked; the
  // user's counter must agree.
  EXPECT_EQ(+record(0).DL, 0u);
  EXPECT_EQ(+users(d).at(1).DOWNLOADS, 0);
  auto next = call({});
  ASSERT_TRUE(next);
  Dialogue g(next->caller);
  ASSERT_NO_FATAL_FAILURE(log_on(g, "/1", "pw"));
  // Reaching the main menu is enough to show that the cancelled transfer left the node able to
  // serve a new caller.
  ASSERT_TRUE(g.see("Main Menu ("));
}

// The booking reads the record again under its lock: what another node
// wrote during the transfer stays, only the count and the date change.
TEST_F(PipeDownload, TheBookingKeepsWhatAnotherNodeWroteMeanwhile) {
  ASSERT_NO_FATAL_FAILURE(catalogue({{"SIX.BIN", 600}}));
  ASSERT_NO_FATAL_FAILURE(start_with_pipe_node(d));
  auto c = call({"--files", inbox.string()});
  ASSERT_TRUE(c);
  Dialogue g(c->caller);
  ASSERT_NO_FATAL_FAILURE(log_on(g, "/1", "pw"));
  ASSERT_NO_FATAL_FAILURE(ask_for(g, "six.bin"));
  // The prompt is only awaited, not answered. By now the node has looked the record up but has not
  // booked anything, which is the gap the change below has to fall into.
  ASSERT_TRUE(g.see("Copy \"SIX.BIN\" to [d:][path]filename[.ext] => "));
  {
    RecordFile<file_rec> db;
    ASSERT_EQ(db.open((d.bbs / "FILE.DAT").string(), "FILE"), 0);
    // The new count tells the two behaviours apart: adding one to the record as it is now gives 6,
    // while writing back the copy read before the transfer would give 1 and bring the old text
    // back.
    ASSERT_EQ(db.update(0, [](file_rec& r) {
      r.DL = 5;
      set_field_text(r.BRIEF, "Changed meanwhile");
    }), 0);
  }
  // Only now is the prompt answered, so the whole transfer and its booking come after the change.
  ASSERT_EQ(c->caller.type("got.bin\r"), platform::NO_ERROR);
  ASSERT_TRUE(g.see("[download complete: "));
  ASSERT_TRUE(g.step("Press ENTER", "\r"));
  ASSERT_NO_FATAL_FAILURE(goodbye(g));
  file_rec r = record(0);
  EXPECT_EQ(+r.DL, 6u);
  EXPECT_STREQ(r.BRIEF, "Changed meanwhile");
  EXPECT_EQ(+users(d).at(1).DOWNLOADS, 1);
}

// A path longer than a transfer slot is refused when asked for, not cut;
// on a pipe the caller's measured rate is used as it is for the estimate.
void fast_ann(user_rec& r) {
  ann(r);
  r.CPS = 32767;
  r.LAST_BAUD = 0;  // kept as it is at the logon
}

TEST_F(PipeDownload, ALongPathIsRefusedAndAPipeKeepsItsMeasuredRate) {
  ASSERT_NO_FATAL_FAILURE(catalogue({{"SIX.BIN", 600}}));
  {
    UserWriter w(d);
    ASSERT_TRUE(w.ok());
    // The sysop and ann hold numbers 0 and 1, so the new user must get 2; the logon below relies
    // on that.
    ASSERT_EQ(w.add("BEN", "", "FAST", "pw", fast_ann), 2u);
    RecordFile<file_rec> db;
    ASSERT_EQ(db.open((d.bbs / "FILE.DAT").string(), "FILE"), 0);
    file_rec big{};
    big.AREA = 'A';
    set_field_text(big.NAME, "BIG.BIN");
    big.SIZE = 20000000;  // 10 minutes at 32767 CPS, hours at a nominal rate
    std::uint32_t n = 0;
    ASSERT_EQ(db.append(big, n), 0);
    // Only three bytes lie on disk although the record claims 20000000. The estimate follows the
    // record's size, while the transfer itself ends at once.
    std::ofstream(general / "BIG.BIN") << "big";
  }
  // Forty more characters of folder name push the full path of a file in it past what a transfer
  // slot takes, though the path is still valid on disk.
  const std::string deep = (general / std::string(40, 'd')).string();
  fs::create_directories(deep);
  // FILEDIR counts areas from A at index 0, so index 1 is area B, the area of the record added
  // next. The change is made before the node starts.
  d.edit_node(1, [&](node_config& c) { set_config_text(c.FILEDIR[1], deep); });
  {
    RecordFile<file_rec> db;
    ASSERT_EQ(db.open((d.bbs / "FILE.DAT").string(), "FILE"), 0);
    file_rec r{};
    r.AREA = 'B';
    set_field_text(r.NAME, "FAR.TXT");
    r.SIZE = 10;
    std::uint32_t n = 0;
    ASSERT_EQ(db.append(r, n), 0);
    // The file really exists, so the refusal can come only from the length of its path and not
    // from a missing file.
    std::ofstream(fs::path(deep) / "FAR.TXT") << "far away";
  }
  ASSERT_NO_FATAL_FAILURE(start_with_pipe_node(d));
  auto c = call({"--files", inbox.string()});
  ASSERT_TRUE(c);
  Dialogue g(c->caller);
  ASSERT_NO_FATAL_FAILURE(log_on(g, "/2", "pw"));
  ASSERT_TRUE(g.step("Main Menu (", "f\r"));
  ASSERT_TRUE(g.step("File Menu (", "d\r"));
  // Protocol Z takes a list of files: its filename prompt is numbered, and a blank line ends the
  // list.
  ASSERT_TRUE(g.step("Transfer protocol (X,C,1,Y,G,Z,Q) => ", "z\r"));
  ASSERT_TRUE(g.step("Filename (or #nnnn) #1 to download? (blank quits) => ", "far.txt\r"));
  ASSERT_TRUE(g.see("path is too long to transfer"));
  // The prompt still says #1, which shows that the refused file took no place in the list. After
  // BIG.BIN is accepted it moves on to #2.
  ASSERT_TRUE(g.step("Filename (or #nnnn) #1 to download? (blank quits) => ", "big.bin\r"));
  // The figure follows from the measured rate: 20000000 / 32767 is about 610 seconds, or 10 full
  // minutes.
  ASSERT_TRUE(g.see("Estimated download time: 10 minutes"));
  ASSERT_TRUE(g.step("Filename (or #nnnn) #2 to download? (blank quits) => ", "\r"));
  ASSERT_TRUE(g.step("Auto Logoff after transfer? (Y/N) => ", "n\r"));
  ASSERT_TRUE(g.step("Copy \"BIG.BIN\" to [d:][path]filename[.ext] => ", "big.bin\r"));
  ASSERT_TRUE(g.see("[download complete: "));
  ASSERT_TRUE(g.step("Press ENTER", "\r"));
  ASSERT_NO_FATAL_FAILURE(goodbye(g));
  // The whole output of the call is searched, because a rate lower than the measured one would
  // make the file look too long for the caller's time.
  EXPECT_EQ(c->caller.output().find("Insufficient time"), std::string::npos);
  // Record 1 is BIG.BIN and record 2 is FAR.TXT, in the order they were appended after SIX.BIN;
  // only the file that was sent is booked.
  EXPECT_EQ(+record(1).DL, 1u);
  EXPECT_EQ(+record(2).DL, 0u);
  EXPECT_FALSE(fs::exists(inbox / "FAR.TXT"));
}

// The area list is cleared first so that A, the area catalogue() uses, is the only free one. The
// ratio of 1 means that one is in force for the file to be exempt from.
void free_ann(user_rec& r) {
  ann(r);
  std::memset(r.FREE_DL_AREAS, 0, sizeof r.FREE_DL_AREAS);
  r.FREE_DL_AREAS[0] = 'A';
  r.UDRATIO = 1;
}

TEST_F(PipeDownload, AFileOfAFreeAreaLeavesTheCallersCountersAlone) {
  ASSERT_NO_FATAL_FAILURE(catalogue({{"SIX.BIN", 600}}));
  {
    UserWriter w(d);
    ASSERT_TRUE(w.ok());
    ASSERT_EQ(w.add("CAL", "", "FREE", "pw", free_ann), 2u);
  }
  ASSERT_NO_FATAL_FAILURE(start_with_pipe_node(d));
  auto c = call({"--files", inbox.string()});
  ASSERT_TRUE(c);
  Dialogue g(c->caller);
  ASSERT_NO_FATAL_FAILURE(log_on(g, "/2", "pw"));
  ASSERT_TRUE(g.step("Main Menu (", "f\r"));
  ASSERT_TRUE(g.step("File Menu (", "d\r"));
  ASSERT_TRUE(g.step("Transfer protocol (X,C,1,Y,G,Z,Q) => ", "x\r"));
  ASSERT_TRUE(g.step("Filename (or #nnnn) to download? (blank quits) => ", "six.bin\r"));
  // The dialogue is spelled out here instead of using ask_for(), because the notice has to be
  // found between the filename and the logoff question.
  ASSERT_TRUE(g.see("File is designated as FREE - will not apply to your ul/dl ratio"));
  ASSERT_TRUE(g.step("Auto Logoff after transfer? (Y/N) => ", "n\r"));
  ASSERT_TRUE(g.step("Copy \"SIX.BIN\" to [d:][path]filename[.ext] => ", "six.bin\r"));
  ASSERT_TRUE(g.see("[download complete: "));
  ASSERT_TRUE(g.step("Press ENTER", "\r"));
  ASSERT_NO_FATAL_FAILURE(goodbye(g));
  const user_rec u = users(d).at(2);
  // The user's ordinary counters stay at zero and FREE_DOWNLOADS takes the download instead, while
  // the file's own record is still booked.
  EXPECT_EQ(+u.DOWNLOADS, 0);
  EXPECT_EQ(+u.K_DL, 0);
  EXPECT_EQ(+u.DL_THIS_PERIOD, 0);
  EXPECT_EQ(+u.FREE_DOWNLOADS, 1);
  EXPECT_EQ(+record(0).DL, 1u);
}

// The auto-logoff counts down and ends the call; ENTER keeps the caller on.
TEST_F(PipeDownload, TheAutoLogoffEndsTheCallUnlessAKeyStopsIt) {
  ASSERT_NO_FATAL_FAILURE(catalogue({{"SIX.BIN", 600}}));
  ASSERT_NO_FATAL_FAILURE(start_with_pipe_node(d));
  // Staying comes first, since goodbye() then waits for the call's end and frees the node for the
  // second round. The rounds use different target names, so neither copy has to be renamed.
  for (bool stay : {true, false}) {
    auto c = call({"--files", inbox.string()});
    ASSERT_TRUE(c);
    Dialogue g(c->caller);
    ASSERT_NO_FATAL_FAILURE(log_on(g, "/1", "pw"));
    ASSERT_TRUE(g.step("Main Menu (", "f\r"));
    ASSERT_TRUE(g.step("File Menu (", "d\r"));
    ASSERT_TRUE(g.step("Transfer protocol (X,C,1,Y,G,Z,Q) => ", "x\r"));
    ASSERT_TRUE(g.step("Filename (or #nnnn) to download? (blank quits) => ", "six.bin\r"));
    ASSERT_TRUE(g.step("Auto Logoff after transfer? (Y/N) => ", "y\r"));
    ASSERT_TRUE(g.step("Copy \"SIX.BIN\" to [d:][path]filename[.ext] => ", stay ? "a.bin\r" : "b.bin\r"));
    ASSERT_TRUE(g.see("Automatic logoff started - press ENTER to remain online, ESC to logoff now"));
    ASSERT_TRUE(g.see("Seconds to autologoff: "));
    // The answer is held back until the count is on the screen, so ENTER stops a logoff that is
    // already running.
    ASSERT_TRUE(g.see("09"));
    if (stay) {
      ASSERT_EQ(c->caller.type("\r"), platform::NO_ERROR);
      ASSERT_NO_FATAL_FAILURE(goodbye(g));
    } else {
      // The count runs out (about nine seconds) and the call goes to its end.
      auto t0 = std::chrono::steady_clock::now();
      // After a run-out count the comment question comes without the file menu or the disconnect
      // question, so goodbye() cannot be used on this path.
      ASSERT_TRUE(g.step("Leave a COMMENT to the SYSOP? (Y/N) => ", "n\r", 20000));
      // The lower bound catches a logoff that does not wait; six seconds leaves slack below the
      // nine or so the count takes.
      EXPECT_GT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(6));
      ASSERT_TRUE(wait_until([&] { return node1_sessions(d).empty(); }, 15000)) << running(d);
      // Two backspaces between the figures show that the count overwrites its two digits in place.
      EXPECT_TRUE(platform::testing::has(c->caller.output(), "01\b\b00"));
    }
  }
  // Both rounds are booked, so the way a call ends afterwards makes no difference to the download.
  EXPECT_EQ(+record(0).DL, 2u);
}

// The period's limits and the ratio refuse before anything is sent: a
// count or a sum of kilobytes reached already (at once), a ratio of
// downloads to uploads passed (once the file is named); nothing is booked
// and the caller is back at the file menu.
TEST_F(PipeDownload, ThePeriodsLimitsAndTheRatioRefuse) {
  ASSERT_NO_FATAL_FAILURE(catalogue({{"SIX.BIN", 600}}));
  struct row {
    const char* who;
    void (*limits)(user_rec&);
    const char* file;  // asked for; none: refused at once
    const char* text;
  };
  // The first two rows stand exactly at their limit, 2 of 2 and 50 of 50, so reaching it must
  // already refuse. The last has three downloads and no upload under a ratio of 3. The lambdas
  // capture nothing, which lets them convert to the plain function pointer in row.
  const row rows[] = {
      {"COUNT", [](user_rec& r) { r.DL_THIS_PERIOD = 2, r.PERIOD_DL = 2; }, nullptr,
       "You have exceeded your maximum of 2 downloads this period!"},
      {"KBYTES", [](user_rec& r) { r.K_DL_THIS_PERIOD = 50, r.PERIOD_K_DL = 50; }, nullptr,
       "You have exceeded your maximum of 50 Kbytes in downloads for this period!"},
      {"RATIO", [](user_rec& r) { r.UDRATIO = 3, r.DOWNLOADS = 3, r.UPLOADS = 0; }, "six.bin",
       "Your Download/Upload ratio of 3 to 1 has been exceeded!"},
  };
  {
    UserWriter w(d);
    ASSERT_TRUE(w.ok());
    std::uint32_t id = 2;
    for (const row& r : rows) {
      ASSERT_EQ(w.add(r.who, "", "LIMITED", "pw", ann), id);
      // The stored record is read back, changed and rewritten, so the limits go on top of whatever
      // add() and ann() put there.
      user_rec u = w.read(id);
      r.limits(u);
      w.write(id++, u);
    }
  }
  ASSERT_NO_FATAL_FAILURE(start_with_pipe_node(d));
  std::uint32_t id = 2;
  for (const row& r : rows) {
    SCOPED_TRACE(r.who);
    // The counters are compared with this snapshot and not with zero, because each row starts from
    // different values, such as 3 downloads in the last.
    const user_rec before = users(d).at(id);
    // A previous row's session may still be closing down. The next call needs both that session
    // gone and the node's pipe present again.
    ASSERT_TRUE(wait_until([&] { return node1_sessions(d).empty() && fs::exists(d.pipe_path("\\PIPE\\TARN1")); },
                           20000));
    auto c = call({"--files", inbox.string()});
    ASSERT_TRUE(c);
    Dialogue g(c->caller);
    ASSERT_NO_FATAL_FAILURE(log_on(g, "/" + std::to_string(id), "pw"));
    ASSERT_TRUE(g.step("Main Menu (", "f\r"));
    ASSERT_TRUE(g.step("File Menu (", "d\r"));
    // The rows without a file must be refused before the protocol is even asked, so nothing more
    // is typed for them.
    if (r.file) {
      ASSERT_TRUE(g.step("Transfer protocol (X,C,1,Y,G,Z,Q) => ", "x\r"));
      ASSERT_TRUE(g.step("Filename (or #nnnn) to download? (blank quits) => ", std::string(r.file) + "\r"));
    }
    ASSERT_TRUE(g.see(r.text));
    ASSERT_TRUE(g.step("Press ENTER", "\r"));
    ASSERT_NO_FATAL_FAILURE(goodbye(g));
    // The inbox is shared by the rows, so it must still be empty after each one; a single stray
    // file would show.
    EXPECT_TRUE(fs::is_empty(inbox));
    const user_rec after = users(d).at(id++);
    EXPECT_EQ(+after.DOWNLOADS, +before.DOWNLOADS);
    EXPECT_EQ(+after.DL_THIS_PERIOD, +before.DL_THIS_PERIOD);
    EXPECT_EQ(+after.K_DL_THIS_PERIOD, +before.K_DL_THIS_PERIOD);
  }
  EXPECT_EQ(+record(0).DL, 0u);
}

// The stop-and-wait limit: 256-byte packets (with their four bytes of
// frame) one way and one ACK back over a Unix-domain stream socket, as
// many as SIZE needs; seconds.
double ping_pong_seconds(std::size_t size) {
  int sv[2];
  EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  // The division drops any remainder; the benchmark's 16 MiB divides evenly into 65536 packets.
  const std::size_t packets = size / 256;
  std::thread echo([&] {
    char buf[260];
    for (std::size_t i = 0; i < packets; ++i) {
      std::size_t got = 0;
      // A stream socket keeps no packet borders, so a read may return less than was asked for. The
      // loop gathers all 260 bytes before acknowledging, as a receiver of whole packets must.
      while (got < sizeof buf) {
        ssize_t n = ::read(sv[1], buf + got, sizeof buf - got);
        if (n <= 0) return;
        got += std::size_t(n);
      }
      char ack = 0x06;
      if (::write(sv[1], &ack, 1) != 1) return;
    }
  });
  char pkt[260] = {};
  auto t0 = std::chrono::steady_clock::now();
  for (std::size_t i = 0; i < packets; ++i) {
    if (::write(sv[0], pkt, sizeof pkt) != ssize_t(sizeof pkt)) break;
    char ack = 0;
    if (::read(sv[0], &ack, 1) != 1) break;
  }
  // The time is taken before the join, so ending the thread does not count. The join must come
  // before the sockets are closed, because the thread reads from one of them and uses this
  // function's locals by reference.
  double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  echo.join();
  ::close(sv[0]);
  ::close(sv[1]);
  return s;
}

// 16 MiB downloads over the pipe node into pipe_caller against that
// limit, in interleaved rounds of the same run (a busy machine scatters
// single figures): the medians and their ratio.
TEST_F(PipeDownload, DISABLED_BenchSixteenMegabytesAgainstTheStopAndWaitLimit) {
  constexpr std::size_t SIZE = 16u << 20;
  constexpr int ROUNDS = 5;
  ASSERT_NO_FATAL_FAILURE(catalogue({{"BIG.BIN", SIZE}}));
  ASSERT_NO_FATAL_FAILURE(start_with_pipe_node(d));
  // One call serves all rounds, so logon and logoff stay out of the figures.
  auto c = call({"--files", inbox.string()});
  ASSERT_TRUE(c);
  Dialogue g(c->caller);
  ASSERT_NO_FATAL_FAILURE(log_on(g, "/1", "pw"));
  ASSERT_TRUE(g.step("Main Menu (", "f\r"));
  std::vector<double> took, limit;
  for (int round = 0; round < ROUNDS; ++round) {
    // The last round's copy would satisfy the wait below at once, and would also make the caller
    // store the new one under another name.
    fs::remove(inbox / "big.bin");
    ASSERT_TRUE(g.step("File Menu (", "d\r"));
    ASSERT_TRUE(g.step("Transfer protocol (X,C,1,Y,G,Z,Q) => ", "x\r"));
    ASSERT_TRUE(g.step("Filename (or #nnnn) to download? (blank quits) => ", "big.bin\r"));
    ASSERT_TRUE(g.step("Auto Logoff after transfer? (Y/N) => ", "n\r"));
    ASSERT_TRUE(g.see("Copy \"BIG.BIN\" to [d:][path]filename[.ext] => "));
    ASSERT_EQ(c->caller.type("big.bin\r"), platform::NO_ERROR);
    auto t0 = std::chrono::steady_clock::now();
    // The round is over when the file has its full size and the prompt after it has come, so the
    // closing exchange is timed too.
    ASSERT_TRUE(wait_until([&] { return fs::exists(inbox / "big.bin") && fs::file_size(inbox / "big.bin") == SIZE; },
                           600000));
    ASSERT_TRUE(g.step("Press ENTER", "\r", 600000));
    took.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    // The limit is measured directly after each download, so both figures of a round meet much the
    // same load on the machine.
    limit.push_back(ping_pong_seconds(SIZE));
    // The last figure is limit over download: 1.00 would be as fast as bare stop-and-wait, and
    // 0.50 means the download took twice as long.
    std::printf("round %d: download %.2f s, stop-and-wait limit %.2f s: %.2f\n", round + 1, took.back(),
                limit.back(), limit.back() / took.back());
  }
  EXPECT_EQ(slurp(inbox / "big.bin"), slurp(general / "BIG.BIN"));
  // The vector is taken by value because sorting must not disturb the caller's order. With five
  // rounds, index 5 / 2 = 2 is the middle value.
  auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  const double t = median(took), l = median(limit);
  std::printf("16 MiB download median %.2f s (%.0f KB/s), stop-and-wait limit median %.2f s: %.2f of the limit\n", t,
              SIZE / t / 1024, l, l / t);
}

}  // namespace
