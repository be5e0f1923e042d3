/*
 * Checks that a private segment is readable by its owner alone whatever the umask, that its name
 * is refused while held, and that a symbolic link under its name is replaced while the link's
 * target keeps its bytes.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "platform/runtime.h"
#include "platform/segment.h"
#include "platform/test_support.h"

namespace platform {
namespace {

// Uses lstat so that a symbolic link is judged itself, not its target; a failed call gives 0,
// which cannot pass for 0600.
mode_t mode_of(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

TEST(PrivateSegments, OwnerOnlyNeverThroughAnotherFileAndHeldNamesRefused) {
  testing::TempRuntime dir;
  std::string path = segment_path("zstruct.4");
  ::umask(0);  // even so: the creator alone may read it
  {
    Segment seg;
    ASSERT_EQ(Segment::allocate_private("\\sharemem\\zstruct.4", 639, seg), 0);
    EXPECT_EQ(mode_of(path), 0600u);
    Segment again;
    EXPECT_EQ(Segment::allocate_private("\\sharemem\\zstruct.4", 639, again), ERROR_ALREADY_EXISTS);
    Segment user;
    ASSERT_EQ(Segment::attach("\\sharemem\\zstruct.4", user), 0);
    EXPECT_EQ(user.size(), 639u);
  }
  ::umask(022);
  EXPECT_FALSE(std::filesystem::exists(path));

  // A link planted under the name is replaced, not followed.
  std::string target = dir / "victim";
  std::ofstream(target) << "keep";
  ASSERT_EQ(::symlink(target.c_str(), path.c_str()), 0);
  Segment seg;
  ASSERT_EQ(Segment::allocate_private("zstruct.4", 639, seg), 0);
  EXPECT_FALSE(std::filesystem::is_symlink(path));
  // Sizing through the link would have made this 639.
  EXPECT_EQ(std::filesystem::file_size(target), 4u);
}

}  // namespace
}  // namespace platform
