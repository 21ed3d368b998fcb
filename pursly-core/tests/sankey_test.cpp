/*
 * Pins the numbers that compute_sankey_layout gives for small income and expense lists and a
 * drawing height. The expected values follow one scheme. Each side loses 4 units of height per gap
 * between its nodes, and amounts are then divided by a scale shared by both sides, the larger of
 * the two totals but at least 1. Nodes stack with gaps, while links meet the centre without them.
 * The later tests cover empty sides, tiny totals, too little height and an amount that is not a
 * number.
 */
#include "analysis/sankey.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace pursly {
namespace {

SankeyInput in(const char* label, double amount) { return {label, amount, 0.1, 0.2, 0.3}; }

TEST(SankeyLayout, ExpensesAboveIncome) {
  const auto l = compute_sankey_layout({in("Salary", 500)}, {in("Rent", 600), in("Food", 400)}, 380);
  ASSERT_EQ(l.income_nodes.size(), 1u);
  ASSERT_EQ(l.expense_nodes.size(), 2u);
  EXPECT_DOUBLE_EQ(l.income_nodes[0].height, 190.0);
  EXPECT_DOUBLE_EQ(l.income_nodes[0].y, 0.0);
  // Two expenses leave 380 - 4 = 376 usable. The scale is the larger total, 1000, so Rent gets 600
  // / 1000 * 376 = 225.6. The single income has no gap and gets 500 / 1000 * 380 = 190.
  EXPECT_NEAR(l.expense_nodes[0].height, 225.6, 1e-9);
  EXPECT_NEAR(l.expense_nodes[1].height, 150.4, 1e-9);
  EXPECT_DOUBLE_EQ(l.expense_nodes[0].y, 0.0);
  EXPECT_NEAR(l.expense_nodes[1].y, 229.6, 1e-9);
  EXPECT_DOUBLE_EQ(l.centre_y, 0.0);
  EXPECT_DOUBLE_EQ(l.centre_height, 190.0);
  EXPECT_DOUBLE_EQ(l.net, -500.0);
  EXPECT_EQ(l.income_nodes[0].label, "Salary");
  EXPECT_DOUBLE_EQ(l.income_nodes[0].r, 0.1);

  // Bands leave the centre stacked without gaps and reach the nodes at their tops.
  ASSERT_EQ(l.expense_links.size(), 2u);
  EXPECT_DOUBLE_EQ(l.expense_links[0].source_y, 0.0);
  // The second band leaves the centre at 225.6, where the first ends, but enters its node at 229.6
  // because the node stack adds the 4-unit gap.
  EXPECT_NEAR(l.expense_links[1].source_y, 225.6, 1e-9);
  EXPECT_NEAR(l.expense_links[1].target_y, 229.6, 1e-9);
  EXPECT_EQ(l.expense_links[1].source, 0);
  EXPECT_EQ(l.expense_links[1].target, 1);
  EXPECT_DOUBLE_EQ(l.expense_links[1].value, 400.0);
  EXPECT_NEAR(l.expense_links[1].thickness, 150.4, 1e-9);
}

TEST(SankeyLayout, IncomeLinksStackInsideTheCentre) {
  const auto l = compute_sankey_layout({in("A", 300), in("B", 100), in("C", 100)}, {}, 208);
  // usable 200, scale 500
  ASSERT_EQ(l.income_links.size(), 3u);
  const double heights[] = {120, 40, 40};
  const double node_y[] = {0, 124, 168};
  const double centre_y[] = {0, 120, 160};
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(l.income_nodes[i].height, heights[i], 1e-9);
    EXPECT_NEAR(l.income_nodes[i].y, node_y[i], 1e-9);
    EXPECT_EQ(l.income_links[i].source, i);
    EXPECT_EQ(l.income_links[i].target, 0);
    EXPECT_NEAR(l.income_links[i].source_y, node_y[i], 1e-9);
    EXPECT_NEAR(l.income_links[i].target_y, centre_y[i], 1e-9);
  }
  EXPECT_TRUE(l.expense_nodes.empty());
  EXPECT_TRUE(l.expense_links.empty());
  EXPECT_DOUBLE_EQ(l.centre_height, 200.0);  // the income usable height
  EXPECT_DOUBLE_EQ(l.net, 500.0);
}

