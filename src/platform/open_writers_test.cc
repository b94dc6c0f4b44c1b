#include "platform/open_writers.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "support/board_dir.h"

namespace {

TEST(HeldOpenForWriting, SeesWritersAndPassesOverReaders) {
  if (access("/proc/self/fdinfo", R_OK) != 0) GTEST_SKIP() << "no /proc to look in";
  struct Case {
    const char* Name;
    int Flags;  // -1: not open at all
    bool Held;
  };
  for (const Case& c : {Case{"not open", -1, false}, Case{"read only", O_RDONLY, false},
                        Case{"write only", O_WRONLY | O_APPEND, true},
                        Case{"read and write", O_RDWR, true}}) {
    SCOPED_TRACE(c.Name);
    BoardDir dir;
    dir.Write("callers.log", "a\r\n");
    dir.Write("other.log", "b\r\n");
    // Another file open for writing is no writer of this one.
    const int other = open(dir.PathOf("other.log").c_str(), O_WRONLY);
    const int fd = c.Flags < 0 ? -1 : open(dir.PathOf("callers.log").c_str(), c.Flags);
    struct stat log {};
    ASSERT_EQ(stat(dir.PathOf("callers.log").c_str(), &log), 0);
    EXPECT_EQ(HeldOpenForWriting(log), c.Held);
    if (fd >= 0) close(fd);
    close(other);
    EXPECT_FALSE(HeldOpenForWriting(log));
  }
}

}  // namespace
