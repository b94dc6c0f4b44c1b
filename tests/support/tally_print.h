#pragma once

#include <ostream>

#include "log/count/tally.h"

/// Lets test failures show a Tally by its non-zero fields.
void PrintTo(const Tally& tally, std::ostream* out);
