#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "log/count/keyword_rules.h"
#include "platform/file_system.h"
#include "platform/status.h"

/// One part of a log counted on its own: the lines that start at or after
/// the first line start from From on and before To, by the reading rules of
/// log lines (a line ends at CR, one LF right after it belongs to that end,
/// byte 26 ends the text, a last line without CR is a line). Read with PRead
/// through the part's own buffer.
struct PartCount {
  uint64_t From = 0;
  uint64_t To = UINT64_MAX;
  char* Region = nullptr;        // the buffer, PartBufferBytes long, page-aligned
  uint64_t* Marks = nullptr;     // the matcher's candidates, a bit for each byte of Region
  uint64_t* LineEnds = nullptr;  // the CRs, a bit for each byte of Region
  uint64_t RuleLines[kKeywordRuleCount] = {};  // lines whose first keyword is the rule's
  uint64_t Lines = 0;
  bool EndMark = false;  // a byte 26 ended the log's text within this part
  std::atomic<uint64_t> LinesDone{0};  // Lines as of the last buffer fill, for progress
};

/// The bytes of a part's buffer, a whole number of pages.
size_t PartBufferBytes();

/// Makes `buffer` (PartBufferBytes long, page-aligned) the part's buffer.
void UsePartBuffer(char* buffer, PartCount& part);

/// Counts the part's lines into it. Reads fail at `read_site`.
[[nodiscard]] Status CountPartLines(FileSystem& files, int fd, uint32_t read_site,
                                    PartCount& part);
