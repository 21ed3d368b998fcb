/*
 * Lays out and paints a money flow with cairo: income nodes on the left, one centre node, expense
 * nodes on the right, joined by translucent bands. draw_sankey recomputes everything on each call:
 * readable_sankey_layout shrinks the proportional layout until the labels fit, sankey_labels and
 * sankey_net_label derive the text positions from it, and the painting follows. Layout y values
 * start at 0 inside the margin, so kMargin is added when they become positions in the area.
 */
#include "pages/charts/sankey_chart.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace pursly {

namespace {

constexpr double kMargin = kSankeyMargin;

// Fits one column: the largest factor k <= 1 for which the nodes, each max(k x height, label
// height), and their gaps take no more than `height`.
double column_factor(const std::vector<SankeyNode>& nodes, double height) {
  // An empty column puts no limit on the shared factor; leaving here also keeps size() - 1 from
  // wrapping round.
  if (nodes.empty()) return 1.0;
  const double usable = height - kSankeyNodeGap * static_cast<double>(nodes.size() - 1);
  // The sum never falls as k grows, which is what makes the bisection below valid.
  auto needed = [&](double k) {
    double sum = 0.0;
    for (const auto& n : nodes) sum += std::max(k * n.height, kSankeyLabelHeight);
    return sum;
  };
  if (needed(1.0) <= usable) return 1.0;
  // lo only moves to values that fit, so the result errs on the small side. With 88 px usable and
  // nodes of 90 and 10, the small one counts as 18, and 90k + 18 = 88 gives k near 0.78. If even
  // the bare label heights do not fit, lo stays 0.
  double lo = 0.0, hi = 1.0;
  for (int i = 0; i < 50; ++i) {
    const double mid = (lo + hi) / 2.0;
    (needed(mid) <= usable ? lo : hi) = mid;
  }
  return lo;
}

// Scales the thicknesses by k and restacks the column with label-high nodes.
void restack(std::vector<SankeyNode>& nodes, double k) {
  double y = 0.0;
  for (auto& n : nodes) {
    n.height = std::max(k * n.height, kSankeyLabelHeight);
    n.y = y;
    y += n.height + kSankeyNodeGap;
  }
}

// sy and ty are the band's top edges at its left and right ends, t its thickness at both. Control
// points halfway across make the edges leave and arrive horizontally.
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

// Drawn at least 2 px tall so a centre of zero height still shows; sankey_net_label assumes the
// same minimum.
void node_box(cairo_t* cr, double x, double y, double w, double h) {
  cairo_new_path(cr);
  rounded_rect_path(cr, x, y, w, std::max(h, 2.0), 4.0);
  cairo_fill(cr);
}

}  // namespace

std::string sankey_node_label(const SankeyNode& node) {
  return fmt::format("{} ({:.0f})", node.label, node.value);
}

int sankey_area_height(std::size_t income_count, std::size_t expense_count) {
  // Only the longer column counts, as the two stand side by side. The 400 floor gives way once the
  // label rows need more than 220 px.
  const double n = static_cast<double>(std::max(income_count, expense_count));
  const double labels = n * (kSankeyLabelHeight + kSankeyNodeGap);
  // 160 px beyond the label rows keeps the amounts' proportions readable.
  return static_cast<int>(std::ceil(std::max(400.0, 2.0 * kMargin + labels + 160.0)));
}

SankeyLayout readable_sankey_layout(const std::vector<SankeyInput>& income,
                                    const std::vector<SankeyInput>& expense, double height) {
  SankeyLayout l = compute_sankey_layout(income, expense, height);
  // The tighter column sets the factor for both, so equal amounts keep equal band thickness on
  // either side.
  const double k = std::min(column_factor(l.income_nodes, height), column_factor(l.expense_nodes, height));
  for (auto& link : l.income_links) link.thickness *= k;
  for (auto& link : l.expense_links) link.thickness *= k;
  l.centre_height *= k;
  restack(l.income_nodes, k);
  restack(l.expense_nodes, k);
  // Bands meet their node at its top and stack without gaps inside the centre.
  double at_centre = 0.0;
  // target_y is an offset from the centre node's top, while source_y is a position in the column;
  // draw_sankey adds centre_y to the former only.
  for (auto& link : l.income_links) {
    const auto i = static_cast<std::size_t>(link.source);
    if (i < l.income_nodes.size()) link.source_y = l.income_nodes[i].y;
    link.target_y = at_centre;
    at_centre += link.thickness;
  }
  at_centre = 0.0;
  for (auto& link : l.expense_links) {
    const auto i = static_cast<std::size_t>(link.target);
    if (i < l.expense_nodes.size()) link.target_y = l.expense_nodes[i].y;
    link.source_y = at_centre;
    at_centre += link.thickness;
  }
  return l;
}

