/*
 * Compares names with only a to z folded to upper case, bytes beyond ASCII having to be equal, and
 * uses that to search a folder.
 */
#include "platform/dos_names.h"

#include <dirent.h>

namespace {

char UpperOf(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

bool SameDosName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (UpperOf(a[i]) != UpperOf(b[i])) return false;
  }
  return true;
}

bool FindOtherLetterCase(const std::string& folder, std::string_view name, std::string& found) {
  DIR* listing = opendir(folder.empty() ? "." : folder.c_str());
  if (listing == nullptr) return false;
  std::string match;
  int matches = 0;
  // Reads on after a match, since a second one leaves no clear choice: for BULL, Bull beside bull
  // gives false.
  while (const dirent* entry = readdir(listing)) {
    if (SameDosName(entry->d_name, name)) {
      match = entry->d_name;
      ++matches;
    }
  }
  closedir(listing);
  if (matches != 1) return false;
  found = match;
  return true;
}
