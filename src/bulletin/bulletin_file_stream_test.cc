// A bulletin, page or JSON written to a FIFO: a reader that never comes or
// never reads fails the write after the bound, and one that reads gets it all.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <thread>

#include "bulletin/bulletin_file.h"
#include "console/console.h"
#include "platform/error_numbers.h"
#include "support/board_dir.h"
#include "support/faulty_file_system.h"
#include "web/web_sites.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kBoundMs = 200;

// More than a pipe holds, so that a reader that never reads stops the write.
std::string LargeText() { return std::string(1 << 20, 'x'); }

struct FifoBoard {
  FifoBoard() {
    SetWindow(Display, 1, 7, kScreenColumns, 24);
    Files.OutputStallMilliseconds = kBoundMs;
    EXPECT_EQ(mkfifo(Dir.PathOf("stats.json").c_str(), 0600), 0);
  }
  BoardDir Dir;
  FaultyFileSystem Files;
  Console Display;

  Status Write(const std::string& text, long& took_ms) {
    const auto start = Clock::now();
    const Status status = WriteBulletin(Files, Display, Dir.PathOf("stats.json"), kJsonSites, 6,
                                        "Writing JSON Figures.......", text);
    took_ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    return status;
  }
};

TEST(BulletinStream, AFifoThatNoOneReadsFailsAfterTheBound) {
  const struct {
    const char* Case;
    bool ReaderOpen;  // held open, never reading
    Status Expected;
  } cases[] = {
      {"no reader ever opens it", false, {kErrorDriveNotReady, kJsonSites.Create, ETIMEDOUT}},
      {"its reader never reads", true, {kErrorDeviceWriteFault, kJsonSites.Create + 1, ETIMEDOUT}},
  };
  for (const auto& c : cases) {
    FifoBoard board;
    const int reader =
        c.ReaderOpen ? open(board.Dir.PathOf("stats.json").c_str(), O_RDONLY | O_NONBLOCK) : -1;
    long took_ms = 0;
    const Status status = board.Write(LargeText(), took_ms);
    if (reader >= 0) close(reader);
    EXPECT_EQ(status.ErrorNumber, c.Expected.ErrorNumber) << c.Case;
    EXPECT_EQ(status.Site, c.Expected.Site) << c.Case;
    EXPECT_EQ(status.OsError, ETIMEDOUT) << c.Case;
    // Not before the bound; well before 10 s, the bound of a real run.
    EXPECT_GE(took_ms, kBoundMs) << c.Case;
    EXPECT_LT(took_ms, 5000) << c.Case;
  }
}

// A reader that comes late and reads slowly, each pause shorter than the
// bound, gets every byte: the bound is on a write that takes nothing.
TEST(BulletinStream, AReaderThatReadsGetsItAllHoweverLongItTakes) {
  FifoBoard board;
  const std::string text = LargeText();
  std::string got;
  std::thread reader([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(kBoundMs / 2));
    const int fd = open(board.Dir.PathOf("stats.json").c_str(), O_RDONLY);
    char buffer[16384];
    for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) {
      got.append(buffer, static_cast<size_t>(n));
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    close(fd);
  });
  long took_ms = 0;
  const Status status = board.Write(text, took_ms);
  reader.join();
  EXPECT_TRUE(status.Ok()) << status.ErrorNumber << " at " << std::hex << status.Site;
  EXPECT_EQ(got.size(), text.size());
  EXPECT_TRUE(got == text);
}

}  // namespace
