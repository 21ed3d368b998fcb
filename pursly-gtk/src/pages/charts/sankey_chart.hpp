#pragma once
// The money-flow diagram: income sources, one centre node for the net, expense categories.
#include <cairo.h>

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/sankey.hpp"
#include "pages/charts/chart_style.hpp"

namespace pursly {

struct SankeyChartData {
  std::vector<SankeyInput> income;   // largest first
  std::vector<SankeyInput> expense;  // largest first
};

// Node label: "{label} ({value:.0f})", on every node.
std::string sankey_node_label(const SankeyNode& node);

// Every node is drawn at least this tall, so each has room for its label.
inline constexpr double kSankeyLabelHeight = 18.0;
inline constexpr double kSankeyNodeWidth = 100.0;
inline constexpr double kSankeyMargin = 10.0;
inline constexpr double kSankeyLabelGap = 4.0;    // between a node and its label
inline constexpr double kSankeyLabelSize = 11.0;  // node labels; the centre's "Net" is 12

// Height of the money-flow area: 400, or more when the longer column needs it to give each node
// a label height and still leave room for the proportional part.
int sankey_area_height(std::size_t income_count, std::size_t expense_count);

// The proportional layout with every node at least a label height tall. Band thicknesses stay
// proportional to the amounts on one scale for both columns; when small nodes need the room, the
// whole scale shrinks so each column still fits `height`.
SankeyLayout readable_sankey_layout(const std::vector<SankeyInput>& income,
                                    const std::vector<SankeyInput>& expense, double height);

// A node's label as drawn: beside its node, level with its middle, shortened to fit.
struct SankeyLabel {
  std::string text;
  double x = 0.0;
  double baseline = 0.0;
  double width = 0.0;
};
// Income labels, then expense labels, for a layout drawn `kSankeyMargin` lower in an area
// `width` wide. A label too wide for the room between its column and the centre loses the end of
// its name; the amount always stays.
std::vector<SankeyLabel> sankey_labels(const SankeyLayout& layout, double width, const MeasureText& measure);

// The centre node holds the income; the expense bands leave it from the top, and what is left
// below them is the net. "Net: {:.0f}" is drawn in that part, under a divider at the bands' end,
// when it is a label height tall; otherwise (a small or negative net) just below the node, so it
// never reads as the amount of the whole node; a centre that fills the area (`area_height`) keeps
// it on its last line.
struct SankeyNetLabel {
  std::string text;
  double baseline = 0.0;        // in the area, margin included
  bool on_node = false;         // in the node's net part (else below the node, over the page)
  std::optional<double> divider;  // y of the line between spent and net, when drawn
};
SankeyNetLabel sankey_net_label(const SankeyLayout& layout, double area_height);

// The layout is recomputed for the area on every draw.
void draw_sankey(cairo_t* cr, double width, double height, const SankeyChartData& data,
                 const ChartStyle& style);

}  // namespace pursly
