/*
 * Checks both mappings against literal numbers, so that a changed constant in the header fails
 * here too.
 */
#include "platform/error_numbers.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "support/board_dir.h"

namespace {

TEST(ErrorNumbers, MapOsErrorsToTheReportsNumbers) {
  const struct {
    int OsError;
    int Expected;
  } cases[] = {
      {ENOENT, 2},  {ENOTDIR, 3}, {ENAMETOOLONG, 3}, {ELOOP, 3},    {EMFILE, 4},
      {ENFILE, 4},  {EACCES, 5},  {EPERM, 5},        {EISDIR, 5},   {ENOSPC, 101},
      {EFBIG, 101}, {EDQUOT, 101}, {EROFS, 150},     {ENXIO, 152},  {ENODEV, 152},
      {ENOMEDIUM, 152}, {EPIPE, 160}, {EIO, 162},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ErrorNumberFromOs(c.OsError), c.Expected) << "errno " << c.OsError;
  }
  // EPROTO has no table entry, so this reaches the fallback after the loop.
  EXPECT_NE(ErrorNumberFromOs(EPROTO), 0) << "an unknown error is still a failure";
}

TEST(ErrorNumbers, AMissingFolderIsPathNotFound) {
  BoardDir dir;
  EXPECT_EQ(ErrorNumberForPath(ENOENT, dir.PathOf("missing.txt")), 2);
  EXPECT_EQ(ErrorNumberForPath(ENOENT, dir.PathOf("no-folder/missing.txt")), 3);
  // No slash, so the answer comes without a stat.
  EXPECT_EQ(ErrorNumberForPath(ENOENT, "plain-name.txt"), 2);
  // Not ENOENT, so the path plays no part and the table decides.
  EXPECT_EQ(ErrorNumberForPath(EACCES, dir.PathOf("x")), 5);
}

}  // namespace
