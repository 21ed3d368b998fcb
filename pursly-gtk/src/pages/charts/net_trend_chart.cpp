/*
 * Draws monthly net values as an evenly spaced curve with grid, zero line, thinned month labels
 * and a tooltip. net_trend_frame derives the scale from the full values, so the axis stands still
 * while progress scales the plotted points. Months are addressed by their index throughout: the
 * frame turns an index into an x position, and the hover test turns a pointer position back into
 * an index. The label font is set before any text is measured, since thinning and tooltip width
 * depend on it.
 */
#include "pages/charts/net_trend_chart.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "analysis/curve.hpp"
#include "util/numbers.hpp"

namespace pursly {

namespace {
constexpr double kTop = 32.0;
}

double NetTrendFrame::x_of(std::size_t month) const {
  return kPlotLeft + static_cast<double>(month) * step;
}

// low lies on bottom and high on bottom - plot_height, which is (height - 52) - (height - 84) =
// 32, the same as kTop.
double NetTrendFrame::y_of(double value) const {
  return bottom - (value - low) / (high - low) * plot_height;
}

NetTrendFrame net_trend_frame(double width, double height, const std::vector<NetTrendMonth>& months) {
  NetTrendFrame f;
  const std::size_t n = months.size();
  // With fewer than two months there is no interval to divide by, and n - 1 would wrap around for
  // an empty list.
  f.step = n >= 2 ? (width - 114.0) / static_cast<double>(n - 1) : width - 114.0;
  f.bottom = height - 52.0;
  f.plot_height = height - 84.0;
  double lo = std::numeric_limits<double>::infinity();
  double hi = -std::numeric_limits<double>::infinity();
  for (const auto& m : months) {
    if (std::isnan(m.net)) continue;
    lo = std::min(lo, m.net);
    hi = std::max(hi, m.net);
  }
  // True when no month had a usable value: the infinities are still in place, and the range
  // collapses to zero.
  if (!(lo <= hi)) lo = hi = 0.0;
  // All-zero data has no scale of its own, so a fixed range puts the zero line in the middle.
  if (lo == 0.0 && hi == 0.0) {
    f.low = -100.0;
    f.high = 100.0;
    return f;
  }
  // Nets from 200 to 700 give headroom 50 and a range of 150 to 750, so zero need not be on the
  // axis. Equal nets still get 0.1 on each side, which keeps y_of from dividing by zero.
  const double headroom = std::max(hi - lo, 1.0) * 0.1;
  f.low = lo - headroom;
  f.high = hi + headroom;
  return f;
}

std::optional<std::size_t> hovered_trend_month(const NetTrendFrame& frame, double width,
                                               std::size_t count, const ChartPointer& pointer) {
  if (pointer.outside() || count == 0) return std::nullopt;
  // The negated range tests also reject a NaN coordinate.
  if (!(kTop <= pointer.y && pointer.y <= frame.bottom)) return std::nullopt;
  if (!(kPlotLeft <= pointer.x && pointer.x <= width - kPlotRightMargin)) return std::nullopt;
  // Rounds to the nearest month, whatever the pointer's height within the plot. With a step of 50,
  // a pointer 80 px into the plot gives floor(1.6 + 0.5) = 2.
  const double pos = frame.step > 0.0 ? std::floor((pointer.x - kPlotLeft) / frame.step + 0.5) : 0.0;
  const auto index = saturating_cast<long long>(pos);
  if (index < 0 || static_cast<std::size_t>(index) >= count) return std::nullopt;
  return static_cast<std::size_t>(index);
}

std::string net_trend_tooltip(const NetTrendMonth& month, std::string_view symbol) {
  return fmt::format("{}: {}{:.2f}", month.label, symbol, month.net);
}

double net_trend_tooltip_x(double month_x, double box_width, double width) {
  // Centred on the month, but held between the plot's left and right edges so that the first and
  // last months keep their box inside.
  return hold_within(month_x - box_width / 2.0, kPlotLeft, width - kPlotRightMargin - box_width);
}

TrendMonthLabels trend_month_labels(const NetTrendFrame& frame, double width,
                                    const std::vector<double>& label_widths) {
  constexpr double kGap = 8.0;
  TrendMonthLabels out;
  double widest = 0.0;
  for (double w : label_widths) widest = std::max(widest, w);
  // The stride is how many months one label needs. A widest label of 40 plus the gap of 8 over a
  // step of 20 gives ceil(2.4) = 3.
  if (frame.step > 0.0 && label_widths.size() > 1)
    out.stride = std::max<std::size_t>(1, static_cast<std::size_t>(std::ceil((widest + kGap) / frame.step)));
  for (std::size_t i = 0; i < label_widths.size(); ++i)
    out.x.push_back(hold_within(frame.x_of(i) - label_widths[i] / 2.0, 2.0, width - 2.0 - label_widths[i]));
  // x has an entry for every month, including those the stride skips, so callers index it by
  // month.
  return out;
}

void draw_net_trend(cairo_t* cr, double width, double height, const NetTrendData& data,
                    const ChartStyle& style) {
  const ChartPalette pal = style.palette();
  ChartText text(cr);
  cairo_save(cr);

  if (data.months.empty()) {
    text.set_font(style.default_family, 14);
    set_source(cr, pal.muted);
    text.show(width / 2.0 - 40.0, height / 2.0, "No data");
    cairo_restore(cr);
    return;
  }

  const std::size_t n = data.months.size();
  const NetTrendFrame f = net_trend_frame(width, height, data.months);
  const double right = width - kPlotRightMargin;
  text.set_font(style.default_family, 12);

  for (int i = 0; i <= 4; ++i) {
    // The same quarter is used for the position and for the value below, so each label matches its
    // line.
    const double y = kTop + i / 4.0 * f.plot_height;
    set_source(cr, pal.grid);
    cairo_set_line_width(cr, 0.5);
    cairo_move_to(cr, kPlotLeft, y);
    cairo_line_to(cr, right, y);
    cairo_stroke(cr);
    set_source(cr, pal.muted);
    text.show(32.0, y + 4.0,
              format_axis_label(f.high - i / 4.0 * (f.high - f.low), data.currency_symbol));
  }

  const double zero_y = f.y_of(0.0);
  // When all nets lie well to one side of zero, the line would fall outside the plot and is left
  // out.
  if (kTop <= zero_y && zero_y <= f.bottom) {
    set_source(cr, pal.muted);
    cairo_set_line_width(cr, 1.0);
    cairo_move_to(cr, kPlotLeft, zero_y);
    cairo_line_to(cr, right, zero_y);
    cairo_stroke(cr);
  }

  std::vector<CurvePoint> pts;
  pts.reserve(n);
  double sum = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    // Scaling the value rather than the pixel makes the points grow out of the zero level as
    // progress rises.
    pts.push_back({f.x_of(i), f.y_of(data.months[i].net * data.progress)});
    // Summed without progress, so the curve keeps one colour during the animation.
    sum += data.months[i].net;
  }

