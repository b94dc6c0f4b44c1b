#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "console/console.h"
#include "log/period.h"
#include "log/count/tally.h"
#include "platform/file_system.h"
#include "platform/random.h"
#include "platform/status.h"

/// Two labels per row of the bulletin table, each with its own colour.
constexpr int kLabelCount = 28;
using LabelColours = std::array<std::string, kLabelCount>;

/// The colour sequence for the next label: ESC "[" intensity ";" colour "m",
/// 7 bytes. Advances `label_colour_count`; the intensity is "0" when the
/// count is a multiple of 3 and "1" otherwise; the colour is 31 to 37, each
/// equally likely, from one draw of `random`.
std::string LabelColour(RandomGenerator& random, uint8_t& label_colour_count);

/// The 28 label colours in writing order: row 1 left, row 1 right, row 2 left, ...
LabelColours DrawLabelColours(RandomGenerator& random, uint8_t& label_colour_count);

/// The ANSI bulletin's 21 lines, each ended by CR LF, with `colours` before
/// the labels in writing order.
std::string RenderAnsiBulletin(std::string_view bbs_name, const ReportPeriod& period,
                               const Tally& tally, const LabelColours& colours);

/// Creates the ANSI bulletin at `path` (standard output when empty), drawing
/// its 28 label colours from `random`, and shows its status on window row 4.
/// Fails at the sites of kAnsiBulletinSites; an old bulletin survives every
/// failure. The colours drawn go to `drawn` when given.
[[nodiscard]] Status WriteAnsiBulletin(FileSystem& files, Console& console, std::string_view path,
                                       std::string_view bbs_name, const ReportPeriod& period,
                                       const Tally& tally, RandomGenerator& random,
                                       uint8_t& label_colour_count,
                                       LabelColours* drawn = nullptr);
