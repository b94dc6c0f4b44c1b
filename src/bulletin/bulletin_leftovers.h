#pragma once

#include <string_view>

#include "platform/file_system.h"

/// True when `entry` is a new file of ours for the bulletin `name`:
/// `<name>.callsums-new-<pid>`, perhaps followed by "-<n>". Sets `pid`.
bool IsTemporaryNameFor(std::string_view entry, std::string_view name, long& pid);

/// Removes from the folder open at `folder` every new file of ours that an
/// older run left beside the bulletin `name` (a kill between its link and
/// its rename, say). Called under the board lock, so that no run of this
/// board is writing one; a file whose process is alive and is a callsums
/// (a run on another board that shares the bulletin) is left to it. Fails
/// silently: what cannot be removed is tried again by the next run.
void RemoveLeftTemporaries(FileSystem& files, int folder, std::string_view name);
