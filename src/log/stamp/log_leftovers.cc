#include "log/stamp/log_leftovers.h"

#include <fcntl.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "log/stamp/stamp_sites.h"
#include "platform/board_files.h"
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

// True when the log holds all of its leftover `part` (whose struct stat is
// `part_facts`) from `offset` on, as GoesOnWith says. Each is opened by its
// name in the log's folder and checked to be the file looked at.
bool HoldsAt(FileSystem& files, const LogFiles& names, const struct stat& log, uint64_t offset,
             const std::string& part, const struct stat& part_facts, bool as_copied) {
  static char whole_bytes[kCompareBlock];
  static char part_bytes[kCompareBlock];
  const int whole_fd = OpenCheckedAt(files, names.FolderFd, names.LogName.c_str(), O_RDONLY, log);
  const int part_fd = OpenCheckedAt(files, names.FolderFd, part.c_str(), O_RDONLY, part_facts);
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
uint64_t AfterFirstLine(FileSystem& files, const LogFiles& names, const struct stat& log) {
  TextReader reader;
  const int fd = OpenCheckedAt(files, names.FolderFd, names.LogName.c_str(), O_RDONLY, log);
  if (fd < 0) return 0;
  AdoptTextReader(files, fd, kSiteStampLook, reader);
  uint64_t offset = 0;
  if (SkipLine(reader).Ok()) offset = reader.BufferOffset + reader.Start;
  (void)CloseTextReader(reader);
  return offset;
}

// Syncs `name` in `folder` ("." for the folder itself).
bool SyncAt(FileSystem& files, int folder, const char* name, int flags) {
  const int fd = files.OpenAt(folder, name, flags | O_NOFOLLOW, 0);
  if (fd < 0) return false;
  const bool synced = files.Sync(fd) == 0;
  return files.Close(fd) == 0 && synced;
}

// A plain file of its own under `name` in the log's folder, not another
// name of the log; `st` are what it is.
bool IsLeftover(FileSystem& files, const LogFiles& names, const std::string& name,
                const struct stat& log, struct stat& st) {
  return files.StatAt(names.FolderFd, name.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
         !SameFile(st, log);
}

// The xattr a cut carry-over left on the backup whose struct stat is `backup`:
// how many of its bytes the log holds, read from that very file. False where
// there is none, or one that cannot be right.
bool CarriedNote(FileSystem& files, const LogFiles& names, const struct stat& backup,
                 uint64_t& carried) {
  char text[24];
  const int fd = OpenCheckedAt(files, names.FolderFd, names.BackupName.c_str(), O_RDONLY, backup);
  if (fd < 0) return false;
  const ssize_t length = files.GetNoteOpen(fd, kCarriedNote, text, sizeof text);
  (void)files.Close(fd);
  if (length <= 0 || length >= static_cast<ssize_t>(sizeof text)) return false;
  carried = 0;
  for (ssize_t at = 0; at < length; ++at) {
    if (text[at] < '0' || text[at] > '9') return false;
    carried = carried * 10 + static_cast<uint64_t>(text[at] - '0');
  }
  return carried <= static_cast<uint64_t>(backup.st_size);
}

}  // namespace

Status ClearLeftovers(FileSystem& files, const LogFiles& names, KeptBackup& kept) {
  kept = KeptBackup::None;
  const int folder = names.FolderFd;
  struct stat log {};
  if (files.StatAt(folder, names.LogName.c_str(), &log) != 0) return Success();
  struct stat temporary_facts {};
  struct stat backup_facts {};
  const bool temporary =
      IsLeftover(files, names, names.TemporaryName, log, temporary_facts) &&
      HoldsAt(files, names, log, 0, names.TemporaryName, temporary_facts, false);
  bool backup = IsLeftover(files, names, names.BackupName, log, backup_facts);
  uint64_t carried = 0;
  if (backup && CarriedNote(files, names, backup_facts, carried)) {
    bool added = false;
    if (Status status = CarryOverKeptBackup(files, names, carried, backup_facts, added);
        !status.Ok()) {
      return status;
    }
    if (added) kept = KeptBackup::CarriedOver;
  } else if (backup) {
    const uint64_t text = AfterFirstLine(files, names, log);
    backup =
        text > 0 && HoldsAt(files, names, log, text, names.BackupName, backup_facts, true);
    if (!backup) kept = KeptBackup::NoNote;
  }
  if (!temporary && !backup) return Success();
  // The stamped log, and the swap that put it there, on disk first.
  if (!SyncAt(files, folder, names.LogName.c_str(), O_RDONLY) ||
      !SyncAt(files, folder, ".", O_RDONLY | O_DIRECTORY)) {
    return Success();
  }
  if (temporary) (void)files.RemoveAt(folder, names.TemporaryName.c_str());
  if (backup) (void)files.RemoveAt(folder, names.BackupName.c_str());
  (void)SyncAt(files, folder, ".", O_RDONLY | O_DIRECTORY);
  return Success();
}
