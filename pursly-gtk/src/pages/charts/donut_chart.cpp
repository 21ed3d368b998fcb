/*
 * Lays out and draws a ring of category slices with a two-column legend, and finds the slice under
 * a point. Amounts become angles by their share of the total, and slices run clockwise from the
 * top in list order. Drawing, hit testing and label placement each walk the segments with the same
 * sums and the same geometry, so a change to one walk must be made in the others. Nothing is kept
 * here between calls: hover state lives in the DonutHover passed in, and draw_donut receives index
 * and progress through DonutData.
 */
#include "pages/charts/donut_chart.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace pursly {

namespace {

// Twelve o'clock: cairo's y axis points down, so angles grow clockwise from here.
constexpr double kStart = -M_PI / 2.0;

// An empty list gives 0. Callers test !(total > 0.0) before dividing by it, which also turns away
// NaN.
double total_of(const std::vector<DonutSegment>& segments) {
  double total = 0.0;
  for (const auto& s : segments) total += s.amount;
  return total;
}

// Runs along the outer arc and back along the inner one; cairo joins the arc ends with straight
// edges. Without the new path, a leftover current point would be joined to the first arc.
void ring_sector(cairo_t* cr, double cx, double cy, double inner, double outer, double a0, double a1) {
  cairo_new_path(cr);
  cairo_arc(cr, cx, cy, outer, a0, a1);
  cairo_arc_negative(cr, cx, cy, std::fmax(inner, 0.0), a1, a0);
  cairo_close_path(cr);
}

double capped(double c) { return std::min(c * 1.12, 1.0); }

// Angle of (x, y) around the centre in the slices' range -pi/2 .. 3pi/2.
double ring_angle(const DonutGeometry& g, double x, double y) {
  double angle = std::atan2(y - g.centre_y, x - g.centre_x);
  // atan2 returns -pi..pi, so the upper left quarter falls below the start angle. A point at -135
  // degrees becomes 225, past the slices that precede it.
  if (angle < kStart) angle += 2.0 * M_PI;
  return angle;
}

// Both radii and both angles count as inside. The angles must lie in the range ring_angle returns.
bool inside_slice(const DonutGeometry& g, double a0, double a1, double x, double y) {
  const double d = std::hypot(x - g.centre_x, y - g.centre_y);
  if (d < g.inner_radius || d > g.outer_radius) return false;
  const double angle = ring_angle(g, x, y);
  return a0 <= angle && angle <= a1;
}

// Shared by the geometry, the area height and the legend drawing, which have to agree on it.
constexpr double kLegendRowHeight = 28.0;

}  // namespace

DonutGeometry donut_geometry(double width, double height, std::size_t count) {
  DonutGeometry g;
  // Two entries share a row, rounded up: 5 segments need 3 rows.
  g.legend_rows = static_cast<int>((count + 1) / 2);
  g.legend_height = g.legend_rows * kLegendRowHeight + 20.0;
  g.free_height = height - 64.0 - g.legend_height;
  g.centre_x = width / 2.0;
  g.centre_y = 32.0 + g.free_height / 2.0;
  // The tighter of width and height sets the radius, but never under 40. An area of 400 x 400 with
  // 2 segments has a free height of 288, so min(148, 134) gives 134 and the hole gets 77.72.
  g.outer_radius = std::max(std::min(width / 2.0 - 52.0, g.free_height / 2.0 - 10.0), 40.0);
  g.inner_radius = 0.58 * g.outer_radius;
  // The ring's band ends at 32 + free_height; the legend starts 12 below that.
  g.legend_top = g.free_height + 44.0;
  g.legend_column_width = (width - 64.0) / 2.0;
  return g;
}

