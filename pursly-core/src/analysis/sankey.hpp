#pragma once
// Layout of the money-flow diagram: income sources on the left, one centre node, expense
// categories on the right, node heights proportional to the amounts on one shared scale.
#include <cstdint>
#include <string>
#include <vector>

namespace pursly {

struct SankeyInput {
  std::string label;
  double amount = 0.0;
  double r = 0.0;
  double g = 0.0;
  double b = 0.0;
};

struct SankeyNode {
  std::string label;
  double value = 0.0;
  double r = 0.0;
  double g = 0.0;
  double b = 0.0;
  double y = 0.0;       // top of the node, from the top of the layout
  double height = 0.0;  // never negative
};

struct SankeyLink {
  std::int64_t source = 0;  // income node index, or 0 (the centre) for expense bands
  std::int64_t target = 0;  // 0 (the centre) for income bands, or the expense node index
  double value = 0.0;
  double source_y = 0.0;
  double target_y = 0.0;
  double thickness = 0.0;
};

struct SankeyLayout {
  std::vector<SankeyNode> income_nodes;
  std::vector<SankeyNode> expense_nodes;
  std::vector<SankeyLink> income_links;
  std::vector<SankeyLink> expense_links;
  double centre_y = 0.0;
  double centre_height = 0.0;
  double net = 0.0;  // income total minus expense total
};

// Gap between neighbouring nodes of one column.
inline constexpr double kSankeyNodeGap = 4.0;

// Lays the inputs out within `height` drawing units. When the gaps of a long list take
// more than the available height, the nodes shrink to zero height rather than below it.
SankeyLayout compute_sankey_layout(const std::vector<SankeyInput>& income,
                                   const std::vector<SankeyInput>& expense, double height);

}  // namespace pursly
