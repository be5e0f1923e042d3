/*
 * Checks how OLD=NEW lines redirect directories for single paths, bare directories, opened files
 * and the directory fields of a node configuration. The fixture publishes a temporary directory as
 * the program directory of node 3 through the global file state, so a test writes its rules as
 * remapdir.3 and then asks for a path. The remapper keeps what it learned between calls, which is
 * why the fixture resets it before and after a test.
 */
#include "common/remap.h"

#include <gtest/gtest.h>

#include <memory>

#include "common/file_layer.h"
#include "common/file_layer_hooks.h"
#include "common/file_test_support.h"
#include "common/node_config.h"

namespace {

class Remap : public TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    cfg_ = std::make_unique<node_config>();
    (void)set_config_text(cfg_->PROGRAM_DIR, dir_.string());
    cfg_->NODE = 3;
    remap_reset();
    file_state().config = cfg_.get();
  }
  void TearDown() override {
    // The file state holds a raw pointer into cfg_, so it is cleared while the object still
    // exists.
    file_state().config = nullptr;
    remap_reset();
    // Hooks set by a test may capture that test's locals by reference, so they must be gone before
    // later code can call them.
    file_hooks() = file_layer_hooks{};
    TempDirTest::TearDown();
  }
  void rules(const std::string& text) { write("remapdir.3", text); }
  // Takes a copy because remap_path rewrites its argument in place; the caller's text stays as it
  // was.
  std::string remapped(std::string p) {
    remap_path(p);
    return p;
  }
  std::unique_ptr<node_config> cfg_;
};

}  // namespace

TEST_F(Remap, RulesMatchTheWholeDirectoryWithoutRegardToCase) {
  // The second rule ends both sides in a backslash and the first neither; both must join with
  // exactly one backslash, as in E:\New\A.
  rules("c:\\data\\files = d:\\Files\r\n"
        "C:\\OLD\\=E:\\New\\\r\n"
        "C:\\TWO=first\r\n"
        "C:\\TWO=second\r\n"
        " C : \\ S P A C E D = F:\\X \r\n");
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {"C:\\DATA\\FILES\\x.txt", "d:\\Files\\X.TXT"},    // NEW as written, name upper-cased
      {"c:\\Data\\Files\\y.Txt", "d:\\Files\\Y.TXT"},
      {"C:\\DATA\\FILES\\SUB\\x.txt", "C:\\DATA\\FILES\\SUB\\x.txt"},  // one below: untouched
      {"C:\\DATA\\x.txt", "C:\\DATA\\x.txt"},
      {"C:\\DATA\\FILESX\\x.txt", "C:\\DATA\\FILESX\\x.txt"},  // not a prefix match
      {"C:\\old\\a", "E:\\New\\A"},
      {"C:\\TWO\\b", "first\\B"},                       // the first rule wins
      {"C:\\SPACED\\z", "F:\\X\\Z"},                    // spaces are dropped everywhere
      {"C:/DATA/FILES/w.txt", "d:\\Files\\W.TXT"},      // '/' separates too
      {"nodir.txt", "nodir.txt"},                       // no directory: never remapped
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(remapped(c.in), c.out) << c.in;
}

TEST_F(Remap, RemapDirAddsAndDropsTheBackslash) {
  rules("C:\\BBS\\MSGS=D:\\MSGS\r\n");
  std::string d = "C:\\BBS\\MSGS";
  remap_dir(d);
  EXPECT_EQ(d, "D:\\MSGS");
  d = "c:\\bbs\\msgs\\";
  remap_dir(d);
  EXPECT_EQ(d, "D:\\MSGS");
  d = "C:\\OTHER\\";
  remap_dir(d);
  EXPECT_EQ(d, "C:\\OTHER");  // the trailing backslash goes also when nothing matched
}

TEST_F(Remap, WithoutAFileNothingIsRemappedAndItIsNeverLookedForAgain) {
  // This first lookup finds no rule file and that answer is kept, so the file written next stays
  // unseen until remap_reset.
  EXPECT_EQ(remapped("C:\\A\\f"), "C:\\A\\f");
  rules("C:\\A=C:\\B\r\n");
  EXPECT_EQ(remapped("C:\\A\\f"), "C:\\A\\f");
  remap_reset();
  EXPECT_EQ(remapped("C:\\A\\f"), "C:\\B\\F");
}

