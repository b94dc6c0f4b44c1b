// The in-place write path of a bulletin, for bulletin_file.cc: the old
// file opened and written itself, rather than a new file renamed over it.
#pragma once

#include "bulletin/bulletin_file.h"
#include "platform/file_system.h"
#include "platform/status.h"
#include "platform/text_writer.h"

/// A pipe, FIFO or device is written as a stream: marks `writer` so, by
/// what its descriptor is open on.
void MarkStream(FileSystem& files, TextWriter& writer);

/// Opens the old bulletin itself for writing into `fd`, held to be the file
/// the walk found; a FIFO no program opens to read fails as a device that
/// is not ready (error 152) after the stall bound.
[[nodiscard]] Status OpenOldBulletin(FileSystem& files, BulletinFile& file, int& fd);

/// Makes `file` one written in place, noting `reason` (when not null) for
/// FilesWrittenInPlace.
[[nodiscard]] Status CreateInPlace(FileSystem& files, BulletinFile& file, const char* reason);

/// Flushes a file written in place, cuts a plain file to its new length
/// (the size reserved, else where the writes ended) and closes it.
[[nodiscard]] Status FinishInPlace(FileSystem& files, BulletinFile& file);
