#include "platform/open_writers.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "support/board_dir.h"

namespace {

// Another process that holds `path` open with `flags` until it is let go.
struct Holder {
  Holder(const std::string& path, int flags) {
    int ready[2];
    if (pipe(ready) != 0 || pipe(Release) != 0) return;
    Pid = fork();
    if (Pid == 0) {
      close(Release[1]);
      close(ready[0]);
      const int fd = open(path.c_str(), flags);
      char byte = fd >= 0 ? 'y' : 'n';
      (void)!write(ready[1], &byte, 1);
      (void)!read(Release[0], &byte, 1);
      _exit(0);
    }
    char byte = 0;
    close(ready[1]);
    Opened = read(ready[0], &byte, 1) == 1 && byte == 'y';
    close(ready[0]);
  }
  ~Holder() {
    close(Release[1]);
    close(Release[0]);
    if (Pid > 0) waitpid(Pid, nullptr, 0);
  }
  int Release[2] = {-1, -1};
  pid_t Pid = -1;
  bool Opened = false;
};

TEST(HeldOpenForWriting, SeesOtherWritersAndPassesOverReadersAndItself) {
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
    // Another file open for writing is no writer of this one, and this
    // process's own descriptor does not count.
    const int other = open(dir.PathOf("other.log").c_str(), O_WRONLY);
    struct stat log {};
    ASSERT_EQ(stat(dir.PathOf("callers.log").c_str(), &log), 0);
    int own = -1;
    {
      std::unique_ptr<Holder> holder;
      if (c.Flags >= 0) {
        holder = std::make_unique<Holder>(dir.PathOf("callers.log"), c.Flags);
        ASSERT_TRUE(holder->Opened);
      }
      // Opened after the holder's fork, so that it stays this process's alone.
      own = open(dir.PathOf("callers.log").c_str(), O_WRONLY | O_APPEND);
      EXPECT_EQ(HeldOpenForWriting(log), c.Held);
    }
    EXPECT_FALSE(HeldOpenForWriting(log));
    close(own);
    close(other);
  }
}

}  // namespace

namespace {

// Only this process's descriptors that write the file go: not those that
// read it, nor those that write another.
TEST(CloseInheritedWriters, ClosesOnlyThisProcesssWritersOfTheFile) {
  if (access("/proc/self/fdinfo", R_OK) != 0) GTEST_SKIP() << "no /proc to look in";
  BoardDir dir;
  dir.Write("callers.log", "a\r\n");
  dir.Write("other.log", "b\r\n");
  const int writer = open(dir.PathOf("callers.log").c_str(), O_WRONLY | O_APPEND);
  const int both = open(dir.PathOf("callers.log").c_str(), O_RDWR);
  const int reader = open(dir.PathOf("callers.log").c_str(), O_RDONLY);
  const int other = open(dir.PathOf("other.log").c_str(), O_WRONLY);
  ASSERT_GT(writer, 2);
  struct stat log {};
  ASSERT_EQ(stat(dir.PathOf("callers.log").c_str(), &log), 0);
  EXPECT_EQ(CloseInheritedWriters(log), 2);
  EXPECT_EQ(fcntl(writer, F_GETFD), -1);
  EXPECT_EQ(fcntl(both, F_GETFD), -1);
  EXPECT_GE(fcntl(reader, F_GETFD), 0);
  EXPECT_GE(fcntl(other, F_GETFD), 0);
  close(reader);
  close(other);
}

}  // namespace