std::optional<std::size_t> donut_hit_test(double width, double height,
                                          const std::vector<DonutSegment>& segments, double x,
                                          double y) {
  // An outside pointer is turned away first, so its coordinates never reach the angle test.
  if (ChartPointer{x, y}.outside() || segments.empty()) return std::nullopt;
  const double total = total_of(segments);
  if (!(total > 0.0)) return std::nullopt;
  const DonutGeometry g = donut_geometry(width, height, segments.size());
  const double d = std::hypot(x - g.centre_x, y - g.centre_y);
  if (d < g.inner_radius || d > g.outer_radius) return std::nullopt;
  double angle = std::atan2(y - g.centre_y, x - g.centre_x);
  if (angle < kStart) angle += 2.0 * M_PI;

  // Amounts 75 and 25 give a first slice from -90 to 180 degrees, hit between -89.25 and 179.25.
  // The hovered slice's outward shift is not counted, so the answer stays the same while it
  // slides.
  double a = kStart;
  for (std::size_t i = 0; i < segments.size(); ++i) {
    const double s = segments[i].amount / total * 2.0 * M_PI;
    const double a0 = a + kDonutGap;
    const double a1 = a + s - kDonutGap;
    if (a1 > a0 && a0 <= angle && angle <= a1) return i;
    a += s;
  }
  return std::nullopt;
}

int donut_area_height(std::size_t count) {
  const std::size_t rows = (count + 1) / 2;
  // rows is unsigned, so the test keeps rows - 1 from wrapping when there are no segments. Up to 2
  // segments give 400, 5 give 456; donut_geometry takes the same 28 per row off again.
  return 400 + static_cast<int>(rows > 1 ? (rows - 1) * kLegendRowHeight : 0.0);
}

std::string donut_centre_text(double total, std::string_view symbol) {
  const double size = std::abs(total);
  // Written as a negation so that NaN also takes the plain format.
  if (!(size >= 1e6)) return format_tooltip_amount(total, symbol);
  // A unit is left where its figure would round up to 1000.00.
  if (size < 999.995e6) return fmt::format("{}{:.2f}M", symbol, total / 1e6);
  if (size < 999.995e9) return fmt::format("{}{:.2f}B", symbol, total / 1e9);
  const double trillions = total / 1e12;
  // From here 100.00T would be shown, so whole trillions take over; in the same way 999.5e12 would
  // round to 1000T and moves to powers of ten.
  if (size < 99.995e12) return fmt::format("{}{:.2f}T", symbol, trillions);
  if (size < 999.5e12) return fmt::format("{}{:.0f}T", symbol, trillions);
  return fmt::format("{}{:.1e}", symbol, total);
}

double donut_centre_font_size(double width_at_22, double inner_radius) {
  const double room = 1.6 * inner_radius;
  // An inner radius of 77.72 leaves room for about 124, so text 200 wide at size 22 is set at
  // about 13.7. The result never drops below 6.
  if (!(width_at_22 > room) || !(width_at_22 > 0.0)) return 22.0;
  return std::max(22.0 * room / width_at_22, 6.0);
}

std::vector<DonutLabelBox> donut_label_boxes(const std::vector<DonutSegment>& segments, double progress,
                                             const DonutGeometry& g, const MeasureExtents& measure) {
  std::vector<DonutLabelBox> out;
  const double total = total_of(segments);
  if (!(total > 0.0)) return out;
  const double label_radius = (g.outer_radius + g.inner_radius) / 2.0;
  // Slice bounds at this progress, in list order, as drawn.
  std::vector<std::pair<double, double>> bounds;
  // Every segment gets a bounds entry, even one without a label, because labels are looked up by
  // segment index below.
  double a = kStart;
  for (const auto& seg : segments) {
    const double s = seg.amount / total * 2.0 * M_PI * progress;
    bounds.emplace_back(a + kDonutGap, a + s - kDonutGap);
    a += s;
  }
  for (const auto& label : donut_share_labels(segments, progress)) {
    const TextExtents e = measure(label.text);
    DonutLabelBox box{label.index, label.text,
                      g.centre_x + std::cos(label.angle) * label_radius - e.width / 2.0,
                      g.centre_y + std::sin(label.angle) * label_radius + e.height / 2.0, e.width, e.height};
    const auto [a0, a1] = bounds[label.index];
    const double top = box.baseline - box.height;
    // Tests the four corners of the text box against the slice's own radii and gap-trimmed angles.
    const bool fits = a1 > a0 && inside_slice(g, a0, a1, box.x, top) &&
                      inside_slice(g, a0, a1, box.x + box.width, top) &&
                      inside_slice(g, a0, a1, box.x, box.baseline) &&
                      inside_slice(g, a0, a1, box.x + box.width, box.baseline);
    if (fits) out.push_back(std::move(box));
  }
  return out;
}

