#pragma once

#include <string>
#include <string_view>

#include "platform/file_system.h"
#include "platform/status.h"

/// Checks both bulletin paths before the run writes anything, so that a
/// mistaken or planted path harms nothing. Fails with error 5, `clash` then
/// naming the file it would be written over ("the caller log callers.log"):
/// - at the bulletin's BoardFile site when its path names the caller log at
///   `log_path`, the configuration at `config_path`, or the log's
///   temporary or backup file: the same file (device and inode, a character
///   device such as /dev/null excepted), or, where one of the two does not
///   exist yet, the same name in any letter case in the same folder;
/// - run as root, at its PlantedLink site when a symbolic link on the way,
///   or the file as one name of several, could have been planted by another
///   user (see FollowPath).
/// An empty path (standard output) passes; a name of a descriptor the
/// program was started with (/dev/stdout) is judged by what it is open on,
/// and one of a descriptor it was not started with fails at `Create` (103,
/// EBADF): by then that number may be one of the run's own files.
/// Paths are host paths.
[[nodiscard]] Status CheckBulletinPaths(FileSystem& files, const std::string& config_path,
                                        const std::string& log_path, std::string_view plain_path,
                                        std::string_view ansi_path, std::string& clash);

/// The same checks for the paths of --html and --json, at the sites of
/// kWebPageSites and kJsonSites: neither names a board file, a bulletin (at
/// the resolved `plain_path` or `ansi_path`), or the other's file. Their
/// names are host names, used as given: a file yet to be made is the same
/// as another only by the same name in the same letter case, where either
/// is a bulletin's or a board file's name in any case. Empty paths, which
/// ask for no file or for standard output, pass.
[[nodiscard]] Status CheckWebFilePaths(FileSystem& files, const std::string& config_path,
                                       const std::string& log_path, std::string_view plain_path,
                                       std::string_view ansi_path, std::string_view web_path,
                                       std::string_view json_path, std::string& clash);
