// Money-flow diagram and spending heatmap: labels, bands, grid rows and what lands on the surface.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "chart_surface.hpp"
#include "pages/charts/heatmap_chart.hpp"
#include "pages/charts/sankey_chart.hpp"

namespace pursly {
namespace {

using test::ChartSurface;

// ---- money flow ----

SankeyChartData example_flow() {
  // Income 500 against expense 1000 leaves a net of -500, which is what turns the centre node red
  // in the drawing test below.
  SankeyChartData d;
  d.income = {make_sankey_input("Salary", 500, std::nullopt, TransactionType::Income, 0)};
  // The last argument is the entry's position, which picks the fallback colour. Rent brings its
  // own hex colour, so its position has no effect, while Food at position 1 gets the second
  // expense fallback, 0.3, 0.5, 0.8.
  d.expense = {make_sankey_input("Rent", 600, std::string("#3584e4"), TransactionType::Expense, 0),
               make_sankey_input("Food", 400, std::nullopt, TransactionType::Expense, 1)};
  return d;
}

// The label is the name plus the amount rounded to a whole number, so 600.4 reads as 600. Node
// height plays no part in it.
TEST(SankeyNodeLabel, AmountOnEveryNode) {
  SankeyNode n{"Rent", 600.4, 0, 0, 0, 0, 17};
  EXPECT_EQ(sankey_node_label(n), "Rent (600)");
  // Two pixels is far too little for a line of text, yet the label must come out the same.
  n.height = 2;
  EXPECT_EQ(sankey_node_label(n), "Rent (600)");
}

TEST(SankeyDraw, ExampleFiguresOnTheSurface) {
  for (bool dark : {false, true}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    ChartStyle style;
    style.dark = dark;
    const SankeyChartData d = example_flow();
    ChartSurface s(600, 400);
    draw_sankey(s.cr(), 600, 400, d, style);
    ASSERT_TRUE(s.ok());
    // H = 380: the income node is 190 high from y 10; the centre 190 high, red (net -500).
    const Rgb salary{0.2, 0.7, 0.3};
    EXPECT_TRUE(test::pixel_is(s.at(100, 50), salary, 1.0));
    EXPECT_TRUE(test::pixel_is(s.at(100, 195), salary, 1.0));
    EXPECT_EQ(s.at(100, 205).a, 0);  // below the node
    EXPECT_TRUE(test::pixel_is(s.at(340, 50), {0.8, 0.3, 0.3}, 1.0));
    EXPECT_TRUE(test::pixel_is(s.at(340, 195), {0.8, 0.3, 0.3}, 1.0));
    // Expense nodes at y 0 (225.6 high) and 229.6 (150.4 high), own colour or fallback.
    const Rgb rent = parse_hex_color("#3584e4");
    EXPECT_TRUE(test::pixel_is(s.at(580, 20), rent, 1.0));
    EXPECT_TRUE(test::pixel_is(s.at(580, 300), {0.3, 0.5, 0.8}, 1.0));
    EXPECT_EQ(s.at(580, 237).a, 0);  // the gap between them
    // The income band at a quarter of the alpha, flat between the node and the centre.
    EXPECT_TRUE(test::pixel_is(s.at(230, 60), salary, 0.25));
    // Expense bands leave the centre stacked: the food band starts at 225.6 + 10.
    EXPECT_TRUE(test::pixel_is(s.at(352, 300), {0.8, 0.3, 0.3}, 1.0, 0.02) ||
                test::pixel_is(s.at(352, 300), {0.3, 0.5, 0.8}, 0.25));
    EXPECT_TRUE(test::pixel_is(s.at(400, 300), {0.3, 0.5, 0.8}, 0.25));
    // Node labels beside their nodes in the label grey. The spending reaches past the income, so
    // the net has no part of the centre: it is written below the node, in the label grey too.
    const double grey = dark ? 0.9 : 0.15;
    const Rgb on_centre = readable_text_on({0.8, 0.3, 0.3});
    EXPECT_EQ(on_centre, (Rgb{1, 1, 1}));
    EXPECT_TRUE(s.has_colour(114, 95, 250, 120, {grey, grey, grey}, 0.05));
    EXPECT_FALSE(s.has_colour(14, 20, 106, 190, {grey, grey, grey}, 0.05));  // nothing written on the node
    EXPECT_FALSE(s.has_colour(254, 20, 346, 195, on_centre, 0.05));
    EXPECT_TRUE(s.has_colour(254, 202, 346, 222, {grey, grey, grey}, 0.05));
  }
}

TEST(SankeyNet, WrittenInTheNetPartOfTheCentreNotOverTheWholeIncome) {
  SankeyChartData d;
  d.income = {make_sankey_input("Salary", 12080, std::nullopt, TransactionType::Income, 0)};
  d.expense = {make_sankey_input("Rent", 3000, std::nullopt, TransactionType::Expense, 0),
               make_sankey_input("Food", 2369, std::nullopt, TransactionType::Expense, 1)};
  const SankeyLayout l = readable_sankey_layout(d.income, d.expense, 380);
  const SankeyNetLabel net = sankey_net_label(l, 400);
  EXPECT_EQ(net.text, "Net: 6711");
  // The bands take 5369 / 12080 of the 376 px expense height from the top; the net is below.
  const double spent = 5369.0 / 12080.0 * 376.0;
  ASSERT_TRUE(net.on_node);
  ASSERT_TRUE(net.divider.has_value());
  EXPECT_NEAR(*net.divider, 10 + spent, 1e-6);
  EXPECT_GT(net.baseline - kSankeyLabelHeight / 2, *net.divider);
  EXPECT_LT(net.baseline, 10 + l.centre_height);

  ChartSurface s(600, 400);
  draw_sankey(s.cr(), 600, 400, d, ChartStyle{});
  const Rgb on_centre = readable_text_on({0.2, 0.5, 0.8});
  EXPECT_FALSE(s.has_colour(254, 20, 346, static_cast<int>(spent), on_centre, 0.05));  // the spent part
  EXPECT_TRUE(s.has_colour(254, static_cast<int>(net.baseline) - 12, 346, static_cast<int>(net.baseline) + 2,
                           on_centre, 0.05));

  // A net too small for a label of its own goes below the node, or onto its last line when the
  // node fills the area.
  d.expense = {make_sankey_input("Rent", 12000, std::nullopt, TransactionType::Expense, 0)};
  const SankeyLayout thin = readable_sankey_layout(d.income, d.expense, 380);
  const SankeyNetLabel below = sankey_net_label(thin, 440);
  EXPECT_FALSE(below.on_node);
  EXPECT_EQ(below.text, "Net: 80");
  EXPECT_GT(below.baseline, 10 + 380);
  const SankeyNetLabel last_line = sankey_net_label(thin, 400);
  EXPECT_TRUE(last_line.on_node);
  EXPECT_GT(last_line.baseline, 10 + 380 - kSankeyLabelHeight);
  EXPECT_LE(last_line.baseline, 398);
}

TEST(SankeyDraw, BlueCentreTinyNodesAndEmpty) {
  SankeyChartData d;
  // Income 1000 exceeds expenses of 600.5, so the net is positive and the centre turns blue. The
  // larger side, 1000, also sets the scale for the expense nodes.
  d.income = {make_sankey_input("Salary", 1000, std::nullopt, TransactionType::Income, 0)};
  d.expense = {make_sankey_input("Rent", 600, std::nullopt, TransactionType::Expense, 0),
               make_sankey_input("Stamp", 0.5, std::nullopt, TransactionType::Expense, 1)};
  ChartSurface s(600, 400);
  draw_sankey(s.cr(), 600, 400, d, ChartStyle{});
  EXPECT_TRUE(test::pixel_is(s.at(340, 100), {0.2, 0.5, 0.8}, 1.0));
  // The 0.19 px node still shows 2 px high just below the first one (600 / 1000 x 376 + 4).
  const int tiny_top = static_cast<int>(10 + 225.6 + 4) + 1;  // first whole row
  // The raised node covers 239.6 to 241.6. Row 239 is only partly covered and would be blended, so
  // the test reads row 240, the first one fully inside.
  EXPECT_TRUE(test::pixel_is(s.at(560, tiny_top), {0.3, 0.5, 0.8}, 1.0, 0.05));

  // Empty data draws a grey message across the middle instead of a diagram. Leaving the top 180
  // rows unpainted proves that no nodes or bands were drawn with it.
  for (bool dark : {false, true}) {
    ChartStyle style;
    style.dark = dark;
    const double g = dark ? 0.8 : 0.4;
    ChartSurface e(600, 400);
    draw_sankey(e.cr(), 600, 400, SankeyChartData{}, style);
    EXPECT_TRUE(e.has_colour(240, 185, 420, 205, {g, g, g}, 0.05));
    EXPECT_EQ(e.painted(0, 0, 600, 180), 0);
  }
}

// Checks the layout used when there are many categories: each node gets room for one line of text,
// the bands keep true proportions, and long names are shortened without losing their amount.
TEST(SankeyLayout, SixteenCategoriesGetALabelHeightEachAndShortenedNames) {
  SankeyChartData d;
  d.income = {make_sankey_input("Salary", 5200, std::nullopt, TransactionType::Income, 0),
              make_sankey_input("Freelance", 300, std::nullopt, TransactionType::Income, 1)};
  // The amounts span 1800 down to 2. On a purely proportional scale the last nodes would be under
  // a pixel high, which is why the layout needs a minimum height.
  const std::vector<double> amounts{1800, 900, 600, 400, 300, 250, 200, 150, 120, 90, 60, 40, 25, 12, 6, 2};
  for (std::size_t i = 0; i < amounts.size(); ++i) {
    // Index 3, worth 400, gets the one name too long for its column; the others are short enough
    // to stay whole.
    const std::string name = i == 3 ? "Entertainment and Subscriptions" : fmt::format("Category {}", i);
    d.expense.push_back(make_sankey_input(name, amounts[i], std::nullopt, TransactionType::Expense,
                                          static_cast<int>(i)));
  }
  const double width = 700;
  // The area grows with the number of nodes, but small diagrams keep 400, as the 1 and 3 case
  // below shows.
  const int area = sankey_area_height(d.income.size(), d.expense.size());
  EXPECT_GT(area, 400);
  EXPECT_EQ(sankey_area_height(1, 3), 400);
  // The layout works in coordinates without the margins, so the margin comes off at both the top
  // and the bottom.
  const SankeyLayout l = readable_sankey_layout(d.income, d.expense, area - 2 * kSankeyMargin);

  for (const auto* column : {&l.income_nodes, &l.expense_nodes}) {
    // Holds the lower edge of the previous node. Each node must start at or below it, and after
    // the loop it gives the end of the column, which must still fit the area.
    double bottom = 0;
    for (const auto& n : *column) {
      EXPECT_GE(n.height, kSankeyLabelHeight) << n.label;
      EXPECT_GE(n.y, bottom) << n.label;  // no node over the one above
      bottom = n.y + n.height;
    }
    // The small allowance absorbs rounding from adding up many heights; a real overflow would be
    // much larger.
    EXPECT_LE(bottom, area - 2 * kSankeyMargin + 1e-9);
  }
  // Bands stay proportional on one scale and stack exactly inside the centre.
  double income_bands = 0;
  // Node heights may be raised to the label minimum, but band thicknesses may not, so their sum
  // has to match the centre's height.
  for (const auto& link : l.income_links) income_bands += link.thickness;
  EXPECT_NEAR(income_bands, l.centre_height, 1e-6);
  // 1800 against 900 must give a ratio of exactly 2, which fails if the minimum node height leaks
  // into the bands.
  EXPECT_NEAR(l.expense_links[0].thickness / l.expense_links[1].thickness, 2.0, 1e-9);

  // This small surface only supplies a cairo context for measuring text; nothing is drawn on it.
  ChartSurface surface(10, 10);
  ChartText text(surface.cr());
  text.set_font(ChartStyle{}.default_family, kSankeyLabelSize);
  // The measuring lambda holds a reference to the text object, so its font must be set before this
  // call. Labels come back with the income entries first, then the expenses in input order, and
  // the indexes below rely on that.
  const auto labels = sankey_labels(l, width, [&text](std::string_view t) { return text.measure(t).width; });
  // Stops here on a wrong count, since the checks that follow index into the labels.
  ASSERT_EQ(labels.size(), d.income.size() + d.expense.size());
  // The centre node spans 100 px around the middle: 300 to 400 at a width of 700.
  const double centre_x = width / 2 - 50;
  for (std::size_t i = 0; i < labels.size(); ++i) {
    const bool income = i < d.income.size();
    // Beside the node columns and clear of the centre node; every one names its amount.
    if (income) {
      EXPECT_GE(labels[i].x, 10 + kSankeyNodeWidth) << labels[i].text;
      EXPECT_LE(labels[i].x + labels[i].width, centre_x) << labels[i].text;
    } else {
      EXPECT_GE(labels[i].x, centre_x + 100) << labels[i].text;
      EXPECT_LE(labels[i].x + labels[i].width, width - 10 - kSankeyNodeWidth) << labels[i].text;
    }
    // Shortening may only cut the name, so the closing bracket of the amount has to survive at the
    // end.
    EXPECT_TRUE(labels[i].text.ends_with(")")) << labels[i].text;
    for (std::size_t j = i + 1; j < labels.size(); ++j) {
      // Labels on opposite sides may share a baseline, so only pairs whose left edges are within a
      // pixel of each other are compared.
      const bool same_column = std::abs(labels[i].x - labels[j].x) < 1;
      if (same_column) {
        EXPECT_GE(std::abs(labels[i].baseline - labels[j].baseline), kSankeyLabelHeight - 1e-9);
      }
    }
  }
  // Two income labels come first, so the long category at expense index 3 is label 5.
  const auto& long_one = labels[d.income.size() + 3];
  EXPECT_TRUE(long_one.text.starts_with("Enter")) << long_one.text;
  EXPECT_TRUE(long_one.text.ends_with("\u2026 (400)")) << long_one.text;
  EXPECT_EQ(labels[0].text, "Salary (5200)");
  EXPECT_EQ(labels[d.income.size()].text, "Category 0 (1800)");
  EXPECT_EQ(labels[d.income.size() + 15].text, "Category 15 (2)");  // the smallest node too
  // "Food and Dining" reads whole at the width of a 900 px window's chart.
  SankeyLayout food = l;
  // Only the name changes in the copied layout; the amount stays 1800, which is why the expected
  // text still ends in that figure.
  food.expense_nodes[0].label = "Food and Dining";
  const auto at_900 = sankey_labels(food, 630, [&text](std::string_view t) { return text.measure(t).width; });
  EXPECT_EQ(at_900[d.income.size()].text, "Food and Dining (1800)");

  // Finally draws the same data at full size, taking the surface height from the computed area
  // rather than a fixed 400.
  ChartSurface s(static_cast<int>(width), area);
  draw_sankey(s.cr(), width, area, d, ChartStyle{});
  EXPECT_TRUE(s.ok());
}

TEST(SankeyLayout, EllipsizeKeepsWholeCharacters) {
  const auto per_char = [](std::string_view t) {
    double n = 0;
    for (unsigned char c : t) n += (c & 0xC0) != 0x80;
    return n * 10.0;
  };
  struct Case {
    const char* text;
    double room;
    const char* want;
  };
  // A text that fits exactly stays whole: Rent is 40 in a room of 40. Groceries at 90 in a room of
  // 50 keeps four letters, since 4 x 10 plus 10 for the ellipsis is 50. When not even the ellipsis
  // fits, it is returned alone.
  const Case cases[] = {
      {"Rent", 40, "Rent"},
      {"Groceries", 50, "Groc\u2026"},
      {"Caf\u00e9 M\u00fcller", 50, "Caf\u00e9\u2026"},
      {"Rent", 5, "\u2026"},
  };
  for (const auto& c : cases) EXPECT_EQ(ellipsize_to_width(c.text, c.room, per_char), c.want) << c.text;
}

TEST(SankeyDraw, TinyAreasAndManyCategoriesDoNotCrash) {
  SankeyChartData many = example_flow();
  // Adds 120 categories to the two from the example, far more than 400 px could give a label line
  // each.
  for (int i = 0; i < 120; ++i)
    many.expense.push_back(make_sankey_input("Cat", 5 + i, std::nullopt, TransactionType::Expense, i));
  // At height 20 the two margins of 10 leave nothing, and at 1 they leave a negative height, so
  // the layout must cope with having no room.
  const std::pair<int, int> sizes[] = {{150, 60}, {60, 20}, {1, 1}, {600, 400}};
  for (auto [w, h] : sizes)
    for (const SankeyChartData& d : {many, example_flow()}) {
      ChartSurface s(w, h);
      draw_sankey(s.cr(), w, h, d, ChartStyle::dark_style());
      EXPECT_TRUE(s.ok());
    }
  ChartSurface zero(1, 1);
  // The drawing size is passed separately from the surface, so a zero area can be tried on a valid
  // 1 x 1 surface.
  draw_sankey(zero.cr(), 0, 0, many, ChartStyle{});
  EXPECT_TRUE(zero.ok());
}

// ---- heatmap ----

TEST(HeatBands, RatioThresholds) {
  struct Case {
    double ratio;
    HeatBand band;
  };
  // Each band includes its lower bound: 0.25 is already Medium while 0.2499 is still Low. Zero,
  // negative ratios and NaN fall into None, so a bad ratio looks like a day without spending.
  const Case cases[] = {{-0.5, HeatBand::None}, {0, HeatBand::None},     {0.01, HeatBand::Low},
                        {0.2499, HeatBand::Low}, {0.25, HeatBand::Medium}, {0.4999, HeatBand::Medium},
                        {0.5, HeatBand::High},   {0.7499, HeatBand::High}, {0.75, HeatBand::Top},
                        {1.0, HeatBand::Top},    {std::nan(""), HeatBand::None}};
  for (const auto& c : cases) EXPECT_EQ(heat_band(c.ratio), c.band) << c.ratio;

  // Alpha rises with the band, from 0.1 to 0.7, so heavier days stand out by strength as well as
  // by hue.
  EXPECT_EQ(heat_band_color(HeatBand::None), (Rgba{0.5, 0.5, 0.5, 0.1}));
  EXPECT_EQ(heat_band_color(HeatBand::Low), (Rgba{0.42, 0.75, 0.45, 0.4}));
  EXPECT_EQ(heat_band_color(HeatBand::Medium), (Rgba{0.85, 0.75, 0.35, 0.5}));
  EXPECT_EQ(heat_band_color(HeatBand::High), (Rgba{0.87, 0.55, 0.33, 0.6}));
  EXPECT_EQ(heat_band_color(HeatBand::Top), (Rgba{0.87, 0.33, 0.36, 0.7}));

  // The legend shows none, medium, high, top, top: never the low band.
  std::vector<HeatBand> legend;
  // The legend goes through the same thresholds as the cells. Two of its values reach 0.75, which
  // is why Top appears twice.
  for (double v : kHeatmapLegendValues) legend.push_back(heat_band(v));
  EXPECT_EQ(legend, (std::vector<HeatBand>{HeatBand::None, HeatBand::Medium, HeatBand::High,
                                           HeatBand::Top, HeatBand::Top}));
}

TEST(HeatmapMonth, RatiosTooltipsAndSpendingFlags) {
  // Ratios are taken against the month's largest day, 200: 50 gives 0.25, 100 gives 0.5 and 12.5
  // gives 0.0625. The first two sit exactly on band limits.
  const HeatmapMonth m = heatmap_month(2025, 1, {{3, 200}, {10, 50}, {12, 100}, {15, 12.5}, {20, 0}});
  ASSERT_EQ(m.cells.size(), 31u);
  EXPECT_DOUBLE_EQ(m.max_amount, 200);
  // Cells are stored from day 1, so day n is at index n - 1.
  const auto& top = m.cells[2];
  EXPECT_EQ(top.day, 3u);
  EXPECT_EQ(heat_band(top.draw.ratio), HeatBand::Top);
  EXPECT_EQ(top.tooltip, "Day 3: 200.00");
  EXPECT_EQ(heat_band(m.cells[9].draw.ratio), HeatBand::Medium);  // exactly a quarter
  EXPECT_EQ(heat_band(m.cells[11].draw.ratio), HeatBand::High);   // exactly half
  EXPECT_EQ(heat_band(m.cells[14].draw.ratio), HeatBand::Low);
  EXPECT_EQ(m.cells[14].tooltip, "Day 15: 12.50");
  // A day with income only arrives with an expense total of 0.
  EXPECT_FALSE(m.cells[19].draw.has_spending);
  EXPECT_EQ(m.cells[19].tooltip, "Day 20: no spending");
  EXPECT_EQ(m.cells[0].draw.day_text, "1");
  EXPECT_EQ(m.cells[30].draw.day_text, "31");

  // With no data the maximum is 0 and there is nothing to divide by. The days must still exist, in
  // the None band and with a tooltip.
  const HeatmapMonth none = heatmap_month(2025, 1, {});
  EXPECT_DOUBLE_EQ(none.max_amount, 0);
  for (const auto& c : none.cells) {
    EXPECT_EQ(heat_band(c.draw.ratio), HeatBand::None);
    EXPECT_FALSE(c.draw.has_spending);
    EXPECT_EQ(c.tooltip, fmt::format("Day {}: no spending", c.day));
  }
}

TEST(HeatmapMonth, GridPlacementAndRows) {
  struct Case {
    int year;
    unsigned month;
    unsigned days;
    int first_column;
    int rows;
  };
  // Columns run from Monday at 0 to Sunday at 6. Rows are the first column plus the days, divided
  // by 7 and rounded up: June 2025 gives 6 + 30 = 36, so 6 rows, and February 2021 gives 28, so 4.
  const Case cases[] = {
      {2025, 6, 30, 6, 6},   // June 2025 begins on a Sunday
      {2021, 2, 28, 0, 4},   // common-year February beginning on a Monday
      {2025, 3, 31, 5, 6},   // 31 days beginning on a Saturday
      {2024, 12, 31, 6, 6},  // December, beginning on a Sunday
      {2024, 2, 29, 3, 5},   // leap February
      {2025, 1, 31, 2, 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.year << "-" << c.month);
    const HeatmapMonth m = heatmap_month(c.year, c.month, {});
    ASSERT_EQ(m.cells.size(), c.days);
    EXPECT_EQ(m.cells[0].column, c.first_column);
    EXPECT_EQ(m.cells[0].row, 0);
    EXPECT_EQ(m.rows, c.rows);
    // The first cell is already fixed, so checking each step from its predecessor fixes the whole
    // grid: one column right, or after Sunday the start of the next row.
    for (std::size_t i = 1; i < m.cells.size(); ++i) {
      const auto& prev = m.cells[i - 1];
      const auto& cur = m.cells[i];
      if (prev.column == 6) {
        EXPECT_EQ(cur.column, 0);
        EXPECT_EQ(cur.row, prev.row + 1);
      } else {
        EXPECT_EQ(cur.column, prev.column + 1);
        EXPECT_EQ(cur.row, prev.row);
      }
    }
  }
  // A Sunday start: the second day opens the second row.
  const HeatmapMonth june = heatmap_month(2025, 6, {});
  EXPECT_EQ(june.cells[1].column, 0);
  EXPECT_EQ(june.cells[1].row, 1);
}

TEST(HeatmapDraw, CellAndSwatchColours) {
  for (bool dark : {false, true}) {
    ChartStyle style;
    style.dark = dark;
    // One ratio from each of the five bands; 0 also stands for a day without spending.
    for (double ratio : {0.0, 0.1, 0.3, 0.6, 0.9}) {
      SCOPED_TRACE(ratio);
      const Rgba band = heat_band_color(heat_band(ratio));
      const bool spending = ratio > 0;
      ChartSurface s(44, 44);
      draw_heatmap_cell(s.cr(), 44, 44, {"17", ratio, spending}, style);
      ASSERT_TRUE(s.ok());
      // (8-bit premultiplied storage makes the faint none band a little coarse.)
      EXPECT_TRUE(test::pixel_is(s.at(2, 22), {band.r, band.g, band.b}, band.a, 0.03));
      EXPECT_EQ(s.at(0, 0).a, 0);  // rounded corner
      // The day number, opaque in its readable colour, in the middle of the cell.
      const Rgb text = heatmap_text_color({"17", ratio, spending}, dark);
      // The number must be fully opaque although the band under it is translucent, so an alpha of
      // 1 tells text from background.
      const test::Pixel want{text.r, text.g, text.b, 1.0};
      bool found = false;
      // Searches the area around the centre at 22, 22 and stops at the first match. One solid
      // glyph pixel is enough, as antialiased edges are blended and won't match.
      for (int y = 14; y < 30 && !found; ++y)
        for (int x = 12; x < 32 && !found; ++x) found = test::pixel_matches(s.at(x, y), want, 0.02);
      EXPECT_TRUE(found);
      EXPECT_EQ(s.painted(0, 0, 44, 44) > 0, true);
    }
    for (double v : kHeatmapLegendValues) {
      const Rgba band = heat_band_color(heat_band(v));
      ChartSurface s(16, 16);
      draw_heatmap_swatch(s.cr(), 16, 16, v);
      EXPECT_TRUE(test::pixel_is(s.at(8, 8), {band.r, band.g, band.b}, band.a, 0.03));
      // Less strict than the cell's corner check: on a 16 px swatch the rounding may leave some
      // coverage in the corner pixel, so it only has to be below half the band's alpha.
      EXPECT_LT(s.at(0, 0).a, band.a / 2);  // rounded corner
    }
  }
}

TEST(HeatmapText, ReadableOnEveryBandInBothAppearances) {
  for (bool dark : {false, true}) {
    for (double ratio : {0.0, 0.1, 0.3, 0.6, 0.9}) {
      const bool spending = ratio > 0;
      SCOPED_TRACE(fmt::format("{} {}", dark ? "dark" : "light", ratio));
      // Contrast needs opaque colours, but the bands are translucent. The fill therefore depends
      // on the appearance as well as the ratio.
      const Rgb fill = heatmap_cell_fill(ratio, dark);
      const Rgb text = heatmap_text_color({"17", ratio, spending}, dark);
      // 4.5 to 1 is the WCAG AA minimum for normal-sized text.
      EXPECT_GE(contrast_ratio(text, fill), 4.5);
    }
  }
  // Light mode: an empty day is written dark on the near-white cell.
  const Rgb empty = heatmap_text_color({"3", 0.0, false}, false);
  EXPECT_LT(empty.r + empty.g + empty.b, 1.5);
  // Black on white is the upper end of the scale, (1 + 0.05) / (0 + 0.05) = 21, and equal colours
  // are the lower end, 1. Together they check the formula the 4.5 limit relies on.
  EXPECT_NEAR(contrast_ratio({1, 1, 1}, {0, 0, 0}), 21.0, 1e-9);
  EXPECT_NEAR(contrast_ratio({0.5, 0.5, 0.5}, {0.5, 0.5, 0.5}), 1.0, 1e-9);
}

TEST(HeatmapDraw, WholeCalendarAndTinyAreas) {
  // The maximum is 300 on day 20. The others reach at most 120 / 300 = 0.4, so that day is the
  // only source of the Top colour searched for below.
  const HeatmapMonth m = heatmap_month(2025, 1, {{1, 120}, {2, 35}, {3, 62}, {20, 300}});
  ChartSurface s(400, 340);
  draw_heatmap(s.cr(), 400, 340, m, ChartStyle::dark_style());
  ASSERT_TRUE(s.ok());
  const Rgba top = heat_band_color(HeatBand::Top);
  EXPECT_TRUE(s.has_colour(0, 0, 400, 340, {top.r, top.g, top.b}, 0.01, top.a - 0.01));
  // The calendar, a single cell and a swatch are each drawn at these sizes, where padding and
  // corner radii can exceed the space available.
  const std::pair<int, int> sizes[] = {{150, 60}, {60, 20}, {1, 1}};
  for (auto [w, h] : sizes) {
    ChartSurface t(w, h);
    draw_heatmap(t.cr(), w, h, m, ChartStyle{});
    draw_heatmap_cell(t.cr(), w, h, m.cells[0].draw, ChartStyle{});
    draw_heatmap_swatch(t.cr(), w, h, 0.5);
    EXPECT_TRUE(t.ok());
  }
}

}  // namespace
}  // namespace pursly
