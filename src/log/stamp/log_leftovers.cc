#include "log/stamp/log_leftovers.h"

#include <fcntl.h>

#include <cstdint>
#include <string_view>

#include "log/stamp/stamp_sites.h"
#include "platform/text_reader.h"

namespace {

constexpr size_t kCompareBlock = 64 * 1024;

// A file read a byte at a time through a fixed buffer.
struct ByteStream {
  FileSystem& Files;
  int Fd;
  char* Buffer;
  size_t Size = 0;
  size_t At = 0;
  bool Failed = false;
};

// The next byte, or -1 at the end or on a failure.
int NextByte(ByteStream& stream) {
  if (stream.At == stream.Size) {
    const ssize_t got = stream.Files.Read(stream.Fd, stream.Buffer, kCompareBlock);
    if (got <= 0) {
      stream.Failed = stream.Failed || got < 0;
      return -1;
    }
    stream.Size = static_cast<size_t>(got);
    stream.At = 0;
  }
  return static_cast<unsigned char>(stream.Buffer[stream.At++]);
}

// Whether `whole` goes on with `text`.
bool Expect(ByteStream& whole, std::string_view text) {
  for (const char c : text) {
    if (NextByte(whole) != static_cast<unsigned char>(c)) return false;
  }
  return true;
}

// Whether `whole` goes on with all of `part`: byte for byte, or `as_copied`
// as the log's copy writes it (every line ended by CR LF, whether it ended at
// CR LF, CR or LF, a last line without an end given one, and the bytes from
// a byte 26 on standing as they are).
bool GoesOnWith(ByteStream& whole, ByteStream& part, bool as_copied) {
  bool in_text = as_copied;
  bool line_open = false;
  bool after_cr = false;
  for (int byte = NextByte(part); byte >= 0; byte = NextByte(part)) {
    const char c = static_cast<char>(byte);
    if (in_text) {
      const bool own_feed = after_cr && c == '\n';
      after_cr = false;
      if (own_feed) continue;
      if (c == kEndOfFileMark) {
        if (line_open && !Expect(whole, "\r\n")) return false;
        in_text = false;
      } else if (c == '\r' || c == '\n') {
        if (!Expect(whole, "\r\n")) return false;
        after_cr = c == '\r';
        line_open = false;
        continue;
      } else {
        line_open = true;
      }
    }
    if (!Expect(whole, std::string_view(&c, 1))) return false;
  }
  if (part.Failed) return false;
  if (in_text && line_open) return Expect(whole, "\r\n");
  return true;
}

// True when `whole` holds all of `part` from `offset` on, as GoesOnWith says.
bool HoldsAt(FileSystem& files, const char* whole, uint64_t offset, const char* part,
             bool as_copied) {
  static char whole_bytes[kCompareBlock];
  static char part_bytes[kCompareBlock];
  const int whole_fd = files.Open(whole, O_RDONLY, 0);
  const int part_fd = files.Open(part, O_RDONLY | O_NOFOLLOW, 0);
  bool holds = whole_fd >= 0 && part_fd >= 0;
  if (holds) {
    ByteStream whole_stream{files, whole_fd, whole_bytes};
    ByteStream part_stream{files, part_fd, part_bytes};
    for (uint64_t skipped = 0; holds && skipped < offset; ++skipped) {
      holds = NextByte(whole_stream) >= 0;
    }
    holds = holds && GoesOnWith(whole_stream, part_stream, as_copied);
  }
  if (whole_fd >= 0) (void)files.Close(whole_fd);
  if (part_fd >= 0) (void)files.Close(part_fd);
  return holds;
}

// Where the log's second line begins; 0 when it cannot be read.
uint64_t AfterFirstLine(FileSystem& files, const char* log) {
  TextReader reader;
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

// The xattr a cut carry-over left on the backup: how many of its bytes the
// log holds. False where there is none, or one that cannot be right.
bool CarriedNote(FileSystem& files, const char* backup, uint64_t& carried) {
  char text[24];
  const ssize_t length = files.GetNote(backup, kCarriedNote, text, sizeof text);
  struct stat facts {};
  if (length <= 0 || length >= static_cast<ssize_t>(sizeof text) ||
      files.StatLink(backup, &facts) != 0) {
    return false;
  }
  carried = 0;
  for (ssize_t at = 0; at < length; ++at) {
    if (text[at] < '0' || text[at] > '9') return false;
    carried = carried * 10 + static_cast<uint64_t>(text[at] - '0');
  }
  return carried <= static_cast<uint64_t>(facts.st_size);
}

}  // namespace

Status ClearLeftovers(FileSystem& files, const LogFiles& names, KeptBackup& kept) {
  kept = KeptBackup::None;
  struct stat log {};
  if (files.StatLink(names.Log.c_str(), &log) != 0) return Success();
  const bool temporary = IsLeftover(files, names.Temporary.c_str(), log) &&
                         HoldsAt(files, names.Log.c_str(), 0, names.Temporary.c_str(), false);
  bool backup = IsLeftover(files, names.Backup.c_str(), log);
  uint64_t carried = 0;
  if (backup && CarriedNote(files, names.Backup.c_str(), carried)) {
    bool added = false;
    if (Status status = CarryOverKeptBackup(files, names, carried, added); !status.Ok()) {
      return status;
    }
    if (added) kept = KeptBackup::CarriedOver;
  } else if (backup) {
    const uint64_t text = AfterFirstLine(files, names.Log.c_str());
    backup = text > 0 && HoldsAt(files, names.Log.c_str(), text, names.Backup.c_str(), true);
    if (!backup) kept = KeptBackup::NoNote;
  }
  if (!temporary && !backup) return Success();
  // The stamped log, and the swap that put it there, on disk first.
  if (!SyncPath(files, names.Log.c_str(), O_RDONLY) ||
      !SyncPath(files, names.Folder.c_str(), O_RDONLY | O_DIRECTORY)) {
    return Success();
  }
  if (temporary) (void)files.Remove(names.Temporary.c_str());
  if (backup) (void)files.Remove(names.Backup.c_str());
  (void)SyncPath(files, names.Folder.c_str(), O_RDONLY | O_DIRECTORY);
  return Success();
}
