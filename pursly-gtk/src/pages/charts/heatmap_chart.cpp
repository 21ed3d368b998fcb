/*
 * Turns one month's per-day expense totals into a Monday-first grid of cells, then paints that
 * grid or single cells and swatches with cairo. heatmap_month does the arithmetic once and stores
 * each cell's share of the largest total; the drawing functions only read that result. Band, fill
 * and text colour all start from the same ratio, so a day number is matched to the colour under
 * it. The band colours are translucent, so the text colour is worked out against the blend with
 * the page background.
 */
#include "pages/charts/heatmap_chart.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <map>

#include "util/dates.hpp"

namespace pursly {

HeatBand heat_band(double ratio) {
  // Written as a negated comparison so that NaN lands in None along with zero and negative ratios.
  if (!(ratio > 0.0)) return HeatBand::None;
  if (ratio < 0.25) return HeatBand::Low;
  if (ratio < 0.5) return HeatBand::Medium;
  if (ratio < 0.75) return HeatBand::High;
  return HeatBand::Top;
}

Rgba heat_band_color(HeatBand band) {
  switch (band) {
    case HeatBand::None: return {0.5, 0.5, 0.5, 0.1};
    case HeatBand::Low: return {0.42, 0.75, 0.45, 0.4};
    case HeatBand::Medium: return {0.85, 0.75, 0.35, 0.5};
    case HeatBand::High: return {0.87, 0.55, 0.33, 0.6};
    case HeatBand::Top: return {0.87, 0.33, 0.36, 0.7};
  }
  // Reached only by a value outside the enumerators; it gets the same faint grey as None.
  return {0.5, 0.5, 0.5, 0.1};
}

HeatmapMonth heatmap_month(int year, unsigned month, const std::vector<HeatmapDayTotal>& totals) {
  HeatmapMonth out;
  std::map<unsigned, double> by_day;
  for (const auto& t : totals) {
    // A day listed twice keeps its last total, and a day with no entry counts as zero further
    // down.
    by_day[t.day] = t.expense;
    out.max_amount = std::max(out.max_amount, t.expense);
  }

  const unsigned days = days_in_month(year, month);
  const Date first = make_date(year, month, 1);
  // ISO weekdays run from Monday 1 to Sunday 7, hence the minus one. An invalid date starts in
  // column 0.
  const int start_column =
      first.ok() ? static_cast<int>(weekday_of(first).iso_encoding()) - 1 : 0;

  out.cells.reserve(days);
  for (unsigned day = 1; day <= days; ++day) {
    HeatmapCell c;
    c.day = day;
    // Slots count cells from the Monday of row 0. With the 1st on a Wednesday, start_column is 2,
    // so day 1 takes slot 2 (row 0, column 2) and day 6 takes slot 7 (row 1, column 0).
    const int slot = start_column + static_cast<int>(day) - 1;
    c.column = slot % 7;
    c.row = slot / 7;
    const auto it = by_day.find(day);
    c.amount = it == by_day.end() ? 0.0 : it->second;
    c.draw.day_text = fmt::format("{}", day);
    // The guard avoids dividing by zero in a month without spending, where every ratio stays 0.
    c.draw.ratio = out.max_amount > 0.0 ? c.amount / out.max_amount : 0.0;
    c.draw.has_spending = c.amount > 0.0;
    c.tooltip = c.draw.has_spending ? fmt::format("Day {}: {:.2f}", day, c.amount)
                                    : fmt::format("Day {}: no spending", day);
    // Row count follows the last day: 31 days starting on a Saturday end in slot 35, row 5, giving
    // 6 rows.
    out.rows = std::max(out.rows, c.row + 1);
    out.cells.push_back(std::move(c));
  }
  return out;
}

Rgb heatmap_page_background(bool dark) {
  return dark ? Rgb{0x24 / 255.0, 0x24 / 255.0, 0x24 / 255.0} : Rgb{0xfa / 255.0, 0xfa / 255.0, 0xfa / 255.0};
}

Rgb heatmap_cell_fill(double ratio, bool dark) {
  const Rgba c = heat_band_color(heat_band(ratio));
  const Rgb bg = heatmap_page_background(dark);
  // Source-over blending by hand. An empty cell in dark mode has red 0.5 * 0.1 + 0.141 * 0.9,
  // about 0.177.
  return {c.r * c.a + bg.r * (1 - c.a), c.g * c.a + bg.g * (1 - c.a), c.b * c.a + bg.b * (1 - c.a)};
}

Rgb heatmap_text_color(const HeatmapCellData& cell, bool dark) {
  const Rgb fill = heatmap_cell_fill(cell.ratio, dark);
  const Rgb strong = readable_text_on(fill);
  if (cell.has_spending) return strong;
  // Softer for empty days, stepped back towards full strength until it reads at 4.5:1.
  for (double mix = 0.35; mix > 0.0; mix -= 0.05) {
    // mix is the fraction of the way from the strong colour to the fill, so a smaller mix means
    // more contrast.
    const Rgb soft{strong.r + (fill.r - strong.r) * mix, strong.g + (fill.g - strong.g) * mix,
                   strong.b + (fill.b - strong.b) * mix};
    if (contrast_ratio(soft, fill) >= 4.5) return soft;
  }
  return strong;
}

void draw_heatmap_cell(cairo_t* cr, double width, double height, const HeatmapCellData& cell,
                       const ChartStyle& style) {
  cairo_save(cr);
  // cairo_save does not cover the current path, so leftovers from the caller are dropped before
  // the rectangle is added.
  cairo_new_path(cr);
  rounded_rect_path(cr, 0, 0, width, height, 4.0);
  set_source(cr, heat_band_color(heat_band(cell.ratio)));
  cairo_fill(cr);

  ChartText text(cr);
  text.set_font(style.default_family, 12);
  const TextExtents e = text.measure(cell.day_text);
  set_source(cr, heatmap_text_color(cell, style.dark));
  // Taking off the ink offsets centres the visible digits rather than the text origin.
  text.show_at((width - e.ink_width) / 2.0 - e.ink_x, (height - e.height) / 2.0 - e.ink_y,
               cell.day_text);
  cairo_restore(cr);
}

void draw_heatmap_swatch(cairo_t* cr, double width, double height, double value) {
  cairo_save(cr);
  cairo_new_path(cr);
  rounded_rect_path(cr, 0, 0, width, height, 3.0);
  set_source(cr, heat_band_color(heat_band(value)));
  cairo_fill(cr);
  cairo_restore(cr);
}

void draw_heatmap(cairo_t* cr, double width, double height, const HeatmapMonth& month,
                  const ChartStyle& style) {
  static constexpr const char* kWeekdays[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
  const ChartPalette pal = style.palette();
  const double pitch = kHeatmapCellSize + kHeatmapCellSpacing;
  const double grid_width = 7 * pitch - kHeatmapCellSpacing;
  const double header_height = 16.0;
  // Five rows give 5 * 46 - 2 = 228; the clamp keeps a month with no rows from giving a negative
  // height.
  const double grid_height = std::max(month.rows * pitch - kHeatmapCellSpacing, 0.0);
  const double total_height = header_height + 8.0 + grid_height + 8.0 + 4.0 + kHeatmapSwatchSize;
  const double left = (width - grid_width) / 2.0;
  // In an area that is too short the calendar starts at the top edge and runs over at the bottom
  // only.
  const double top = std::max((height - total_height) / 2.0, 0.0);

  cairo_save(cr);
  ChartText text(cr);
  text.set_font(style.default_family, 11);
  set_source(cr, pal.muted);
  for (int i = 0; i < 7; ++i) {
    const double w = text.measure(kWeekdays[i]).width;
    text.show(left + i * pitch + (kHeatmapCellSize - w) / 2.0, top + 12.0, kWeekdays[i]);
  }

  const double grid_top = top + header_height + 8.0;
  for (const auto& c : month.cells) {
    // Each cell draws from its own origin; the save and restore pair keeps the translations from
    // adding up.
    cairo_save(cr);
    cairo_translate(cr, left + c.column * pitch, grid_top + c.row * pitch);
    draw_heatmap_cell(cr, kHeatmapCellSize, kHeatmapCellSize, c.draw, style);
    cairo_restore(cr);
  }

  // Legend: "Less", five swatches, "More", centred under the grid.
  const double legend_y = grid_top + grid_height + 8.0 + 4.0;
  const double less_w = text.measure("Less").width;
  const double more_w = text.measure("More").width;
  // Six gaps: one after "Less" and one after each of the five swatches. The steps of x below must
  // add up to this width for the legend to stay centred.
  const double legend_w = less_w + more_w + 5 * kHeatmapSwatchSize + 6 * 4.0;
  double x = (width - legend_w) / 2.0;
  const double text_baseline = legend_y + kHeatmapSwatchSize / 2.0 + 4.0;
  set_source(cr, pal.muted);
  text.show(x, text_baseline, "Less");
  x += less_w + 4.0;
  for (double v : kHeatmapLegendValues) {
    cairo_save(cr);
    cairo_translate(cr, x, legend_y);
    draw_heatmap_swatch(cr, kHeatmapSwatchSize, kHeatmapSwatchSize, v);
    cairo_restore(cr);
    x += kHeatmapSwatchSize + 4.0;
  }
  set_source(cr, pal.muted);
  text.show(x, text_baseline, "More");
  cairo_restore(cr);
}

}  // namespace pursly
