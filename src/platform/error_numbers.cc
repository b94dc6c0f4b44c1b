/*
 * Turns errno values into the report's error numbers by a first-match scan of one table; the path
 * variant settles only ENOENT itself, with a second look at the file system, and leaves other
 * values to the scan.
 */
#include "platform/error_numbers.h"

#include <sys/stat.h>

#include <cerrno>
#include <string>

namespace {

struct ErrorMapping {
  int OsError;
  int ErrorNumber;
};

constexpr ErrorMapping kErrorTable[] = {
    {ENOENT, kErrorFileNotFound},
    {ENOTDIR, kErrorPathNotFound},
    {ENAMETOOLONG, kErrorPathNotFound},
    {ELOOP, kErrorPathNotFound},
    {EMFILE, kErrorTooManyOpenFiles},
    {ENFILE, kErrorTooManyOpenFiles},
    {EACCES, kErrorAccessDenied},
    {EPERM, kErrorAccessDenied},
    {EISDIR, kErrorAccessDenied},
    {ETXTBSY, kErrorAccessDenied},
    {EEXIST, kErrorAccessDenied},
    {ENOSPC, kErrorDiskWrite},
    {EFBIG, kErrorDiskWrite},
    {EDQUOT, kErrorDiskWrite},
    {EBADF, kErrorFileNotOpen},
    {EROFS, kErrorWriteProtected},
    {ENXIO, kErrorDriveNotReady},
    {ENODEV, kErrorDriveNotReady},
    {ENOMEDIUM, kErrorDriveNotReady},
    {EPIPE, kErrorDeviceWriteFault},  // the reader of a pipe has gone
    {EIO, kErrorDeviceFault},
};

}  // namespace

int ErrorNumberFromOs(int os_error) {
  for (const ErrorMapping& mapping : kErrorTable) {
    if (mapping.OsError == os_error) return mapping.ErrorNumber;
  }
  // Zero has no entry either, so it too gives 162.
  return kErrorDeviceFault;
}

int ErrorNumberForPath(int os_error, std::string_view path) {
  if (os_error != ENOENT) return ErrorNumberFromOs(os_error);
  const size_t slash = path.find_last_of('/');
  // With no slash, or only a leading one as in "/x", there is no folder to check.
  if (slash == std::string_view::npos || slash == 0) return kErrorFileNotFound;
  const std::string folder(path.substr(0, slash));
  struct stat info;
  // For "a/b/c.txt" this checks "a/b" as it is now, after the failed call.
  if (stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return kErrorPathNotFound;
  return kErrorFileNotFound;
}
