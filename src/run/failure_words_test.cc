// A failure put in words: the operation, the file as the run used it and the
// system's own reason, for sites with words and for one without.
#include "run/failure_words.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "bulletin/bulletin_sites.h"
#include "log/log_sites.h"
#include "platform/error_numbers.h"
#include "run/run_sites.h"
#include "support/board_dir.h"
#include "support/faulty_file_system.h"
#include "web/web_sites.h"

namespace {

TEST(FailureWords, NameTheOperationTheFileAndTheReason) {
  const struct {
    Status Failure;
    const char* Line;
  } cases[] = {
      {FailureForPath(ENOENT, "nofolder/stats.txt", kPlainBulletinSites.Create),
       "cannot create nofolder/stats.txt: No such file or directory"},
      {FailureFromOs(ENOSPC, kPlainBulletinSites.Create + 1),
       "cannot write nofolder/stats.txt: No space left on device"},
      {Failure(kErrorDiskWrite, kAnsiBulletinSites.Create + 1),
       "cannot write stats.ans: the disk is full: a write stored less than asked"},
      {FailureFromOs(EROFS, kAnsiBulletinSites.Create + 3),
       "cannot sync stats.ans: Read-only file system"},
      {FailureFromOs(EXDEV, kAnsiBulletinSites.Replace),
       "cannot replace stats.ans: Invalid cross-device link"},
      {FailureForPath(EISDIR, "www/stats.html", kWebPageSites.Create),
       "cannot create www/stats.html: Is a directory"},
      {FailureFromOs(ENOSPC, kWebPageSites.Create + 1),
       "cannot write www/stats.html: No space left on device"},
      {Failure(kErrorAccessDenied, kWebPageSites.BoardFile),
       "cannot write the web page to www/stats.html: it is one of the board's own files, a "
       "bulletin or the JSON's file"},
      {FailureFromOs(EROFS, kJsonSites.Create + 3), "cannot sync stats.json: Read-only file system"},
      {FailureFromOs(EXDEV, kJsonSites.Replace),
       "cannot replace stats.json: Invalid cross-device link"},
      {Failure(kErrorAccessDenied, kJsonSites.PlantedLink),
       "cannot write the JSON figures to stats.json: run as root, a link that another user "
       "could have planted leads to it"},
      {FailureFromOs(EISDIR, kSiteConfigOpen + 1), "cannot read CALLSUMS.CFG: Is a directory"},
      {Failure(kErrorPathNotFound, kSiteConfigAnsiPathNul),
       "cannot use line 4 of CALLSUMS.CFG: the ANSI bulletin's path there holds a NUL byte, "
       "which ends a file name"},
      {FailureFromOs(EACCES, kSiteStampLook), "cannot open callers.log: Permission denied"},
      {Failure(kErrorAccessDenied, kSiteStampNotAFile),
       "cannot stamp callers.log: not a plain file"},
      {FailureFromOs(EACCES, kSiteStampCreate), "cannot create callers.tmp: Permission denied"},
      {FailureFromOs(EIO, kSiteStampCreate + 2), "cannot close callers.tmp: Input/output error"},
      {FailureFromOs(EEXIST, kSiteStampStillOurs),
       "cannot find the new log under callers.tmp: File exists"},
      {FailureFromOs(EPERM, kSiteStampDropOld),
       "cannot delete callers.bak: Operation not permitted"},
      {FailureFromOs(EIO, kSiteStampFolderSync), "cannot sync the folder .: Input/output error"},
      {FailureFromOs(EIO, kSiteCountingReopen + 1), "cannot read callers.log: Input/output error"},
      {Failure(kErrorFileNotOpen, kSiteCountingReopen + 2),
       "cannot close callers.log: the file was not open"},
      // A site without words of its own is named by its code.
      {FailureFromOs(ENOSPC, MakeSite(0x0009, 0x0010)),
       "operation 0009:0010 failed: No space left on device"},
      {Failure(kErrorDeviceFault, MakeSite(0x0009, 0x0011)),
       "operation 0009:0011 failed: hardware failure, or another error"},
      {Failure(kErrorAccessDenied, MakeSite(0x0009, 0x0020)),
       "operation 0009:0020 failed: access denied"},
  };
  BoardDir dir;
  InDirectory here(dir.Path);
  const RunFileNames names = {"CALLSUMS.CFG", "callers.log",    "nofolder/stats.txt",
                              "stats.ans",    "www/stats.html", "stats.json",
                              ""};
  for (const auto& c : cases) {
    EXPECT_EQ(DescribeFailure(c.Failure, names, RealFileSystem()),
              std::string("callsums: ") + c.Line + "\n");
  }
}

// The words of a refused output name the file it would have been written
// over; those of a pipe or FIFO that took nothing say the bound.
TEST(FailureWords, NameTheClashAndTheStall) {
  RunFileNames names = {"callsums.cfg", "callers.log", "stats.txt", "stats.ans", "", "fifo.json",
                        ""};
  names.Clash = "the caller log callers.log";
  FaultyFileSystem files;
  const struct {
    Status Failure;
    int BoundMs;
    const char* Line;
  } cases[] = {
      {Failure(kErrorAccessDenied, kJsonSites.BoardFile), 10000,
       "cannot write the JSON figures to fifo.json: it is the same file as the caller log "
       "callers.log"},
      {Failure(kErrorAccessDenied, kPlainBulletinSites.BoardFile), 10000,
       "cannot write the plain bulletin to stats.txt: it is the same file as the caller log "
       "callers.log"},
      {Status{kErrorDeviceWriteFault, kJsonSites.Create + 1, ETIMEDOUT}, 10000,
       "cannot write fifo.json: it took nothing for 10 s, its reader does not read"},
      {Status{kErrorDriveNotReady, kJsonSites.Create, ETIMEDOUT}, 10000,
       "cannot create fifo.json: no program opened it to read within 10 s"},
      {Status{kErrorDeviceWriteFault, kWebPageSites.Create + 1, ETIMEDOUT}, 250,
       "cannot write standard output: it took nothing for 250 ms, its reader does not read"},
  };
  for (const auto& c : cases) {
    files.OutputStallMilliseconds = c.BoundMs;
    EXPECT_EQ(DescribeFailure(c.Failure, names, files), std::string("callsums: ") + c.Line + "\n");
  }
}

TEST(FailureWords, ABulletinWithoutPathIsStandardOutput) {
  const RunFileNames names = {"callsums.cfg", "callers.log", "", "stats.ans", "", "", ""};
  EXPECT_EQ(DescribeFailure(FailureFromOs(EPIPE, kPlainBulletinSites.Create + 1), names,
                            RealFileSystem()),
            "callsums: cannot write standard output: Broken pipe\n");
}

}  // namespace
