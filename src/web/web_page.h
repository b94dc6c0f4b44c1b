#pragma once

#include <string>

#include "web/run_statistics.h"

/// The run's statistics as one self-contained HTML5 page in UTF-8: the
/// bulletin's 14 rows as a table in the ANSI bulletin's colours, and charts
/// of the calls by day, by hour and by speed band, each with its figures as
/// text. It asks for nothing outside itself and holds no script.
std::string RenderWebPage(const RunStatistics& statistics);