std::optional<AnimationRequest> donut_hover_motion(DonutHover& hover, int hit) {
  // Moving within one slice asks for nothing, so a running animation is not restarted.
  if (hit == hover.index) return std::nullopt;
  hover.index = hit;
  // A new slice always starts from 0, even straight from another one. Moving onto no slice runs
  // back from the progress reached, say 0.4 to 0, without a jump.
  if (hit >= 0) return AnimationRequest{0.0, 1.0, kDonutHoverMs};
  return AnimationRequest{hover.progress, 0.0, kDonutHoverMs};
}

std::optional<AnimationRequest> donut_hover_leave(DonutHover& hover) {
  if (hover.index < 0) return std::nullopt;
  hover.index = -1;
  return AnimationRequest{hover.progress, 0.0, kDonutHoverMs};
}

std::vector<DonutShareLabel> donut_share_labels(const std::vector<DonutSegment>& segments,
                                                double progress) {
  std::vector<DonutShareLabel> labels;
  const double total = total_of(segments);
  if (!(total > 0.0)) return labels;
  double a = kStart;
  for (std::size_t i = 0; i < segments.size(); ++i) {
    const double share = segments[i].amount / total;
    const double s = share * 2.0 * M_PI * progress;
    // The unrounded share decides: 4.6 % would print as 5% but gets no label. The angle is the
    // middle of the sweep, so a first slice of 60 % is labelled at 18 degrees.
    if (share >= 0.05 && s > 0.0) labels.push_back({i, fmt::format("{:.0f}%", share * 100.0), a + s / 2.0});
    a += s;
  }
  return labels;
}

Rgba donut_label_color(const DonutSegment& s) {
  // Green weighs most and blue least: yellow scores 0.886 and gets dark text, pure blue scores
  // 0.114 and gets light text.
  const double luminance = 0.299 * s.r + 0.587 * s.g + 0.114 * s.b;
  return luminance > 0.5 ? Rgba{0, 0, 0, 0.85} : Rgba{1, 1, 1, 0.95};
}

