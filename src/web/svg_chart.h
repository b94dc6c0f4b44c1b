#pragma once

#include <cstdint>
#include <string>
#include <vector>

/// One bar: its name in its tooltip and its short label under the axis
/// (ASCII, no markup; a "\n" in the short label starts its second line) and
/// its figure.
struct ChartBar {
  std::string Label;
  std::string AxisLabel;
  uint64_t Value = 0;
};

/// A bar chart as inline SVG that scales to the width it is given, named by
/// the element `labelled_by` and titled `title` (ASCII). Every bar
/// carries its label and figure as a tooltip; only every n-th label is
/// drawn under the axis where they would overlap.
std::string RenderBarChart(const std::string& labelled_by, const std::string& title,
                           const std::vector<ChartBar>& bars);
