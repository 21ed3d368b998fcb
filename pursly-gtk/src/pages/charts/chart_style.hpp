#pragma once
// Shared look of the charts: palette, fonts, money formats, grid, tooltip box, bar outline,
// and the timing of the reveal and hover animations. Nothing here knows about widgets.
#include <cairo.h>
#include <pango/pangocairo.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "pages/charts/chart_colors.hpp"

namespace pursly {

struct Rgba {
  double r = 0.0;
  double g = 0.0;
  double b = 0.0;
  double a = 1.0;
  bool operator==(const Rgba&) const = default;
};

struct ChartPalette {
  Rgb income;
  Rgb expense;
  Rgb grid;
  Rgb text;
  Rgb muted;
  Rgba tooltip_background;
  Rgba tooltip_border;
  Rgb tooltip_text;
  Rgba point_ring;
};

ChartPalette chart_palette(bool dark);

// Everything a draw needs besides its data: the appearance and the font faces.
struct ChartStyle {
  bool dark = false;
  // The charts' own face; fontconfig falls back when it is not installed.
  std::string font_family = "JetBrains Mono, DejaVu Sans Mono, monospace";
  // The face of the drawings that pick none of their own.
  std::string default_family = "Sans";

  ChartPalette palette() const { return chart_palette(dark); }
  static ChartStyle light() { return ChartStyle{}; }
  static ChartStyle dark_style() {
    ChartStyle s;
    s.dark = true;
    return s;
  }
};

// Left edge and right margin of every plot with axes.
inline constexpr double kPlotLeft = 82.0;
inline constexpr double kPlotRightMargin = 32.0;

// Reveal and hover animations (ease-out cubic from 0 to 1).
inline constexpr unsigned kDonutRevealMs = 600;
inline constexpr unsigned kBarsRevealMs = 500;
inline constexpr unsigned kLineRevealMs = 700;
inline constexpr unsigned kNetTrendRevealMs = 600;
inline constexpr unsigned kDonutHoverMs = 150;

double ease_out_cubic(double t);

// A timed animation for the page to run: from, to and its length.
struct AnimationRequest {
  double from = 0.0;
  double to = 1.0;
  unsigned duration_ms = 0;
  bool operator==(const AnimationRequest&) const = default;
};

// v held within lo..hi; when the range is empty (hi < lo) the result is lo.
inline double hold_within(double v, double lo, double hi) {
  const double upper = v < hi ? v : hi;
  return upper > lo ? upper : lo;
}

// Money texts: the symbol comes first, before any minus sign.
// Axis: "$1.5M", "$-1.5K", "$999". Tooltip: "$1234.50", "$3.00M".
std::string format_axis_label(double value, std::string_view symbol);
std::string format_tooltip_amount(double value, std::string_view symbol);

// The two-line tooltip box: 56 high, 24 wider than its widest line.
inline constexpr double kTooltipHeight = 56.0;
struct TooltipBox {
  double x = 0.0;
  double y = 0.0;
  double width = 0.0;
  double height = kTooltipHeight;
};
// Below right of the pointer, flipped to the other side where it would leave the area,
// never closer than 4 px to the top or left edge.
TooltipBox place_tooltip(double text_width, double pointer_x, double pointer_y, double area_width,
                         double area_height);

// Corner radius of a bar with rounded top corners; nothing for a bar under 1 px high
// (or with no width), which is then not outlined at all.
std::optional<double> rounded_top_radius(double width, double height);

// Text set with pango in pixel sizes, placed by its baseline like cairo's own text calls.
struct TextExtents {
  double width = 0.0;     // advance width
  double height = 0.0;    // ink height
  double ink_x = 0.0;     // ink rectangle relative to the layout's top left
  double ink_y = 0.0;
  double ink_width = 0.0;
  double baseline = 0.0;  // distance from the layout's top to its baseline
};

class ChartText {
 public:
  explicit ChartText(cairo_t* cr);
  ~ChartText();
  ChartText(const ChartText&) = delete;
  ChartText& operator=(const ChartText&) = delete;

  void set_font(const std::string& family, double size, bool bold = false);
  TextExtents measure(std::string_view text);
  // Draws in the context's current source with the baseline starting at (x, baseline_y).
  void show(double x, double baseline_y, std::string_view text);
  // Draws with the layout's top left corner at (x, y).
  void show_at(double x, double y, std::string_view text);

 private:
  void set_text(std::string_view text);
  cairo_t* cr_;
  PangoLayout* layout_;
};

// `text`, or its longest start (whole characters) that fits `max_width` followed by "…".
using MeasureText = std::function<double(std::string_view)>;
std::string ellipsize_to_width(const std::string& text, double max_width, const MeasureText& measure);

void set_source(cairo_t* cr, const Rgb& c, double alpha = 1.0);
void set_source(cairo_t* cr, const Rgba& c);

// Adds a closed rounded rectangle as a new sub-path: four quarter arcs of radius r centred
// r inside the corners, clockwise from the top right. The radius is capped at half the
// shorter side.
void rounded_rect_path(cairo_t* cr, double x, double y, double w, double h, double r);

// Replaces the current path with a bar outline whose top corners are rounded
// (radius min(h / 2, 5, w / 2)); leaves the path untouched for a bar under 1 px high.
void rounded_top_rect(cairo_t* cr, double x, double y, double w, double h);

// Two-line tooltip near the pointer, with shadow, background, border and text.
void draw_tooltip(cairo_t* cr, std::string_view first, std::string_view second, double pointer_x,
                  double pointer_y, double area_width, double area_height, const ChartStyle& style);

// Five horizontal grid lines from low (bottom) to high (top) between x 82 and width - 32,
// each value right-aligned 8 px left of the plot in the muted colour. The caller sets the font.
void draw_value_grid(cairo_t* cr, ChartText& text, double width, double plot_top, double plot_height,
                     double low, double high, std::string_view symbol, const ChartPalette& palette);

// Fills the current path with a pattern, or with the earlier source when cairo refuses it.
void fill_with_pattern(cairo_t* cr, cairo_pattern_t* pattern);

}  // namespace pursly
