// Making bases current: the group files, the rights that follow from the
// levels, the base files that hold no usable record.
#include "session/menus/bases.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "common/vln_scramble.h"
#include "platform/test_support.h"
#include "session/core/globals.h"

namespace {

// Blanks or tabs may come before the number and between the rights, and the letters count in
// either case: "\t7\tl r" grants base 7 R and L. Base numbers end at 255, and a refused line
// leaves the line count alone.
TEST(GroupFile, LinesGrantBasesAndRights) {
  const struct {
    const char* line;
    bool taken;
    int base;
    bool r, w, l;
  } cases[] = {
      {"12 RW", true, 12, true, true, false},
      {"\t7\tl r", true, 7, true, false, true},
      {"0", true, 0, false, false, false},
      {"255 w", true, 255, false, true, false},
      {"256 R", false, 0, false, false, false},
      {"; 3 R", false, 0, false, false, false},
      {"x 3", false, 0, false, false, false},
      {"", false, 0, false, false, false},
  };
  for (const auto& c : cases) {
    group_table t;
    EXPECT_EQ(take_group_line(c.line, t), c.taken) << c.line;
    EXPECT_EQ(t.lines, c.taken ? 1 : 0) << c.line;
    if (!c.taken) continue;
    EXPECT_TRUE(t.listed[c.base]) << c.line;
    EXPECT_EQ(t.R[c.base], c.r) << c.line;
    EXPECT_EQ(t.W[c.base], c.w) << c.line;
    EXPECT_EQ(t.L[c.base], c.l) << c.line;
  }
}

// The fixed today, 12/21/2026, keeps the results off the clock. 11/30/2026 has the higher day but
// the earlier month, so the day decides last. 13/01/2030 lies ahead and still gives 0, because its
// month is out of range.
TEST(DateNotPassed, TodayAndLaterOnly) {
  const struct {
    const char* date;
    int want;
  } cases[] = {{"12/21/2026", 1}, {"12/22/2026", 1}, {"12/20/2026", 0}, {"01/01/2027", 1},
               {"11/30/2026", 0}, {" 12/21/ 2026", 1}, {"", 0},          {"12-21-2026", 0},
               {"13/01/2030", 0}, {"01/32/2030", 0}, {"01/01/1979", 0}};
  for (const auto& c : cases) EXPECT_EQ(date_not_passed(c.date, 2026, 12, 21), c.want) << c.date;
}

class Bases : public ::testing::Test {
 protected:
  platform::testing::TempRuntime tmp;
  node_config cfg{};
  user_rec user{};
  void SetUp() override {
    // The state behind bases() outlives a test, so each one starts by dropping what the one before
    // left.
    reset_session();
    set_config_text(cfg.SESSION_DIR, tmp.path);
    set_config_text(cfg.MSG_DIR, tmp / "msgs");
    set_config_text(cfg.MSGDES[0], "General");
    set_config_text(cfg.MSGDES[2], "Chat");
    session().node_cfg = &cfg;
    session().online_user = &user;
    session().line_type = LINE_CONSOLE;
    user.LEVEL = 10;
    set_user_areas(user.MSG_R_AREAS, "ABC");
    set_user_areas(user.MSG_L_AREAS, "A");
  }
  void TearDown() override { reset_session(); }
  // Bases in the .vln file count from 1, since base 0 comes from the node's configuration: recs[1]
  // becomes base 2.
  void write_msgbases(const std::vector<msgbase_rec>& recs) {
    RecordFile<msgbase_rec> f;
    ASSERT_EQ(f.open(msgbase_vln_path(), "MSGBASE"), 0);
    for (std::size_t i = 0; i < recs.size(); ++i) ASSERT_EQ(write_vln_base(f, std::uint32_t(i + 1), recs[i]), 0);
  }
  static msgbase_rec base(std::uint16_t list, const std::string& name, const std::string& msg_dat) {
    msgbase_rec r{};
    r.LIST_LEVEL = list;
    r.READ_LEVEL = 20;
    r.WRITE_LEVEL = 5;
    set_field_text(r.BASE_NAME, name);
    set_field_text(r.MSG_DAT, msg_dat);
    set_field_text(r.CONF_NAMES[0], "Open");
    set_field_text(r.CONF_NAMES[1], "High");
    // With the caller at level 10, 50 and 300 put slots B and D out of reach. Slot C has no name,
    // so no right can bring it up.
    r.CONF_LEVELS[1] = 50;
    set_field_text(r.CONF_NAMES[3], "Group");
    r.CONF_LEVELS[3] = 300;
    return r;
  }
};

TEST_F(Bases, BaseZeroTakesTheCallersLettersOfExistingConferences) {
  use_msgbase(0);
  EXPECT_EQ(+session().cur_msgbase.load(), 0);
  EXPECT_EQ(bases().read_confs, "AC");  // B has no description
  EXPECT_EQ(bases().list_confs, "A");
  EXPECT_EQ(bases().msgbase_name, "MAIN");
  EXPECT_EQ(std::string(field_text(user.CONFERENCES)), "AC");
  // The database of base 0 is created in SESSION_DIR, not in MSG_DIR.
  EXPECT_TRUE(std::filesystem::exists(tmp / "MSG.DAT"));
}

TEST_F(Bases, ABaseWithoutAWholeRecordOrNotInUseLeavesTheCurrentOne) {
  write_msgbases({base(0, "Unused", ""), base(10, "Two", tmp / "two.dat")});
  // A short third record: the file ends inside it.
  {
    std::ofstream f(msgbase_vln_path(), std::ios::binary | std::ios::app);
    f << std::string(100, char(VLN_SCRAMBLE_BYTE ^ 10));
  }
  use_msgbase(0);
  // Three ways to be refused: base 1 has list level 0, base 3 is the cut-off record, and base 9
  // lies past the end of the file.
  for (std::uint8_t n : {1, 3, 9}) {
    use_msgbase(n);
    // The plus turns the uint8_t into an int, so a failure prints a number and not a control
    // character.
    EXPECT_EQ(+session().cur_msgbase.load(), 0) << +n;
    EXPECT_EQ(bases().msgbase_name, "MAIN") << +n;
  }
  // A refused base must not leave a database behind; two.dat appears only once base 2 is current.
  EXPECT_FALSE(std::filesystem::exists(tmp / "two.dat"));
  use_msgbase(2);
  EXPECT_EQ(+session().cur_msgbase.load(), 2);
  EXPECT_EQ(bases().msgbase_name, "Two");
  EXPECT_TRUE(std::filesystem::exists(tmp / "two.dat"));
  // Read needs level 20: none; write (5) and list (10) reach A only, and
  // the conference of level 50 stays out.
  EXPECT_EQ(bases().read_confs, "");
  EXPECT_EQ(bases().write_confs, "A");
  EXPECT_EQ(bases().list_confs, "A");
}

TEST_F(Bases, TheGroupFileGrantsWhatTheLevelsRefuse) {
  write_msgbases({base(10, "One", tmp / "one.dat")});
  user.MSGGROUP = 4;
  // The group number picks the file, 4 giving MSG4.GRP. The temporary stream closes at the end of
  // the statement, so the line is on disk before the base is chosen.
  std::ofstream(tmp / "MSG4.GRP") << "1 RL\r\n";
  use_msgbase(1);
  ASSERT_EQ(+session().cur_msgbase.load(), 1);
  // R overrides both the base's read level of 20 and the conference levels. The line has no W, so
  // writing still goes by level and reaches A alone.
  EXPECT_EQ(bases().read_confs, "ABD");
  EXPECT_EQ(bases().list_confs, "ABD");
  EXPECT_EQ(bases().write_confs, "A");
  // The user record keeps each letter in its own slot, with a zero for the missing C, while
  // read_confs closes the gap.
  EXPECT_EQ(user.CONFERENCES[3], 'D');
  EXPECT_EQ(user.CONFERENCES[2], 0);
}

TEST_F(Bases, BaseZeroKeepsWholeAreaDirectories) {
  const std::string dir = "C:\\" + std::string(DIR_MAX_LEN - 3, 'D');
  ASSERT_EQ(dir.size(), 65u);
  set_config_text(cfg.FILEDIR[0], dir);
  set_config_text(cfg.FILEDES[0], "Files");
  // The caller holds B too, but only area A has a description, so B drops out.
  set_user_areas(user.FILE_D_AREAS, "AB");
  use_filebase(0);
  EXPECT_EQ(bases().area_dirs[0], dir);
  EXPECT_EQ(bases().file_dl_areas, "A");
}

TEST_F(Bases, RestrictedFileAreasNeedTheMemoDateUnlessTheGroupGrantsThem) {
  {
    RecordFile<filebase_rec> f;
    ASSERT_EQ(f.open(filebase_vln_path(), "FILEBASE"), 0);
    filebase_rec r{};
    r.LIST_LEVEL = 1;
    r.DL_LEVEL = 1;
    r.UL_LEVEL = 1;
    r.NEED_MEMO1 = 1;
    set_field_text(r.NAME, "Memo");
    set_field_text(r.AREA_DESC[0], "Free");
    set_field_text(r.AREA_DESC[1], "Members");
    r.AREA_LEVEL[1] = 5;
    ASSERT_EQ(write_vln_base(f, 3, r), 0);
  }
  // This date has passed, so area B, with its level of 5, is closed to downloads and uploads
  // although the caller has level 10. It stays in the list, and area A, with level 0, needs no
  // date.
  set_user_text(user.MEMODATE1, "01/01/2000");
  use_filebase(3);
  ASSERT_EQ(+session().cur_filebase.load(), 3);
  EXPECT_EQ(bases().file_dl_areas, "A");
  EXPECT_EQ(bases().file_ul_areas, "A");
  EXPECT_EQ(bases().file_list_areas, "AB");
  EXPECT_EQ(bases().file_free_areas, "A");
  user.FILEGROUP = 2;
  std::ofstream(tmp / "FILE2.GRP") << "3 R\n";
  // The rights are worked out when a base is made current, so base 3 is left and chosen again for
  // the new group file to count.
  use_filebase(0);
  use_filebase(3);
  EXPECT_EQ(bases().file_dl_areas, "AB");
  // R opens B for downloads only.
  EXPECT_EQ(bases().file_ul_areas, "A");
}

}  // namespace
