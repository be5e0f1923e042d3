// The personal notepad end to end over the demo's pipe node: Ctrl-O at
// the main menu's prompt, a new note with its title, its listing with the
// date and time of its file, its deletion; a note of 150 lines opened
// again and one of 151 refused (these with the notepad test bed, the real
// session with a stand-in for the full-screen editor); a note written and
// opened again in the real full-screen editor.  And a file's long
// description written and edited through the file change menu's seam.
#include <gtest/gtest.h>

#include <memory>

#include "common/msg_rec.h"
#include "common/msg_text.h"
#include "common/record_file.h"
#include "common/scramble.h"
#include "common/text.h"
#include "platform/clock.h"
#include "platform/file.h"
#include "session/messages/notepad_files.h"
#include "tests/sessions/pipe_call.h"
#include "tests/sessions/testbed.h"
#include "tests/sessions/user_writer.h"

using namespace demo;

namespace {

constexpr char CTRL_O[] = "\x0f";

// As the caller's terminal shows a text: its line feeds come as CR LF.
std::string shown(std::string text) {
  for (std::size_t at = 0; (at = text.find('\n', at)) != std::string::npos; at += 2) text.insert(at, "\r");
  return text;
}

void plain_caller(user_rec& r) {
  plain_terminal(r);
  r.LINES_PAGE = 23;
  r.DATEFORMAT = 'U';
}

struct PipeNotepad : ::testing::Test {
  DemoSystem d;
  fs::path users;  // the node's USERS_DIR
  void SetUp() override {
    ASSERT_TRUE(d.ok()) << d.error();
    UserWriter w(d);
    ASSERT_TRUE(w.ok());
    ASSERT_EQ(w.add("DEMO", "", "SYSOP", "master"), 0u);
    ASSERT_EQ(w.add("ANN", "", "SMITH", "pw", plain_caller), 1u);
    users = d.work / "data" / "users";
    fs::create_directories(users);
  }
  // vsession with the stand-in editor.
  void stand_in_editor() {
    fs::remove(d.bbs / "vsession");
    fs::create_symlink(bin("notepad_testbed"), d.bbs / "vsession");
  }
  std::unique_ptr<PipeCall> call_and_log_on(Dialogue*& g) {
    start_with_pipe_node(d);
    auto c = call_pipe_node(d);
    if (!c) return c;
    dialogue = std::make_unique<Dialogue>(c->caller);
    g = dialogue.get();
    log_on(*g, "/1", "pw");
    if (HasFailure()) ADD_FAILURE() << running(d);
    return c;
  }
  void TearDown() override { ::unsetenv("TESTBED_DESCRIBE"); }
  void ended() { ASSERT_TRUE(wait_until([&] { return node1_sessions(d).empty(); }, 15000)) << running(d); }
  std::unique_ptr<Dialogue> dialogue;
};

// The main menu's whole prompt: what the caller types while the session
// still sends is not taken as input.
[[nodiscard]] bool at_main_menu(Dialogue& g) { return g.see("Main Menu (") && g.see(") => "); }

// Ctrl-O once the main menu's whole prompt is there: into the notepad.
[[nodiscard]] bool open_notepad(Dialogue& g, platform::PtySession& caller) {
  return at_main_menu(g) && caller.type(CTRL_O) == platform::NO_ERROR;
}

// From the main menu's prompt to the end of the call.
[[nodiscard]] bool leave(Dialogue& g, platform::PtySession& caller) {
  return caller.type("g\r") == platform::NO_ERROR && g.step("Disconnect? (Y/N) ==> ", "y\r") &&
         g.step("Leave a COMMENT to the SYSOP? (Y/N) => ", "n\r");
}

const char* NUMBER_PROMPT = "NOTE# (0-99) to create/modify (blank quits) => ";
const char* HINT = "Prefix with ! to delete (ie: !5), or with ? to change title (ie: ?5)";

}  // namespace

