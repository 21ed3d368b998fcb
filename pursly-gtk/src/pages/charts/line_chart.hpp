#pragma once
// The running net of one month, day by day, as a smooth line over a filled area.
#include <cairo.h>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "pages/charts/chart_data.hpp"
#include "pages/charts/chart_style.hpp"

namespace pursly {

struct LineData {
  std::vector<NetTrendPoint> points;  // ascending by day
  double progress = 1.0;              // reveal, 0..1
  ChartPointer pointer;
  std::string currency_symbol;
};

struct LineFrame {
  double low = 0.0;
  double high = 0.0;
  double first_day = 0.0;
  double last_day = 0.0;
  double span = 1.0;
  double width = 0.0;
  double height = 0.0;
  double x_of_day(double day) const;
  double y_of_value(double value) const;
};

// Axis range (zero always strictly inside, at least 10 units of span) and the day mapping.
LineFrame line_frame(double width, double height, const std::vector<NetTrendPoint>& points);

// Days that carry a label under the plot: every 1, 2 or 5 days by the span.
std::vector<int> line_day_labels(const LineFrame& frame);

struct ScreenPoint {
  double x = 0.0;
  double y = 0.0;
};
struct BezierSegment {
  ScreenPoint c1;
  ScreenPoint c2;
  ScreenPoint end;
};
// One cubic segment per neighbouring pair; the tangent at a point is a twelfth of the
// chord between its neighbours (an end point stands in for a missing neighbour).
std::vector<BezierSegment> line_curve(const std::vector<ScreenPoint>& pts);

// The last point within 12 px of the pointer (none with the pointer outside).
std::optional<std::size_t> hovered_line_point(const std::vector<ScreenPoint>& pts,
                                              const ChartPointer& pointer);

void draw_daily_line(cairo_t* cr, double width, double height, const LineData& data,
                     const ChartStyle& style);

}  // namespace pursly
