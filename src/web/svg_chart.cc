#include "web/svg_chart.h"

#include <algorithm>
#include <cstdio>

namespace {

constexpr double kWidth = 480;
constexpr double kHeight = 200;
constexpr double kLeft = 40;     // room for the scale
constexpr double kRight = 24;   // room for the last label's right half
constexpr double kTop = 12;
constexpr double kBottom = 40;   // room for the labels
constexpr double kLabelWidth = 44;  // a label's room under the axis, in SVG units
constexpr double kWidestBar = 24;

std::string Number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", value);
  std::string out = text;
  while (out.back() == '0') out.pop_back();
  if (out.back() == '.') out.pop_back();
  return out;
}

}  // namespace

std::string RenderBarChart(const std::string& labelled_by, const std::string& title,
                           const std::vector<ChartBar>& bars) {
  uint64_t highest = 0;
  for (const ChartBar& bar : bars) highest = std::max(highest, bar.Value);
  const double plot_width = kWidth - kLeft - kRight;
  const double plot_height = kHeight - kTop - kBottom;
  const double slot = bars.empty() ? plot_width : plot_width / static_cast<double>(bars.size());
  const size_t label_step =
      std::max<size_t>(1, static_cast<size_t>(kLabelWidth / slot + 0.999));
  const double base = kTop + plot_height;

  std::string svg = "<svg class=\"chart\" viewBox=\"0 0 " + Number(kWidth) + " " +
                    Number(kHeight) + "\" role=\"img\" aria-labelledby=\"" + labelled_by + "\">";
  svg += "<title>" + title + "</title>";
  svg += "<line class=\"axis\" x1=\"" + Number(kLeft) + "\" y1=\"" + Number(base) + "\" x2=\"" +
         Number(kWidth - kRight) + "\" y2=\"" + Number(base) + "\"/>";
  svg += "<text class=\"scale\" x=\"" + Number(kLeft - 4) + "\" y=\"" + Number(kTop + 4) +
         "\" text-anchor=\"end\">" + std::to_string(highest) + "</text>";
  svg += "<text class=\"scale\" x=\"" + Number(kLeft - 4) + "\" y=\"" + Number(base) +
         "\" text-anchor=\"end\">0</text>";
  for (size_t index = 0; index < bars.size(); ++index) {
    const ChartBar& bar = bars[index];
    const double height =
        highest == 0 ? 0
                     : plot_height * static_cast<double>(bar.Value) / static_cast<double>(highest);
    const double x = kLeft + slot * static_cast<double>(index);
    const double bar_width = std::min(slot * 0.8, kWidestBar);
    svg += "<rect class=\"bar\" x=\"" + Number(x + (slot - bar_width) / 2) + "\" y=\"" +
           Number(base - height) + "\" width=\"" + Number(bar_width) + "\" height=\"" +
           Number(height) + "\"><title>" + bar.Label + ": " + std::to_string(bar.Value) +
           "</title></rect>";
    if (index % label_step == 0) {
      svg += "<text class=\"label\" x=\"" + Number(x + slot / 2) + "\" y=\"" +
             Number(base + 14) + "\" text-anchor=\"middle\">" + bar.AxisLabel + "</text>";
    }
  }
  svg += "</svg>";
  return svg;
}
