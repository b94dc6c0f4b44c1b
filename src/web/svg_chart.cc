#include "web/svg_chart.h"

#include <algorithm>
#include <cstdio>

namespace {

constexpr double kWidth = 480;
constexpr double kHeight = 200;
constexpr double kRight = 24;   // room for the last label's right half
constexpr double kTop = 12;
constexpr double kBottom = 40;  // room for two lines of labels
constexpr double kWidestBar = 24;
// The page draws the chart's text at 16 units where the chart is narrow (so
// that 360 pixels still give it 11 pixels) and at 12 where it is wide; the
// room is planned for the larger, in a fixed-width font of 0.62 em or less.
constexpr double kFontUnits = 16;
constexpr double kGlyphUnits = 0.62 * kFontUnits;
constexpr double kLabelGap = 6;

std::string Number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", value);
  std::string out = text;
  while (out.back() == '0') out.pop_back();
  if (out.back() == '.') out.pop_back();
  return out;
}

// The lines of an axis label, split at "\n".
std::vector<std::string> LinesOf(const std::string& label) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = label.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(label.substr(start, end - start));
  }
  lines.push_back(label.substr(start));
  return lines;
}

// Every how many bars a label is drawn so that none overlaps the next.
size_t LabelStep(const std::vector<ChartBar>& bars, double slot) {
  size_t longest = 0;
  for (const ChartBar& bar : bars) {
    for (const std::string& line : LinesOf(bar.AxisLabel)) longest = std::max(longest, line.size());
  }
  const double room = static_cast<double>(longest) * kGlyphUnits + kLabelGap;
  return std::max<size_t>(1, static_cast<size_t>(room / slot + 0.999));
}

std::string AxisLabel(double x, double base, const std::string& label) {
  std::string svg = "<text class=\"label\" x=\"" + Number(x) + "\" y=\"" + Number(base + kFontUnits) +
                    "\" text-anchor=\"middle\">";
  const std::vector<std::string> lines = LinesOf(label);
  if (lines.size() == 1) return svg + label + "</text>";
  for (size_t index = 0; index < lines.size(); ++index) {
    svg += "<tspan x=\"" + Number(x) + "\"" + (index == 0 ? "" : " dy=\"1.1em\"") + ">" +
           lines[index] + "</tspan>";
  }
  return svg + "</text>";
}

}  // namespace

std::string RenderBarChart(const std::string& labelled_by, const std::string& title,
                           const std::vector<ChartBar>& bars) {
  uint64_t highest = 0;
  for (const ChartBar& bar : bars) highest = std::max(highest, bar.Value);
  const std::string highest_text = std::to_string(highest);
  // Room for the scale's widest figure.
  const double left = std::max(40.0, static_cast<double>(highest_text.size()) * kGlyphUnits + 8);
  const double plot_width = kWidth - left - kRight;
  const double plot_height = kHeight - kTop - kBottom;
  const double slot = bars.empty() ? plot_width : plot_width / static_cast<double>(bars.size());
  const size_t label_step = LabelStep(bars, slot);
  const double base = kTop + plot_height;

  std::string svg = "<svg class=\"chart\" viewBox=\"0 0 " + Number(kWidth) + " " +
                    Number(kHeight) + "\" role=\"img\" aria-labelledby=\"" + labelled_by + "\">";
  svg += "<title>" + title + "</title>";
  svg += "<line class=\"axis\" x1=\"" + Number(left) + "\" y1=\"" + Number(base) + "\" x2=\"" +
         Number(kWidth - kRight) + "\" y2=\"" + Number(base) + "\"/>";
  svg += "<text class=\"scale\" x=\"" + Number(left - 4) + "\" y=\"" + Number(kTop + 4) +
         "\" text-anchor=\"end\">" + highest_text + "</text>";
  svg += "<text class=\"scale\" x=\"" + Number(left - 4) + "\" y=\"" + Number(base) +
         "\" text-anchor=\"end\">0</text>";
  for (size_t index = 0; index < bars.size(); ++index) {
    const ChartBar& bar = bars[index];
    const double height =
        highest == 0 ? 0
                     : plot_height * static_cast<double>(bar.Value) / static_cast<double>(highest);
    const double x = left + slot * static_cast<double>(index);
    const double bar_width = std::min(slot * 0.8, kWidestBar);
    svg += "<rect class=\"bar\" x=\"" + Number(x + (slot - bar_width) / 2) + "\" y=\"" +
           Number(base - height) + "\" width=\"" + Number(bar_width) + "\" height=\"" +
           Number(height) + "\"><title>" + bar.Label + ": " + std::to_string(bar.Value) +
           "</title></rect>";
    if (index % label_step == 0) svg += AxisLabel(x + slot / 2, base, bar.AxisLabel);
  }
  svg += "</svg>";
  return svg;
}
