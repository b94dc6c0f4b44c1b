#include "log/stamp/log_kept_backup.h"

#include <fcntl.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <string_view>

#include "log/stamp/stamp_sites.h"
#include "log/stamp/log_copy.h"
#include "log/stamp/log_lines_out.h"
#include "platform/board_files.h"
#include "platform/error_numbers.h"
#include "platform/text_reader.h"
#include "platform/text_writer.h"

namespace {

constexpr std::chrono::milliseconds kFollowUpLimit{10000};

// Passes over the first `carried` bytes of `source`, which the log holds:
// text, and past a byte 26 the raw bytes after it.
Status SkipCarried(TextReader& source, LiveCopy& copy, uint64_t carried) {
  for (uint64_t left = carried; left > 0;) {
    std::string_view text;
    if (!copy.TextEnded) {
      if (Status status = PeekBufferedText(source, text); !status.Ok()) return status;
      copy.TextEnded = text.empty() && source.MarkFound;
    }
    if (copy.TextEnded && source.Stop == source.RawStop) {
      // The next raw chunk, taken back into the buffer as not yet given.
      std::string_view chunk;
      if (Status status = NextRawTailChunk(source, chunk); !status.Ok()) return status;
      source.Start = source.Stop = source.RawStop - chunk.size();
    }
    const size_t ready = copy.TextEnded ? source.RawStop - source.Stop : text.size();
    if (ready == 0) return Failure(kErrorAccessDenied, kSiteStampFollowUp);
    const size_t skipped = ready < left ? ready : static_cast<size_t>(left);
    if (copy.TextEnded) source.Stop += skipped;
    source.Start += skipped;
    left -= skipped;
  }
  return Success();
}

// The byte before the reader's next one.
char CarriedLast(const TextReader& source) {
  return source.Start > 0 ? source.Buffer[source.Start - 1] : '\0';
}

}  // namespace

Status CarryOverKeptBackup(FileSystem& files, const LogFiles& names, uint64_t from,
                           const struct stat& backup, bool& added) {
  added = false;
  TextReader source;
  TextWriter target;
  // Only the file that was looked at, never a link or another file swapped in since.
  const int backup_fd =
      OpenCheckedAt(files, names.FolderFd, names.BackupName.c_str(), O_RDONLY, backup);
  if (backup_fd == -ELOOP) return Failure(kErrorAccessDenied, kSiteStampFollowUp);
  if (backup_fd < 0) return FailureFromOs(-backup_fd, kSiteStampFollowUp);
  AdoptTextReader(files, backup_fd, kSiteStampFollowUp, source);
  LiveCopy copy{&source, &target};
  // Up to the xattr: the bytes the log holds already. An LF right after a CR
  // there belongs to that CR.
  Status status = SkipCarried(source, copy, from);
  if (status.Ok() && !copy.TextEnded && from > 0 && CarriedLast(source) == '\r') {
    copy.State = LineState::AfterCr;
  }
  const int fd = status.Ok() ? files.OpenAt(names.FolderFd, names.LogName.c_str(),
                                            O_WRONLY | O_APPEND | O_NOFOLLOW | O_NOCTTY, 0)
                             : -1;
  if (status.Ok() && fd < 0) status = FailureFromOs(-fd, kSiteStampFollowUpLog);
  if (!status.Ok()) {
    (void)CloseTextReader(source);
    return status;
  }
  AdoptTextFile(files, fd, kSiteStampFollowUpLog, target);
  const int reader = OpenReaderOf(files, names.FolderFd, names.LogName.c_str(), fd);
  if (reader < 0) status = FailureFromOs(-reader, kSiteStampFollowUpLog);
  if (status.Ok()) {
    CarryTarget to{files, copy, reader, source.Fd, {}, from};
    status = CopyTheRest(to, CarryClock::now() + kFollowUpLimit);
    added = to.Carried != from;
    (void)files.Close(reader);
  }
  if (!status.Ok()) target.Used = 0;
  const Status closed = CloseTextWriter(target);
  (void)CloseTextReader(source);
  return status.Ok() ? closed : status;
}
