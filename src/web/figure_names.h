#pragma once

#include <string_view>

#include "bulletin/bulletin_rows.h"
#include "log/count/tally.h"

constexpr int kFigureCount = 2 * kBulletinRowCount;

/// A figure of the bulletins under the name that the JSON gives it.
struct FigureName {
  TallyField Field;
  std::string_view Key;  // snake_case; never changes once published
};

/// The 28 figures in the bulletins' writing order: row 1 left, row 1 right,
/// row 2 left, ...
extern const FigureName kFigureNames[kFigureCount];
