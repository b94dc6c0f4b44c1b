#include "log/stamp.h"

#include "platform/text_reader.h"

// Placeholder until the stamp lands: only the missing log is handled.
Status StampLog(FileSystem& files, Console& console, const char* log_path, bool& missing) {
  static TextReader reader;
  missing = false;
  if (!OpenTextReader(files, log_path, 0, reader).Ok()) {
    WriteText(console, "CALLERS.LOG not Found!!");
    EndLine(console);
    WriteText(console, "Callsums Halting!!!,\a");
    EndLine(console);
    missing = true;
    return Success();
  }
  return CloseTextReader(reader);
}
