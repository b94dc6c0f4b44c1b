#include "run/config.h"

#include "platform/text_reader.h"
#include "run/run_sites.h"

namespace {

Status ReadValue(TextReader& reader, std::string& value) {
  char text[kConfigValueCapacity];
  size_t length = 0;
  Status status = ReadBoundedLine(reader, text, kConfigValueCapacity, length);
  value.assign(text, length);
  return status;
}

}  // namespace

Status LoadRunConfig(FileSystem& files, const char* path, Console& console, RunConfig& config,
                     Tally& tally, uint8_t& label_colour_count, bool& missing,
                     Status* open_failure) {
  tally = Tally{};
  label_colour_count = 0;
  missing = false;
  static TextReader reader;
  if (Status opened = OpenTextReader(files, path, kSiteConfigOpen, reader); !opened.Ok()) {
    if (open_failure != nullptr) *open_failure = opened;
    WriteText(console, "CALLSUMS.CFG not Found!!");
    EndLine(console);
    WriteText(console, "Callsums Halting!!!\a");
    EndLine(console);
    missing = true;
    return Success();
  }
  std::string skipped;
  for (std::string* value :
       {&config.BbsName, &skipped, &config.PlainBulletinPath, &config.AnsiBulletinPath}) {
    if (Status status = ReadValue(reader, *value); !status.Ok()) return status;
  }
  return CloseTextReader(reader);
}
