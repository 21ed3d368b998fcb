#pragma once
// Twelve months of net (income minus expense) as a smooth monotone curve.
#include <cairo.h>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "pages/charts/chart_data.hpp"
#include "pages/charts/chart_style.hpp"

namespace pursly {

struct NetTrendData {
  std::vector<NetTrendMonth> months;  // oldest first
  double progress = 1.0;              // reveal, 0..1: scales each value before it is mapped
  ChartPointer pointer;
  std::string currency_symbol;
};

struct NetTrendFrame {
  double low = 0.0;
  double high = 0.0;
  double step = 0.0;    // distance between month columns
  double bottom = 0.0;  // y of the plot's bottom (h - 52)
  double plot_height = 0.0;
  double x_of(std::size_t month) const;
  double y_of(double value) const;
};

// Axis from the smallest to the largest net with 10 % headroom (at least 0.1); zero is not
// forced into the range. Twelve months of nothing (an empty ledger) get -100..100, so the value
// labels read as figures rather than five zeros.
NetTrendFrame net_trend_frame(double width, double height, const std::vector<NetTrendMonth>& months);

// The nearest month column under the pointer, only inside the plot.
std::optional<std::size_t> hovered_trend_month(const NetTrendFrame& frame, double width,
                                               std::size_t count, const ChartPointer& pointer);

// "{label}: {symbol}{net:.2f}"
std::string net_trend_tooltip(const NetTrendMonth& month, std::string_view symbol);

// Left edge of the tooltip box, centred on the month and kept within 82..width - 32 - box width
// (at 82 when the area is too narrow for that).
double net_trend_tooltip_x(double month_x, double box_width, double width);

// Month labels under the plot: every `stride`-th one, so that neighbours keep a gap between
// them; each centred on its column and held inside the area.
struct TrendMonthLabels {
  std::size_t stride = 1;
  std::vector<double> x;  // left edge of each month's label (shown or not)
};
TrendMonthLabels trend_month_labels(const NetTrendFrame& frame, double width,
                                    const std::vector<double>& label_widths);

void draw_net_trend(cairo_t* cr, double width, double height, const NetTrendData& data,
                    const ChartStyle& style);

}  // namespace pursly
