#pragma once
// The month's totals by category as a ring of slices with a legend underneath.
#include <cairo.h>

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pages/charts/chart_data.hpp"
#include "pages/charts/chart_style.hpp"

namespace pursly {

struct DonutData {
  std::vector<DonutSegment> segments;  // largest first
  double progress = 1.0;               // reveal, 0..1: scales every sweep
  ChartPointer pointer;
  std::string currency_symbol;
  int hover_index = -1;                // slice the pointer is on, -1 for none
  double hover_progress = 0.0;         // how far the hovered slice slides out, 0..1
};

struct DonutGeometry {
  int legend_rows = 0;
  double legend_height = 0.0;
  double free_height = 0.0;
  double centre_x = 0.0;
  double centre_y = 0.0;
  double outer_radius = 0.0;
  double inner_radius = 0.0;
  double legend_top = 0.0;
  double legend_column_width = 0.0;
};

DonutGeometry donut_geometry(double width, double height, std::size_t count);

// Angle each slice loses at both ends (0.75 degree).
inline constexpr double kDonutGap = 0.013089969389957472;

// The slice under (x, y) at full sweep, none in the hole, outside the ring, in a gap, or with
// the pointer outside the area.
std::optional<std::size_t> donut_hit_test(double width, double height,
                                          const std::vector<DonutSegment>& segments, double x,
                                          double y);

// Hover state of the donut kept by the page between pointer events.
struct DonutHover {
  int index = -1;
  double progress = 0.0;  // written by the hover animation
};
// Motion onto slice `hit` (-1 for none): updates the index and tells which 150 ms animation
// to start, if any. The page queues a redraw after every motion.
std::optional<AnimationRequest> donut_hover_motion(DonutHover& hover, int hit);
// The pointer left the area.
std::optional<AnimationRequest> donut_hover_leave(DonutHover& hover);

// A share written on the ring, centred at `angle` on the label circle.
struct DonutShareLabel {
  std::size_t index = 0;
  std::string text;  // "{:.0f}%"
  double angle = 0.0;
};
// Slices of 5 % and more that have a sweep at this reveal progress.
std::vector<DonutShareLabel> donut_share_labels(const std::vector<DonutSegment>& segments,
                                                double progress);

// Height of the donut's area for `count` segments: the legend grows downwards and the ring
// keeps the size it has with one segment.
int donut_area_height(std::size_t count);

// The total in the hole: in full below a million, then in millions, billions and trillions with
// two decimals ("$1.00T"), from 100 trillions in whole trillions ("$250T") and from a quadrillion
// in powers of ten ("$1.2e+18").
std::string donut_centre_text(double total, std::string_view symbol);

// Font size for the total in the hole: 22, or smaller so the text is no wider than the hole
// leaves room for (1.6 x the inner radius). `width_at_22` is the text's width at size 22.
double donut_centre_font_size(double width_at_22, double inner_radius);

// A share label placed on the ring; only labels whose whole box lies inside their own slice are
// kept (the legend lists every share).
struct DonutLabelBox {
  std::size_t index = 0;
  std::string text;
  double x = 0.0;         // left edge of the text
  double baseline = 0.0;  // the box runs from baseline - height to baseline
  double width = 0.0;
  double height = 0.0;
};
using MeasureExtents = std::function<TextExtents(std::string_view)>;
std::vector<DonutLabelBox> donut_label_boxes(const std::vector<DonutSegment>& segments, double progress,
                                             const DonutGeometry& geometry, const MeasureExtents& measure);

// Label colour on a slice: dark on light colours, light on dark ones.
Rgba donut_label_color(const DonutSegment& segment);

void draw_donut(cairo_t* cr, double width, double height, const DonutData& data, const ChartStyle& style);

}  // namespace pursly
