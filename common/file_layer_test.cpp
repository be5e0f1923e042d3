/*
 * Runs the file layer against real files in a temporary directory, from plain opens and byte
 * positions up to record files and locks. Where two writers are needed, a second handle on the
 * same file plays the other one: it holds a lock while the routine under test runs, in a thread if
 * the test must act meanwhile. The record tests go through RecordFile, whose records here are
 * append_probe structures that carry their writer's number.
 */
#include "common/file_layer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "common/append_probe.h"
#include "common/file_layer_hooks.h"
#include "common/file_test_support.h"
#include "common/record_file.h"
#include "platform/lock.h"
#include "platform/test_support.h"

using namespace platform;

namespace {

class FileLayer : public TempDirTest {
 protected:
  // Opens for reading and writing, creating a missing file, and denies nothing to others, so a
  // test can open the same file twice. A failed open is reported but does not stop the test.
  int open_rw(const std::string& name) {
    int h = NO_HANDLE;
    EXPECT_EQ(open_file(path(name), h, OPEN_ACTION_OPEN_IF_EXISTS | OPEN_ACTION_CREATE_IF_NEW,
                        OPEN_ACCESS_READWRITE | OPEN_SHARE_DENYNONE),
              0);
    return h;
  }
};

}  // namespace

TEST_F(FileLayer, OpenFailureLeavesNoHandle) {
  // Starts as a plausible handle, so the check below proves that the failed open itself stored
  // NO_HANDLE.
  int h = 5;
  EXPECT_EQ(open_file(path("missing"), h, OPEN_ACTION_OPEN_IF_EXISTS, OPEN_ACCESS_READONLY),
            ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(h, NO_HANDLE);
  // A marker value: a write refused for want of a handle must leave the count untouched.
  std::size_t count = 77;
  EXPECT_EQ(file_write(NO_HANDLE, "x", 1, count), NOT_OPEN_RC);
  EXPECT_EQ(count, 77u);
  std::uint32_t n = 0;
  char rec[4] = {};
  EXPECT_EQ(file_append(NO_HANDLE, rec, sizeof rec, n), NOT_OPEN_RC);
}

TEST_F(FileLayer, UnreadableFileGivesTheSystemsCode) {
  namespace fs = std::filesystem;
  fs::create_directory(path("dir"));
  write("dir/x", "data");
  fs::permissions(path("dir/x"), fs::perms::none);
  // The way there is open to everybody: only the file's own mode refuses.
  for (const fs::path& d : {dir_, fs::path(path("dir"))})
    fs::permissions(d, fs::perms::group_exec | fs::perms::others_exec, fs::perm_options::add);
  constexpr int kGotHandle = 254;
  // File modes do not hold back root, so the open runs without privileges; 254 marks an open that
  // succeeded where it should have been refused.
  int answer = platform::testing::run_unprivileged([&] {
    int h = NO_HANDLE;
    rc_t rc = open_file(path("dir/x"), h, OPEN_ACTION_OPEN_IF_EXISTS, OPEN_ACCESS_READONLY);
    return h == NO_HANDLE ? int(rc) : kGotHandle;
  });
  EXPECT_EQ(answer, int(ERROR_ACCESS_DENIED));
}

TEST_F(FileLayer, PositionsAndBytes) {
  int h = open_rw("f");
  ASSERT_EQ(write_text_line(h, "hello"), 0);
  EXPECT_EQ(file_tell(h), 7u);
  ASSERT_EQ(file_seek(h, 1, 0), 0);
  EXPECT_EQ(file_size(h), 7u);
  EXPECT_EQ(file_tell(h), 1u);  // the size leaves the position alone
  EXPECT_EQ(read_byte(h), 'e');
  // One byte back from the end of the 7 bytes is offset 6, the LF after the CR.
  ASSERT_EQ(file_seek(h, -1, 2), 0);
  EXPECT_EQ(read_byte(h), '\n');
  EXPECT_EQ(read_byte(h), 0);  // the end is not reported
  // The read at the end did not move the position from 7, so the Z becomes the eighth byte.
  ASSERT_EQ(write_byte(h, 'Z'), 0);
  EXPECT_EQ(file_size(h), 8u);
  EXPECT_EQ(close_file(h), 0);
  EXPECT_EQ(read("f"), "hello\r\nZ");
  EXPECT_EQ(file_size(NO_HANDLE), 0u);
}

TEST_F(FileLayer, ReadTextLine) {
  std::string long_line(300, 'x');
  // The length 13 is given because the literal holds a NUL, where a plain conversion from a C
  // string would stop.
  write("t", std::string("one\r\n\r\nnul\0z\x1a", 13) + "cut\rhere\n" + long_line + "\r\nlast");
  int h = open_rw("t");
  struct Want {
    std::size_t consumed;
    std::string text;
  };
  // The counts include the end mark and whatever was cut: "cut", CR, "here", LF consumes 9 bytes
  // but yields 3. Of the 300 x's, 251 fill the limit; the other 49 come next with CR LF, making
  // 51.
  const Want want[] = {{5, "one"},  {2, ""},    {4, "nul"}, {2, "z"}, {9, "cut"},
                       {251, std::string(251, 'x')}, {51, std::string(49, 'x')},
                       {4, "last"}, {0, ""},    {0, ""}};
  for (const Want& w : want) {
    // Old content shows that the line is replaced even when nothing is left to read.
    std::string line = "junk";
    EXPECT_EQ(read_text_line(line, 251, h), w.consumed);
    EXPECT_EQ(line, w.text);
  }
  (void)close_file(h);
}

TEST_F(FileLayer, FileExistsSeesNormalFilesOnly) {
  write("plain.txt", "x");
  write(".hidden", "x");
  std::filesystem::create_directory(path("sub"));
  EXPECT_TRUE(file_exists(path("plain.txt")));
  EXPECT_TRUE(file_exists(path("PLAIN.TXT")));
  EXPECT_TRUE(file_exists(path("*.txt")));
  EXPECT_FALSE(file_exists(path(".hidden")));
  EXPECT_FALSE(file_exists(path("sub")));
  EXPECT_FALSE(file_exists(path("none")));
}

TEST_F(FileLayer, RecordFileReadsWritesAndCounts) {
  RecordFile<append_probe> f;
  ASSERT_EQ(f.open(path("p.dat"), "PROBE"), 0);
  append_probe a = make_probe(1, 1);
  ASSERT_EQ(f.write(3, a), 0);  // past the end: the file grows
  EXPECT_EQ(f.count(), 4u);
  append_probe back{};
  ASSERT_EQ(f.read(3, back), 0);
  EXPECT_EQ(std::memcmp(&a, &back, sizeof a), 0);
  EXPECT_EQ(f.read(4, back), ERROR_HANDLE_EOF);
  std::uint32_t seq = 99;
  // Changes one field in place; the read that follows must see it without the whole record being
  // written again.
  ASSERT_EQ(f.write_part(3, offsetof(append_probe, seq), &seq, sizeof seq), 0);
  ASSERT_EQ(f.read(3, back), 0);
  EXPECT_EQ(back.seq, 99u);
  append_probe b = make_probe(2, 2);
  std::uint32_t n = 0;
  ASSERT_EQ(f.append(b, n), 0);
  EXPECT_EQ(n, 4u);
  ASSERT_EQ(f.read(4, back), 0);
  // Packed fields are compared as values (+): a reference to one may be misaligned.
  EXPECT_EQ(+back.RECNUM, 4u);  // stamped with its own number
  EXPECT_EQ(back.writer, 2u);
  EXPECT_TRUE(database_record_length(f.handle()) == sizeof(append_probe));
  // Kept to ask about the same number after the close, when it must no longer count as a database.
  int h = f.handle();
  EXPECT_EQ(f.close(), 0);
  EXPECT_EQ(database_record_length(h), 0u);
}

TEST_F(FileLayer, AppendLandsPastARecordBeingWritten) {
  RecordFile<append_probe> f;
  ASSERT_EQ(f.open(path("a.dat"), "PROBE"), 0);
  append_probe first = make_probe(0, 0);
  std::uint32_t n = 0;
  ASSERT_EQ(f.append(first, n), 0);
  // Another writer holds the end record (its own append in progress).
  int other = open_rw("a.dat");
  // Record 1 starts at byte 64, just past the only record in the file, which is where the next
  // append would go.
  ASSERT_EQ(lock_range(other, 64, 64), 0);
  std::thread t([&] {
    append_probe p = make_probe(2, 0);
    std::uint32_t got = 0;
    EXPECT_EQ(f.append(p, got), 0);
    EXPECT_EQ(got, 2u);  // after the record held by the other writer
  });
  // Gives the thread time to reach the held record. Should it start later, it still gets number 2,
  // only without having waited.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  append_probe held = make_probe(1, 0);
  held.RECNUM = 1;
  std::size_t put = 0;
  // The record is written before the lock is released; in the other order the waiting append could
  // take number 1 for itself.
  ASSERT_EQ(file_write_at(other, 64, &held, sizeof held, put), 0);
  ASSERT_EQ(unlock_range(other, 64, 64), 0);
  t.join();
  EXPECT_EQ(f.count(), 3u);
  append_probe back{};
  for (std::uint32_t i = 0; i < 3; ++i) {
    ASSERT_EQ(f.read(i, back), 0);
    // The writers were numbered 0, 1 and 2 in the order their records must stand.
    EXPECT_EQ(back.writer, i);
    EXPECT_TRUE(probe_whole(back));
  }
  (void)close_file(other);
}

TEST_F(FileLayer, AppendTakesARecordGivenUpUnwritten) {
  RecordFile<append_probe> f;
  ASSERT_EQ(f.open(path("g.dat"), "PROBE"), 0);
  int other = open_rw("g.dat");
  ASSERT_EQ(lock_range(other, 0, 64), 0);
  std::thread t([&] {
    append_probe p = make_probe(5, 0);
    std::uint32_t got = 99;
    EXPECT_EQ(f.append(p, got), 0);
    EXPECT_EQ(got, 0u);  // no hole is left where nobody wrote
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  // Released with the file still empty, so the waiting append has to look at the size again and
  // take record 0.
  ASSERT_EQ(unlock_range(other, 0, 64), 0);
  t.join();
  EXPECT_EQ(f.count(), 1u);
  (void)close_file(other);
}

TEST_F(FileLayer, LockedRecordIsWrittenAnywayAfterSixteenTries) {
  int h = open_rw("db");
  register_database(h, 100, "TEST");
  int other = open_rw("db");
  // With records of 100 bytes, bytes 200 to 299 are record 2, and the write at 250 falls inside
  // it.
  ASSERT_EQ(lock_range(other, 200, 100), 0);
  ASSERT_EQ(file_seek(h, 250, 0), 0);  // a field inside record 2: the whole record is locked
  auto start = std::chrono::steady_clock::now();
  std::size_t put = 0;
  ASSERT_EQ(file_write(h, "abc", 3, put), 0);
  auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(put, 3u);
  // The lower limit proves that the write kept trying for the lock, the upper one that it gave up
  // waiting and wrote all the same.
  EXPECT_GE(took, std::chrono::milliseconds(3500));
  EXPECT_LT(took, std::chrono::milliseconds(6000));
  EXPECT_EQ(read("db").substr(250), "abc");
  // A free record goes at once.
  start = std::chrono::steady_clock::now();
  ASSERT_EQ(file_seek(h, 0, 0), 0);
  ASSERT_EQ(file_write(h, "x", 1, put), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(200));
  (void)close_file(other);
  (void)close_file(h);
}

TEST_F(FileLayer, UserWriteErrorGoesToTheLocalConsole) {
  std::string seen;
  file_hooks().local_print = [&](std::string_view t) { seen += t; };
  user_write_error(33);
  // The hook refers to the local string, so it is emptied before that string goes out of scope.
  file_hooks().local_print = nullptr;
  EXPECT_EQ(seen, "\r\n<< Error 33 writing to USER.DAT >>\r\n");
}