TEST_F(Remap, EditsTakeEffectAtOnce) {
  rules("C:\\A=C:\\B\r\n");
  EXPECT_EQ(remapped("C:\\A\\f"), "C:\\B\\F");
  // Differs from the first text in one letter and has the same length, so a change of file size
  // cannot be what reveals the edit.
  rules("C:\\A=C:\\C\r\n");
  EXPECT_EQ(remapped("C:\\A\\f"), "C:\\C\\F");
}

TEST_F(Remap, GarbageLinesAreSkipped) {
  std::string junk;
  for (int i = 1; i < 256; ++i) junk += char(i);
  // The explicit length 6 keeps the three NUL bytes, where a plain C string would end at the
  // first. The good rule comes last, after a line holding just 0x1A, so it is found only if none
  // of the lines before it stops the reading.
  rules(std::string("\0\0\0=\r\n", 6) + junk + "\r\nno equals sign\r\n=D:\\X\r\nC:\\Q=\r\n==\r\n" +
        std::string(600, 'Z') + "=Y\r\n\x1a\r\nC:\\GOOD=D:\\GOOD\r\n");
  EXPECT_EQ(remapped("C:\\Q\\f"), "C:\\Q\\f");  // nothing after '='
  EXPECT_EQ(remapped("\\f"), "\\f");            // nothing before '='
  EXPECT_EQ(remapped("C:\\GOOD\\f"), "D:\\GOOD\\F");
}

TEST_F(Remap, OpenFileUsesARemappedCopy) {
  std::filesystem::create_directory(path("new"));
  // The directory "old" is never created, so the open below can succeed only through the rule. The
  // name is in capitals because remapping upper-cases the file name.
  write("new/DATA.TXT", "moved");
  rules((dir_ / "old").string() + "=" + (dir_ / "new").string() + "\r\n");
  const std::string asked = path("old/data.txt");
  int h = platform::NO_HANDLE;
  ASSERT_EQ(open_file(asked, h, platform::OPEN_ACTION_OPEN_IF_EXISTS,
                      platform::OPEN_ACCESS_READONLY),
            0);
  EXPECT_EQ(asked, path("old/data.txt"));
  std::string line;
  EXPECT_EQ(read_text_line(line, 80, h), 5u);
  EXPECT_EQ(line, "moved");
  (void)close_file(h);
  EXPECT_TRUE(file_exists(asked));
}

TEST_F(Remap, ConfigDirsThatWouldNotFitKeepTheirValue) {
  // 3 + 70 = 73 characters, more than WORK_DIR can take.
  const std::string long_dir = "D:\\" + std::string(70, 'L');
  rules("C:\\BBS\\MSGS=D:\\MSGS\r\nC:\\BBS\\WORK=" + long_dir + "\r\nC:\\FA=E:\\FA\r\n");
  std::string notes, logged;
  file_hooks().local_print = [&](std::string_view t) { notes += t; };
  file_hooks().log_activity = [&](std::string_view t) { logged += t; };
  (void)set_config_text(cfg_->MSG_DIR, "C:\\BBS\\MSGS\\");
  (void)set_config_text(cfg_->WORK_DIR, "C:\\BBS\\WORK");
  (void)set_config_text(cfg_->FILEDIR[0], "c:\\fa");
  remap_config_dirs(*cfg_);
  EXPECT_EQ(config_text(cfg_->MSG_DIR), "D:\\MSGS");
  EXPECT_EQ(config_text(cfg_->WORK_DIR), "C:\\BBS\\WORK");
  EXPECT_EQ(config_text(cfg_->FILEDIR[0]), "E:\\FA");
  // An entry that was never set stays empty.
  EXPECT_EQ(config_text(cfg_->FILEDIR[1]), "");
  // The refused value is reported twice, on the local screen by field name and in the log with the
  // value that was kept.
  EXPECT_NE(notes.find("WORK_DIR"), std::string::npos);
  EXPECT_NE(logged.find("keeping \"C:\\BBS\\WORK\""), std::string::npos);
}
