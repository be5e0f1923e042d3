/*
 * Checks a sample of the errno mapping against literal numbers, not the named constants, so a
 * changed constant value fails here too.
 */
#include "platform/rc.h"

#include <cerrno>

#include <gtest/gtest.h>

namespace platform {
namespace {

TEST(ReturnCodes, ErrnoMapsToTheSystemsCodes) {
  const struct { int err; rc_t rc; } table[] = {
      {0, 0},       {ENOENT, 2},  {ENOTDIR, 3},   {EMFILE, 4},  {EACCES, 5},
      {EBADF, 6},   {ENOMEM, 8},  {EAGAIN, 33},   {EINVAL, 87}, {EPIPE, 109},
      {ENOSPC, 112}, {EEXIST, 183},
  };
  for (const auto& row : table) EXPECT_EQ(rc_from_errno(row.err), row.rc) << row.err;
}

}  // namespace
}  // namespace platform
