#include "run/bulletin_paths.h"

#include <sys/stat.h>

#include "run/run_sites.h"

namespace {

// Once the plain bulletin is written, DOS finds it under an ANSI path that
// differs only in letter case: a new file there would be a second bulletin.
void ShareThePlainSpelling(FileSystem& files, const HostPath& plain, HostPath& ansi) {
  struct stat st;
  if (plain.Target == PathTarget::File && ansi.Target == PathTarget::File &&
      ansi.Path != plain.Path && SameDosName(ansi.Path, plain.Path) &&
      files.StatLink(ansi.Path.c_str(), &st) != 0) {
    ansi.Path = plain.Path;
  }
}

}  // namespace

Status ResolveBulletinPaths(FileSystem& files, Console& console, const DosDrives& drives,
                            const RunConfig& config, HostPath& plain, HostPath& ansi) {
  Status status = ResolveDosPath(files, drives, config.PlainBulletinPath,
                                 kSitePlainBulletinPath, plain);
  HostPath& failed = status.Ok() ? ansi : plain;
  if (status.Ok()) {
    status = ResolveDosPath(files, drives, config.AnsiBulletinPath, kSiteAnsiBulletinPath, ansi);
  }
  if (!status.Ok()) {
    WriteText(console, failed.Problem);
    EndLine(console);
    return status;
  }
  ShareThePlainSpelling(files, plain, ansi);
  return status;
}
