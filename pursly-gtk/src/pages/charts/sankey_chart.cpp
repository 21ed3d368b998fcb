#include "pages/charts/sankey_chart.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace pursly {

namespace {

constexpr double kMargin = 10.0;

void band(cairo_t* cr, double x0, double x1, double sy, double ty, double t) {
  const double xm = (x0 + x1) / 2.0;
  cairo_new_path(cr);
  cairo_move_to(cr, x0, sy);
  cairo_curve_to(cr, xm, sy, xm, ty, x1, ty);
  cairo_line_to(cr, x1, ty + t);
  cairo_curve_to(cr, xm, ty + t, xm, sy + t, x0, sy + t);
  cairo_close_path(cr);
  cairo_fill(cr);
}

void node_box(cairo_t* cr, double x, double y, double w, double h) {
  cairo_new_path(cr);
  rounded_rect_path(cr, x, y, w, std::max(h, 2.0), 4.0);
  cairo_fill(cr);
}

}  // namespace

std::string sankey_node_label(const SankeyNode& node) {
  if (node.height > 16.0) return fmt::format("{} ({:.0f})", node.label, node.value);
  return node.label;
}

void draw_sankey(cairo_t* cr, double width, double height, const SankeyChartData& data,
                 const ChartStyle& style) {
  ChartText text(cr);
  cairo_save(cr);

  if (data.income.empty() && data.expense.empty()) {
    const double grey = style.dark ? 0.8 : 0.4;
    cairo_set_source_rgb(cr, grey, grey, grey);
    text.set_font(style.default_family, 14);
    text.show(width / 2.0 - 60.0, height / 2.0, "No data for this month");
    cairo_restore(cr);
    return;
  }

  const SankeyLayout l = compute_sankey_layout(data.income, data.expense, height - 2.0 * kMargin);
  const double centre_x = width / 2.0 - 50.0;
  const double expense_x = width - 110.0;

  for (const auto& link : l.income_links) {
    if (link.source < 0 || static_cast<std::size_t>(link.source) >= l.income_nodes.size()) continue;
    const SankeyNode& node = l.income_nodes[static_cast<std::size_t>(link.source)];
    cairo_set_source_rgba(cr, node.r, node.g, node.b, 0.25);
    band(cr, 110.0, centre_x, link.source_y + kMargin, l.centre_y + link.target_y + kMargin,
         link.thickness);
  }
  for (const auto& link : l.expense_links) {
    if (link.target < 0 || static_cast<std::size_t>(link.target) >= l.expense_nodes.size()) continue;
    const SankeyNode& node = l.expense_nodes[static_cast<std::size_t>(link.target)];
    cairo_set_source_rgba(cr, node.r, node.g, node.b, 0.25);
    band(cr, centre_x + 100.0, expense_x, l.centre_y + link.source_y + kMargin,
         link.target_y + kMargin, link.thickness);
  }

  text.set_font(style.default_family, 12);
  const double label_grey = style.dark ? 0.9 : 0.15;
  auto nodes = [&](const std::vector<SankeyNode>& list, double x) {
    for (const auto& node : list) {
      cairo_set_source_rgb(cr, node.r, node.g, node.b);
      node_box(cr, x, node.y + kMargin, 100.0, node.height);
      cairo_set_source_rgb(cr, label_grey, label_grey, label_grey);
      text.show(x + 4.0, node.y + kMargin + std::max(node.height / 2.0, 10.0) + 4.0,
                sankey_node_label(node));
    }
  };
  nodes(l.income_nodes, 10.0);

  if (l.net >= 0.0) {
    cairo_set_source_rgb(cr, 0.2, 0.5, 0.8);
  } else {
    cairo_set_source_rgb(cr, 0.8, 0.3, 0.3);
  }
  node_box(cr, centre_x, l.centre_y + kMargin, 100.0, l.centre_height);
  cairo_set_source_rgb(cr, label_grey, label_grey, label_grey);
  text.show(centre_x + 4.0, l.centre_y + kMargin + l.centre_height / 2.0 + 4.0,
            fmt::format("Net: {:.0f}", l.net));

  nodes(l.expense_nodes, expense_x);
  cairo_restore(cr);
}

}  // namespace pursly
