/*
 * Turns a failed run's Status into one line of plain words for the person running callsums.
 * DescribeFailure looks up the site in kSiteWords, which gives the operation, the file concerned
 * and sometimes a fixed reason; FileName then turns the kind of file into this run's actual name.
 * The reason comes from the most specific source that applies: special cases first, then the
 * errno, then the table, and last the error number. For a permission error, RightsWords looks at
 * the owner and mode on disk and adds what to change. Names from outside pass through ShownSafely
 * before they enter the line.
 */
#include "run/failure_words.h"

#include <limits.h>
#include <pwd.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "bulletin/bulletin_sites.h"
#include "log/stamp/log_files.h"
#include "log/log_sites.h"
#include "platform/error_numbers.h"
#include "platform/text_reader.h"
#include "run/config.h"
#include "run/run_sites.h"
#include "run/shown_safely.h"
#include "web/web_sites.h"

namespace {

// Which of the run's files a site concerns. The table can hold only this kind, as the real names
// are known at run time; FileName resolves them. None is for an operation whose words already say
// everything.
enum class BoardFile {
  None, Config, Log, LogTemporary, LogBackup, LogFolder, Plain, Ansi, WebPage, Json
};

// A site that opens a file also reads or writes it at +1, closes it at +2
// and, when written, syncs it at +3.
enum class SiteKind { Single, Reading, Writing };

// The words for one site. With Kind left at Single the row matches its own site alone; Reading and
// Writing let FindWords also match the steps numbered after it.
struct SiteWords {
  uint32_t Site;
  const char* Operation;  // "cannot <Operation> <file>"
  BoardFile File;
  SiteKind Kind = SiteKind::Single;
  const char* Reason = nullptr;  // when the failure has no errno of its own
};

// One row per site; a new site needs one row here to be put in words.
constexpr SiteWords kSiteWords[] = {
    {kSiteConfigOpen, "open", BoardFile::Config, SiteKind::Reading},
    {kSiteConfigOwner, "use", BoardFile::Config, SiteKind::Single,
     "run as root, another user may write it"},
    {kSiteConfigPlainPathNul, "use line 3 of", BoardFile::Config, SiteKind::Single,
     "the plain bulletin's path there holds a NUL byte, which ends a file name"},
    {kSiteConfigAnsiPathNul, "use line 4 of", BoardFile::Config, SiteKind::Single,
     "the ANSI bulletin's path there holds a NUL byte, which ends a file name"},
    {kSiteBoardLock, "lock the board folder", BoardFile::None, SiteKind::Single,
     "another process kept the board locked for the whole wait"},
    {kSiteStampLinkLook, "look at", BoardFile::Log},
    {kSiteStampLinkRead, "read the link", BoardFile::Log},
    {kSiteStampLook, "open", BoardFile::Log, SiteKind::Reading},
    {kSiteStampFacts, "read the permission bits, owner and times of", BoardFile::Log},
    {kSiteStampNotAFile, "stamp", BoardFile::Log, SiteKind::Single, "not a plain file"},
    {kSiteStampPlantedLink, "stamp", BoardFile::Log, SiteKind::Single,
     "run as root, a link that another user could have planted leads to it"},
    {kSiteStampSeveralNames, "stamp", BoardFile::Log, SiteKind::Single,
     "it has several names (hard links), which a rewrite would split"},
    {kSiteStampReadOnly, "stamp", BoardFile::Log, SiteKind::Single, "it is read-only"},
    {kSiteStampCopy, "open for the copy", BoardFile::Log, SiteKind::Reading},
    {kSiteStampReplaced, "swap in the new log for", BoardFile::Log, SiteKind::Single,
     "it was replaced or cut short during the rewrite"},
    {kSiteStampInUse, "swap in the new log for", BoardFile::Log, SiteKind::Single,
     "another program holds it open for writing"},
    {kSiteStampStillWritten, "carry over the lines written to", BoardFile::LogBackup,
     SiteKind::Single, "another program kept writing to the old log after the swap, or the new log never "
     "rested at a line end"},
    {kSiteStampCarryRoom, "make room in the new log for the lines still to come from",
     BoardFile::LogBackup, SiteKind::Single,
     "the file size limit or the disk; they stay there, kept for the next run"},
    {kSiteStampOwnerLost, "stamp", BoardFile::Log, SiteKind::Single,
     "a new copy could not keep its owner and group, and a user who may write it now "
     "could not write the copy; run as the log's owner"},
    {kSiteStampFolderRights, "stamp the log in the folder", BoardFile::LogFolder},
    {kSiteStampFollowUp, "carry over the lines kept in", BoardFile::LogBackup, SiteKind::Reading},
    {kSiteStampFollowUpLog, "carry over the lines kept in callers.bak into", BoardFile::Log,
     SiteKind::Writing},
    {kSiteStampCreate, "create", BoardFile::LogTemporary, SiteKind::Writing},
    {kSiteStampOwner, "give the old log's owner to", BoardFile::LogTemporary},
    {kSiteStampMode, "give the old log's permission bits to", BoardFile::LogTemporary},
    {kSiteStampTimes, "give the old log's times to", BoardFile::LogTemporary},
    {kSiteStampMade, "look at", BoardFile::LogTemporary},
    {kSiteStampStillOurs, "find the new log under", BoardFile::LogTemporary},
    {kSiteStampKeepOld, "link the old log as", BoardFile::LogBackup},
    {kSiteStampSwap, "put the new log in place as", BoardFile::Log},
    {kSiteStampFolder, "open the folder", BoardFile::LogFolder},
    {kSiteStampFolderSync, "sync the folder", BoardFile::LogFolder},
    {kSiteStampFolderClose, "close the folder", BoardFile::LogFolder},
    {kSiteStampDropOld, "delete", BoardFile::LogBackup},
    {kSiteStampDropSync, "sync the folder", BoardFile::LogFolder},
    {kSiteCountingOpen, "open", BoardFile::Log, SiteKind::Reading},
    {kSiteCountingReopen, "open for counting", BoardFile::Log, SiteKind::Reading},
    {kPlainBulletinSites.Create, "create", BoardFile::Plain, SiteKind::Writing},
    {kPlainBulletinSites.KeepMode, "keep the old permission bits of", BoardFile::Plain},
    {kPlainBulletinSites.Replace, "replace", BoardFile::Plain},
    {kPlainBulletinSites.BoardFile, "write the plain bulletin to", BoardFile::Plain,
     SiteKind::Single, "it is one of the board's own files"},
    {kPlainBulletinSites.PlantedLink, "write the plain bulletin to", BoardFile::Plain,
     SiteKind::Single, "run as root, a link that another user could have planted leads to it"},
    {kAnsiBulletinSites.Create, "create", BoardFile::Ansi, SiteKind::Writing},
    {kAnsiBulletinSites.KeepMode, "keep the old permission bits of", BoardFile::Ansi},
    {kAnsiBulletinSites.Replace, "replace", BoardFile::Ansi},
    {kAnsiBulletinSites.BoardFile, "write the ANSI bulletin to", BoardFile::Ansi,
     SiteKind::Single, "it is one of the board's own files"},
    {kAnsiBulletinSites.PlantedLink, "write the ANSI bulletin to", BoardFile::Ansi,
     SiteKind::Single, "run as root, a link that another user could have planted leads to it"},
    {kWebPageSites.Create, "create", BoardFile::WebPage, SiteKind::Writing},
    {kWebPageSites.KeepMode, "keep the old permission bits of", BoardFile::WebPage},
    {kWebPageSites.Replace, "replace", BoardFile::WebPage},
    {kWebPageSites.BoardFile, "write the web page to", BoardFile::WebPage, SiteKind::Single,
     "it is one of the board's own files, a bulletin or the JSON's file"},
    {kWebPageSites.PlantedLink, "write the web page to", BoardFile::WebPage, SiteKind::Single,
     "run as root, a link that another user could have planted leads to it"},
    {kJsonSites.Create, "create", BoardFile::Json, SiteKind::Writing},
    {kJsonSites.KeepMode, "keep the old permission bits of", BoardFile::Json},
    {kJsonSites.Replace, "replace", BoardFile::Json},
    {kJsonSites.BoardFile, "write the JSON figures to", BoardFile::Json, SiteKind::Single,
     "it is one of the board's own files, a bulletin or the web page's file"},
    {kJsonSites.PlantedLink, "write the JSON figures to", BoardFile::Json, SiteKind::Single,
     "run as root, a link that another user could have planted leads to it"},
    {kSitePlainBulletinPath, "find a host file for", BoardFile::Plain},
    {kSiteAnsiBulletinPath, "find a host file for", BoardFile::Ansi},
};

// A named array and not a literal in place, because DescribeFailure recognises this step by
// comparing the pointer, not the text. StepWords must return this very array.
constexpr char kReadPastBound[] = "read all of";
// ReasonOfBound spells the bounds out as 64 KiB and 64 MiB. Changing either constant stops the
// build here until those words are changed too.
static_assert(kConfigDeviceBound == 64 * 1024 && kDeviceReadBound == 64 * 1024 * 1024,
              "ReasonOfBound names the bounds");

// The words for the step `step` after a file's open: read or write, close,
// sync, and for a file read, a device's read past its bound.
const char* StepWords(SiteKind kind, uint32_t step) {
  // Single rows do not come here, since FindWords skips them, so any kind other than Writing is
  // Reading.
  if (step == 1) return kind == SiteKind::Writing ? "write" : "read";
  if (step == 2) return "close";
  // Steps 3 and 4 each belong to one kind: a reading site has no sync and a writing site has no
  // bound. The other pairings give null, and FindWords goes on to the next row.
  if (step == 3 && kind == SiteKind::Writing) return "sync";
  if (step == 4 && kind == SiteKind::Reading) return kReadPastBound;
  return nullptr;
}

// Only the configuration has the smaller bound; any other file gets the 64 MiB words.
const char* ReasonOfBound(BoardFile file) {
  return file == BoardFile::Config
             ? "it is not a plain file, and such a one is read no further than 64 KiB"
             : "it is not a plain file, and such a one is read no further than 64 MiB";
}

// The row for `site` and the operation's words, or null.
const SiteWords* FindWords(uint32_t site, const char*& operation) {
  // Exact sites are tried over the whole table before any step is. A site with a row of its own
  // thus keeps its own words, even where it lies within four of an opening site.
  for (const SiteWords& row : kSiteWords) {
    if (row.Site == site) {
      // DescribeFailure later compares this pointer with row->Operation to tell an exact match
      // from a step, so the row's own pointer must be handed out here, not a copy of the text.
      operation = row.Operation;
      return &row;
    }
  }
  for (const SiteWords& row : kSiteWords) {
    // The difference below is unsigned, so a site smaller than the row's would wrap round to a
    // huge step; equal sites were already settled by the first loop.
    if (row.Kind == SiteKind::Single || site <= row.Site) continue;
    if (const char* words = StepWords(row.Kind, site - row.Site)) {
      operation = words;
      return &row;
    }
  }
  return nullptr;
}

// A folder by its full path, which says more than "." in a transcript.
std::string FullPath(const std::string& path) {
  // realpath fails when some part of the path does not exist. An absolute path is then returned as
  // it is, and a relative one is put behind the current directory: "bull" in /bbs becomes
  // "/bbs/bull". If even that directory cannot be had, the path stays as given.
  char full[PATH_MAX];
  if (realpath(path.c_str(), full) != nullptr) return full;
  if (!path.empty() && path.front() == '/') return path;
  char here[PATH_MAX];
  if (getcwd(here, sizeof here) == nullptr) return path;
  return std::string(here) + "/" + path;
}

// The name to show for a kind of file, from the names of this run. An empty name is possible and
// has a meaning for an output: DescribeFailure shows it as "standard output".
std::string FileName(BoardFile file, const RunFileNames& names, FileSystem& files) {
  LogFiles log;
  const bool log_derived = file == BoardFile::LogTemporary || file == BoardFile::LogBackup ||
                           file == BoardFile::LogFolder;
  // The temporary, the backup and the folder are worked out from the log's path, which takes file
  // system calls that can fail too. The log's own name is then the nearest thing to show. The
  // other kinds skip these calls.
  if (log_derived && !FindLogFiles(files, names.Log, log).Ok()) return names.Log;
  // Without a default, a compiler can warn when a new BoardFile has no case here.
  switch (file) {
    case BoardFile::None: return "";
    case BoardFile::Config: return names.Config;
    case BoardFile::Log: return names.Log;
    case BoardFile::LogTemporary: return log.Temporary;
    case BoardFile::LogBackup: return log.Backup;
    case BoardFile::LogFolder: return FullPath(log.Folder);
    case BoardFile::Plain: return names.PlainBulletin;
    case BoardFile::Ansi: return names.AnsiBulletin;
    case BoardFile::WebPage: return names.WebPage;
    case BoardFile::Json: return names.Json;
  }
  return "";
}

// The reason of a failure that came without an errno, from its error number.
const char* ReasonOfErrorNumber(int error_number) {
  switch (error_number) {
    case kErrorFileNotFound: return "file not found";
    case kErrorPathNotFound: return "path not found";
    case kErrorTooManyOpenFiles: return "too many open files";
    case kErrorAccessDenied: return "access denied";
    case kErrorDiskWrite: return "the disk is full: a write stored less than asked";
    case kErrorFileNotOpen: return "the file was not open";
    case kErrorNotOpenForInput: return "the file was not open for reading";
    case kErrorNotOpenForOutput: return "the file was not open for writing";
    case kErrorWriteProtected: return "write-protected";
    case kErrorDriveNotReady: return "drive not ready";
    case kErrorDeviceWriteFault: return "device write fault";
    default: return "hardware failure, or another error";
  }
}

// Why root does not read the configuration: who else may write it.
std::string ForeignConfigWords(const std::string& config) {
  struct stat st {};
  std::string writer;
  // The link itself is looked at first, since whoever owns it can point it elsewhere whatever the
  // rights of its target. A link owned by root falls through to stat, which follows it and judges
  // the file behind it.
  if (lstat(config.c_str(), &st) == 0 && S_ISLNK(st.st_mode) && st.st_uid != 0) {
    writer = ForeignConfigWriter(st) + " (a link)";
  } else if (stat(config.c_str(), &st) == 0) {
    writer = ForeignConfigWriter(st);
  }
  // An empty writer means that both looks failed or that no name came back; the sentence then
  // still reads well with "another user".
  return "run as root, it may be written by " + (writer.empty() ? "another user" : writer) +
         ", who would choose where root writes; run callsums as the board's user";
}

// The log's owner by name and number, for the words of a first run refused
// for the owner's sake.
std::string OwnerOf(const std::string& log) {
  struct stat st {};
  // The result is a suffix to a line that is already complete, so when the log cannot be looked up
  // it is simply left out.
  if (stat(log.c_str(), &st) != 0) return "";
  std::string words = " (its owner: ";
  // An owner may have no entry in the user database, for example after the account was removed;
  // the number alone is then shown.
  if (const passwd* entry = getpwuid(st.st_uid); entry != nullptr) {
    words += ShownSafely(entry->pw_name);
    words += ", ";
  }
  return words + "uid " + std::to_string(st.st_uid) + ")";
}

// A pipe, FIFO or device that took nothing for the bound: no program
// opened it to read (`at_open`), or its reader stopped reading.
std::string StallWords(bool at_open, int bound_ms) {
  // Whole seconds are shown as such and anything else in milliseconds: 10000 gives "10 s", 1500
  // gives "1500 ms".
  const std::string bound = bound_ms % 1000 == 0 ? std::to_string(bound_ms / 1000) + " s"
                                                 : std::to_string(bound_ms) + " ms";
  return at_open ? "no program opened it to read within " + bound
                 : "it took nothing for " + bound + ", its reader does not read";
}

// Whether the failure is an output's clash with another file of the run, for any of the four
// outputs. For these sites DescribeFailure can name the other file from names.Clash, which says
// more than the table's general reason.
bool IsBoardFileSite(uint32_t site) {
  for (const BulletinSites* sites :
       {&kPlainBulletinSites, &kAnsiBulletinSites, &kWebPageSites, &kJsonSites}) {
    if (site == sites->BoardFile) return true;
  }
  return false;
}

// Whether a failure of `operation` on a file is its folder's rights: making,
// replacing, linking or removing a name is.
bool FolderDecides(const SiteWords& row, const char* operation) {
  if (row.File == BoardFile::LogFolder) return true;
  // These texts must equal the Operation words in kSiteWords letter for letter. Rewording a row
  // there without changing it here would make RightsWords speak of the file's rights where the
  // folder's matter.
  for (const char* words : {"create", "replace", "delete", "link the old log as",
                            "put the new log in place as"}) {
    // The contents are compared, since equal literals in different places need not share an
    // address. A later step such as "write" matches none of them: by then the name has been made,
    // and the file's own rights count.
    if (std::strcmp(operation, words) == 0) return true;
  }
  return false;
}

// An output that is there is opened itself before a new file is made (so
// that it can take the new text where its folder takes no new file), and an
// old one that may not be written fails its create: its own rights decide.
bool OldOutputDecides(const SiteWords& row, const char* operation, const std::string& file) {
  const bool output = row.File == BoardFile::Plain || row.File == BoardFile::Ansi ||
                      row.File == BoardFile::WebPage || row.File == BoardFile::Json;
  // stat follows a link, so it is the file that would be written that is judged. A folder in the
  // output's place is no old output.
  struct stat st {};
  return output && std::strcmp(operation, "create") == 0 && !file.empty() &&
         stat(file.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

// The folder part of a path: "." for "bull.txt", "/" for "/bull.txt" and "/bbs" for
// "/bbs/bull.txt". The root needs its own case, as cutting at the slash would leave an empty
// string.
std::string FolderOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// A user as "sysop (uid 1000)", or only "(uid 1000)" when the number has no entry in the user
// database.
std::string UserOf(uid_t uid) {
  std::string words;
  if (const passwd* entry = getpwuid(uid); entry != nullptr) {
    words = ShownSafely(entry->pw_name) + " ";
  }
  return words + "(uid " + std::to_string(uid) + ")";
}

// What a permission failure needs: who owns the file (or its folder) and
// with which mode, who ran, and the two ways out.
std::string RightsWords(const SiteWords& row, const char* operation, const std::string& file) {
  // An old output takes precedence over the folder: both tests hold for "create" on an existing
  // bulletin, and there the file's own rights are the ones to fix.
  const bool old_output = OldOutputDecides(row, operation, file);
  const bool folder = FolderDecides(row, operation) && !old_output;
  // For LogFolder the name from FileName already stands for the folder, so taking its parent would
  // point one level too high. For other files the folder is derived from the name and made a full
  // path.
  const std::string target =
      folder && row.File != BoardFile::LogFolder ? FullPath(FolderOf(file)) : file;
  const std::string shown = folder ? "the folder " + ShownSafely(target) : ShownSafely(file);
  // The effective user, because that is the one whose rights the kernel checks.
  const std::string me = UserOf(geteuid());
  const char* rights = folder                          ? "write in it"
                       : old_output                    ? "write it"
                       : row.Kind == SiteKind::Reading ? "read it"
                                                       : "read and write it";
  struct stat st {};
  // The lookup can fail for the same lack of rights that is being reported, for instance in a
  // folder that may not be searched. The advice is then given without owner and mode.
  if (stat(target.c_str(), &st) != 0) {
    return "; callsums ran as " + me + ", and the owner of " + shown +
           " could not be looked up: run callsums as its owner, or fix the rights so that " +
           me + " may " + rights;
  }
  // The mask drops the file type and keeps the permission bits with setuid, setgid and sticky, so
  // a plain file's 0100644 is shown as 0644. Four octal digits and the end byte fit.
  char mode[8];
  std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
  const std::string words = "; " + shown + " belongs to " + UserOf(st.st_uid) +
                            " with mode " + mode + ", and callsums ran as ";
  // Advice to run as the owner would be no help to the owner, so the way out named here is a
  // chmod.
  if (st.st_uid == geteuid()) {
    // Making or replacing a name in a folder takes both write and search permission, hence "wx";
    // an old output needs only "w".
    const char* bits = folder                          ? "wx"
                       : old_output                    ? "w"
                       : row.Kind == SiteKind::Reading ? "r"
                                                       : "rw";
    return words + "its owner: fix the rights so that the owner may " + rights + " (chmod u+" +
           bits + " " + ShownSafely(target) + ")";
  }
  return words + me + ": run callsums as " + UserOf(st.st_uid) +
         ", or fix the rights so that " + me + " may " + rights;
}

}  // namespace

std::string DescribeFailure(const Status& failure, const RunFileNames& names, FileSystem& files) {
  const char* operation = nullptr;
  const SiteWords* row = FindWords(failure.Site, operation);
  std::string line = "callsums: ";
  // A site without words is still reported, as its two hex halves, in the same form as
  // FormatFailureReport prints them.
  if (row == nullptr) {
    char code[32];
    std::snprintf(code, sizeof code, "operation %04X:%04X failed",
                  static_cast<unsigned>(failure.Site >> 16),
                  static_cast<unsigned>(failure.Site & 0xFFFF));
    line += code;
  } else {
    line += "cannot ";
    line += operation;
    const std::string file = FileName(row->File, names, files);
    if (row->File != BoardFile::None) {
      line += ' ';
      line += file.empty() ? "standard output" : ShownSafely(file);
    }
  }
  line += ": ";
  // The order of these branches matters: each one is more exact than those after it. The first two
  // ask for OsError to be 0, so that a real system error at the same site gets its errno's words
  // instead.
  if (failure.Site == kSiteConfigOwner && failure.OsError == 0) {
    line += ForeignConfigWords(names.Config);
  } else if (failure.Site == kSiteBoardLock && failure.OsError == 0 && !names.LockHolder.empty()) {
    line += "the board is locked by another process, " + ShownSafely(names.LockHolder) +
            ", and it kept the lock for the whole wait";
  } else if (failure.OsError == ETIMEDOUT && row != nullptr && row->Kind == SiteKind::Writing) {
    // The row's own site is the open, where no reader came; a later step means that one had come
    // and then stopped taking data.
    line += StallWords(failure.Site == row->Site, files.OutputStallMilliseconds);
  } else if (failure.OsError != 0) {
    // The errno is the one kept in the Status, so the system calls made above to find the file's
    // name cannot have changed it.
    line += std::strerror(failure.OsError);
    // Only a refusal for lack of rights, with a file to look at, gets the advice about owner and
    // mode.
    if (row != nullptr && row->File != BoardFile::None &&
        (failure.OsError == EACCES || failure.OsError == EPERM)) {
      line += RightsWords(*row, operation, FileName(row->File, names, files));
    }
  } else if (row != nullptr && IsBoardFileSite(failure.Site) && !names.Clash.empty()) {
    line += "it is the same file as " + ShownSafely(names.Clash);
  } else if (row != nullptr && operation == kReadPastBound) {
    line += ReasonOfBound(row->File);
  } else if (row != nullptr && row->Reason != nullptr && operation == row->Operation) {
    line += row->Reason;
  } else {
    line += ReasonOfErrorNumber(failure.ErrorNumber);
  }
  // Completes the table's advice to run as the log's owner by saying who that is. It is added
  // after the reason, whichever branch gave it.
  if (failure.Site == kSiteStampOwnerLost) line += OwnerOf(names.Log);
  line += '\n';
  return line;
}
