// A failure put in words: the operation, the file as the run used it and the
// system's own reason, for sites with words and for one without.
#include "run/failure_words.h"

#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>

#include "bulletin/bulletin_sites.h"
#include "log/log_sites.h"
#include "platform/error_numbers.h"
#include "run/run_sites.h"
#include "support/board_dir.h"
#include "support/faulty_file_system.h"
#include "web/web_sites.h"

namespace {

// The rows pair a site with an errno or an error number. A site is a base plus an offset: on the
// same outputs `Create` reads "create", `Create + 1` "write" and `Create + 3` "sync".
// `FailureFromOs` and `FailureForPath` rows end in the system's text for the errno, while
// `Failure` rows carry no errno and end in words chosen by error number or site.
TEST(FailureWords, NameTheOperationTheFileAndTheReason) {
  const struct {
    Status Failure;
    // Holds the line without its "callsums: " prefix and final LF, which the loop adds before it
    // compares.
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
      {Failure(kErrorAccessDenied, kSiteStampNotAFile),
       "cannot stamp callers.log: not a plain file"},
      {FailureFromOs(EIO, kSiteStampCreate + 2), "cannot close callers.tmp: Input/output error"},
      {FailureFromOs(EEXIST, kSiteStampStillOurs),
       "cannot find the new log under callers.tmp: File exists"},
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
  // Two rows expect callers.tmp although `names` has no field for it: `DescribeFailure` works that
  // name out through the file system, so the test runs inside a board folder of its own.
  BoardDir dir;
  InDirectory here(dir.Path);
  // The fields are filled by position: configuration, log, plain and ANSI bulletin, web page,
  // JSON, lock holder. All are strings, so a field added in the middle of the struct would shift
  // the rest without a compile error. The upper-case CALLSUMS.CFG shows that a line repeats the
  // name it was given, not a built-in one.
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
  // The empty fifth name is the web page's, which makes the last row read "standard output"
  // instead of a path.
  RunFileNames names = {"callsums.cfg", "callers.log", "stats.txt", "stats.ans", "", "fifo.json",
                        ""};
  // With `Clash` set, a `BoardFile` refusal ends in "it is the same file as" and this text. The
  // test above leaves it empty and gets the general words about the board's own files.
  names.Clash = "the caller log callers.log";
  FaultyFileSystem files;
  const struct {
    Status Failure;
    // The bound that the line must state: 10000 reads as "10 s" and 250 as "250 ms". The two clash
    // rows carry one as well, but their words do not use it.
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
    // `DescribeFailure` takes the bound from the file system it is handed, so it has to be set
    // before the call, and anew for each row because the rows share `files`.
    files.OutputStallMilliseconds = c.BoundMs;
    EXPECT_EQ(DescribeFailure(c.Failure, names, files), std::string("callsums: ") + c.Line + "\n");
  }
}

// Gives "root (uid 0)" where user 0 has an account named root, and just "(uid 0)" where the lookup
// finds none. The name is copied into a string at once, since `getpwuid` may reuse its storage on
// the next call.
std::string UserText(uid_t uid) {
  const passwd* entry = getpwuid(uid);
  return (entry != nullptr ? std::string(entry->pw_name) + " " : "") + "(uid " +
         std::to_string(uid) + ")";
}

// A permission failure names who owns the file, or the folder where a name
// is made or removed, with its mode and the user that ran, and the way out:
// run as the owner, or fix the rights. Folders go by their full path.
TEST(FailureWords, APermissionFailureNamesTheOwnerTheModeTheUserAndTheFix) {
  // Root would pass these permission checks, so the failures below are built by hand from an errno
  // and a site. What is real is the owner and mode that `DescribeFailure` looks up on disk.
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to give a file another owner";
  BoardDir dir;
  InDirectory here(dir.Path);
  // The expected lines hold the folder's full path with links resolved; a temporary folder reached
  // through a link would otherwise not match.
  const std::string folder = std::filesystem::canonical(dir.Path).string();
  const uid_t other = 65534;
  dir.Write("callers.log", "");
  ASSERT_EQ(chown("callers.log", other, other), 0);
  ASSERT_EQ(chmod("callers.log", 0640), 0);
  // No stats.txt is put in this folder, so the failure to create it is laid to the folder's rights
  // (0555). stats.ans does exist below, and its own mode 0444 is what that row reports.
  std::filesystem::create_directory(dir.PathOf("bulletins"));
  ASSERT_EQ(chown("bulletins", other, other), 0);
  ASSERT_EQ(chmod("bulletins", 0555), 0);
  dir.Write("stats.ans", "last night's");
  ASSERT_EQ(chown("stats.ans", other, other), 0);
  ASSERT_EQ(chmod("stats.ans", 0444), 0);
  // Fixes the mode that `mine` spells out as 0750, whatever the folder was created with.
  ASSERT_EQ(chmod(".", 0750), 0);
  const std::string me = UserText(geteuid());
  const std::string owner = UserText(other);
  // `by_other` and `as_other` frame the mode, and each row adds the right that its operation
  // needs: "read it", "read and write it", "write it" or "write in it".
  const std::string by_other = " belongs to " + owner + " with mode ";
  const std::string as_other = ", and callsums ran as " + me + ": run callsums as " + owner +
                               ", or fix the rights so that " + me + " may ";
  // The form for a user who already owns the folder: to run as the owner would change nothing, so
  // the line offers only the chmod. Making callers.tmp, deleting callers.bak and stamping in the
  // folder all end this way, for EPERM as for EACCES.
  const std::string mine = "; the folder " + folder + " belongs to " + me +
                           " with mode 0750, and callsums ran as its owner: fix the rights so "
                           "that the owner may write in it (chmod u+wx " + folder + ")";
  const struct {
    Status Failure;
    std::string Line;
  } cases[] = {
      {FailureFromOs(EACCES, kSiteStampLook),
       "cannot open callers.log: Permission denied; callers.log" + by_other + "0640" + as_other +
           "read it"},
      {FailureFromOs(EACCES, kSiteStampReadOnly),
       "cannot stamp callers.log: Permission denied; callers.log" + by_other + "0640" + as_other +
           "read and write it"},
      {FailureFromOs(EACCES, kPlainBulletinSites.Create),
       "cannot create bulletins/stats.txt: Permission denied; the folder " + folder +
           "/bulletins" + by_other + "0555" + as_other + "write in it"},
      // An output that is there is opened itself first: its own rights decide.
      {FailureFromOs(EACCES, kAnsiBulletinSites.Create),
       "cannot create stats.ans: Permission denied; stats.ans" + by_other + "0444" + as_other +
           "write it"},
      {FailureFromOs(EACCES, kSiteStampCreate), "cannot create callers.tmp: Permission denied" + mine},
      {FailureFromOs(EPERM, kSiteStampDropOld),
       "cannot delete callers.bak: Operation not permitted" + mine},
      {FailureFromOs(EACCES, kSiteStampFolderRights),
       "cannot stamp the log in the folder " + folder + ": Permission denied" + mine},
      {FailureFromOs(EACCES, kSiteConfigOpen),
       "cannot open gone/callsums.cfg: Permission denied; callsums ran as " + me +
           ", and the owner of gone/callsums.cfg could not be looked up: run callsums as its "
           "owner, or fix the rights so that " + me + " may read it"},
      // Other failures keep the system's words alone, the folder by its full path.
      {FailureFromOs(EIO, kSiteStampFolderSync),
       "cannot sync the folder " + folder + ": Input/output error"},
      {FailureFromOs(ENOENT, kSiteStampLook), "cannot open callers.log: No such file or directory"},
  };
  // The folder "gone" is never made, so the owner of gone/callsums.cfg cannot be looked up and its
  // row gets the words for that case.
  const RunFileNames names = {"gone/callsums.cfg", "callers.log", "bulletins/stats.txt",
                              "stats.ans",         "",            "",
                              ""};
  for (const auto& c : cases) {
    EXPECT_EQ(DescribeFailure(c.Failure, names, RealFileSystem()), "callsums: " + c.Line + "\n");
  }
  // Comes after the loop because the rows that end in `mine` need mode 0750 while they are
  // checked.
  chmod(".", 0700);
}

// The same site names nofolder/stats.txt in the first test, so it is the empty path, not the site,
// that turns the name into "standard output".
TEST(FailureWords, ABulletinWithoutPathIsStandardOutput) {
  const RunFileNames names = {"callsums.cfg", "callers.log", "", "stats.ans", "", "", ""};
  EXPECT_EQ(DescribeFailure(FailureFromOs(EPIPE, kPlainBulletinSites.Create + 1), names,
                            RealFileSystem()),
            "callsums: cannot write standard output: Broken pipe\n");
}

// Every failure site the sources declare, found as the text of each
// MakeSite(0x...., 0x....) outside the tests, so that a new site is walked
// without being listed here: its code is its own, the report puts it in
// words, and docs/failures.md's location table names it.
std::map<uint32_t, std::string> DeclaredSites() {
  // Maps a site's code to where it was first met, such as "src/run/a.h:12", which serves only to
  // point at it in messages.
  std::map<uint32_t, std::string> sites;
  // The loose pattern counts calls of any form, the strict one below only those with two
  // four-digit hex literals. A call with a named constant, or one split over two lines, gives 1
  // against 0 and is reported.
  const std::regex any_make_site(R"(\bMakeSite\()");
  const std::regex make_site(R"(MakeSite\(0x([0-9A-Fa-f]{4}), 0x([0-9A-Fa-f]{4})\))");
  for (const auto& entry :
       std::filesystem::recursive_directory_iterator(std::string(CALLSUMS_SOURCE_DIR) + "/src")) {
    const std::string path = entry.path().string();
    // Tests make up sites that have no words, such as 0009:0010 above, and these would fail the
    // check that a line starts with "cannot".
    if (!entry.is_regular_file() || path.ends_with("_test.cc") || path.ends_with("/status.h")) {
      continue;
    }
    std::ifstream file(path);
    std::string line;
    for (int number = 1; std::getline(file, line); ++number) {
      // A site written in another way would be missed: each must read so.
      const auto calls = std::distance(
          std::sregex_iterator(line.begin(), line.end(), any_make_site),
          std::sregex_iterator());
      const auto read = std::distance(
          std::sregex_iterator(line.begin(), line.end(), make_site), std::sregex_iterator());
      // An EXPECT, as gtest's ASSERT macros cannot be used in a function that returns a value; the
      // walk goes on and reports further lines too.
      EXPECT_EQ(calls, read) << path << ":" << number << " writes a site otherwise: " << line;
      for (std::sregex_iterator match(line.begin(), line.end(), make_site), end; match != end;
           ++match) {
        // The first number is the high half: 0x0009 and 0x0010 give 0x00090010. Four digits each
        // keep the result within 32 bits.
        const auto code = static_cast<uint32_t>(std::stoul((*match)[1], nullptr, 16) << 16 |
                                                std::stoul((*match)[2], nullptr, 16));
        const std::string where = path.substr(path.find("/src/") + 1) + ":" +
                                  std::to_string(number);
        // `emplace` leaves an existing entry alone and returns false, so the message can still
        // name the place that took the code first.
        EXPECT_TRUE(sites.emplace(code, where).second)
            << where << " repeats the code of " << sites[code];
      }
    }
  }
  return sites;
}

// Turns 0x00090010 into "0009:0010", in upper-case hex, the form in which `Documented` searches
// the table. The nine characters and the NUL fit the buffer.
std::string CodeText(uint32_t site) {
  char text[16];
  std::snprintf(text, sizeof text, "%04X:%04X", static_cast<unsigned>(site >> 16),
                static_cast<unsigned>(site & 0xFFFF));
  return text;
}

// True when a row of the location table starts with the site's code, or a
// row of its segment names its offset.
bool Documented(const std::string& table, uint32_t site) {
  const std::string code = CodeText(site);
  std::istringstream rows(table);
  for (std::string row; std::getline(rows, row);) {
    // The first five characters include the colon, as in "0009:", so only rows of the same segment
    // go on to the two checks below.
    if (!row.starts_with("| " + code.substr(0, 5))) continue;
    if (row.starts_with("| " + code + " ")) return true;
    // The offset must stand between spaces. A row that starts "| 0009:0010 to 0012 |" covers 0010
    // and 0012 but not 0011, for ranges are not worked out.
    if (row.find(" " + code.substr(5) + " ") != std::string::npos) return true;
  }
  return false;
}

TEST(FailureSites, EachHasACodeOfItsOwnWordsAndARowInTheLocationTable) {
  // The walk itself checks that no code is used twice, and its failures count against this test.
  const std::map<uint32_t, std::string> sites = DeclaredSites();
  // Without a floor, a walk that matched nothing would leave the loop below empty and the test
  // would pass.
  ASSERT_GT(sites.size(), 50u);
  std::ifstream doc(std::string(CALLSUMS_SOURCE_DIR) + "/docs/failures.md");
  // The extra parentheses keep this from being parsed as a function declaration. If the document
  // cannot be opened the table is empty, and the row check fails for each site.
  const std::string table((std::istreambuf_iterator<char>(doc)), std::istreambuf_iterator<char>());
  BoardDir dir;
  InDirectory here(dir.Path);
  const RunFileNames names = {"callsums.cfg", "callers.log", "stats.txt", "stats.ans",
                              "stats.html",   "stats.json",  ""};
  for (const auto& [site, where] : sites) {
    SCOPED_TRACE(where + ", site " + CodeText(site));
    // One error number without an errno serves for all sites, as only the site's own words matter
    // here: one that has none reads "operation 0009:0020 failed" and misses the "cannot" checked
    // next.
    const std::string line = DescribeFailure(Failure(kErrorAccessDenied, site), names,
                                             RealFileSystem());
    EXPECT_TRUE(line.starts_with("callsums: cannot ")) << line;
    EXPECT_TRUE(Documented(table, site));
  }
}

}  // namespace
