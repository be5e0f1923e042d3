// File descriptions at the local console: the message a new description
// starts from, its text named by the file and found again by the file's
// name, and the description editor's search, which takes only a live
// message and keeps the base that was current.
#include "session/messages/file_desc.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "common/file_layer.h"
#include "common/msg_text.h"
#include "platform/console.h"
#include "platform/test_support.h"
#include "session/core/globals.h"
#include "session/line/line_io.h"
#include "session/menus/bases.h"
#include "session/messages/console_fixture.h"
#include "session/messages/messages.h"
#include "session/messages/workspace.h"

namespace fs = std::filesystem;

namespace {

constexpr std::uint32_t HERE = 27182;

// Base main/F is opened and FILEDES_AREA is set to a lower-case 'f', so the tests also rely on the
// conference letter being converted for the record.
class FileDesc : public msg_testing::ConsoleNode {
 protected:
  void SetUp() override {
    reset_session();
    reset_messages();
    reset_workspace();
    cfg.PARENT_SERNUM = HERE;
    cfg.FILEDES_AREA = 'f';
    cfg.CALLER_ID = 4321;
    set_config_text(cfg.PRINTER, "NUL");
    user.LINES_PAGE = 40;
    go_online();
    clear_screen();
    open_msgbase({"main/F"});
  }
  void TearDown() override {
    // The globals are reset again so that no base, message or workspace line reaches the next
    // test.
    reset_session();
    reset_messages();
    reset_workspace();
  }

