#include "run/board_guards.h"

#include <vector>

#include "bulletin/bulletin_links.h"
#include "bulletin/bulletin_sites.h"
#include "log/stamp/log_files.h"
#include "platform/dos_path.h"
#include "platform/error_numbers.h"
#include "platform/path_walk.h"
#include "web/web_sites.h"

namespace {

// The board's own files: what a bulletin must never be written over.
std::vector<PathEnd> BoardFiles(FileSystem& files, const std::string& config_path,
                                const std::string& log_path) {
  const size_t slash = log_path.find_last_of('/');
  const std::string folder = slash == std::string::npos ? "" : log_path.substr(0, slash + 1);
  const std::string name = log_path.substr(folder.size());
  std::vector<std::string> paths = {config_path, log_path, folder + SiblingName(name, "tmp"),
                                    folder + SiblingName(name, "bak")};
  // A linked log is rewritten beside the file it points to.
  if (LogFiles names; FindLogFiles(files, log_path, names).Ok()) {
    paths.push_back(names.Temporary);
    paths.push_back(names.Backup);
  }
  std::vector<PathEnd> ends;
  for (const std::string& path : paths) ends.push_back(FollowPath(files, path));
  return ends;
}

bool SameFolder(FileSystem& files, const PathEnd& a, const PathEnd& b) {
  struct stat a_facts {};
  struct stat b_facts {};
  return files.StatLink(a.Folder.c_str(), &a_facts) == 0 &&
         files.StatLink(b.Folder.c_str(), &b_facts) == 0 && SameFile(a_facts, b_facts);
}

bool NamesBoardFile(FileSystem& files, const PathEnd& bulletin, const PathEnd& board) {
  if (bulletin.Found && board.Found) return SameFile(bulletin.Facts, board.Facts);
  // A file yet to be made takes any letter case of the name, as on DOS.
  return SameDosName(bulletin.Name, board.Name) &&
         SameFolder(files, bulletin, board);
}

Status CheckBulletinPath(FileSystem& files, std::string_view path,
                         const std::vector<PathEnd>& board_files, const BulletinSites& sites) {
  if (path.empty()) return Success();
  const PathEnd end = FollowPath(files, path);
  for (const PathEnd& board : board_files) {
    if (NamesBoardFile(files, end, board)) return Failure(kErrorAccessDenied, sites.BoardFile);
  }
  return CheckBulletinLinks(files, path, sites.PlantedLink);
}

}  // namespace

Status CheckBulletinPaths(FileSystem& files, const std::string& config_path,
                          const std::string& log_path, std::string_view plain_path,
                          std::string_view ansi_path) {
  const std::vector<PathEnd> board_files = BoardFiles(files, config_path, log_path);
  if (Status status = CheckBulletinPath(files, plain_path, board_files, kPlainBulletinSites);
      !status.Ok()) {
    return status;
  }
  return CheckBulletinPath(files, ansi_path, board_files, kAnsiBulletinSites);
}

Status CheckWebFilePaths(FileSystem& files, const std::string& config_path,
                         const std::string& log_path, std::string_view plain_path,
                         std::string_view ansi_path, std::string_view web_path,
                         std::string_view json_path) {
  if (web_path.empty() && json_path.empty()) return Success();
  std::vector<PathEnd> taken = BoardFiles(files, config_path, log_path);
  for (const std::string_view bulletin : {plain_path, ansi_path}) {
    if (!bulletin.empty()) taken.push_back(FollowPath(files, bulletin));
  }
  if (Status status = CheckBulletinPath(files, web_path, taken, kWebPageSites); !status.Ok()) {
    return status;
  }
  if (!web_path.empty()) taken.push_back(FollowPath(files, web_path));
  return CheckBulletinPath(files, json_path, taken, kJsonSites);
}