std::vector<SankeyLabel> sankey_labels(const SankeyLayout& layout, double width, const MeasureText& measure) {
  std::vector<SankeyLabel> out;
  // Beside the nodes, over the bands: the income labels start after their column, the expense
  // labels end before theirs, and neither reaches the centre node.
  const double income_start = 10.0 + kSankeyNodeWidth + kSankeyLabelGap;
  // The centre node is 100 wide. At width 600 the income labels start at 114 and the expense
  // labels end at 486, which leaves each side 132 px of room.
  const double centre_x = width / 2.0 - 50.0;
  const double expense_end = width - 10.0 - kSankeyNodeWidth - kSankeyLabelGap;
  const double income_room = std::max(0.0, centre_x - kSankeyLabelGap - income_start);
  const double expense_room = std::max(0.0, expense_end - (centre_x + 100.0 + kSankeyLabelGap));
  auto column = [&](const std::vector<SankeyNode>& nodes, bool income) {
    const double room = income ? income_room : expense_room;
    for (const auto& node : nodes) {
      // Every node names its amount; a long name gives up its end, never the amount.
      std::string text = sankey_node_label(node);
      if (measure(text) > room) {
        const std::string amount = fmt::format(" ({:.0f})", node.value);
        // The name gets what the amount leaves over, possibly nothing, so the amount survives even
        // where the room is narrower than the amount itself.
        text = ellipsize_to_width(node.label, std::max(0.0, room - measure(amount)), measure) + amount;
      }
      const double w = measure(text);
      const double baseline = node.y + kMargin + node.height / 2.0 + 4.0;
      out.push_back({text, income ? income_start : expense_end - w, baseline, w});
    }
  };
  column(layout.income_nodes, true);
  column(layout.expense_nodes, false);
  return out;
}

SankeyNetLabel sankey_net_label(const SankeyLayout& l, double area_height) {
  SankeyNetLabel out;
  out.text = fmt::format("Net: {:.0f}", l.net);
  double spent = 0.0;
  for (const auto& link : l.expense_links) spent += link.thickness;
  const double top = l.centre_y + kMargin;
  // What the expense bands leave of the node, negative when they are taller than it. With a centre
  // of 200 and 150 spent, 50 remain: the divider sits 150 below the node's top and the baseline
  // 179 below it.
  const double left = l.centre_height - spent;
  if (l.net >= 0.0 && left >= kSankeyLabelHeight) {
    out.on_node = true;
    out.baseline = top + spent + left / 2.0 + 4.0;
    if (spent > 0.0) out.divider = top + spent;
  } else {
    out.baseline = top + std::max(l.centre_height, 2.0) + 16.0;
    // A centre that reaches the area's foot keeps the net on its last line.
    if (out.baseline > area_height - 2.0) {
      out.baseline = top + l.centre_height - 5.0;
      out.on_node = true;
    }
  }
  return out;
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

  const SankeyLayout l = readable_sankey_layout(data.income, data.expense, height - 2.0 * kMargin);
  const double centre_x = width / 2.0 - 50.0;
  const double expense_x = width - 110.0;

  // Bands go first so that nodes and labels are painted over them. A link whose index matches no
  // node is skipped, as its colour comes from that node.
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

  // The font must be set before sankey_labels runs, because its measuring goes through this same
  // text object.
  text.set_font(style.default_family, kSankeyLabelSize);
  const double label_grey = style.dark ? 0.9 : 0.15;
  const auto labels = sankey_labels(l, width, [&text](std::string_view t) { return text.measure(t).width; });
  // Runs on across both calls of the lambda below, so income must be drawn before expense, the
  // order in which sankey_labels lists them.
  std::size_t next_label = 0;
  auto nodes = [&](const std::vector<SankeyNode>& list, double x) {
    for (const auto& node : list) {
      cairo_set_source_rgb(cr, node.r, node.g, node.b);
      node_box(cr, x, node.y + kMargin, kSankeyNodeWidth, node.height);
      const SankeyLabel& label = labels[next_label++];
      cairo_set_source_rgb(cr, label_grey, label_grey, label_grey);
      text.show(label.x, label.baseline, label.text);
    }
  };
  nodes(l.income_nodes, 10.0);
  nodes(l.expense_nodes, expense_x);

  text.set_font(style.default_family, 12);

  const Rgb centre = l.net >= 0.0 ? Rgb{0.2, 0.5, 0.8} : Rgb{0.8, 0.3, 0.3};
  set_source(cr, centre);
  node_box(cr, centre_x, l.centre_y + kMargin, 100.0, l.centre_height);
  const SankeyNetLabel net = sankey_net_label(l, height);
  const Rgb on_centre = readable_text_on(centre);
  if (net.divider) {
    set_source(cr, on_centre);
    cairo_set_line_width(cr, 1.0);
    // The half-pixel offset keeps the 1 px line on a single pixel row instead of blurring it over
    // two.
    cairo_move_to(cr, centre_x + 4.0, std::round(*net.divider) + 0.5);
    cairo_line_to(cr, centre_x + 96.0, std::round(*net.divider) + 0.5);
    cairo_stroke(cr);
  }
  if (net.on_node)
    set_source(cr, on_centre);
  else
    cairo_set_source_rgb(cr, label_grey, label_grey, label_grey);
  text.show(centre_x + 4.0, net.baseline, net.text);
  cairo_restore(cr);
}

}  // namespace pursly
