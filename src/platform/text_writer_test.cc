#include "platform/text_writer.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "support/board_dir.h"
#include "support/faulty_file_system.h"

namespace {

// 210 pieces of 100,000 bytes: the 84th passes the first 8 MiB, the 168th
// the next, and the last piece ends short of a third step.
constexpr size_t kPieceSize = 100000;
constexpr int kPieces = 210;

// Writes the pieces to `path` (standard output when empty) through `files`.
void WritePieces(FaultyFileSystem& files, const std::string& path) {
  TextWriter writer;
  ASSERT_TRUE(CreateTextFile(files, path, 0, writer).Ok());
  const std::string piece(kPieceSize, 'b');
  for (int n = 0; n < kPieces; ++n) ASSERT_TRUE(WriteBytes(writer, piece).Ok());
  ASSERT_TRUE(CloseTextWriter(writer).Ok());
}

// How many writes came before each writeback hint.
std::vector<size_t> WritesBeforeEachHint(const FaultyFileSystem& files) {
  std::vector<size_t> found;
  size_t writes = 0;
  for (const FileCall& call : files.Calls) {
    if (call.Kind == FileCallKind::Write) ++writes;
    if (call.Kind == FileCallKind::StartWriteback) found.push_back(writes);
  }
  return found;
}

off_t SizeOf(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

TEST(TextWriter, ALargeFileGoesToTheDiskWhileItIsWritten) {
  static_assert(kWritebackStep == 8 * 1024 * 1024, "the piece counts assume 8 MiB steps");
  BoardDir dir;
  FaultyFileSystem files;
  WritePieces(files, dir.PathOf("big"));
  EXPECT_EQ(WritesBeforeEachHint(files), (std::vector<size_t>{84, 168}));
  EXPECT_EQ(SizeOf(dir.PathOf("big")), off_t{kPieceSize * kPieces});

  // Standard output is no file of the writer's own: no hint goes there.
  FaultyFileSystem output;
  WritePieces(output, "");
  EXPECT_TRUE(output.CallsOf(FileCallKind::StartWriteback).empty());
  EXPECT_EQ(output.StandardOutput.size(), kPieceSize * kPieces);
}

TEST(TextWriter, AFailedWritebackHintLosesNothing) {
  BoardDir dir;
  FaultyFileSystem files;
  files.FailEvery(FileCallKind::StartWriteback, "big", EIO);
  WritePieces(files, dir.PathOf("big"));
  EXPECT_EQ(files.CallsOf(FileCallKind::StartWriteback).size(), 2u);
  EXPECT_EQ(SizeOf(dir.PathOf("big")), off_t{kPieceSize * kPieces});
}

}  // namespace
