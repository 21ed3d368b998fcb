#include "analysis/sankey.hpp"

#include <cmath>

namespace pursly {

namespace {

double total_of(const std::vector<SankeyInput>& inputs) {
  double sum = 0.0;
  for (const auto& in : inputs) sum += in.amount;
  return sum;
}

// Height left for the nodes once the gaps between them are taken; never below zero, so a
// long list in a short area cannot turn its nodes upside down.
double usable_height(double height, std::size_t count) {
  const double usable =
      count == 0 ? height : height - kSankeyNodeGap * static_cast<double>(count - 1);
  return std::fmax(usable, 0.0);
}

std::vector<SankeyNode> lay_out_column(const std::vector<SankeyInput>& inputs, double scale,
                                       double usable) {
  std::vector<SankeyNode> nodes;
  nodes.reserve(inputs.size());
  double offset = 0.0;
  for (const auto& in : inputs) {
    // fmax also turns a NaN amount into an empty node.
    const double h = std::fmax(in.amount / scale * usable, 0.0);
    nodes.push_back({in.label, in.amount, in.r, in.g, in.b, offset, h});
    offset += h + kSankeyNodeGap;
  }
  return nodes;
}

}  // namespace

SankeyLayout compute_sankey_layout(const std::vector<SankeyInput>& income,
                                   const std::vector<SankeyInput>& expense, double height) {
  const double income_total = total_of(income);
  const double expense_total = total_of(expense);
  // fmax passes over a NaN total in favour of the other.
  const double scale = std::fmax(std::fmax(income_total, expense_total), 1.0);

  const double income_usable = usable_height(height, income.size());
  const double expense_usable = usable_height(height, expense.size());

  SankeyLayout layout;
  layout.income_nodes = lay_out_column(income, scale, income_usable);
  layout.expense_nodes = lay_out_column(expense, scale, expense_usable);

  double source_offset = 0.0;
  double target_offset = 0.0;
  layout.income_links.reserve(layout.income_nodes.size());
  for (std::size_t i = 0; i < layout.income_nodes.size(); ++i) {
    const auto& node = layout.income_nodes[i];
    layout.income_links.push_back({static_cast<std::int64_t>(i), 0, node.value, source_offset,
                                   target_offset, node.height});
    source_offset += node.height + kSankeyNodeGap;
    target_offset += node.height;  // bands stack without gaps inside the centre
  }

  source_offset = 0.0;
  target_offset = 0.0;
  layout.expense_links.reserve(layout.expense_nodes.size());
  for (std::size_t i = 0; i < layout.expense_nodes.size(); ++i) {
    const auto& node = layout.expense_nodes[i];
    layout.expense_links.push_back({0, static_cast<std::int64_t>(i), node.value, source_offset,
                                    target_offset, node.height});
    source_offset += node.height;
    target_offset += node.height + kSankeyNodeGap;
  }

  layout.centre_y = 0.0;
  layout.centre_height = std::fmax(income_usable * income_total / scale, 0.0);
  layout.net = income_total - expense_total;
  return layout;
}

}  // namespace pursly
