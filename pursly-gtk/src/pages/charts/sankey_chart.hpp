#pragma once
// The money-flow diagram: income sources, one centre node for the net, expense categories.
#include <cairo.h>

#include <vector>

#include "analysis/sankey.hpp"
#include "pages/charts/chart_style.hpp"

namespace pursly {

struct SankeyChartData {
  std::vector<SankeyInput> income;   // largest first
  std::vector<SankeyInput> expense;  // largest first
};

// Node label: "{label} ({value:.0f})" on nodes above 16 px, the label alone on smaller ones.
std::string sankey_node_label(const SankeyNode& node);

// The layout is recomputed for the area on every draw; `style.dark` is the appearance the
// page read when it was built.
void draw_sankey(cairo_t* cr, double width, double height, const SankeyChartData& data,
                 const ChartStyle& style);

}  // namespace pursly
