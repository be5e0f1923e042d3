// The notepad's files: the title slots, the notes found by the directory
// search, the line limit of a note and the replacement of a note.
#include "session/messages/notepad_files.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "common/file_layer.h"
#include "platform/file.h"
#include "platform/path.h"
#include "platform/test_support.h"

namespace fs = std::filesystem;

namespace {

class NoteFiles : public testing::Test {
 protected:
  // Declared before USERS, whose initialiser needs it; members are built in the order of
  // declaration.
  platform::testing::TempRuntime tmp;
  fs::path users = fs::path(tmp / "users");
  void SetUp() override { fs::create_directories(users); }

  // The paths built by the notepad have a backslash before the file name, so they go through
  // resolve_path before a standard stream can open them. Binary mode keeps CR LF and zero bytes as
  // they are.
  static std::string slurp(const std::string& p) {
    std::ifstream f(platform::resolve_path(p), std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
  }
  static void put(const std::string& p, const std::string& bytes) {
    std::ofstream(platform::resolve_path(p), std::ios::binary) << bytes;
  }
  static std::string lines_text(int n) {
    std::string text;
    for (int i = 0; i < n; ++i) text += "line " + std::to_string(i) + "\r\n";
    return text;
  }
};

TEST_F(NoteFiles, ATitleFillsItsOwnSlotAndTheFileStaysAt4000Bytes) {
  const std::string path = note_titles_path(users.string(), 5);
  EXPECT_TRUE(path.ends_with("\\ID5.NPT")) << path;
  int h = platform::NO_HANDLE;
  ASSERT_EQ(open_note_titles(path, h), 0);
  ASSERT_EQ(write_note_title(h, 7, "Shopping"), 0);
  // Slot 99 begins at byte 3960, so 50 bytes written uncut would end at 4010 and make the file too
  // long.
  ASSERT_EQ(write_note_title(h, 99, std::string(50, 'x')), 0);
  ASSERT_EQ(close_file(h), 0);
  ASSERT_EQ(open_note_titles(path, h), 0);
  // "Books" is shorter than "Shopping": without the padding the slot would read "Booksing".
  ASSERT_EQ(write_note_title(h, 7, "Books"), 0);
  ASSERT_EQ(close_file(h), 0);
  std::string bytes = slurp(path);
  ASSERT_EQ(bytes.size(), NOTE_TITLES_SIZE);
  EXPECT_EQ(bytes.substr(7 * 40, 40), "Books" + std::string(35, ' '));
  EXPECT_EQ(bytes.substr(99 * 40, 40), std::string(40, 'x'));
  // Slots 0 to 6 and 8 to 98 were never written and must still hold zero bytes, also after the
  // second opening.
  EXPECT_EQ(bytes.substr(0, 7 * 40), std::string(7 * 40, '\0'));
  EXPECT_EQ(bytes.substr(8 * 40, 91 * 40), std::string(91 * 40, '\0'));
  // A file of another size is set to 4000 bytes again.
  put(path, bytes + "trailing");
  ASSERT_EQ(open_note_titles(path, h), 0);
  ASSERT_EQ(write_note_title(h, 0, "a"), 0);
  ASSERT_EQ(close_file(h), 0);
  EXPECT_EQ(fs::file_size(platform::resolve_path(path)), NOTE_TITLES_SIZE);
}

TEST_F(NoteFiles, ATitleSlotIsShownAsAtMost40BytesUpToAZeroByte) {
  const fs::path path = users / "ID5.NPT";
  std::string bytes(NOTE_TITLES_SIZE, '\0');
  bytes.replace(0, 40, std::string(40, 'A'));  // no terminator, the next slot follows
  bytes.replace(40, 40, std::string(40, 'B'));
  // The explicit length 5 is needed, as a string built from the literal alone would end at the
  // zero byte.
  bytes.replace(80, 5, std::string("ab\0cd", 5));
  bytes.replace(160, 6, "short!");
  // The file ends at byte 166, six bytes into slot 4.
  put(path, bytes.substr(0, 40 * 4 + 6));  // slot 4 cut short by the file's end
  int h = platform::NO_HANDLE;
  // Opened directly, since open_note_titles would set the file to 4000 bytes and slot 4 would no
  // longer be cut short.
  ASSERT_EQ(open_file(path.string(), h, platform::OPEN_ACTION_OPEN_IF_EXISTS, platform::OPEN_ACCESS_READONLY), 0);
  EXPECT_EQ(read_note_title(h, 0), std::string(40, 'A'));
  EXPECT_EQ(read_note_title(h, 1), std::string(40, 'B'));
  EXPECT_EQ(read_note_title(h, 2), "ab");
  EXPECT_EQ(read_note_title(h, 3), "");
  EXPECT_EQ(read_note_title(h, 4), "short!");
  EXPECT_EQ(read_note_title(h, 50), "");
  // 100 is the first number outside the slots and is refused before the file is read.
  EXPECT_EQ(read_note_title(h, 100), "");
  ASSERT_EQ(close_file(h), 0);
}

TEST_F(NoteFiles, NotesAreTheCallersNamesWithADigitAfterDotN) {
  // "ID5.NPT" and "ID5.NEW" have no digit after ".N", "ID55.N01" and "ID6.N03" belong to other
  // users, and "ID5.N7" shows that one digit is enough.
  for (const char* name : {"ID5.N00", "id5.n42", "ID5.NPT", "ID5.NEW", "ID55.N01", "ID5.N7", "ID6.N03", "ID5.TXT"})
    put(users / name, "x");
  std::vector<unsigned> numbers;
  for (const note_entry& n : find_notes(users.string(), 5)) numbers.push_back(n.number);
  EXPECT_EQ(numbers, (std::vector<unsigned>{0, 7, 42}));
  EXPECT_TRUE(find_notes(users.string(), 9).empty());
  // A missing directory counts as one without notes.
  EXPECT_TRUE(find_notes(tmp / "missing", 5).empty());
  EXPECT_TRUE(note_file_path(users.string(), 5, 3).ends_with("\\ID5.N03"));
}

TEST_F(NoteFiles, ANoteOf150LinesOpensAndOnlyA151stLineIsRefused) {
  struct row {
    std::string text;
    bool whole;
    std::size_t lines;
  };
  const row rows[] = {
      {"", true, 0},
      {lines_text(149), true, 149},
      {lines_text(150), true, 150},
      {lines_text(150) + "no line end", false, 150},
      {lines_text(151), false, 150},
      {lines_text(400), false, 150},
  };
  for (const row& r : rows) {
    // The same file is overwritten by each row, so each starts from its own text alone.
    const fs::path p = users / "ID5.N01";
    put(p, r.text);
    int h = platform::NO_HANDLE;
    ASSERT_EQ(open_file(p.string(), h, platform::OPEN_ACTION_OPEN_IF_EXISTS, platform::OPEN_ACCESS_READONLY), 0);
    std::vector<std::string> lines;
    EXPECT_EQ(read_note_lines(h, 150, lines), r.whole) << r.text.size();
    EXPECT_EQ(lines.size(), r.lines);
    ASSERT_EQ(close_file(h), 0);
    // The text in memory must give the same result as the file; LINES still holds the file's lines
    // here and has to be cleared by the call.
    EXPECT_EQ(split_note_lines(r.text, 150, lines), r.whole);
    EXPECT_EQ(lines.size(), r.lines);
    if (!lines.empty()) {
      EXPECT_EQ(lines.back(), "line " + std::to_string(r.lines - 1));
    }
  }
}

TEST_F(NoteFiles, ANoteIsReplacedWholeAndAFailedWriteLeavesTheOldNote) {
  const std::string path = note_file_path(users.string(), 5, 4);
  ASSERT_EQ(write_note_file(path, {"first", "", "third"}).rc, 0);
  EXPECT_EQ(slurp(path), "first\r\n\r\nthird\r\n");
  // A write the file system refuses part way (the file size limit).
  std::vector<std::string> big(150, std::string(79, 'y'));
  rlimit before{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
  rlimit small = before;
  // The text of BIG is 150 lines of 79 characters and CR LF, 12150 bytes, so the write breaks off
  // after the temporary file has been created.
  small.rlim_cur = 1000;
  // Going over the limit raises SIGXFSZ, which ends the process by default; ignored, it lets the
  // write return an error instead.
  auto old_handler = signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  note_write failed = write_note_file(path, big);
  // Limit and handler are put back before the checks, so a failing one can still write its output
  // and later tests are not limited.
  setrlimit(RLIMIT_FSIZE, &before);
  signal(SIGXFSZ, old_handler);
  EXPECT_NE(failed.rc, 0);
  // The temporary file could be created, so this is a failed write and not a failed creation.
  EXPECT_FALSE(failed.create_failed);
  EXPECT_EQ(slurp(path), "first\r\n\r\nthird\r\n");
  std::size_t files = 0;
  for (auto& e : fs::directory_iterator(users)) files += e.is_regular_file();
  EXPECT_EQ(files, 1u) << "no temporary file left behind";
  // A note that cannot be made at all.
  note_write nowhere = write_note_file((fs::path(tmp / "missing") / "ID5.N04").string(), {"x"});
  EXPECT_NE(nowhere.rc, 0);
  EXPECT_TRUE(nowhere.create_failed);
}

}  // namespace
