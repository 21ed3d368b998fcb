/*
 * Draws a month's daily values as a smooth curve over a gradient area, with a dashed zero line,
 * day labels and a tooltip. line_frame fixes the value range and day span first, and every later
 * coordinate goes through its two mapping methods. The points are placed at their final positions
 * at once; the reveal is purely a clip that widens with progress. Hover is tested on those same
 * positions, and the tooltip is painted after the clip is lifted.
 */
#include "pages/charts/line_chart.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "util/numbers.hpp"

namespace pursly {

namespace {

constexpr double kTop = 32.0;
// Together with kTop this makes the 80 that is subtracted from the height as a literal elsewhere,
// so the three have to change together.
constexpr double kBottomMargin = 48.0;
// Radius of a hovered point with its ring.
constexpr double kPointReach = 7.0;

std::string day_text(double day) { return fmt::format("{}", saturating_cast<long long>(day)); }

// Appends to the current path and leaves the current point at the last end point, which the area
// fill continues from. pts must not be empty; dy shifts the whole curve down.
void trace_curve(cairo_t* cr, const std::vector<ScreenPoint>& pts,
                 const std::vector<BezierSegment>& segs, double dy) {
  cairo_move_to(cr, pts.front().x, pts.front().y + dy);
  for (const auto& s : segs)
    cairo_curve_to(cr, s.c1.x, s.c1.y + dy, s.c2.x, s.c2.y + dy, s.end.x, s.end.y + dy);
}

}  // namespace

double LineFrame::x_of_day(double day) const {
  return (day - first_day) / span * (width - 114.0) + kPlotLeft;
}

// high maps to kTop and low to height - 48. The division relies on high being above low, which the
// headroom in line_frame provides.
double LineFrame::y_of_value(double value) const {
  return (1.0 - (value - low) / (high - low)) * (height - 80.0) + kTop;
}

LineFrame line_frame(double width, double height, const std::vector<NetTrendPoint>& points) {
  LineFrame f;
  f.width = width;
  f.height = height;
  // Starting both ends at zero keeps the zero level in range even when all values share one sign.
  double lo = 0.0;
  double hi = 0.0;
  for (const auto& p : points) {
    if (std::isnan(p.value)) continue;
    lo = std::min(lo, p.value);
    hi = std::max(hi, p.value);
  }
  // Values from 20 to 120 give lo 0, hi 120 and headroom 12, so the axis runs from -12 to 132.
  // All-zero data still gets a headroom of 1 on each side.
  const double headroom = std::max(hi - lo, 10.0) * 0.1;
  f.low = lo - headroom;
  f.high = hi + headroom;
  if (!points.empty()) {
    f.first_day = points.front().day;
    f.last_day = points.back().day;
  }
  // A single day would make the span 0 and x_of_day divide by it.
  f.span = std::max(f.last_day - f.first_day, 1.0);
  return f;
}

std::vector<int> line_day_labels(const LineFrame& frame) {
  const double step = frame.span > 20.0 ? 5.0 : frame.span > 10.0 ? 2.0 : 1.0;
  std::vector<int> days;
  if (!std::isfinite(frame.first_day) || !std::isfinite(frame.last_day)) return days;
  // Labels sit on multiples of the step, not on offsets from the first day: days 1 to 31 have span
  // 30 and step 5, giving 5, 10, up to 30. The cap bounds the loop for extreme day values.
  for (double d = std::ceil(frame.first_day / step) * step; d <= frame.last_day && days.size() < 400;
       d += step)
    days.push_back(saturating_cast<int>(d));
  return days;
}

std::vector<BezierSegment> line_curve(const std::vector<ScreenPoint>& pts) {
  std::vector<BezierSegment> segs;
  if (pts.size() < 2) return segs;
  const std::size_t last = pts.size() - 1;
  // Takes a signed index because the first segment asks for point -1; both ends repeat the
  // outermost point.
  auto at = [&](std::ptrdiff_t i) {
    if (i < 0) return pts.front();
    if (static_cast<std::size_t>(i) > last) return pts.back();
    return pts[static_cast<std::size_t>(i)];
  };
  segs.reserve(last);
  for (std::size_t k = 0; k < last; ++k) {
    const auto i = static_cast<std::ptrdiff_t>(k);
    const ScreenPoint p0 = at(i - 1), p1 = at(i), p2 = at(i + 1), p3 = at(i + 2);
    // For points (0,0), (12,12), (24,0) the first segment gets controls (1,1) and (10,12), and the
    // next one starts with (14,12). Both controls around (12,12) lie on one line through it, so
    // the curve has no kink there.
    segs.push_back({{p1.x + (p2.x - p0.x) / 12.0, p1.y + (p2.y - p0.y) / 12.0},
                    {p2.x - (p3.x - p1.x) / 12.0, p2.y - (p3.y - p1.y) / 12.0},
                    p2});
  }
  return segs;
}

std::optional<std::size_t> hovered_line_point(const std::vector<ScreenPoint>& pts,
                                              const ChartPointer& pointer) {
  if (pointer.outside()) return std::nullopt;
  std::optional<std::size_t> hit;
  for (std::size_t i = 0; i < pts.size(); ++i)
    if (std::hypot(pts[i].x - pointer.x, pts[i].y - pointer.y) < 12.0) hit = i;
  return hit;
}

void draw_daily_line(cairo_t* cr, double width, double height, const LineData& data,
                     const ChartStyle& style) {
  const ChartPalette pal = style.palette();
  ChartText text(cr);
  cairo_save(cr);

  if (data.points.empty()) {
    text.set_font(style.font_family, 16);
    const std::string msg = "No data this month";
    set_source(cr, pal.muted);
    text.show((width - text.measure(msg).width) / 2.0, height / 2.0, msg);
    cairo_restore(cr);
    return;
  }

  const LineFrame f = line_frame(width, height, data.points);
  const double right = width - kPlotRightMargin;

  text.set_font(style.font_family, 13);
  cairo_set_line_width(cr, 0.5);
  draw_value_grid(cr, text, width, kTop, height - 80.0, f.low, f.high, data.currency_symbol, pal);

  const double zero_y = f.y_of_value(0.0);
  set_source(cr, pal.text, 0.35);
  const double dashes[] = {6.0, 4.0};
  cairo_set_dash(cr, dashes, 2, 0.0);
  cairo_set_line_width(cr, 1.0);
  cairo_move_to(cr, kPlotLeft, zero_y);
  cairo_line_to(cr, right, zero_y);
  cairo_stroke(cr);
  // The dash pattern is part of the cairo state and would otherwise carry over to the curve
  // strokes.
  cairo_set_dash(cr, nullptr, 0, 0.0);

  set_source(cr, pal.text);
  for (int day : line_day_labels(f)) {
    const std::string label = fmt::format("{}", day);
    text.show(f.x_of_day(day) - text.measure(label).width / 2.0, height - 28.0, label);
  }

  // A curve needs two points, so a lone day becomes a dot at the left edge of the plot, without
  // reveal or tooltip.
  if (data.points.size() == 1) {
    cairo_new_path(cr);
    cairo_arc(cr, f.x_of_day(f.first_day), f.y_of_value(data.points.front().value), 4.0, 0, 2 * M_PI);
    set_source(cr, pal.income);
    cairo_fill(cr);
    cairo_restore(cr);
    return;
  }

  std::vector<ScreenPoint> pts;
  pts.reserve(data.points.size());
  for (const auto& p : data.points) pts.push_back({f.x_of_day(p.day), f.y_of_value(p.value)});
  const auto segs = line_curve(pts);

  // The reveal uncovers the plot from its left edge. The clip reaches past both ends by the
  // largest point radius, so the first and last points are whole once it is complete.
  cairo_save(cr);
  cairo_new_path(cr);
  // The clip extends 4 px above and below the plot. fmax turns a negative or NaN progress into an
  // empty clip.
  cairo_rectangle(cr, kPlotLeft - kPointReach, 28.0,
                  std::fmax(data.progress, 0.0) * (width - 114.0 + 2.0 * kPointReach),
                  (height - 80.0) + 8.0);
  cairo_clip(cr);

  // Area under the curve down to the zero level, kept within the plot.
  const double base = hold_within(zero_y, kTop, height - kBottomMargin);
  cairo_new_path(cr);
  trace_curve(cr, pts, segs, 0.0);
  cairo_line_to(cr, f.x_of_day(f.last_day), base);
  cairo_line_to(cr, f.x_of_day(f.first_day), base);
  cairo_close_path(cr);
  set_source(cr, pal.income, 0.32);
  cairo_pattern_t* grad = cairo_pattern_create_linear(0, kTop, 0, height - kBottomMargin);
  cairo_pattern_add_color_stop_rgba(grad, 0, pal.income.r, pal.income.g, pal.income.b, 0.32);
  cairo_pattern_add_color_stop_rgba(grad, 1, pal.income.r, pal.income.g, pal.income.b, 0.02);
  fill_with_pattern(cr, grad);

  // A darkened, wider copy of the curve 2 px lower acts as a shadow; it has to be stroked before
  // the line that covers it.
  cairo_new_path(cr);
  trace_curve(cr, pts, segs, 2.0);
  cairo_set_source_rgba(cr, 0.3 * pal.income.r, 0.3 * pal.income.g, 0.3 * pal.income.b, 0.18);
  cairo_set_line_width(cr, 4.0);
  cairo_stroke(cr);

  cairo_new_path(cr);
  trace_curve(cr, pts, segs, 0.0);
  set_source(cr, pal.income);
  cairo_set_line_width(cr, 2.5);
  cairo_stroke(cr);

  const auto hit = hovered_line_point(pts, data.pointer);
  for (std::size_t i = 0; i < pts.size(); ++i) {
    // The hovered radius plus the 1.5 ring equals kPointReach; a larger point would be cut by the
    // clip at the plot's ends.
    const double r = (hit && *hit == i) ? 5.5 : 3.5;
    cairo_new_path(cr);
    cairo_arc(cr, pts[i].x, pts[i].y, r + 1.5, 0, 2 * M_PI);
    set_source(cr, pal.point_ring);
    cairo_fill(cr);
    cairo_arc(cr, pts[i].x, pts[i].y, r, 0, 2 * M_PI);
    set_source(cr, pal.income);
    cairo_fill(cr);
  }
  // Ends the reveal clip so that the tooltip can extend beyond the plot.
  cairo_restore(cr);

  if (hit) {
    const NetTrendPoint& p = data.points[*hit];
    draw_tooltip(cr, fmt::format("Day {}", day_text(p.day)),
                 fmt::format("Net: {}", format_tooltip_amount(p.value, data.currency_symbol)),
                 data.pointer.x, data.pointer.y, width, height, style);
  }
  cairo_restore(cr);
}

}  // namespace pursly
