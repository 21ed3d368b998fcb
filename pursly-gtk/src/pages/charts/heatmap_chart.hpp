#pragma once
// The spending heatmap: one rounded square per day of a month, coloured by that day's
// spending against the month's biggest spending day.
#include <cairo.h>

#include <array>
#include <string>
#include <vector>

#include "pages/charts/chart_style.hpp"

namespace pursly {

enum class HeatBand { None, Low, Medium, High, Top };

// none r <= 0; low below 0.25; medium below 0.5; high below 0.75; top from 0.75.
HeatBand heat_band(double ratio);
Rgba heat_band_color(HeatBand band);

// Legend swatch values, left to right, between "Less" and "More".
inline constexpr std::array<double, 5> kHeatmapLegendValues{0.0, 0.25, 0.5, 0.75, 1.0};

// One day's expense total as the store reports it.
struct HeatmapDayTotal {
  unsigned day = 0;  // day of month
  double expense = 0.0;
};

// What one day's drawing needs.
struct HeatmapCellData {
  std::string day_text;
  double ratio = 0.0;
  bool has_spending = false;
};

struct HeatmapCell {
  unsigned day = 0;
  int column = 0;  // Monday 0 .. Sunday 6
  int row = 0;
  double amount = 0.0;
  std::string tooltip;  // also the cell's accessible label
  HeatmapCellData draw;
};

struct HeatmapMonth {
  double max_amount = 0.0;
  int rows = 0;
  std::vector<HeatmapCell> cells;  // day 1 .. last day of the month
};

// The month's grid: the first day in its weekday's column of row 0, rows of seven after.
HeatmapMonth heatmap_month(int year, unsigned month, const std::vector<HeatmapDayTotal>& totals);

inline constexpr double kHeatmapCellSize = 44.0;
inline constexpr double kHeatmapCellSpacing = 2.0;
inline constexpr double kHeatmapSwatchSize = 16.0;

// The page background the cells are drawn over (libadwaita's window colour).
Rgb heatmap_page_background(bool dark);
// The cell's colour as it shows: its band colour over the page background.
Rgb heatmap_cell_fill(double ratio, bool dark);
// Day number colour: dark on light cells, light on dark ones, at least 4.5:1 on every cell; a
// day without spending is drawn a little softer but keeps that contrast.
Rgb heatmap_text_color(const HeatmapCellData& cell, bool dark);

// One day cell filling the whole area, its day number in a readable colour.
void draw_heatmap_cell(cairo_t* cr, double width, double height, const HeatmapCellData& cell,
                       const ChartStyle& style);
// One legend swatch in the band colour of `value`.
void draw_heatmap_swatch(cairo_t* cr, double width, double height, double value);

// The whole calendar (weekday header, grid, legend) centred in the area, as the page lays
// the cells out: for previews and image export.
void draw_heatmap(cairo_t* cr, double width, double height, const HeatmapMonth& month,
                  const ChartStyle& style);

}  // namespace pursly
