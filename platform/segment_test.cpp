#include "platform/segment.h"

#include <cstdint>
#include <cstring>
#include <filesystem>

#include <gtest/gtest.h>

#include "platform/runtime.h"
#include "platform/test_support.h"

namespace platform {
namespace {

#pragma pack(push, 1)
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

}  // namespace
}  // namespace platform