TEST_F(PipeNotepad, ANewNoteFromCtrlOIsListedWithItsDateAndTimeAndDeleted) {
  stand_in_editor();
  Dialogue* g = nullptr;
  auto c = call_and_log_on(g);
  ASSERT_TRUE(c);
  ASSERT_TRUE(open_notepad(*g, c->caller));
  ASSERT_TRUE(g->see(NUMBER_PROMPT));
  EXPECT_EQ(c->caller.output().find(HINT), std::string::npos) << "no notes: no hint";
  EXPECT_EQ(c->caller.output().find("The following NOTE numbers"), std::string::npos);
  ASSERT_TRUE(c->caller.type("3\r") == platform::NO_ERROR);
  ASSERT_TRUE(g->step("Title for NotePad 3 => ", "Shopping list\r"));
  ASSERT_TRUE(g->see(" * * * PERSONAL NOTEPAD * * *"));
  ASSERT_TRUE(g->see("EDITOR HAS 0 LINES"));
  ASSERT_TRUE(g->step("> ", "milk\r"));
  ASSERT_TRUE(g->step("> ", "eggs\r"));
  ASSERT_TRUE(g->step("> ", "/s\r"));
  // The notepad ends after the edit; line input redraws the screen.
  ASSERT_TRUE(g->see("* * Redrawing Last Screen * *"));
  const fs::path note = users / "ID1.N03";
  ASSERT_TRUE(wait_until([&] { return file_text(note) == "milk\r\neggs\r\n"; }, 5000)) << file_text(note);
  const std::string titles = file_text(users / "ID1.NPT");
  ASSERT_EQ(titles.size(), NOTE_TITLES_SIZE);
  EXPECT_EQ(titles.substr(3 * 40, 40), "Shopping list" + std::string(27, ' '));
  EXPECT_EQ(titles.substr(0, 3 * 40), std::string(3 * 40, '\0'));

  platform::FileInfo info;
  ASSERT_EQ(platform::os_file_info(note.string(), info), 0);
  platform::DateTime t = platform::local_time(info.write_time);
  const std::string listed = str_printf("03  %02d/%02d/%04d  %02d:%02d:%02d  Shopping list", t.month, t.day,
                                        t.year, t.hour, t.minute, t.second) +
                             std::string(78 - 26 - 13, ' ') + "\r\n";
  ASSERT_TRUE(open_notepad(*g, c->caller));
  ASSERT_TRUE(g->see(shown("The following NOTE numbers were found for you:\r\n\r\n")));
  ASSERT_TRUE(g->see(shown("##  Date        Time      Description\r\n\r\n")));
  ASSERT_TRUE(g->see(shown(listed)));
  ASSERT_TRUE(g->see(HINT));
  ASSERT_TRUE(g->step(NUMBER_PROMPT, "!3\r"));
  ASSERT_TRUE(g->see(shown("\r\n\r\n* * * Note 03 Deleted * * *\r\n")));
  EXPECT_FALSE(fs::exists(note));
  // The listing again: nothing, and no hint.
  ASSERT_TRUE(g->see(NUMBER_PROMPT));
  std::string after = c->caller.output().substr(c->caller.output().rfind("Note 03 Deleted"));
  EXPECT_EQ(after.find(HINT), std::string::npos);
  struct answer {
    const char* typed;
    const char* text;
  };
  for (const answer& a : {answer{"!7\r", "* * * Note 07 not found * * *"}, answer{"?\r", "\r\n\r\nInvalid Note Number"},
                          answer{"!x\r", "\r\n\r\nInvalid Note Number"}, answer{"123\r", "\a"},
                          answer{"5a\r", "\a"}}) {
    ASSERT_EQ(c->caller.type(a.typed), platform::NO_ERROR);
    ASSERT_TRUE(g->see(shown(a.text))) << a.typed;
    ASSERT_TRUE(g->see(NUMBER_PROMPT)) << a.typed;
  }
  // A blank answer leaves; nothing is written.
  ASSERT_EQ(c->caller.type("\r"), platform::NO_ERROR);
  ASSERT_TRUE(g->see("* * Redrawing Last Screen * *"));
  ASSERT_TRUE(at_main_menu(*g));
  ASSERT_TRUE(leave(*g, c->caller));
  ASSERT_NO_FATAL_FAILURE(ended());
  EXPECT_FALSE(fs::exists(users / "ID1.N07"));
}

