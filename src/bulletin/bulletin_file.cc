// Writing a bulletin: where it goes (standard output, in place, or a new
// file named or renamed over the old one only once complete), the new file
// made beside the old one with its owner and permission bits, and the
// bulletin written whole or not at all. The in-place path is in
// bulletin_in_place.cc.
#include "bulletin/bulletin_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "bulletin/bulletin_in_place.h"
#include "bulletin/bulletin_leftovers.h"
#include "bulletin/output_descriptors.h"
#include "platform/error_numbers.h"
#include "platform/signals.h"

namespace {

constexpr mode_t kNewFileMode = 0666;  // narrowed by the umask
constexpr int kDoneColumn = 27;
// Names tried before a folder full of leftovers counts as a failed create.
constexpr int kTemporaryNameTries = 100;

// The bulletin being written, for a break to clear away: a local of
// WriteBulletin or WriteBoardFile, named here while it is written.
BulletinFile* g_unfinished = nullptr;

struct UnfinishedWhileWritten {
  explicit UnfinishedWhileWritten(BulletinFile& file) { g_unfinished = &file; }
  ~UnfinishedWhileWritten() { g_unfinished = nullptr; }
};

std::string TemporaryNameOf(const BulletinFile& file, int attempt) {
  const std::string stem =
      file.Place.Name + std::string(kTemporarySuffix) + "-" + std::to_string(getpid());
  return attempt == 0 ? stem : stem + "-" + std::to_string(attempt);
}

// Makes a named new file beside the bulletin, where no O_TMPFILE file can
// be had. A name that exists, whoever put it there, is passed over, so
// nothing is ever written through another file or link.
int CreateNamedTemporary(FileSystem& files, BulletinFile& file) {
  int fd = -EEXIST;
  for (int attempt = 0; attempt < kTemporaryNameTries && fd == -EEXIST; ++attempt) {
    file.TemporaryName = TemporaryNameOf(file, attempt);
    fd = files.OpenAt(file.Place.Folder, file.TemporaryName.c_str(),
                      O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, kNewFileMode);
  }
  if (fd < 0) file.TemporaryName.clear();
  return fd;
}

// Names the complete O_TMPFILE file `fd` beside the bulletin, under a name
// of our own that no one else holds.
int LinkUnderTemporaryName(FileSystem& files, BulletinFile& file, int fd) {
  int result = -EEXIST;
  for (int attempt = 0; attempt < kTemporaryNameTries && result == -EEXIST; ++attempt) {
    file.TemporaryName = TemporaryNameOf(file, attempt);
    result = files.LinkOpenFile(fd, file.Place.Folder, file.TemporaryName.c_str());
  }
  if (result < 0) file.TemporaryName.clear();
  return result;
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

void DropNewFile(FileSystem& files, BulletinFile& file, int fd) {
  (void)files.Close(fd);
  if (!file.TemporaryName.empty()) {
    (void)files.RemoveAt(file.Place.Folder, file.TemporaryName.c_str());
  }
  file.TemporaryName.clear();
}

// Root writes only through what root or no other user could have put there.
bool PlantedForRoot(const BulletinFile& file) {
  if (!RunningAsRoot()) return false;
  if (file.Place.PlantedLink) return true;
  const struct stat& st = file.Place.Facts;
  return file.Place.Found && S_ISREG(st.st_mode) && st.st_nlink > 1 &&
         (st.st_uid != 0 || OthersMayChange(file.Place.FolderFacts));
}

// A path ending in "/" or "/." names a folder: the walk drops that ending,
// and a plain create would refuse to make a file there.
bool NamesAFolder(std::string_view path) {
  return path.ends_with('/') || path.ends_with("/.");
}

// Walks to the bulletin's folder and looks at what its name holds.
Status FindPlace(FileSystem& files, std::string_view path, BulletinFile& file) {
  if (const int result = OpenPathEnd(files, path, RunningAsRoot(), file.Place); result < 0) {
    return WalkFailure(result, file.Sites.Create);
  }
  if (PlantedForRoot(file)) return Failure(kErrorAccessDenied, file.Sites.PlantedLink);
  const bool folder = file.Place.Found && S_ISDIR(file.Place.Facts.st_mode);
  if (NamesAFolder(path) && file.Place.Found && !folder) {
    return FailureForPath(ENOTDIR, file.Path, file.Sites.Create);
  }
  if (file.Place.Name.empty() || folder || NamesAFolder(path)) {
    return FailureForPath(EISDIR, file.Path, file.Sites.Create);
  }
  return Success();
}

// The new file: an O_TMPFILE one where the file system makes one, else named.
int CreateNewFile(FileSystem& files, BulletinFile& file) {
  // Such a file is named through /proc, or by root's privilege without it.
  static const bool can_be_named = access("/proc/self/fd", X_OK) == 0 || geteuid() == 0;
  const int fd = can_be_named
                     ? files.OpenAt(file.Place.Folder, ".", O_WRONLY | O_TMPFILE, kNewFileMode)
                     : -EOPNOTSUPP;
  if (fd >= 0) {
    file.Target = BulletinTarget::Unnamed;
    return fd;
  }
  if (fd != -EOPNOTSUPP && fd != -EISDIR && fd != -EINVAL) return fd;
  file.Target = BulletinTarget::ViaTemporary;
  return CreateNamedTemporary(files, file);
}

Status CreateFile(FileSystem& files, BulletinFile& file) {
  const bool exists = file.Place.Found;
  const struct stat& old = file.Place.Facts;
  // Renaming over a device or one name of several would change what the
  // other names see, so those are written in place.
  if (exists && (!S_ISREG(old.st_mode) || old.st_nlink > 1)) {
    return CreateInPlace(files, file, nullptr);
  }
  if (exists) {
    // An old bulletin that could not be emptied fails here, as its create would.
    int probe = -1;
    if (Status status = OpenOldBulletin(files, file, probe); !status.Ok()) return status;
    (void)files.Close(probe);
  }
  const int fd = CreateNewFile(files, file);
  if (fd < 0) {
    // A folder closed to new files still lets a writable bulletin be written.
    if (exists && (fd == -EACCES || fd == -EPERM)) {
      return CreateInPlace(files, file, "its folder takes no new files");
    }
    return FailureForPath(-fd, file.Path, file.Sites.Create);
  }
  if (exists) {
    bool owner_kept = true;
    if (Status status = KeepOwnerAndMode(files, fd, old, file.Sites, owner_kept); !status.Ok()) {
      DropNewFile(files, file, fd);
      return status;
    }
    if (!owner_kept) {
      DropNewFile(files, file, fd);
      return CreateInPlace(files, file, "a new file could not take the old one's owner");
    }
  }
  AdoptTextFile(files, fd, file.Sites.Create, file.Writer);
  return Success();
}

// Writes through `fd`, a descriptor the program was started with, as
// standard output is written: where it stands, never cut or closed.
void UseInheritedDescriptor(FileSystem& files, int fd, BulletinFile& file) {
  file.Target = BulletinTarget::StandardOutput;
  AdoptTextFile(files, fd, file.Sites.Create, file.Writer);
  file.Writer.OwnsFd = false;
  MarkStream(files, file.Writer);
}

// Puts the complete, synced new file under the bulletin's name.
Status NameNewFile(FileSystem& files, BulletinFile& file) {
  const int fd = file.Writer.Fd;
  const uint32_t site = file.Sites.Replace;
  const int folder = file.Place.Folder;
  const char* name = file.Place.Name.c_str();
  if (file.Target == BulletinTarget::Unnamed) {
    // A new bulletin takes its name at once; one that exists is replaced
    // by a rename, which the name alone cannot do.
    int result = file.Place.Found ? -EEXIST : files.LinkOpenFile(fd, folder, name);
    if (result == -EEXIST) result = LinkUnderTemporaryName(files, file, fd);
    if (result < 0) return FailureFromOs(-result, site);
  }
  Status status = CloseTextWriter(file.Writer);
  if (status.Ok() && !file.TemporaryName.empty()) {
    if (const int result = files.RenameAt(folder, file.TemporaryName.c_str(), name); result < 0) {
      status = FailureFromOs(-result, site);
    } else {
      file.TemporaryName.clear();
    }
  }
  if (!status.Ok()) {
    // Our name goes; a new bulletin named at once goes with it.
    const bool named_at_once = file.Target == BulletinTarget::Unnamed && !file.Place.Found;
    if (!file.TemporaryName.empty()) {
      (void)files.RemoveAt(folder, file.TemporaryName.c_str());
    } else if (named_at_once) {
      (void)files.RemoveAt(folder, name);
    }
  }
  file.TemporaryName.clear();
  return status;
}

}  // namespace

Status CreateBulletinFile(FileSystem& files, std::string_view path, const BulletinSites& sites,
                          BulletinFile& file) {
  CloseOpenedPath(files, file.Place);
  file.Path.assign(path);
  file.TemporaryName.clear();
  file.Size = 0;
  file.SizeKnown = false;
  file.Sites = sites;
  if (path.empty()) {
    file.Target = BulletinTarget::StandardOutput;
    Status status = CreateTextFile(files, path, sites.Create, file.Writer);
    MarkStream(files, file.Writer);
    return status;
  }
  // /dev/stdout and its kind: the descriptor the program was given, written
  // where it stands (appended when it was opened to append), never replaced.
  if (const int fd = InheritedDescriptor(path); fd >= 0) {
    UseInheritedDescriptor(files, fd, file);
    return Success();
  }
  Status status = FindPlace(files, path, file);
  // The same file reached by a link to /dev/stdout, or by its own name.
  if (const int fd = status.Ok() && file.Place.Found && S_ISREG(file.Place.Facts.st_mode)
                         ? InheritedDescriptorOn(file.Place.Facts)
                         : -1;
      fd >= 0) {
    CloseOpenedPath(files, file.Place);
    UseInheritedDescriptor(files, fd, file);
    return Success();
  }
  if (status.Ok()) {
    // Under the board lock: no run of this board is writing one now.
    RemoveLeftTemporaries(files, file.Place.Folder, file.Place.Name);
    status = CreateFile(files, file);
  }
  if (!status.Ok()) CloseOpenedPath(files, file.Place);
  return status;
}

Status ReserveBulletinRoom(FileSystem& files, BulletinFile& file, uint64_t size) {
  if (file.Target == BulletinTarget::StandardOutput) return Success();
  struct stat st {};
  if (files.StatOpen(file.Writer.Fd, &st) < 0 || !S_ISREG(st.st_mode)) return Success();
  const uint32_t site = file.Sites.Create + 1;
  if (PastFileSizeLimit(size)) return FailureFromOs(EFBIG, site);
  // A file system that sets no room aside still takes the writes.
  const int result = files.Reserve(file.Writer.Fd, 0, size);
  if (result == -ENOSPC || result == -EDQUOT || result == -EFBIG || result == -EIO) {
    return FailureFromOs(-result, site);
  }
  file.Size = size;
  file.SizeKnown = true;
  return Success();
}

Status FinishBulletinFile(FileSystem& files, BulletinFile& file) {
  Status status;
  if (file.Target == BulletinTarget::StandardOutput) {
    status = CloseTextWriter(file.Writer);
  } else if (file.Target == BulletinTarget::InPlace) {
    status = FinishInPlace(files, file);
  } else {
    // Synced before it is named, so that a crash leaves the old bulletin or
    // the whole new one, never an empty file under the bulletin's name.
    status = SyncTextWriter(file.Writer);
    if (status.Ok()) {
      status = NameNewFile(files, file);
    } else {
      AbandonBulletinFile(files, file);
    }
  }
  if (file.Writer.Fd >= 0 && file.Writer.OwnsFd) (void)files.Close(file.Writer.Fd);
  file.Writer.Fd = -1;
  CloseOpenedPath(files, file.Place);
  return status;
}

void AbandonBulletinFile(FileSystem& files, BulletinFile& file) {
  if (file.Writer.Fd >= 0 && file.Writer.OwnsFd) (void)files.Close(file.Writer.Fd);
  file.Writer.Fd = -1;
  file.Writer.Used = 0;
  if (!file.TemporaryName.empty() && file.Place.Folder >= 0) {
    (void)files.RemoveAt(file.Place.Folder, file.TemporaryName.c_str());
  }
  file.TemporaryName.clear();
  CloseOpenedPath(files, file.Place);
}

void DropUnfinishedBulletin(FileSystem& files) {
  if (g_unfinished != nullptr) AbandonBulletinFile(files, *g_unfinished);
}

Status WriteBoardFile(FileSystem& files, std::string_view path, const BulletinSites& sites,
                      std::string_view bytes) {
  BulletinFile file;
  const UnfinishedWhileWritten unfinished(file);
  if (Status status = CreateBulletinFile(files, path, sites, file); !status.Ok()) return status;
  Status written = ReserveBulletinRoom(files, file, bytes.size());
  if (written.Ok()) written = WriteBytes(file.Writer, bytes);
  if (written.Ok()) written = FlushTextWriter(file.Writer);
  if (!written.Ok()) {
    AbandonBulletinFile(files, file);
    return written;
  }
  return FinishBulletinFile(files, file);
}

Status WriteBulletin(FileSystem& files, Console& console, std::string_view path,
                     const BulletinSites& sites, int status_row, std::string_view status_text,
                     std::string_view text) {
  BulletinFile file;
  const UnfinishedWhileWritten unfinished(file);
  if (Status status = CreateBulletinFile(files, path, sites, file); !status.Ok()) return status;
  MoveCursor(console, 1, status_row);
  WriteText(console, status_text);
  EndLine(console);
  // Flushed before "DONE!" so that a refused write never shows as done.
  Status written = ReserveBulletinRoom(files, file, text.size());
  if (written.Ok()) written = WriteBytes(file.Writer, text);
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
