#pragma once

#include <string>
#include <string_view>

#include "platform/file_system.h"
#include "platform/status.h"

/// Checks both bulletin paths before the run writes anything, so that a
/// mistaken or planted path harms nothing. Fails with error 5:
/// - at the bulletin's BoardFile site when its path names the caller log at
///   `log_path`, the configuration at `config_path`, or the log's
///   temporary or backup file: the same file, or, where one of the two does
///   not exist yet, the same name in any letter case in the same folder;
/// - run as root, at its PlantedLink site when a symbolic link on the way,
///   or the file as one name of several, could have been planted by another
///   user (see FollowPath).
/// An empty path (standard output) passes. Paths are host paths.
[[nodiscard]] Status CheckBulletinPaths(FileSystem& files, const std::string& config_path,
                                        const std::string& log_path, std::string_view plain_path,
                                        std::string_view ansi_path);

/// The same checks for the paths of --html and --json, at the sites of
/// kWebPageSites and kJsonSites: neither names a board file, a bulletin (at
/// the resolved `plain_path` or `ansi_path`), or the other's file. Empty
/// paths, which ask for no file, pass.
[[nodiscard]] Status CheckWebFilePaths(FileSystem& files, const std::string& config_path,
                                       const std::string& log_path, std::string_view plain_path,
                                       std::string_view ansi_path, std::string_view web_path,
                                       std::string_view json_path);