TEST_F(PipeNotepad, ANoteOf150LinesOpensAgainAndOneOf151IsRefused) {
  std::vector<std::string> lines;
  for (int i = 0; i < 151; ++i) lines.push_back("line " + std::to_string(i));
  ASSERT_EQ(write_note_file(note_file_path(users.string(), 1, 6), lines).rc, 0);
  lines.pop_back();
  ASSERT_EQ(write_note_file(note_file_path(users.string(), 1, 5), lines).rc, 0);
  const std::string before = file_text(users / "ID1.N05");
  stand_in_editor();
  Dialogue* g = nullptr;
  auto c = call_and_log_on(g);
  ASSERT_TRUE(c);
  ASSERT_TRUE(open_notepad(*g, c->caller));
  ASSERT_TRUE(g->see("05  "));
  ASSERT_TRUE(g->see("06  "));
  ASSERT_TRUE(g->step(NUMBER_PROMPT, "6\r"));
  ASSERT_TRUE(g->see(shown("\a\r\n System Error: Insufficient memory to edit note!\r\n")));
  ASSERT_TRUE(g->see("* * Redrawing Last Screen * *"));
  ASSERT_TRUE(open_notepad(*g, c->caller));
  ASSERT_TRUE(g->step(NUMBER_PROMPT, "005\r"));
  ASSERT_TRUE(g->see("EDITOR HAS 150 LINES"));
  ASSERT_TRUE(g->step("> ", "/s\r"));
  ASSERT_TRUE(g->see("* * Redrawing Last Screen * *"));
  EXPECT_EQ(file_text(users / "ID1.N05"), before) << "saved as it was opened";
  // Abandoned: the note stays as it was.
  ASSERT_TRUE(open_notepad(*g, c->caller));
  ASSERT_TRUE(g->step(NUMBER_PROMPT, "5\r"));
  ASSERT_TRUE(g->see("EDITOR HAS 150 LINES"));
  ASSERT_TRUE(g->step("> ", "changed\r"));
  ASSERT_TRUE(g->step("> ", "/a\r"));
  ASSERT_TRUE(g->see("* * Redrawing Last Screen * *"));
  EXPECT_EQ(file_text(users / "ID1.N05"), before);
  ASSERT_TRUE(at_main_menu(*g));
  ASSERT_TRUE(leave(*g, c->caller));
  ASSERT_NO_FATAL_FAILURE(ended());
}

TEST_F(PipeNotepad, ANoteWrittenInTheFullScreenEditorIsSavedAndOpensWithItsText) {
  Dialogue* g = nullptr;
  auto c = call_and_log_on(g);
  ASSERT_TRUE(c);
  ASSERT_TRUE(open_notepad(*g, c->caller));
  ASSERT_TRUE(g->step(NUMBER_PROMPT, "4\r"));
  ASSERT_TRUE(g->step("Title for NotePad 4 => ", "Real editor\r"));
  ASSERT_TRUE(g->see("* PERSONAL NOTEPAD (Note 04) *"));
  ASSERT_EQ(c->caller.type("first line\rsecond line"), platform::NO_ERROR);
  ASSERT_TRUE(g->see("second line"));
  ASSERT_EQ(c->caller.type("\x0b"), platform::NO_ERROR);  // Ctrl-K: save
  ASSERT_TRUE(g->step("Save Message (Y/N) => ", "y"));
  ASSERT_TRUE(g->see("* * Redrawing Last Screen * *"));
  const fs::path note = users / "ID1.N04";
  EXPECT_EQ(file_text(note), "first line\r\nsecond line\r\n");
  // Opened again, the editor shows the text; a save leaves it as it was.
  ASSERT_TRUE(open_notepad(*g, c->caller));
  ASSERT_TRUE(g->see("Real editor"));
  ASSERT_TRUE(g->step(NUMBER_PROMPT, "4\r"));
  ASSERT_TRUE(g->see("* PERSONAL NOTEPAD (Note 04) *"));
  ASSERT_TRUE(g->see("second line"));
  ASSERT_EQ(c->caller.type("\x0b"), platform::NO_ERROR);
  ASSERT_TRUE(g->step("Save Message (Y/N) => ", "y"));
  ASSERT_TRUE(g->see("* * Redrawing Last Screen * *"));
  EXPECT_EQ(file_text(note), "first line\r\nsecond line\r\n");
  ASSERT_TRUE(at_main_menu(*g));
  ASSERT_TRUE(leave(*g, c->caller));
  ASSERT_NO_FATAL_FAILURE(ended());
}

