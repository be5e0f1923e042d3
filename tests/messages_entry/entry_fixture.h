#pragma once
// The demo system for the message entry tests: a sysop, a writer and two
// addressees, the message base's records and texts as stored.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "common/msg_rec.h"
#include "common/msg_text.h"
#include "common/record_file.h"
#include "common/scramble.h"
#include "common/text.h"
#include "tests/sessions/pipe_call.h"
#include "tests/sessions/testbed.h"
#include "tests/sessions/user_writer.h"

namespace demo {

inline std::string upper_text(std::string s) {
  upper_string(s);
  return s;
}

inline void plain_caller(user_rec& r) {
  r.LEVEL = 10;
  r.COLOR = 0;
  r.HOTKEYS = 0;
  r.EXPERT = 0;
  r.LINES_PAGE = 23;
  r.PRIVMSG = 0;
  r.RMAIL = 0;
  r.END_NULL_LINE = 0;
  set_field_letters(r.MSG_R_AREAS, "ABFP");
  set_field_letters(r.MSG_W_AREAS, "ABFP");
  set_field_letters(r.MSG_L_AREAS, "ABFP");
  set_field_letters(r.DISP_CMDS, "");
}

struct EntryDemo : ::testing::Test {
  DemoSystem d;
  std::uint32_t serial = 0;
  void SetUp() override {
    ASSERT_TRUE(d.ok()) << d.error();
    d.edit_node(1, [&](node_config& c) { serial = c.PARENT_SERNUM; });
  }
  // User 0 the sysop, 1 the writer (CHANGE adds to the plain caller), 2
  // and 3 addressees.
  void add_users(void (*change)(user_rec&) = nullptr) {
    UserWriter w(d);
    ASSERT_TRUE(w.ok());
    ASSERT_EQ(w.add("DEMO", "", "SYSOP", "master"), 0u);
    ASSERT_EQ(w.add("ANN", "", "SMITH", "pw", change ? change : plain_caller), 1u);
    ASSERT_EQ(w.add("BOB", "", "JONES", "pw", plain_caller), 2u);
    ASSERT_EQ(w.add("CAROL", "", "WHITE", "pw", plain_caller), 3u);
  }
  void start() { ASSERT_NO_FATAL_FAILURE(start_with_pipe_node(d)); }
  std::unique_ptr<PipeCall> call() { return call_pipe_node(d); }
  void ended() { ASSERT_TRUE(wait_until([&] { return node1_sessions(d).empty(); }, 15000)) << running(d); }
  // The logon of ID (password "pw") and on to the message menu.
  void to_message_menu(Dialogue& g, const std::string& id = "/1") {
    ASSERT_NO_FATAL_FAILURE(log_on(g, id, "pw"));
    ASSERT_TRUE(g.step("Main Menu (", "m\r"));
  }
  // Goodbye from the message menu, without a comment, and the call over.
  void goodbye_from_message_menu(Dialogue& g) {
    ASSERT_TRUE(g.step("Message Menu(", "g\r"));
    ASSERT_TRUE(g.step("Disconnect? (Y/N) => ", "y\r"));
    ASSERT_TRUE(g.step("Leave a COMMENT to the SYSOP? (Y/N) => ", "n\r"));
    ASSERT_NO_FATAL_FAILURE(ended());
  }

  std::vector<msg_rec> records() {
    RecordFile<msg_rec> db;
    std::vector<msg_rec> v;
    if (db.open((d.bbs / "MSG.DAT").string(), "MSG") != 0) return v;
    EXPECT_EQ(db.read_range(0, db.count(), v), 0);
    return v;
  }
  fs::path text_path(const msg_rec& m) {
    return d.work / "data" / "msgs" / std::string(1, m.CONF) / std::string(field_text(m.FILENAME));
  }
  // The text of M as readers get it, unscrambled.
  std::string text_of(const msg_rec& m) {
    std::string t;
    if (read_msg_text(text_path(m).string(), digit_sum_key(serial), t) != 0) return "<no text>";
    return t;
  }
};

// From the message menu's prompt through the header of a message to
// user 2 in conference A, up to the editor's first line.
inline void enter_to_2(Dialogue& g, const std::string& subject) {
  ASSERT_TRUE(g.step("Message Menu(", "e\r"));
  ASSERT_TRUE(g.see("Entering New Message"));
  ASSERT_TRUE(g.step("Which Conference (? for list) => ", "a\r"));
  ASSERT_TRUE(g.step("Addressee? (/ID#, ALL, SYSOP, ?=Userlist, blank quits) => ", "/2\r"));
  ASSERT_TRUE(g.step("To \"BOB JONES\" (ENTER=Y) (Y/N) => ", "\r"));
  ASSERT_TRUE(g.step("Subject => ", subject + "\r"));
  ASSERT_TRUE(g.step(") or blank for None => ", "\r"));
  ASSERT_TRUE(g.step("Do you want a receipt for this message (ENTER=N) (Y/N) => ", "\r"));
  ASSERT_TRUE(g.step("Editor Type: A)nsi or L)ine => ", "l\r"));
}

}  // namespace demo
