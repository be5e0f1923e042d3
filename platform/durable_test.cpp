/*
 * Replaces files in a fresh directory and checks the contents, the mode and, by counting directory
 * entries, that no temporary file stays behind. Later counts depend on what earlier steps created.
 */
#include "platform/durable.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace {

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::size_t entries(const fs::path& d) {
  return static_cast<std::size_t>(std::distance(fs::directory_iterator(d), fs::directory_iterator()));
}

}  // namespace

TEST(Durable, ReplacesWholeAndKeepsTheMode) {
  // mkdtemp fills in the X's in place, so the string must be writable.
  std::string t = (fs::temp_directory_path() / "durable_XXXXXX").string();
  ASSERT_NE(mkdtemp(t.data()), nullptr);
  fs::path d = t, f = d / "REC.1";
  bool create_failed = true;
  ASSERT_EQ(platform::replace_file_durably(f.string(), "first", 5, &create_failed), platform::NO_ERROR);
  EXPECT_FALSE(create_failed);
  EXPECT_EQ(slurp(f), "first");
  // With no old file to take a mode from, the new one gets 0644.
  EXPECT_EQ(fs::status(f).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
  fs::permissions(f, fs::perms::owner_read | fs::perms::owner_write);
  ASSERT_EQ(platform::replace_file_durably(f.string(), "second!", 7), platform::NO_ERROR);
  EXPECT_EQ(slurp(f), "second!");
  EXPECT_EQ(fs::status(f).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(entries(d), 1u);

  // A target that cannot be replaced: nothing changes, nothing is left over.
  fs::path sub = d / "DIR";
  fs::create_directory(sub);
  // The temporary file can be written, but rename cannot put a file over a directory; so
  // create_failed ends false, and the two entries are REC.1 and DIR.
  EXPECT_NE(platform::replace_file_durably(sub.string(), "x", 1, &create_failed), platform::NO_ERROR);
  EXPECT_FALSE(create_failed);
  EXPECT_TRUE(fs::is_directory(sub));
  EXPECT_EQ(entries(d), 2u);
  // Here the directory is missing, so making the temporary file already fails.
  EXPECT_NE(platform::replace_file_durably((d / "none" / "REC").string(), "x", 1, &create_failed),
            platform::NO_ERROR);
  EXPECT_TRUE(create_failed);
  fs::remove_all(d);
}
