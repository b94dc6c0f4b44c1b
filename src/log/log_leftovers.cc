#include "log/log_leftovers.h"

#include <fcntl.h>

#include <cstdint>
#include <cstring>

#include "log/log_sites.h"
#include "platform/text_reader.h"

namespace {

constexpr size_t kCompareBlock = 64 * 1024;

// Reads up to `size` bytes, fewer only at the file's end; -1 on failure.
ssize_t ReadFull(FileSystem& files, int fd, char* buffer, size_t size) {
  size_t done = 0;
  while (done < size) {
    const ssize_t got = files.Read(fd, buffer + done, size - done);
    if (got < 0) return -1;
    if (got == 0) break;
    done += static_cast<size_t>(got);
  }
  return static_cast<ssize_t>(done);
}

// True when every byte of `part` stands in `whole` from `offset` on.
bool HoldsAt(FileSystem& files, const char* whole, uint64_t offset, const char* part) {
  static char whole_bytes[kCompareBlock];
  static char part_bytes[kCompareBlock];
  const int whole_fd = files.Open(whole, O_RDONLY, 0);
  const int part_fd = files.Open(part, O_RDONLY | O_NOFOLLOW, 0);
  bool holds = whole_fd >= 0 && part_fd >= 0;
  for (uint64_t skipped = 0; holds && skipped < offset;) {
    const size_t step = static_cast<size_t>(std::min<uint64_t>(offset - skipped, kCompareBlock));
    holds = ReadFull(files, whole_fd, whole_bytes, step) == static_cast<ssize_t>(step);
    skipped += step;
  }
  while (holds) {
    const ssize_t got = ReadFull(files, part_fd, part_bytes, kCompareBlock);
    if (got <= 0) {
      holds = got == 0;
      break;
    }
    const size_t size = static_cast<size_t>(got);
    holds = ReadFull(files, whole_fd, whole_bytes, size) == got &&
            memcmp(whole_bytes, part_bytes, size) == 0;
  }
  if (whole_fd >= 0) (void)files.Close(whole_fd);
  if (part_fd >= 0) (void)files.Close(part_fd);
  return holds;
}

// Where the log's second line begins; 0 when it cannot be read.
uint64_t AfterFirstLine(FileSystem& files, const char* log) {
  static TextReader reader;
  if (!OpenTextReader(files, log, kSiteStampLook, reader).Ok()) return 0;
  uint64_t offset = 0;
  if (SkipLine(reader).Ok()) offset = reader.BufferOffset + reader.Start;
  (void)CloseTextReader(reader);
  return offset;
}

bool SyncPath(FileSystem& files, const char* path, int flags) {
  const int fd = files.Open(path, flags, 0);
  if (fd < 0) return false;
  const bool synced = files.Sync(fd) == 0;
  return files.Close(fd) == 0 && synced;
}

// A plain file of its own under `name`, not another name of the log.
bool IsLeftover(FileSystem& files, const char* name, const struct stat& log) {
  struct stat info {};
  return files.StatLink(name, &info) == 0 && S_ISREG(info.st_mode) && !SameFile(info, log);
}

}  // namespace

void ClearLeftovers(FileSystem& files, const LogFiles& names) {
  struct stat log {};
  if (files.StatLink(names.Log.c_str(), &log) != 0) return;
  const bool temporary = IsLeftover(files, names.Temporary.c_str(), log) &&
                         HoldsAt(files, names.Log.c_str(), 0, names.Temporary.c_str());
  bool backup = IsLeftover(files, names.Backup.c_str(), log);
  if (backup) {
    const uint64_t text = AfterFirstLine(files, names.Log.c_str());
    backup = text > 0 && HoldsAt(files, names.Log.c_str(), text, names.Backup.c_str());
  }
  if (!temporary && !backup) return;
  // The stamped log, and the swap that put it there, on disk first.
  if (!SyncPath(files, names.Log.c_str(), O_RDONLY) ||
      !SyncPath(files, names.Folder.c_str(), O_RDONLY | O_DIRECTORY)) {
    return;
  }
  if (temporary) (void)files.Remove(names.Temporary.c_str());
  if (backup) (void)files.Remove(names.Backup.c_str());
  (void)SyncPath(files, names.Folder.c_str(), O_RDONLY | O_DIRECTORY);
}
