// The user editor at the local console: a change reaches user.dat, the
// key files and the live copy of the very user on line (found by his
// 32-bit ID), the password goes through the password store, and each
// field keeps to its checks.
#include "session/sysop/user_editor.h"

#include <gtest/gtest.h>

#include <cstring>

#include "common/node_config.h"
#include "common/password.h"
#include "common/text.h"
#include "platform/segment.h"
#include "session/sysop/sysop_fixture.h"

using namespace sysop_testing;

namespace {

// The text the typist waits for before it sends a command, so keys are not sent ahead of the
// question.
const char* const PROMPT = "COMMAND (FIELDNAME, Quit, Match, Nxt, Prev, Srch, Del, /ID) =>";

// A caller on line at node NODE as the supervisor and his session leave
// him: the node's image with his ID published, his record in the segment.
struct on_line {
  // Both segments live as long as this object, so it must outlast the editor's run.
  platform::Segment node_seg, user_seg;
  on_line(int node, std::uint32_t id, const user_rec& rec) {
    // The two names count differently: node 1 is tarndat.0 but tarnuser.1.
    EXPECT_EQ(platform::Segment::allocate(str_printf("\\sharemem\\tarndat.%d", node - 1), sizeof(node_config), node_seg), 0);
    EXPECT_EQ(platform::Segment::allocate(str_printf("\\sharemem\\tarnuser.%d", node), sizeof(user_rec), user_seg), 0);
    node_config* c = node_seg.as<node_config>();
    // The full ID, not its low byte, so that users 300 and 44 can be told apart.
    c->CALLER_ID = std::int32_t(id);
    set_shared_byte(c->USER_WRITEBACK, WRITEBACK_USER);
    std::memcpy(user_seg.data(), &rec, sizeof rec);
  }
  // Refers straight into the shared segment, so a test sees what the editor wrote there.
  user_rec& rec() { return *user_seg.as<user_rec>(); }
};

class UserEditor : public SysopConsole {};

// Users 300 and 44 share the low byte 44 and are both on line. Each gets a different level, and
// each change must reach its own user's live copy alone.
TEST_F(UserEditor, ALevelReachesTheLiveCopyOfThatUserAloneNotOfHisLowByte) {
  add_users(300);
  user_rec live300 = read(300);
  // The live copy now differs from user.dat in a field the sysop does not touch. Writing the whole
  // record either way would lose the 77 or carry it into the file.
  live300.TTL_CALLS = 77;  // his session's own change, not yet in user.dat
  on_line node1(1, 300, live300);
  on_line node2(2, 44, read(44));
  std::thread keys = typist({{PROMPT, "/300\r"}, {PROMPT, "level\r"}, {"LEVEL =>", "50\r"}, {PROMPT, "q\r"}});
  userdb_editor();
  keys.join();
  EXPECT_TRUE(on_screen("ID=/300"));
  std::thread more = typist({{PROMPT, "/44\r"}, {PROMPT, "level\r"}, {"LEVEL =>", "60\r"}, {PROMPT, "q\r"}});
  userdb_editor();
  more.join();
  // Checked after both runs: had the edit of user 44 gone to node 1 as well, that copy would show
  // 60 instead of 50.
  EXPECT_EQ(+node2.rec().LEVEL, 60);
  EXPECT_EQ(+read(44).LEVEL, 60);
  EXPECT_EQ(+node1.rec().LEVEL, 50);
  EXPECT_EQ(+node1.rec().TTL_CALLS, 77u) << "the session's own change was overwritten";
  EXPECT_EQ(+read(300).LEVEL, 50);
  EXPECT_EQ(+read(300).TTL_CALLS, 0u) << "only the bytes edited go to user.dat";
}

// Record 5 is given ID 7, which cannot belong there since 5 & 0xFF is 5. The edit is accepted at
// the prompt and refused at the write.
TEST_F(UserEditor, ARecordWrittenAtTheWrongPlaceIsNotWrittenBack) {
  add_users(5);
  user_rec u = read(5);
  u.ID = 7;
  ASSERT_EQ(users.write(5, u), 0);
  // No quit is typed, because the mismatch ends the editor by itself once Enter is pressed.
  std::thread keys = typist({{PROMPT, "/5\r"}, {PROMPT, "level\r"}, {"LEVEL =>", "50\r"}, {"continue ...", "\r"}});
  userdb_editor();
  keys.join();
  EXPECT_EQ(+read(5).LEVEL, 10);
  EXPECT_TRUE(on_screen("Error - USER ID mismatch (ID=7, REF=5)"));
}

// The added users run up to number 2, so 3 is the count and the first number out of range. The
// refusal leaves the editor running, and /2 is then taken.
TEST_F(UserEditor, ARecordNumberFromTheCountOnIsRefused) {
  add_users(2);
  std::thread keys = typist({{PROMPT, "/3\r"}, {"continue ...", "\r"}, {PROMPT, "/2\r"}, {PROMPT, "q\r"}});
  userdb_editor();
  keys.join();
  EXPECT_TRUE(on_screen("ID=/2"));
}

TEST_F(UserEditor, APasswordIsStoredHashedAndNeverShown) {
  add_users(1);
  std::thread keys = typist({{PROMPT, "/1\r"}, {PROMPT, "password\r"}, {"New PASSWORD =>", "newpw\r"}, {PROMPT, "q\r"}});
  userdb_editor();
  keys.join();
  const user_rec u = read(1);
  EXPECT_TRUE(pw_is_hashed(u.PASSWORD));
  // The stored form is checked against the same serial number that goes into the session's
  // configuration, as a logon would need it.
  EXPECT_EQ(verify_pw(u.PASSWORD, "newpw", cfg.PARENT_SERNUM), pw_check::MATCH);
  EXPECT_TRUE(on_screen("PASSWORD=********"));
  // Looked for as typed and in upper case, since input may be converted before it is echoed.
  EXPECT_FALSE(on_screen("newpw"));
  EXPECT_FALSE(on_screen("NEWPW"));
}

// The name is kept in three places: user.dat, the user's entry in user.key and his entry in the
// key file of his initial.
TEST_F(UserEditor, ANameChangeRewritesBothKeyEntries) {
  add_users(3);
  std::thread keys = typist({{PROMPT, "/3\r"}, {PROMPT, "lastname\r"}, {"New LastName =>", "larson\r"}, {PROMPT, "q\r"}});
  userdb_editor();
  keys.join();
  EXPECT_STREQ(read(3).LASTNAME, "larson");
  user_key k{};
  // In user.key the entry has the same number as the user.
  ASSERT_EQ(this->keys.read(3, k), 0);
  EXPECT_STREQ(k.LASTNAME, "larson");
  // The file for L, the initial of the new name.
  RecordFile<user_key> fast;
  ASSERT_EQ(fast.open(fastkey_path(tmp / "data", 'L'), "KEY"), 0);
  bool found = false;
  for (std::uint32_t i = 0; i < fast.count(); ++i) {
    ASSERT_EQ(fast.read(i, k), 0);
    // Entries here are found by RECNUM, as their position is not the user's number. Should there
    // be several for user 3, the last one decides.
    if (k.RECNUM == 3) found = std::string(k.LASTNAME) == "larson";
  }
  EXPECT_TRUE(found);
}

// The 76 letters typed are more than fit. The field holds 77 bytes: a blank, 74 letters, a blank
// and the terminating zero, so two letters are cut and the closing blank is kept.
TEST_F(UserEditor, TheInterestsFitTheirField) {
  user_rec u{};
  const std::string typed(76, 'x');
  std::thread keys = typist({{"@Enter 1 line of new INTERESTS below:", typed + "\r"}});
  EXPECT_EQ(user_field_edit("I", u), 1);
  keys.join();
  const std::string stored = u.I;
  EXPECT_LE(stored.size() + 1, 77u);
  EXPECT_EQ(stored.front(), ' ');
  EXPECT_EQ(stored.back(), ' ');
  EXPECT_EQ(stored, " " + std::string(74, 'X') + " ");
}

// Each case tries values just outside a limit and then one on it, such as 10000 and then 9999 for
// LEVEL.
TEST_F(UserEditor, NumbersOutOfRangeAreAskedAgain) {
  struct edit_case {
    const char* label;
    const char* prompt;
    std::vector<const char*> refused;
    const char* taken;
  };
  const edit_case cases[] = {
      {"LEVEL", "LEVEL =>", {"0", "10000", "abc"}, "9999"},
      {"LINES_PAGE", "LINES_PAGE =>", {"9", "256"}, "10"},
      {"DAILY_TIME", "DAILY_TIME =>", {"1441"}, "1440"},
      {"TTL_CALLS", "TTL_CALLS =>", {"2000000001"}, "2000000000"},
  };
  for (const edit_case& c : cases) {
    user_rec u{};
    std::vector<std::pair<std::string, std::string>> steps;
    // Each refused answer must bring the same prompt back; otherwise the typist would not find the
    // text for its next step.
    for (const char* r : c.refused) steps.emplace_back(c.prompt, std::string(r) + "\r");
    steps.emplace_back(c.prompt, std::string(c.taken) + "\r");
    std::thread keys = typist(steps);
    EXPECT_EQ(user_field_edit(c.label, u), 1) << c.label;
    keys.join();
    // The result is read from the record lines, which checks at the same time that the label shown
    // is the one typed.
    const std::vector<std::string> lines = user_record_lines(u, 0);
    std::string all;
    for (const std::string& l : lines) all += l + "\n";
    EXPECT_NE(all.find(std::string(c.label) + "=" + c.taken), std::string::npos) << c.label << "\n" << all;
  }
}

// A dropped call at a question must count as no answer, not as an empty or zero value. The cases
// cover numbers, dates and the password.
TEST_F(UserEditor, ACallEndingAtAFieldsQuestionChangesNothing) {
  const std::pair<const char*, const char*> cases[] = {
      {"LEVEL", "LEVEL =>"},
      {"LINES_PAGE", "LINES_PAGE =>"},
      {"FIRSTCALL", "FIRSTCALL (MM/DD/YYYY) =>"},
      {"MEMODATE1", "New MEMODATE1 (MM/DD/YYYY) =>"},
      {"PASSWORD", "New PASSWORD =>"},
  };
  for (const auto& [label, prompt] : cases) {
    // The hang-up in the case before leaves this set, and the next question would end before it
    // was asked.
    session().session_ending = false;
    user_rec u{};
    u.LEVEL = 10;
    u.LINES_PAGE = 24;
    // Compared byte for byte afterwards, so a change to any field shows, not just to the one asked
    // about.
    const user_rec before = u;
    std::thread drop = hang_up_at(prompt);
    EXPECT_EQ(user_field_edit(label, u), 0) << label;
    drop.join();
    EXPECT_EQ(std::memcmp(&u, &before, sizeof u), 0) << label;
  }
}

TEST_F(UserEditor, AnAreaListTakesLettersOnly) {
  user_rec u{};
  std::thread keys = typist({{"New CONFERENCES =>", "a b z\r"}});
  EXPECT_EQ(user_field_edit("CONFERENCES", u), 1);
  keys.join();
  // The blanks typed between the letters are dropped, and the rest of the 26 bytes is zero: 3
  // letters and 23 zeros.
  EXPECT_EQ(std::string(u.CONFERENCES, 26), std::string("ABZ") + std::string(23, '\0'));
  // One digit refuses the whole answer; the valid letter before it is not stored and the earlier
  // list stays.
  std::thread again = typist({{"New CONFERENCES =>", "a1\r"}, {"continue ...", "\r"}});
  EXPECT_EQ(user_field_edit("CONFERENCES", u), 0);
  again.join();
  EXPECT_EQ(std::string(u.CONFERENCES, 3), "ABZ");
  // An unknown label gives -1, which the editor tells apart from 0, a known field left unchanged.
  EXPECT_EQ(user_field_edit("NO_SUCH_FIELD", u), -1);
}

TEST_F(UserEditor, ARemoteMailAccountShowsItsPasswordMasked) {
  user_rec u{};
  u.TYPE = 'M';
  // A remote-mail account keeps three parts in this field, divided by semicolons; the third is its
  // password and must be masked while the first two stay readable.
  set_user_text(u.SYSOP_COMMENT, "1234567890;5;hidden");
  std::string all;
  for (const std::string& l : user_record_lines(u, 9)) all += l + "\n";
  EXPECT_NE(all.find("SYSTEM_SERIAL#=1234567890;5;********"), std::string::npos) << all;
  EXPECT_EQ(all.find("hidden"), std::string::npos);
  EXPECT_NE(all.find("PASSWORD=********"), std::string::npos);
}

}  // namespace