void draw_donut(cairo_t* cr, double width, double height, const DonutData& data, const ChartStyle& style) {
  const ChartPalette pal = style.palette();
  ChartText text(cr);
  cairo_save(cr);

  if (data.segments.empty()) {
    text.set_font(style.font_family, 16);
    const std::string msg = "No expense data this month";
    set_source(cr, pal.muted);
    text.show((width - text.measure(msg).width) / 2.0, height / 2.0, msg);
    cairo_restore(cr);
    return;
  }
  const double total = total_of(data.segments);
  if (!(total > 0.0)) {
    // Each early return restores the context, to match the save above.
    cairo_restore(cr);
    return;
  }

  const std::size_t n = data.segments.size();
  const DonutGeometry g = donut_geometry(width, height, n);
  const double R = g.outer_radius;
  const double inner = g.inner_radius;
  const double pull = 6.0 * data.hover_progress;
  // A slice shows as hovered only while the pointer is over the area.
  const int hovered = data.pointer.outside() ? -1 : data.hover_index;

  double a = kStart;
  for (std::size_t i = 0; i < n; ++i) {
    const DonutSegment& seg = data.segments[i];
    const double s = seg.amount / total * 2.0 * M_PI * data.progress;
    if (!(s > 0.0)) {
      a += s;
      continue;
    }
    const double a0 = a + kDonutGap;
    const double a1 = a + s - kDonutGap;
    a += s;
    // A slice no wider than its two gaps, 1.5 degrees together, is not drawn but still takes up
    // its angle. At full reveal that is a share under about 0.42 %; the legend still lists it.
    if (!(a1 > a0)) continue;
    const double mid = (a0 + a1) / 2.0;
    double cx = g.centre_x;
    double cy = g.centre_y;
    if (static_cast<int>(i) == hovered) {
      cx += pull * std::cos(mid);
      cy += pull * std::sin(mid);
      // The shadow is one unit larger on both radii and offset right and down; it is filled first
      // so the slice covers all but its edge.
      ring_sector(cr, cx + 1.0, cy + 2.0, inner - 1.0, R + 1.0, a0, a1);
      cairo_set_source_rgba(cr, 0, 0, 0, 0.2);
      cairo_fill(cr);
    }
    ring_sector(cr, cx, cy, inner, R, a0, a1);
    cairo_set_source_rgb(cr, seg.r, seg.g, seg.b);
    cairo_pattern_t* grad = cairo_pattern_create_radial(cx, cy, inner, cx, cy, R);
    cairo_pattern_add_color_stop_rgb(grad, 0, seg.r * 0.85, seg.g * 0.85, seg.b * 0.85);
    cairo_pattern_add_color_stop_rgb(grad, 1, capped(seg.r), capped(seg.g), capped(seg.b));
    fill_with_pattern(cr, grad);
  }

  // Shares of 5 % and more are written on the ring where they fit their slice.
  text.set_font(style.font_family, 12, true);
  // Measures with the font set at the time of the call, so the 12 bold font must stay set until
  // the labels are shown.
  const auto measure = [&text](std::string_view t) { return text.measure(t); };
  for (const auto& label : donut_label_boxes(data.segments, data.progress, g, measure)) {
    set_source(cr, donut_label_color(data.segments[label.index]));
    text.show(label.x, label.baseline, label.text);
  }

  const std::string centre = donut_centre_text(total, data.currency_symbol);
  text.set_font(style.font_family, 22, true);
  // The size is worked out from the width at 22, so that font has to be set first; the text is
  // measured again afterwards for centring.
  text.set_font(style.font_family, donut_centre_font_size(text.measure(centre).width, inner), true);
  const TextExtents ce = text.measure(centre);
  set_source(cr, pal.text);
  text.show(g.centre_x - ce.width / 2.0, g.centre_y + ce.height / 2.0, centre);

  text.set_font(style.font_family, 13);
  for (std::size_t k = 0; k < n; ++k) {
    const DonutSegment& seg = data.segments[k];
    // Entries fill left to right, then down: the fourth (k = 3) is in the right column of the
    // second row.
    const double x = 36.0 + static_cast<double>(k % 2) * g.legend_column_width;
    const double y = g.legend_top + 16.0 + static_cast<double>(k / 2) * kLegendRowHeight;
    cairo_new_path(cr);
    cairo_arc(cr, x + 6.0, y - 4.0, 6.0, 0, 2 * M_PI);
    cairo_set_source_rgb(cr, seg.r, seg.g, seg.b);
    cairo_fill(cr);
    set_source(cr, pal.text);
    // A long name is shortened so its entry stays in its column; the share is always shown.
    const std::string share = fmt::format(" ({:.0f}%)", seg.amount / total * 100.0);
    // 18 is the dot with its space before the name, 8 the space kept free at the column's end.
    const double room = g.legend_column_width - 18.0 - 8.0 - text.measure(share).width;
    const auto measure_width = [&text](std::string_view t) { return text.measure(t).width; };
    text.show(x + 18.0, y, ellipsize_to_width(seg.name, room, measure_width) + share);
  }

  // The index comes from the caller, so it is checked against the current segment count before
  // use. Drawn last, the tooltip lies over ring and legend.
  if (hovered >= 0 && static_cast<std::size_t>(hovered) < n && data.hover_progress > 0.1) {
    const DonutSegment& seg = data.segments[static_cast<std::size_t>(hovered)];
    draw_tooltip(cr, seg.name,
                 fmt::format("{} ({:.1f}%)", format_tooltip_amount(seg.amount, data.currency_symbol),
                             seg.amount / total * 100.0),
                 data.pointer.x, data.pointer.y, width, height, style);
  }
  cairo_restore(cr);
}

}  // namespace pursly
