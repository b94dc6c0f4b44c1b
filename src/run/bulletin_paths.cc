#include "run/bulletin_paths.h"

#include "run/run_sites.h"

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
  }
  return status;
}
