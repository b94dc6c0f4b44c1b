#include "bulletin/bulletin_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "bulletin/bulletin_links.h"
#include "platform/error_numbers.h"

namespace {

constexpr mode_t kNewFileMode = 0666;  // narrowed by the umask
constexpr int kDoneColumn = 27;
// Names tried before a folder full of leftovers counts as a failed create.
constexpr int kTemporaryNameTries = 100;

// The bulletin being written, for a break to clear away.
BulletinFile g_bulletin;

// Makes a new file beside the bulletin under a name of this run's own. It
// is always a new file: a name that exists, whoever put it there, is passed
// over, so nothing is ever written through another file or link.
int CreateTemporary(FileSystem& files, BulletinFile& file) {
  const std::string stem =
      file.Path + std::string(kTemporarySuffix) + "-" + std::to_string(getpid());
  int fd = -EEXIST;
  for (int attempt = 0; attempt < kTemporaryNameTries && fd == -EEXIST; ++attempt) {
    file.TemporaryPath = attempt == 0 ? stem : stem + "-" + std::to_string(attempt);
    fd = files.Open(file.TemporaryPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW,
                    kNewFileMode);
  }
  return fd;
}

// Gives the new file the owner and permission bits of the one it replaces,
// as emptying the old file in place would have kept them. Sets `owner_kept`
// false when the owner cannot be given, so the caller writes in place.
Status KeepOwnerAndMode(FileSystem& files, int fd, const struct stat& old,
                        const BulletinSites& sites, bool& owner_kept) {
  owner_kept = true;
  struct stat fresh {};
  if (const int result = files.StatOpen(fd, &fresh); result < 0) {
    return FailureFromOs(-result, sites.KeepMode);
  }
  if (fresh.st_uid != old.st_uid || fresh.st_gid != old.st_gid) {
    if (files.SetOwner(fd, old.st_uid, old.st_gid) < 0) {
      owner_kept = false;
      return Success();
    }
  }
  // After the owner: a change of owner may clear set-id bits.
  if (const int result = files.SetMode(fd, old.st_mode & 07777); result < 0) {
    return FailureFromOs(-result, sites.KeepMode);
  }
  return Success();
}

Status CreateInPlace(FileSystem& files, BulletinFile& file) {
  file.Target = BulletinTarget::Direct;
  file.TemporaryPath.clear();
  return CreateTextFile(files, file.Path, file.Sites.Create, file.Writer);
}

void DropTemporary(FileSystem& files, BulletinFile& file, int fd) {
  (void)files.Close(fd);
  (void)files.Remove(file.TemporaryPath.c_str());
  file.TemporaryPath.clear();
}

}  // namespace

Status CreateBulletinFile(FileSystem& files, std::string_view path, const BulletinSites& sites,
                          BulletinFile& file) {
  file.Path.assign(path);
  file.TemporaryPath.clear();
  file.Sites = sites;
  if (path.empty()) {
    file.Target = BulletinTarget::StandardOutput;
    return CreateTextFile(files, path, sites.Create, file.Writer);
  }
  struct stat old {};
  const int looked = files.StatLink(file.Path.c_str(), &old);
  if (looked < 0 && looked != -ENOENT) {
    return FailureForPath(-looked, file.Path, sites.Create);
  }
  // Again, as the run began: a link may have been planted since.
  if (Status status = CheckBulletinLinks(files, path, sites.PlantedLink); !status.Ok()) {
    return status;
  }
  const bool exists = looked == 0;
  // Renaming over a device, a link or one name of several would change what
  // the other names and the link see, so those are written in place.
  if (exists && (!S_ISREG(old.st_mode) || old.st_nlink > 1)) return CreateInPlace(files, file);
  if (exists) {
    // An old bulletin that could not be emptied fails here, as its create would.
    const int probe = files.Open(file.Path.c_str(), O_WRONLY, 0);
    if (probe < 0) return FailureForPath(-probe, file.Path, sites.Create);
    (void)files.Close(probe);
  }
  const int fd = CreateTemporary(files, file);
  if (fd < 0) {
    // A folder closed to new files still lets a writable bulletin be emptied.
    if (exists && fd == -EACCES) return CreateInPlace(files, file);
    file.TemporaryPath.clear();
    return FailureForPath(-fd, file.Path, sites.Create);
  }
  if (exists) {
    bool owner_kept = true;
    if (Status status = KeepOwnerAndMode(files, fd, old, sites, owner_kept); !status.Ok()) {
      DropTemporary(files, file, fd);
      return status;
    }
    if (!owner_kept) {
      DropTemporary(files, file, fd);
      return CreateInPlace(files, file);
    }
  }
  file.Target = BulletinTarget::ViaTemporary;
  AdoptTextFile(files, fd, sites.Create, file.Writer);
  return Success();
}

Status FinishBulletinFile(FileSystem& files, BulletinFile& file) {
  if (file.Target != BulletinTarget::ViaTemporary) return CloseTextWriter(file.Writer);
  // Synced before the rename, so that a crash leaves the old bulletin or the
  // whole new one, never an empty file under the bulletin's name.
  Status status = SyncTextWriter(file.Writer);
  const Status closed = CloseTextWriter(file.Writer);
  if (status.Ok()) status = closed;
  if (status.Ok()) {
    if (const int result = files.Rename(file.TemporaryPath.c_str(), file.Path.c_str());
        result < 0) {
      status = FailureFromOs(-result, file.Sites.Replace);
    }
  }
  if (!status.Ok()) (void)files.Remove(file.TemporaryPath.c_str());
  file.TemporaryPath.clear();
  return status;
}

void AbandonBulletinFile(FileSystem& files, BulletinFile& file) {
  if (file.Writer.Fd >= 0 && file.Writer.OwnsFd) (void)files.Close(file.Writer.Fd);
  file.Writer.Fd = -1;
  file.Writer.Used = 0;
  if (file.Target == BulletinTarget::ViaTemporary && !file.TemporaryPath.empty()) {
    (void)files.Remove(file.TemporaryPath.c_str());
  }
  file.TemporaryPath.clear();
}

void DropUnfinishedBulletin(FileSystem& files) { AbandonBulletinFile(files, g_bulletin); }

Status WriteBulletin(FileSystem& files, Console& console, std::string_view path,
                     const BulletinSites& sites, int status_row, std::string_view status_text,
                     std::string_view text) {
  // One bulletin at a time; the writer's buffer is too large for the stack.
  BulletinFile& file = g_bulletin;
  if (Status status = CreateBulletinFile(files, path, sites, file); !status.Ok()) return status;
  MoveCursor(console, 1, status_row);
  WriteText(console, status_text);
  EndLine(console);
  // Flushed before "DONE!" so that a refused write never shows as done.
  Status written = WriteBytes(file.Writer, text);
  if (written.Ok()) written = FlushTextWriter(file.Writer);
  if (!written.Ok()) {
    AbandonBulletinFile(files, file);
    return written;
  }
  MoveCursor(console, kDoneColumn, status_row);
  WriteText(console, "DONE!");
  EndLine(console);
  return FinishBulletinFile(files, file);
}
