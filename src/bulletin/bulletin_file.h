#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "bulletin/bulletin_sites.h"
#include "console/console.h"
#include "platform/file_system.h"
#include "platform/path_walk.h"
#include "platform/status.h"
#include "platform/text_writer.h"

/// How a bulletin reaches its path.
enum class BulletinTarget {
  StandardOutput,  // the path is empty, or names a descriptor the program was given (/dev/stdout)
  InPlace,         // a device, a file of several names, or a folder closed to new files
  Unnamed,         // an O_TMPFILE file in the bulletin's folder, named once complete
  ViaTemporary,    // where the file system has no O_TMPFILE: a named one beside it
};

/// A new file of ours beside a bulletin takes this ending, then "-" and the
/// run's process number: the named one of ViaTemporary, and an unnamed one
/// for the instant between its link and its rename over the old bulletin.
constexpr std::string_view kTemporarySuffix = ".callsums-new";

/// A bulletin file being written.
struct BulletinFile {
  BulletinTarget Target = BulletinTarget::InPlace;
  std::string Path;
  OpenedPath Place;           // the folder held open and the bulletin's name in it
  std::string TemporaryName;  // in Place's folder, while one of ours stands there
  uint64_t Size = 0;          // the bytes to be written, once room is made for them
  bool SizeKnown = false;
  BulletinSites Sites;
  TextWriter Writer;
};

/// Makes the file that becomes the bulletin at `path`, walking the path
/// folder by folder (see OpenPathEnd) and removing what older runs left
/// beside it. Fails at `sites.Create` where a plain create of `path` would
/// fail (a missing folder, a directory, an old bulletin that cannot be
/// written), at `sites.PlantedLink` (error 5) as root on a link or a name
/// another user could have planted, and at `sites.KeepMode` when the new
/// file cannot take the old one's permission bits. A failure leaves the old
/// bulletin as it was.
[[nodiscard]] Status CreateBulletinFile(FileSystem& files, std::string_view path,
                                        const BulletinSites& sites, BulletinFile& file);

/// Makes room for `size` bytes before any is written: past the file size
/// limit, or where the disk has no room (error 101 at `Create + 1`), it
/// fails while a bulletin written in place is still as it was.
[[nodiscard]] Status ReserveBulletinRoom(FileSystem& files, BulletinFile& file, uint64_t size);

/// Closes the file; a new one is synced and named or renamed over the old
/// bulletin, a plain file written in place is cut to its new length (the
/// size reserved, else where the writes ended). On failure a new file goes
/// and the old bulletin stands.
[[nodiscard]] Status FinishBulletinFile(FileSystem& files, BulletinFile& file);

/// Gives up a file after a failed write: closes it and removes a new one.
void AbandonBulletinFile(FileSystem& files, BulletinFile& file);

/// Gives up the bulletin that WriteBulletin is writing, if any, as a break
/// ends the run: its new file goes and the old bulletin stands.
void DropUnfinishedBulletin(FileSystem& files);

/// Writes `bytes` as the file at `path` with every guarantee a bulletin
/// has: CreateBulletinFile, ReserveBulletinRoom, the bytes, then
/// FinishBulletinFile. For any file the run writes for the board.
[[nodiscard]] Status WriteBoardFile(FileSystem& files, std::string_view path,
                                    const BulletinSites& sites, std::string_view bytes);

/// One bulletin from start to end: creates the file before anything is
/// shown, shows `status_text` on window row `status_row`, writes `text`
/// through to the file system, puts "DONE!" over the status text's last
/// character and finishes the file.
[[nodiscard]] Status WriteBulletin(FileSystem& files, Console& console, std::string_view path,
                                   const BulletinSites& sites, int status_row,
                                   std::string_view status_text, std::string_view text);

/// A file of the run written in place although it is a plain file, and why.
struct InPlaceWrite {
  std::string Path;
  std::string Reason;
};

/// The files this run wrote in place for want of a new file, for the transcript.
const std::vector<InPlaceWrite>& FilesWrittenInPlace();
