/*
 * Exercises segments across real process boundaries: a helper process allocates names and keeps
 * them until it is killed, while the test process attaches, shares bytes, is refused or takes
 * over. Each test starts with a TempRuntime, and the paths from segment_path and semaphore_path
 * are checked on disk. The helpers keep their objects in static variables so that the names stay
 * held after the lambda has answered.
 */
#include "platform/segment.h"

#include <cstdint>
#include <cstring>
#include <filesystem>

#include <gtest/gtest.h>

#include "platform/runtime.h"
#include "platform/sem.h"
#include "platform/test_support.h"

namespace platform {
namespace {

#pragma pack(push, 1)
// Packed to 4 + 2 = 6 bytes; with natural padding it would be 8, and as<Mailbox>() on the 6-byte
// segments below would return nullptr.
struct Mailbox {
  std::uint32_t pid;
  std::uint16_t record;
};
#pragma pack(pop)
static_assert(sizeof(Mailbox) == 6);

TEST(Segments, HeldByALiveProcessRefusedTakenOverAfterItDied) {
  testing::TempRuntime dir;
  auto holder = testing::start_holder([] {
    static Segment seg;
    if (rc_t rc = Segment::allocate("\\SHAREMEM\\RJEWATCH.7", 6, seg)) return int(rc);
    seg.as<Mailbox>()->pid = 4242;
    return 0;
  });
  ASSERT_EQ(holder.answer, 0);
  Segment again;
  EXPECT_EQ(Segment::allocate("\\sharemem\\rjewatch.7", 6, again), ERROR_ALREADY_EXISTS);
  Segment seen;
  ASSERT_EQ(Segment::attach("\\SHAREMEM\\RjeWatch.7", seen), 0);
  EXPECT_EQ(seen.size(), 6u);
  EXPECT_FALSE(seen.owner());
  EXPECT_EQ(seen.as<Mailbox>()->pid, 4242u);
  seen.as<Mailbox>()->record = 9;
  EXPECT_EQ(seen.as<std::uint64_t>(), nullptr);  // larger than the segment
  // This process must let go too: its attachment also holds the name, so the allocation after the
  // kill would be refused while it lasted.
  seen.free();

  testing::kill_holder(holder);
  EXPECT_EQ(Segment::attach("\\SHAREMEM\\RJEWATCH.7", seen), ERROR_FILE_NOT_FOUND);
  ASSERT_EQ(Segment::allocate("\\SHAREMEM\\RJEWATCH.7", 6, again), 0);
  EXPECT_EQ(again.as<Mailbox>()->pid, 0u);  // re-initialised
  EXPECT_EQ(again.as<Mailbox>()->record, 0u);
}

TEST(Segments, AttachSharesBytesAndOwnerFreeRemovesTheName) {
  testing::TempRuntime dir;
  Segment owner, user;
  EXPECT_EQ(Segment::attach("tarnuser.3", user), ERROR_FILE_NOT_FOUND);
  ASSERT_EQ(Segment::allocate("\\SHAREMEM\\TARNUSER.3", 1484, owner), 0);
  ASSERT_EQ(Segment::attach("\\SHAREMEM\\TARNUSER.3", user), 0);
  std::memcpy(user.data(), "hello", 5);
  EXPECT_EQ(std::memcmp(owner.data(), "hello", 5), 0);

  // The move hands the mapping over, so user is empty and can be reused; moved is not the owner,
  // and freeing it leaves the file in place.
  Segment moved = std::move(user);
  EXPECT_FALSE(user.is_open());
  moved.free();
  EXPECT_TRUE(std::filesystem::exists(segment_path("tarnuser.3")));
  owner.free();
  EXPECT_FALSE(std::filesystem::exists(segment_path("tarnuser.3")));
  EXPECT_EQ(Segment::attach("\\SHAREMEM\\TARNUSER.3", user), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(Segment::allocate("\\SHAREMEM\\..", 10, owner), ERROR_INVALID_NAME);
  ASSERT_EQ(Segment::allocate("zero", 0, owner), 0);
  EXPECT_EQ(owner.size(), 65536u);
}

// What a killed program left is removed; what a live one holds stays.
TEST(Segments, StaleNamesAreRemovedHeldOnesKept) {
  testing::TempRuntime dir;
  auto killed = testing::start_holder([] {
    static Segment seg1, seg2;
    static SystemSemaphore sem;
    if (rc_t rc = Segment::allocate("\\SHAREMEM\\REMSNOOP.1", 1024, seg1)) return int(rc);
    if (rc_t rc = Segment::allocate("\\SHAREMEM\\REMSNOOP.2", 1024, seg2)) return int(rc);
    return int(SystemSemaphore::create("\\SEM\\VORLAN\\MAIN.SEM", sem));
  });
  auto alive = testing::start_holder([] {
    static Segment seg;
    static SystemSemaphore sem;
    if (rc_t rc = Segment::allocate("\\SHAREMEM\\TARNDAT.0", 100, seg)) return int(rc);
    return int(SystemSemaphore::create("\\SEM\\VORLAN\\OTHER.SEM", sem));
  });
  ASSERT_EQ(killed.answer, 0);
  ASSERT_EQ(alive.answer, 0);
  // The holder is still alive here, so the name cannot be removed yet.
  EXPECT_EQ(Segment::remove_unheld("\\SHAREMEM\\REMSNOOP.1"), ERROR_ALREADY_EXISTS);
  testing::kill_holder(killed);
  const std::string snoop1 = segment_path("remsnoop.1"), snoop2 = segment_path("remsnoop.2");
  const std::string main_sem = semaphore_path("vorlan\\main.sem");
  // A killed process runs no destructors, so its files are still there to be swept.
  ASSERT_TRUE(std::filesystem::exists(snoop1));
  ASSERT_TRUE(std::filesystem::exists(main_sem + ".own"));

  EXPECT_EQ(Segment::remove_unheld("\\SHAREMEM\\REMSNOOP.1"), 0);
  EXPECT_FALSE(std::filesystem::exists(snoop1));
  EXPECT_EQ(Segment::remove_unheld("\\SHAREMEM\\REMSNOOP.1"), 0);  // nothing left: fine
  // Counts names, not files: main.sem and its .own companion make one. remsnoop.1 went above, and
  // the two names of the living helper are passed over.
  EXPECT_EQ(remove_stale_names(), 2);  // remsnoop.2 and main.sem
  EXPECT_FALSE(std::filesystem::exists(snoop2));
  EXPECT_FALSE(std::filesystem::exists(main_sem));
  EXPECT_FALSE(std::filesystem::exists(main_sem + ".own"));
  EXPECT_TRUE(std::filesystem::exists(segment_path("tarndat.0")));
  EXPECT_TRUE(SystemSemaphore::exists("\\SEM\\VORLAN\\OTHER.SEM"));
  testing::kill_holder(alive);
}

}  // namespace
}  // namespace platform
