#pragma once

#include <string>
#include <string_view>

// Names compared as DOS compares them: a leaf that the board's fixed file
// names and the reading of configured paths both use.

/// True when `a` and `b` differ at most in the letter case of A to Z, as DOS
/// compares names.
bool SameDosName(std::string_view a, std::string_view b);

/// Sets `found` to the one entry of `folder` (empty for the current one)
/// whose name is `name` in other letter case; false, `found` untouched, with
/// none or several. Lists the folder with opendir/readdir.
bool FindOtherLetterCase(const std::string& folder, std::string_view name, std::string& found);