TEST(SankeyLayout, OnlyExpensesGiveAnEmptyCentre) {
  const auto l = compute_sankey_layout({}, {in("Rent", 80), in("Food", 20)}, 104);
  // The centre takes its height from the income side, so it is zero here even though the expenses
  // fill 100 usable units.
  EXPECT_DOUBLE_EQ(l.centre_height, 0.0);
  EXPECT_DOUBLE_EQ(l.net, -100.0);
  EXPECT_DOUBLE_EQ(l.expense_links[0].source_y, 0.0);
  EXPECT_DOUBLE_EQ(l.expense_nodes[0].height, 80.0);
}

TEST(SankeyLayout, SmallTotalsUseScaleOne) {
  const auto l = compute_sankey_layout({in("Gift", 0.4)}, {in("Snack", 0.2)}, 100);
  // With a floor of 1 on the scale, 0.4 takes 40 of 100 units. Dividing by the real total of 0.4
  // would fill the whole height.
  EXPECT_DOUBLE_EQ(l.income_nodes[0].height, 40.0);
  EXPECT_DOUBLE_EQ(l.expense_nodes[0].height, 20.0);
  EXPECT_DOUBLE_EQ(l.centre_height, 40.0);
}

TEST(SankeyLayout, NoInputs) {
  const auto l = compute_sankey_layout({}, {}, 380);
  EXPECT_TRUE(l.income_nodes.empty());
  EXPECT_TRUE(l.expense_nodes.empty());
  EXPECT_DOUBLE_EQ(l.centre_height, 0.0);
  EXPECT_DOUBLE_EQ(l.net, 0.0);
}

TEST(SankeyLayout, ManyCategoriesNeverGiveNegativeHeights) {
  std::vector<SankeyInput> expense;
  for (int i = 0; i < 60; ++i) expense.push_back(in("Cat", 10.0 + i));
  const std::vector<SankeyInput> income(40, in("Job", 50));
  // Sixty expenses need 59 * 4 = 236 units of gaps, more than the 100, 0 and -20 tried here, so
  // usable height must stop at zero. The gaps still move each y forward, which keeps the order
  // check strict.
  for (double height : {380.0, 100.0, 0.0, -20.0}) {
    SCOPED_TRACE(height);
    const auto l = compute_sankey_layout(income, expense, height);
    for (const auto& n : l.income_nodes) EXPECT_GE(n.height, 0.0);
    for (const auto& n : l.expense_nodes) EXPECT_GE(n.height, 0.0);
    for (const auto& k : l.income_links) EXPECT_GE(k.thickness, 0.0);
    for (const auto& k : l.expense_links) EXPECT_GE(k.thickness, 0.0);
    EXPECT_GE(l.centre_height, 0.0);
    // Nodes still follow one another in order.
    for (std::size_t i = 1; i < l.expense_nodes.size(); ++i)
      EXPECT_GT(l.expense_nodes[i].y, l.expense_nodes[i - 1].y);
  }
}

TEST(SankeyLayout, NotANumberAmountIsPassedOver) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const auto l = compute_sankey_layout({in("Odd", nan)}, {in("Rent", 100)}, 100);
  EXPECT_DOUBLE_EQ(l.expense_nodes[0].height, 100.0);  // scale from the expense total
  EXPECT_DOUBLE_EQ(l.income_nodes[0].height, 0.0);
  EXPECT_DOUBLE_EQ(l.centre_height, 0.0);
}

}  // namespace
}  // namespace pursly
