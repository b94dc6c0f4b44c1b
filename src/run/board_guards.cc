#include "run/board_guards.h"

#include <cerrno>
#include <vector>

#include "bulletin/bulletin_links.h"
#include "bulletin/bulletin_sites.h"
#include "bulletin/output_descriptors.h"
#include "log/stamp/log_files.h"
#include "platform/dos_path.h"
#include "platform/error_numbers.h"
#include "platform/path_walk.h"
#include "web/web_sites.h"

namespace {

// A file that an output must not be written over, and how to name it.
struct TakenFile {
  PathEnd End;
  std::string Path;  // as the run uses it
  std::string What;  // "the caller log callers.log"
  bool DosName;      // found as DOS finds names, in any letter case
  int Descriptor;    // written through this inherited descriptor, or -1
};

TakenFile Taken(FileSystem& files, std::string_view path, const std::string& what, bool dos_name) {
  TakenFile taken{{}, std::string(path), what + " " + std::string(path), dos_name,
                  InheritedDescriptor(path)};
  // A name of an inherited descriptor is written through it, not opened by
  // its name: what it is open on is what it writes.
  if (taken.Descriptor >= 0) {
    taken.End.Found = files.StatOpen(taken.Descriptor, &taken.End.Facts) == 0;
  } else {
    taken.End = FollowPath(files, path);
  }
  return taken;
}

// The board's own files: what a bulletin must never be written over. Their
// names are the board's DOS names, found in any letter case.
std::vector<TakenFile> BoardFiles(FileSystem& files, const std::string& config_path,
                                  const std::string& log_path) {
  const size_t slash = log_path.find_last_of('/');
  const std::string folder = slash == std::string::npos ? "" : log_path.substr(0, slash + 1);
  const std::string name = log_path.substr(folder.size());
  std::vector<TakenFile> taken = {
      Taken(files, config_path, "the configuration", true),
      Taken(files, log_path, "the caller log", true),
      Taken(files, folder + SiblingName(name, "tmp"), "the caller log's new copy", true),
      Taken(files, folder + SiblingName(name, "bak"), "the caller log's backup", true)};
  // A linked log is rewritten beside the file it points to.
  if (LogFiles names; FindLogFiles(files, log_path, names).Ok()) {
    taken.push_back(Taken(files, names.Temporary, "the caller log's new copy", true));
    taken.push_back(Taken(files, names.Backup, "the caller log's backup", true));
  }
  return taken;
}

bool SameFolder(FileSystem& files, const PathEnd& a, const PathEnd& b) {
  struct stat a_facts {};
  struct stat b_facts {};
  return files.StatLink(a.Folder.c_str(), &a_facts) == 0 &&
         files.StatLink(b.Folder.c_str(), &b_facts) == 0 && SameFile(a_facts, b_facts);
}

// The same file: the same device and inode, where both are there. A device
// such as /dev/null takes any number of outputs. A file yet to be made is
// the same when the folder is and the name is, in any letter case where
// either name is one that DOS finds so.
bool SameOutput(FileSystem& files, const TakenFile& output, const TakenFile& taken) {
  const PathEnd& a = output.End;
  const PathEnd& b = taken.End;
  if (a.Found && b.Found) return SameFile(a.Facts, b.Facts) && !S_ISCHR(a.Facts.st_mode);
  if (output.Descriptor >= 0 || taken.Descriptor >= 0) return false;
  const bool same_name = output.DosName || taken.DosName ? SameDosName(a.Name, b.Name)
                                                         : a.Name == b.Name;
  return same_name && SameFolder(files, a, b);
}

Status CheckOutputPath(FileSystem& files, const TakenFile& output,
                       const std::vector<TakenFile>& taken, const BulletinSites& sites,
                       std::string& clash) {
  for (const TakenFile& other : taken) {
    if (SameOutput(files, output, other)) {
      clash = other.What;
      return Failure(kErrorAccessDenied, sites.BoardFile);
    }
  }
  // Nothing is opened by the name of an inherited descriptor; the name of
  // one the program was not given would lead to one of its own files.
  if (output.Descriptor >= 0) return Success();
  if (DescriptorNamedBy(output.Path) >= 0) return FailureFromOs(EBADF, sites.Create);
  return CheckBulletinLinks(files, output.Path, sites.PlantedLink);
}

}  // namespace

Status CheckBulletinPaths(FileSystem& files, const std::string& config_path,
                          const std::string& log_path, std::string_view plain_path,
                          std::string_view ansi_path, std::string& clash) {
  const std::vector<TakenFile> board_files = BoardFiles(files, config_path, log_path);
  const struct {
    std::string_view Path;
    const char* What;
    const BulletinSites& Sites;
  } bulletins[] = {{plain_path, "the plain bulletin", kPlainBulletinSites},
                   {ansi_path, "the ANSI bulletin", kAnsiBulletinSites}};
  for (const auto& bulletin : bulletins) {
    if (bulletin.Path.empty()) continue;
    const TakenFile output = Taken(files, bulletin.Path, bulletin.What, true);
    if (Status status = CheckOutputPath(files, output, board_files, bulletin.Sites, clash);
        !status.Ok()) {
      return status;
    }
  }
  return Success();
}

Status CheckWebFilePaths(FileSystem& files, const std::string& config_path,
                         const std::string& log_path, std::string_view plain_path,
                         std::string_view ansi_path, std::string_view web_path,
                         std::string_view json_path, std::string& clash) {
  if (web_path.empty() && json_path.empty()) return Success();
  std::vector<TakenFile> taken = BoardFiles(files, config_path, log_path);
  if (!plain_path.empty()) taken.push_back(Taken(files, plain_path, "the plain bulletin", true));
  if (!ansi_path.empty()) taken.push_back(Taken(files, ansi_path, "the ANSI bulletin", true));
  // Host paths, used as given: their letter case is their own.
  if (!web_path.empty()) {
    const TakenFile page = Taken(files, web_path, "the web page", false);
    if (Status status = CheckOutputPath(files, page, taken, kWebPageSites, clash); !status.Ok()) {
      return status;
    }
    taken.push_back(page);
  }
  if (json_path.empty()) return Success();
  return CheckOutputPath(files, Taken(files, json_path, "the JSON figures", false), taken,
                         kJsonSites, clash);
}