TEST_F(PipeNotepad, AFileDescriptionWrittenThroughTheSeamIsFoundByTheFilesNameAndEditedInPlace) {
  std::uint32_t serial = 0;
  d.edit_node(1, [&](node_config& cfg) { serial = cfg.PARENT_SERNUM; });
  stand_in_editor();
  ::setenv("TESTBED_DESCRIBE", "tarn.zip", 1);
  Dialogue* g = nullptr;
  auto c = call_and_log_on(g);
  ASSERT_TRUE(c);
  auto select = [&](const char* keys) {
    return g->see("Select (S,T,D,I,C,A,E,R") && g->step(") => ", keys);
  };
  // New: the caller picks the editor.
  ASSERT_TRUE(g->step("Editor Type: A)nsi or L)ine => ", "l\r"));
  ASSERT_TRUE(g->step("001: ", "A tool for tarn.\r"));
  ASSERT_TRUE(g->step("002: ", "/EXIT\r"));
  ASSERT_TRUE(select("s\r"));
  ASSERT_TRUE(g->step("Press ENTER", "\r"));
  ASSERT_TRUE(g->see("DESFILE=1 FOUND=1 AS TARN.ZIP"));
  // Existing: the line editor lists it; a line added and saved.
  ASSERT_TRUE(g->see("Scanning ..."));
  ASSERT_TRUE(g->see("A tool for tarn."));
  ASSERT_TRUE(select("c\r"));
  ASSERT_TRUE(g->step("001: A tool for tarn.", "\r"));
  ASSERT_TRUE(g->step("002: ", "Second line.\r"));
  ASSERT_TRUE(g->step("003: ", "/EXIT\r"));
  ASSERT_TRUE(select("s\r"));
  ASSERT_TRUE(g->step("Press ENTER", "\r"));
  ASSERT_TRUE(g->see("DESFILE=1 FOUND=1 AS TARN.ZIP"));
  ASSERT_TRUE(at_main_menu(*g));
  ASSERT_TRUE(leave(*g, c->caller));
  ASSERT_NO_FATAL_FAILURE(ended());

  RecordFile<msg_rec> db;
  ASSERT_EQ(db.open((d.bbs / "MSG.DAT").string(), "MSG"), 0);
  ASSERT_EQ(db.count(), 1u) << "the edit rewrote the record in place";
  msg_rec m{};
  ASSERT_EQ(db.read(0, m), 0);
  EXPECT_EQ(std::string(field_text(m.FILENAME)), "TARN.ZIP");
  EXPECT_EQ(std::string(field_text(m.SUBJECT)), "Description of file \"TARN.ZIP\"");
  EXPECT_EQ(m.CONF, 'F');
  EXPECT_EQ(+m.TO, -1);
  EXPECT_EQ(+m.MSGBASE, 0);
  EXPECT_EQ(+m.DELETED, 0);
  std::string text;
  ASSERT_EQ(read_msg_text((d.work / "data" / "msgs" / "F" / "TARN.ZIP").string(), digit_sum_key(serial), text), 0);
  EXPECT_EQ(text, "A tool for tarn.\r\nSecond line.\r\n");
}
