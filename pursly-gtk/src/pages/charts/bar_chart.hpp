#pragma once
// Six months of income and expense bars, optionally beside the same months a year earlier.
#include <cairo.h>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "pages/charts/chart_data.hpp"
#include "pages/charts/chart_style.hpp"

namespace pursly {

struct BarsData {
  std::vector<BarMonth> months;                       // oldest first
  std::optional<std::vector<BarMonth>> prev_year;     // given only while comparing
  double progress = 1.0;                              // reveal, 0..1
  ChartPointer pointer;
  std::string currency_symbol;
};

struct BarRect {
  double x = 0.0;
  double top = 0.0;
  double width = 0.0;
  double height = 0.0;
  double value = 0.0;      // unscaled by the reveal
  bool income = true;
  bool prev_year = false;
  std::size_t month = 0;   // position in its list
};

struct BarsLayout {
  double scale_top = 100.0;
  double slot = 0.0;
  double bar_width = 0.0;
  double plot_bottom = 0.0;
  std::vector<double> centres;  // x of each current month
  std::vector<BarRect> bars;    // drawing order: previous year first, income before expense
};

BarsLayout layout_bars(double width, double height, const BarsData& data);

// The last bar in drawing order under the pointer.
std::optional<std::size_t> hovered_bar(const BarsLayout& layout, const ChartPointer& pointer);

struct TooltipLines {
  std::string first;
  std::string second;
  bool operator==(const TooltipLines&) const = default;
};
TooltipLines bar_tooltip_lines(const BarRect& bar, const BarsData& data);

void draw_bars(cairo_t* cr, double width, double height, const BarsData& data, const ChartStyle& style);

}  // namespace pursly