  if (n >= 2) {
    const auto smooth = monotone_subdivide(pts, 16);
    const Rgb colour = sum >= 0.0 ? pal.income : pal.expense;
    // If zero is off the axis the area ends at the nearer plot edge: with only large positive
    // nets, at the bottom.
    const double base = hold_within(zero_y, kTop, f.bottom);

    cairo_new_path(cr);
    cairo_move_to(cr, smooth.front().x, base);
    for (const auto& p : smooth) cairo_line_to(cr, p.x, p.y);
    cairo_line_to(cr, smooth.back().x, base);
    cairo_close_path(cr);
    set_source(cr, colour, 0.15);
    cairo_fill(cr);

    // The fill consumed the outline, so the curve is traced again, this time without the sides and
    // base.
    cairo_move_to(cr, smooth.front().x, smooth.front().y);
    for (const auto& p : smooth) cairo_line_to(cr, p.x, p.y);
    set_source(cr, colour);
    cairo_set_line_width(cr, 2.5);
    cairo_stroke(cr);

    for (std::size_t i = 0; i < n; ++i) {
      cairo_new_path(cr);
      cairo_arc(cr, pts[i].x, pts[i].y, 3.5, 0, 2 * M_PI);
      // Each dot follows the sign of its own month and can differ from the curve, which follows
      // the total.
      set_source(cr, data.months[i].net >= 0.0 ? pal.income : pal.expense);
      cairo_fill(cr);
    }
  }

  set_source(cr, pal.muted);
  std::vector<double> label_widths;
  for (const auto& m : data.months) label_widths.push_back(text.measure(m.label).width);
  // With 12 months and a stride of 3, the loop below labels indices 11, 8, 5 and 2.
  const TrendMonthLabels labels = trend_month_labels(f, width, label_widths);
  // The newest month always has its label; the thinning counts back from it.
  for (std::size_t i = 0; i < n; ++i)
    if ((n - 1 - i) % labels.stride == 0) text.show(labels.x[i], f.bottom + 14.0, data.months[i].label);

  if (const auto hit = hovered_trend_month(f, width, n, data.pointer)) {
    const std::string tip = net_trend_tooltip(data.months[*hit], data.currency_symbol);
    // The 16 is 8 px of padding on each side, matching the text offset below.
    const double tw = text.measure(tip).width + 16.0;
    const double bx = net_trend_tooltip_x(pts[*hit].x, tw, width);
    // The box is 24 high, so its lower edge stays 10 px above the point.
    const double by = pts[*hit].y - 34.0;
    cairo_new_path(cr);
    rounded_rect_path(cr, bx, by, tw, 24.0, 6.0);
    set_source(cr, pal.tooltip_background);
    // Keeps the path so that the border can be stroked along the same outline.
    cairo_fill_preserve(cr);
    set_source(cr, pal.tooltip_border);
    cairo_set_line_width(cr, 1.0);
    cairo_stroke(cr);
    set_source(cr, pal.tooltip_text);
    text.show(bx + 8.0, by + 16.0, tip);
  }
  cairo_restore(cr);
}

}  // namespace pursly
