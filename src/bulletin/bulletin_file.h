#pragma once

#include <string>
#include <string_view>

#include "bulletin/bulletin_sites.h"
#include "console/console.h"
#include "platform/file_system.h"
#include "platform/status.h"
#include "platform/text_writer.h"

/// How a bulletin reaches its path.
enum class BulletinTarget {
  StandardOutput,  // the path is empty
  Direct,          // a device, a link or a file of several names: emptied and written in place
  ViaTemporary,    // a regular file or a new one: written beside it, then renamed over it
};

/// The new file beside the old bulletin takes this ending, then "-" and the
/// run's process number, until it is complete.
constexpr std::string_view kTemporarySuffix = ".callsums-new";

/// A bulletin file being written.
struct BulletinFile {
  BulletinTarget Target = BulletinTarget::Direct;
  std::string Path;
  std::string TemporaryPath;  // set for ViaTemporary only
  BulletinSites Sites;
  TextWriter Writer;
};

/// Makes the file that becomes the bulletin at `path`. Fails at
/// `sites.Create` where a plain create of `path` would fail (a missing
/// folder, a directory, an old bulletin that cannot be written), and at
/// `sites.KeepMode` when the new file cannot take the old one's permission
/// bits. A failure leaves the old bulletin as it was.
[[nodiscard]] Status CreateBulletinFile(FileSystem& files, std::string_view path,
                                        const BulletinSites& sites, BulletinFile& file);

/// Closes the file; a temporary one is synced and renamed over the old
/// bulletin. On failure the temporary is removed and the old bulletin stands.
[[nodiscard]] Status FinishBulletinFile(FileSystem& files, BulletinFile& file);

/// Gives up a file after a failed write: closes it and removes a temporary.
void AbandonBulletinFile(FileSystem& files, BulletinFile& file);

/// Gives up the bulletin that WriteBulletin is writing, if any, as a break
/// ends the run: its new file goes and the old bulletin stands.
void DropUnfinishedBulletin(FileSystem& files);

/// One bulletin from start to end: creates the file before anything is
/// shown, shows `status_text` on window row `status_row`, writes `text`
/// through to the file system, puts "DONE!" over the status text's last
/// character and finishes the file.
[[nodiscard]] Status WriteBulletin(FileSystem& files, Console& console, std::string_view path,
                                   const BulletinSites& sites, int status_row,
                                   std::string_view status_text, std::string_view text);
