#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "platform/file_system.h"
#include "platform/status.h"

constexpr size_t kWriteBufferSize = 64 * 1024;
/// A file of its own is sent on to the disk after each this many bytes.
constexpr uint64_t kWritebackStep = 8 * 1024 * 1024;

/// A text file written through one fixed buffer. Bytes go out unchanged.
/// A large file goes on to the disk while it is written (see
/// kWritebackStep), so that its sync at the end waits less.
/// Failures carry the sites given at create: writes fail at `Site + 1`,
/// the close at `Site + 2`, a sync at `Site + 3`.
struct TextWriter {
  FileSystem* Files = nullptr;
  int Fd = -1;
  bool OwnsFd = false;  // false for standard output, which stays open
  /// A pipe, FIFO or device: each write waits for room, and one that takes
  /// nothing for Files->OutputStallMilliseconds fails (error 160, ETIMEDOUT).
  bool Stream = false;
  uint32_t Site = 0;
  size_t Used = 0;
  uint64_t Unsent = 0;  // bytes written since the disk was last asked to take them
  bool SendsOn = true;  // false while another thread asks the disk to take them
  // On the heap, one allocation for the writer's life, as the reader's.
  std::unique_ptr<char[]> Buffer = std::make_unique_for_overwrite<char[]>(kWriteBufferSize);
};

/// Creates `path` anew (emptying an existing file) with `mode` for a new
/// file. An empty path selects standard output.
[[nodiscard]] Status CreateTextFile(FileSystem& files, std::string_view path, uint32_t site,
                                    TextWriter& writer, mode_t mode = 0666);

/// Opens a descriptor that the caller has already made (for a file created
/// under a temporary name, say) as a writer that owns it.
void AdoptTextFile(FileSystem& files, int fd, uint32_t site, TextWriter& writer);

[[nodiscard]] Status WriteBytes(TextWriter& writer, std::string_view bytes);

/// Writes `text` followed by CR LF.
[[nodiscard]] Status WriteLine(TextWriter& writer, std::string_view text);

/// Hands every buffered byte to the file system.
[[nodiscard]] Status FlushTextWriter(TextWriter& writer);

/// Flushes and makes the file's contents durable on disk.
[[nodiscard]] Status SyncTextWriter(TextWriter& writer);

/// Flushes and closes; standard output is flushed but left open.
[[nodiscard]] Status CloseTextWriter(TextWriter& writer);
