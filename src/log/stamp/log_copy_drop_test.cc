/*
 * Runs the stepwise truncation on real files, with ample time and with none, and reads the size
 * back through the same descriptor.
 */
#include "log/stamp/log_copy_drop.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "support/board_dir.h"

namespace {

uint64_t SizeOf(int fd) {
  struct stat st {};
  fstat(fd, &st);
  return static_cast<uint64_t>(st.st_size);
}

// A file several steps long, its blocks not written (a sparse file frees as a full one does).
int OpenLargeFile(const BoardDir& dir, uint64_t size) {
  dir.Write("callers.tmp", "Connected at 2400 baud\r\n");
  const int fd = open(dir.PathOf("callers.tmp").c_str(), O_RDWR);
  EXPECT_EQ(ftruncate(fd, static_cast<off_t>(size)), 0);
  return fd;
}

TEST(EmptyWithinBound, EmptiesTheFileStepByStepWithinItsTime) {
  BoardDir dir;
  // Four cuts: they leave two steps and 12345 bytes, one step and 12345, 12345, then 0.
  const uint64_t size = 3 * kFreeingStepBytes + 12345;
  const int fd = OpenLargeFile(dir, size);
  EXPECT_TRUE(EmptyWithinBound(RealFileSystem(), fd, 60 * 1000 * 1000));
  EXPECT_EQ(SizeOf(fd), 0u);
  close(fd);
}

TEST(EmptyWithinBound, LeavesTheFileWhenTheTimeIsUp) {
  BoardDir dir;
  const uint64_t size = 3 * kFreeingStepBytes + 12345;
  const int fd = OpenLargeFile(dir, size);
  // With 0 microseconds the first clock check already meets the deadline, so no cut is made.
  EXPECT_FALSE(EmptyWithinBound(RealFileSystem(), fd, 0));
  EXPECT_EQ(SizeOf(fd), size);
  close(fd);
  // A negative descriptor gives false before any cut, however long the time.
  EXPECT_FALSE(EmptyWithinBound(RealFileSystem(), -1, 60 * 1000 * 1000));
}

}  // namespace
