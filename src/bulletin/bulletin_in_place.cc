// The in-place write path of a bulletin: the old file itself opened for
// writing (a FIFO waited on within the stall bound, a device without
// waiting), written as a stream where it is no plain file, and a plain file
// cut to its new length once the text is in. bulletin_file.cc decides when
// a bulletin is written in place; this file does the writing.
#include "bulletin/bulletin_in_place.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <vector>

#include "platform/error_numbers.h"
#include "platform/signals.h"

namespace {

// How often a FIFO's open is tried again while no program reads it.
constexpr useconds_t kFifoLookMicroseconds = 20 * 1000;

std::vector<InPlaceWrite> g_in_place;

// A FIFO's open for writing waits for a reader: here, at most the stall
// bound, looking for a stop meanwhile. The FIFO stays non-blocking, which
// the stream's writes allow for.
int OpenFifo(FileSystem& files, const BulletinFile& file) {
  const auto give_up = std::chrono::steady_clock::now() +
                       std::chrono::milliseconds(files.OutputStallMilliseconds);
  while (true) {
    const int fd = files.OpenAt(file.Place.Folder, file.Place.Name.c_str(),
                                O_WRONLY | O_NOFOLLOW | O_NONBLOCK, 0);
    if (fd != -ENXIO) return fd;
    if (std::chrono::steady_clock::now() >= give_up) return -ETIMEDOUT;
    StopNowIfPending();
    usleep(kFifoLookMicroseconds);
  }
}

}  // namespace

// A reader that takes nothing fails the write after a bound instead of
// holding the run.
void MarkStream(FileSystem& files, TextWriter& writer) {
  struct stat st {};
  writer.Stream = files.StatOpen(writer.Fd, &st) == 0 && !S_ISREG(st.st_mode);
}

// Opens the old bulletin itself for writing, and holds it to be the file
// the walk found: a name swapped since is refused, not written through.
Status OpenOldBulletin(FileSystem& files, BulletinFile& file, int& fd) {
  const bool regular = S_ISREG(file.Place.Facts.st_mode);
  // A plain file is emptied at its end, once the new text is in. A device
  // is opened without waiting (a serial line's open may wait for a carrier
  // that never comes); its writes wait for room, within the bound.
  fd = S_ISFIFO(file.Place.Facts.st_mode)
           ? OpenFifo(files, file)
           : files.OpenAt(file.Place.Folder, file.Place.Name.c_str(),
                          O_WRONLY | O_NOFOLLOW | (regular ? 0 : O_TRUNC | O_NONBLOCK), 0);
  // No program opened the FIFO to read it: as a device that is not ready.
  if (fd == -ETIMEDOUT) return Status{kErrorDriveNotReady, file.Sites.Create, ETIMEDOUT};
  if (fd < 0) return FailureForPath(-fd, file.Path, file.Sites.Create);
  struct stat opened {};
  const int result = files.StatOpen(fd, &opened);
  if (result == 0 && SameFile(opened, file.Place.Facts)) return Success();
  (void)files.Close(fd);
  fd = -1;
  return result < 0 ? FailureFromOs(-result, file.Sites.Create)
                    : Failure(kErrorAccessDenied, file.Sites.Create);
}

Status CreateInPlace(FileSystem& files, BulletinFile& file, const char* reason) {
  file.Target = BulletinTarget::InPlace;
  file.TemporaryName.clear();
  int fd = -1;
  if (Status status = OpenOldBulletin(files, file, fd); !status.Ok()) return status;
  if (reason != nullptr) g_in_place.push_back({file.Path, reason});
  AdoptTextFile(files, fd, file.Sites.Create, file.Writer);
  MarkStream(files, file.Writer);
  return Success();
}

Status FinishInPlace(FileSystem& files, BulletinFile& file) {
  Status status = FlushTextWriter(file.Writer);
  // Only now is what an older, longer text had after the new one cut off:
  // at the length reserved, else where the writes ended.
  struct stat st {};
  if (status.Ok() && files.StatOpen(file.Writer.Fd, &st) == 0 && S_ISREG(st.st_mode)) {
    const off_t end =
        file.SizeKnown ? static_cast<off_t>(file.Size) : lseek(file.Writer.Fd, 0, SEEK_CUR);
    const int result =
        end < 0 ? -errno : files.Truncate(file.Writer.Fd, static_cast<uint64_t>(end));
    if (result < 0) status = FailureFromOs(-result, file.Sites.Create + 1);
  }
  const Status closed = CloseTextWriter(file.Writer);
  if (status.Ok()) status = closed;
  return status;
}

const std::vector<InPlaceWrite>& FilesWrittenInPlace() { return g_in_place; }
