/*
 * Tests the paths, the scrambled form, and the reading and creation of texts, using real files in
 * a temporary directory where files are needed. The creation tests within one process give
 * ref_maker a stopped or stepping clock, so the names it will choose are known and can be occupied
 * beforehand. The last test runs helper processes side by side and then checks from the files
 * alone that no text was lost, mixed or doubled.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <utility>
#include <vector>

#include "common/file_layer.h"
#include "common/file_test_support.h"
#include "common/msg_text.h"
#include "common/msg_text_probe.h"
#include "common/scramble.h"
#include "platform/process.h"

using namespace platform;

namespace {

class MsgText : public TempDirTest {};

// 10:00:00 on 14 March 2026 and SECONDS after.
DateTime moment(int seconds) {
  DateTime t;
  t.year = 2026;
  t.month = 3;
  t.day = 14;
  t.hour = 10;
  // Seconds above 59 carry into the minute, so moment(100) is 10:01:40. The hour is fixed, which
  // limits the argument to 3599; the largest used here is 999, or 10:16:39.
  t.minute = seconds / 60;
  t.second = seconds % 60;
  return t;
}

TEST(MsgTextPath, ConferenceDirectoryAndName) {
  EXPECT_EQ(msg_text_path("C:\\BBS\\MSGS", 'b', "B30E2E59.F3B"), "C:\\BBS\\MSGS\\B\\B30E2E59.F3B");
  EXPECT_EQ(msg_text_path("C:\\BBS\\MSGS\\", 'B', "X.TXT"), "C:\\BBS\\MSGS\\B\\X.TXT");
  // A forward slash at the end also counts as a separator, so no second one is added.
  EXPECT_EQ(msg_conf_dir("/srv/msgs/", 'z'), "/srv/msgs/Z");
}

TEST(MsgTextCodec, ScrambledFormAndBack) {
  const std::uint8_t key = digit_sum_key(12345);  // 15
  const std::string plain = "Hi there\r\nsecond line\r\n";
  std::string stored = scramble_msg_text(plain, key);
  ASSERT_EQ(stored.size(), plain.size() + 1);
  EXPECT_EQ(stored[0], MSG_TEXT_MARK);
  // Key and complement by turns, running on across the line end.
  EXPECT_EQ(std::uint8_t(stored[1]), std::uint8_t('H' ^ 15));
  EXPECT_EQ(std::uint8_t(stored[2]), std::uint8_t('i' ^ 0xF0));
  // The line feed is byte 9 of the plain text and byte 10 of the stored one, as the marker takes
  // byte 0. Odd stored positions use the key 15, even ones its complement 0xF0.
  EXPECT_EQ(std::uint8_t(stored[10]), std::uint8_t('\n' ^ 0xF0));
  EXPECT_EQ(std::uint8_t(stored[11]), std::uint8_t('s' ^ 15));
  std::string back = stored;
  EXPECT_TRUE(unscramble_msg_text(back, key));
  EXPECT_EQ(back, plain);
  // Marker bytes at the start of the first line are not kept.
  std::string again = scramble_msg_text("\xFF\xFFHi", key);
  EXPECT_TRUE(unscramble_msg_text(again, key));
  EXPECT_EQ(again, "Hi");
  // A plain text stays as it is.
  std::string open = plain;
  EXPECT_FALSE(unscramble_msg_text(open, key));
  EXPECT_EQ(open, plain);
}

TEST_F(MsgText, ReadsPlainAndScrambledTextsAlike) {
  const std::uint8_t key = digit_sum_key(987654);
  write("plain.txt", "one\r\ntwo\r\n");
  write("scrambled.txt", scramble_msg_text("one\r\ntwo\r\n", key));
  // One expected text serves both files, since a caller of read_msg_text need not know which form
  // was stored.
  for (const char* name : {"plain.txt", "scrambled.txt"}) {
    std::string text;
    ASSERT_EQ(read_msg_text(path(name), key, text), 0) << name;
    EXPECT_EQ(text, "one\r\ntwo\r\n") << name;
  }
  std::string none;
  EXPECT_EQ(read_msg_text(path("missing.txt"), key, none), ERROR_FILE_NOT_FOUND);
}

TEST_F(MsgText, ANameThatExistsGetsTheNextRefAndIsLeftAlone) {
  std::filesystem::create_directories(path("msgs/A"));
  int look = 0;
  // The clock gains one second each time refs asks for the time.
  ref_maker refs([&] { return moment(look++); });
  write("msgs/A/A30E2E25.800", "someone else's text");
  std::string name;
  ASSERT_EQ(create_msg_text(path("msgs"), 'a', refs, "mine\r\n", name), 0);
  EXPECT_EQ(name, "A30E2E25.801");
  EXPECT_EQ(read("msgs/A/A30E2E25.801"), "mine\r\n");
  // Comparing the content shows that the exclusive open left the other file untouched, which the
  // new name alone would not prove.
  EXPECT_EQ(read("msgs/A/A30E2E25.800"), "someone else's text");
}

TEST_F(MsgText, ATakenNameMovesOnToTheNextFreeOneAtOnce) {
  std::filesystem::create_directories(path("msgs/A"));
  // The clock stands still: another node took this second and the next two.
  ref_maker refs([] { return moment(0); });
  // Second 3 is left free between taken ones, so the first create must land in the gap and the
  // second must step over 4 to reach 5.
  for (int s : {0, 1, 2, 4}) write("msgs/A/" + format_refnum('A', moment(s)), "taken");
  std::string name;
  ASSERT_EQ(create_msg_text(path("msgs"), 'A', refs, "mine\r\n", name), 0);
  EXPECT_EQ(name, format_refnum('A', moment(3)));
  // The next save goes on after it, past the name taken after it.
  ASSERT_EQ(create_msg_text(path("msgs"), 'A', refs, "next\r\n", name), 0);
  EXPECT_EQ(name, format_refnum('A', moment(5)));
  EXPECT_EQ(read("msgs/A/" + format_refnum('A', moment(4))), "taken");
  // A name given first is tried first, and left open for the writer.
  int h = NO_HANDLE;
  name = format_refnum('A', moment(100));
  ASSERT_EQ(create_msg_text_file(path("msgs"), 'A', refs, name, h), 0);
  EXPECT_EQ(name, format_refnum('A', moment(100)));
  EXPECT_EQ(close_file(h), 0);
  // The name still holds second 100, which the call before has just created, so the same request
  // now meets a taken name and moves on to 101.
  EXPECT_EQ(create_msg_text_file(path("msgs"), 'A', refs, name, h), 0);
  EXPECT_EQ(name, format_refnum('A', moment(101)));
  EXPECT_EQ(close_file(h), 0);
}

TEST_F(MsgText, CreationGivesUpAfterItsTriesAndSaysWhy) {
  // From the stopped clock, 1000 names reach from 10:00:00 to 10:16:39. A single free one among
  // them would let the create succeed and spoil the test.
  ref_maker refs([] { return moment(0); });
  std::filesystem::create_directories(path("msgs/A"));
  // Every name the tries will come to is taken.
  for (int s = 0; s < MSG_TEXT_CREATE_TRIES; ++s) write("msgs/A/" + format_refnum('A', moment(s)), "x");
  // A recognisable value shows that a failed create leaves the caller's filename alone.
  std::string name = "unchanged";
  EXPECT_EQ(create_msg_text(path("msgs"), 'A', refs, "t", name), ERROR_OPEN_FAILED);
  EXPECT_EQ(name, "unchanged");
  // A missing conference directory is reported, not created.
  EXPECT_EQ(create_msg_text(path("msgs"), 'Q', refs, "t", name), ERROR_PATH_NOT_FOUND);
}

TEST_F(MsgText, TwoProcessesCreatingAtOnceLeaveEveryTextWholeAndDistinct) {
  constexpr unsigned WRITERS = 2;
  constexpr unsigned EACH = 200;
  std::filesystem::create_directories(path("msgs/A"));
  // All helpers are started before the first is waited for. Waiting inside the starting loop would
  // run them one after another, and they would never compete for a name.
  std::vector<pid_t> pids;
  for (unsigned w = 0; w < WRITERS; ++w) {
    pid_t pid = 0;
    ASSERT_EQ(run_async({MSG_TEXT_HELPER, path("msgs"), std::to_string(w), std::to_string(EACH)},
                        ProcessOptions{}, pid),
              0);
    pids.push_back(pid);
  }
  for (pid_t pid : pids) {
    int code = -1;
    ASSERT_EQ(wait_process(pid, 120000, code), 0);
    // The helper exits with 1 at its first failed create, so 0 means that it reported all 200
    // texts as stored.
    EXPECT_EQ(code, 0);
  }
  std::set<std::pair<unsigned, unsigned>> seen;
  unsigned files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(path("msgs/A"))) {
    ++files;
    std::string text = read("msgs/A/" + entry.path().filename().string());
    unsigned writer = 0, seq = 0;
    // The writer and number from the first line are needed to rebuild the whole expected text, so
    // the test stops here if they cannot be read.
    ASSERT_EQ(std::sscanf(text.c_str(), "writer %u text %u", &writer, &seq), 2) << entry.path();
    EXPECT_EQ(text, probe_text(writer, seq)) << entry.path();
    // The second member is false for a pair already in the set, which catches one text stored
    // under two names.
    EXPECT_TRUE(seen.insert({writer, seq}).second) << writer << "/" << seq;
  }
  // Two writers with 200 texts each must leave 400 files; fewer would mean that one create had
  // taken over another's file.
  EXPECT_EQ(files, WRITERS * EACH);
  EXPECT_EQ(seen.size(), std::size_t(WRITERS * EACH));
}

}  // namespace