  // A description of NAME as a save leaves it: the record, and the text
  // in the conference's folder under the file's own name.
  std::uint32_t store(const char* name, std::uint8_t deleted, const std::string& text) {
    file_rec f{};
    set_field_text(f.NAME, name);
    // The record is built by the same function that a real new description uses, so the searches
    // below meet the fields a save would give it. Only DELETED is set by hand.
    msg_rec m = file_description_msg(f, cfg.FILEDES_AREA, cfg.CALLER_ID, HERE, platform::now_local());
    m.DELETED = deleted;
    // Written as plain text without a marker. A second call with the same name replaces the file
    // but still appends another record.
    std::ofstream(fs::path(tmp / "main/F") / name, std::ios::binary) << text;
    std::uint32_t n = 0;
    EXPECT_EQ(bases().msgdb.append(m, n), 0);
    return n;
  }
  // Makes N numbered lines with CR LF; the tests use 150 and 151 to stand on either side of the
  // workspace limit.
  static std::string lines(int n) {
    std::string t;
    for (int i = 0; i < n; ++i) t += "Line " + std::to_string(i) + "\r\n";
    return t;
  }
};

TEST_F(FileDesc, ANewDescriptionIsAMessageToAllNamedByItsFile) {
  file_rec f{};
  set_field_text(f.NAME, "TARN.ZIP");
  set_field_text(f.EXPDATE, "01/02/2030");
  platform::DateTime now{};
  // Single-digit hour and minute show the padding with zeros: 7 and 5 must come out as "07:05".
  now.year = 2026, now.month = 12, now.day = 22, now.hour = 7, now.minute = 5;
  msg_rec m = file_description_msg(f, 'f', 4321, HERE, now);
  EXPECT_EQ(+m.RECNUM, MSG_RECNUM_NEW);
  EXPECT_EQ(m.CONF, 'F');
  EXPECT_EQ(+m.FROM, 4321);
  EXPECT_EQ(+m.TO, -1);
  EXPECT_EQ(std::string(field_text(m.SUBJECT)), "Description of file \"TARN.ZIP\"");
  EXPECT_EQ(std::string(field_text(m.DATE)), "12/22/2026");
  EXPECT_EQ(std::string(field_text(m.TIME)), "07:05");
  EXPECT_EQ(std::string(field_text(m.EXPDATE)), "01/02/2030");
  EXPECT_EQ(std::string(field_text(m.FILENAME)), "TARN.ZIP");
  EXPECT_EQ(+m.FROM_PSERNUM, HERE);
  EXPECT_EQ(+m.TO_PSERNUM, HERE);
  EXPECT_EQ(+m.SENT, 1);
  // DELETED and MSGBASE are not set by the function. They are checked because the search for a
  // live description skips a record where either is not 0.
  EXPECT_EQ(+m.DELETED, 0);
  EXPECT_EQ(+m.MSGBASE, 0);
}

TEST_F(FileDesc, AStoredDescriptionIsFoundAgainByTheFilesName) {
  // Another file's record comes first, so the search has to pass over it and the position it
  // returns must be that of the second record.
  store("OTHER.TXT", 0, "\r\n");
  std::uint32_t n = store("TARN.ZIP", 0, "A long description.\r\n");
  messages().cur_msg = msg_rec{};
  std::string name = "tarn.zip";
  ASSERT_EQ(find_file_description(name), 1);
  // The search converts the name it is given in place, which is how the lower-case spelling finds
  // the record.
  EXPECT_EQ(name, "TARN.ZIP");
  EXPECT_EQ(messages().cur_msg_pos, n);
  EXPECT_EQ(std::string(field_text(messages().cur_msg.SUBJECT)), "Description of file \"TARN.ZIP\"");
  std::string other = "NONE.ZIP";
  EXPECT_EQ(find_file_description(other), 0);
}

TEST_F(FileDesc, AnExpiredDescriptionIsPurgedWhenLookedFor) {
  std::uint32_t n = store("OLD.ZIP", 0, "Gone soon.\r\n");
  msg_rec m{};
  ASSERT_EQ(bases().msgdb.read(n, m), 0);
  // The record is written back with a date long past. Looking for it must then find nothing, and
  // must also mark the record deleted and remove its text.
  set_field_text(m.EXPDATE, "01/01/2020");
  ASSERT_EQ(bases().msgdb.write(n, m), 0);
  std::string name = "OLD.ZIP";
  EXPECT_EQ(find_file_description(name), 0);
  ASSERT_EQ(bases().msgdb.read(n, m), 0);
  EXPECT_EQ(+m.DELETED, 1);
  EXPECT_FALSE(fs::exists(fs::path(tmp / "main/F") / "OLD.ZIP"));
}

TEST_F(FileDesc, TheEditorTakesOnlyALiveDescriptionAndKeepsTheCurrentBase) {
  // The deleted record has the same name and comes first, so a search that ignored DELETED would
  // stop at it. Both records share one text file, which the second call fills with 150 lines.
  store("TARN.ZIP", 1, lines(2));
  std::uint32_t live = store("TARN.ZIP", 0, lines(150));
  file_rec f{};
  set_field_text(f.NAME, "tarn.zip");
  f.DESFILE = 1;
  // The line editor lists the text, stopped at its first More prompt
  // (short pages keep the start on the screen), and is abandoned.
  user.LINES_PAGE = 5;
  // The keys answer in turn: "s" stops the listing at the More prompt, "a" picks Abort in the
  // menu, and "y" confirms it.
  platform::kbd_push_bytes("s\ra\ry\r");
  describe_file(f);
  EXPECT_EQ(std::string(field_text(f.NAME)), "TARN.ZIP");
  // The position shows which of the two records was taken, since their names are the same.
  EXPECT_EQ(messages().cur_msg_pos, live);
  EXPECT_EQ(+messages().cur_msg.DELETED, 0);
  EXPECT_NE(screen().find("Scanning ..."), std::string::npos);
  EXPECT_EQ(screen().find("Insufficient memory"), std::string::npos) << "150 lines open";
  EXPECT_FALSE(messages().writing_file_description);
  // The workspace lines are freed after an abandoned edit too, and the description flag is down
  // again.
  EXPECT_FALSE(msg_lines_held());
  EXPECT_EQ(+f.DESFILE, 1) << "not saved: the description is still there";
  EXPECT_EQ(session().cur_msgbase.load(), 0);
}

TEST_F(FileDesc, NoLiveDescriptionOrATextTooLongChangesNothing) {
  store("GONE.ZIP", 1, lines(1));
  // One line over the 150 that the test above opens, so the text is found and read but does not
  // fit the workspace.
  store("LONG.ZIP", 0, lines(151));
  for (const char* name : {"GONE.ZIP", "LONG.ZIP"}) {
    // Clears the screen between the two rounds, since the first round's message would otherwise
    // still be found in the second. No keys are pushed, as neither refusal waits for ENTER.
    platform::vio_wrt_tty("\033[2J\033[H");
    file_rec f{};
    set_field_text(f.NAME, name);
    f.DESFILE = 1;
    edit_file_description(f);
    const bool gone = std::string(name) == "GONE.ZIP";
    // Each name must give its own message and not the other's, so both are checked in both rounds.
    // DESFILE stays at 1 in either case.
    EXPECT_EQ(screen().find("Message Not Found!") != std::string::npos, gone) << screen();
    EXPECT_EQ(screen().find("System Error: Insufficient memory to edit message!") != std::string::npos, !gone)
        << screen();
    EXPECT_EQ(+f.DESFILE, 1);
    EXPECT_FALSE(messages().writing_file_description);
    EXPECT_FALSE(msg_lines_held());
  }
}

}  // namespace
