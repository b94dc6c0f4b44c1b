#pragma once

#include <cstdint>
#include <string_view>

#include "platform/file_system.h"
#include "platform/status.h"

/// Run as root, fails at `site` with error 5 when `path` reaches its file
/// through a symbolic link that another user could have planted (see
/// FollowPath), or names a file of several names that is not root's or
/// sits in a folder another user may change: root would write a file of that
/// user's choosing. A lookup that fails on the way fails there with its own
/// number. Passes for every other user, and for an empty path.
[[nodiscard]] Status CheckBulletinLinks(FileSystem& files, std::string_view path, uint32_t site);
