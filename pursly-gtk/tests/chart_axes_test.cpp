// Bars, daily line and twelve-month trend: layout, hover and what lands on the surface.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "chart_surface.hpp"
#include "pages/charts/bar_chart.hpp"
#include "pages/charts/line_chart.hpp"
#include "pages/charts/net_trend_chart.hpp"

namespace pursly {
namespace {

using test::ChartSurface;

// Checks three charts in two stages. Layout functions turn data and an area size into scales, bar
// rectangles and point positions, which are compared with exact numbers and fed to the hover
// functions along with a pointer. The drawing tests then paint onto a ChartSurface and call the
// same layout functions again to find which pixels to sample. Layout and draw must therefore get
// the same size and data, or the samples land in the wrong place. Small builders supply the months
// and points that the tests share.
std::vector<BarMonth> six_months() {
  return {{"Aug", 3200, 2100}, {"Sep", 3200, 2650}, {"Oct", 3350, 1980},
          {"Nov", 3200, 3400}, {"Dec", 4100, 3900}, {"Jan", 3200, 2450}};
}

// Averages the two ends of a bar's gradient, 1.15 times the channel capped at 1 and 0.85 times the
// channel. Without the cap the average is the channel itself, 0.6 giving (0.69 + 0.51) / 2 = 0.6.
// The cap changes bright channels: 1.0 gives (1 + 0.85) / 2 = 0.925.
Rgb gradient_mid(const Rgb& c) {
  auto ch = [](double v) { return (std::min(v * 1.15, 1.0) + v * 0.85) / 2.0; };
  return {ch(c.r), ch(c.g), ch(c.b)};
}

// ---- bars ----

TEST(BarsLayout, ScaleAndBarSizes) {
  // With no amounts there is no maximum to scale by, so the scale falls back to 100. The bars stay
  // at height 0 and the quarter steps give whole dollar labels.
  BarsData zero;
  zero.months = std::vector<BarMonth>(6, BarMonth{"Jan", 0, 0});
  const BarsLayout z = layout_bars(800, 356, zero);
  EXPECT_DOUBLE_EQ(z.scale_top, 100);
  for (const auto& b : z.bars) EXPECT_DOUBLE_EQ(b.height, 0);
  const char* grid_labels[] = {"$0", "$25", "$50", "$75", "$100"};
  for (int i = 0; i <= 4; ++i) EXPECT_EQ(format_axis_label(i / 4.0 * z.scale_top, "$"), grid_labels[i]);

  // The scale leaves 15% above the largest amount, so 2000 gives 2300. The slot is what remains of
  // the width after margins of 82 on the left and 32 on the right, shared by six months: 686 / 6 =
  // 114.33.
  BarsData one;
  one.months = std::vector<BarMonth>(6, BarMonth{"Jan", 0, 0});
  one.months[3].income = 2000;
  const BarsLayout l = layout_bars(800, 356, one);
  EXPECT_DOUBLE_EQ(l.scale_top, 2300);
  EXPECT_DOUBLE_EQ(l.slot, (800 - 114) / 6.0);
  EXPECT_DOUBLE_EQ(l.bar_width, 38);
  ASSERT_EQ(l.bars.size(), 12u);
  // Without a previous year the bars run income, expense, month by month, so month 3 has indexes 6
  // and 7.
  const BarRect& bar = l.bars[6];
  EXPECT_TRUE(bar.income);
  EXPECT_EQ(bar.month, 3u);
  // The plot is 240 px high at this size, from y = 40 down to the baseline at 280. The bar is 2000
  // / 2300 * 240 = 208.7 px high and its top is at 71.3.
  EXPECT_DOUBLE_EQ(bar.height, 2000.0 / 2300.0 * 240.0);
  EXPECT_DOUBLE_EQ(bar.top, 280 - bar.height);
  // The income bar ends 2 px left of the month's centre and the expense bar starts 2 px right of
  // it, which leaves 4 px between them.
  EXPECT_DOUBLE_EQ(bar.x, l.centres[3] - 38 - 2);
  EXPECT_DOUBLE_EQ(l.bars[7].x, l.centres[3] + 2);

  // The reveal shrinks the bar but not the scale, so the axis stays still while the bars grow.
  one.progress = 0.5;
  EXPECT_DOUBLE_EQ(layout_bars(800, 356, one).bars[6].height, bar.height / 2);

  // A NaN amount must not spread into the scale. The maximum comes from the expense of 50, giving
  // 50 * 1.15 = 57.5, and the NaN bar itself gets height 0.
  BarsData nan_month;
  nan_month.months = {{"Jan", std::nan(""), 50}};
  const BarsLayout n = layout_bars(800, 356, nan_month);
  EXPECT_DOUBLE_EQ(n.scale_top, 57.5);
  EXPECT_DOUBLE_EQ(n.bars[0].height, 0);
}

TEST(BarsLayout, PreviousYearNarrowsAndOrdersTheBars) {
  BarsData d;
  d.months = six_months();
  d.prev_year = std::vector<BarMonth>{};  // given but empty: bars still narrow
  // A fifth of the slot is 22.87 here, just under the 24 px cap, so this checks the proportional
  // width and not the cap.
  EXPECT_DOUBLE_EQ(layout_bars(800, 356, d).bar_width, std::min(0.2 * (686 / 6.0), 24.0));
  EXPECT_EQ(layout_bars(800, 356, d).bars.size(), 12u);

  d.prev_year = six_months();
  (*d.prev_year)[0].expense = 9000;  // the scale covers the previous year too
  // The optional was given a value on the lines above, so both years are laid out: 12
  // previous-year bars first, then 12 current ones. Index 12 is thus the first month's current
  // income.
  const BarsLayout l = layout_bars(800, 356, d);
  EXPECT_DOUBLE_EQ(l.scale_top, 1.15 * 9000);
  ASSERT_EQ(l.bars.size(), 24u);
  // Relative to the centre, the previous expense bar covers -bw + 2 to +2 and the current income
  // bar starts at -2. These two overlap by 4 px, while the outer pairs are 4 px apart. The hover
  // test below depends on that overlap.
  const double cx = l.centres[0];
  const double bw = l.bar_width;
  // previous income, previous expense, ..., then current income, current expense
  EXPECT_TRUE(l.bars[0].prev_year && l.bars[0].income);
  EXPECT_DOUBLE_EQ(l.bars[0].x, cx - 2 * bw - 2);
  EXPECT_DOUBLE_EQ(l.bars[1].x, cx - bw + 2);
  EXPECT_FALSE(l.bars[12].prev_year);
  EXPECT_DOUBLE_EQ(l.bars[12].x, cx - 2);
  EXPECT_DOUBLE_EQ(l.bars[13].x, cx + bw + 2);
}

// Overlapping bars are resolved by list order, which is also the drawing order, so the hovered bar
// is the one seen on top. The pointer's y of 279 is 1 px above the baseline for height 356, inside
// the foot of the bars it is aimed at.
TEST(BarsHover, LastBarInDrawingOrderWins) {
  BarsData d;
  d.months = six_months();
  d.prev_year = six_months();
  d.currency_symbol = "$";
  const BarsLayout l = layout_bars(800, 356, d);
  const BarRect& prev_expense = l.bars[1];
  const BarRect& cur_income = l.bars[12];

  // On the previous-year expense bar, left of the overlap.
  ChartPointer p{prev_expense.x + 1, 279};
  auto hit = hovered_bar(l, p);
  ASSERT_TRUE(hit);
  EXPECT_EQ(*hit, 1u);
  EXPECT_EQ(bar_tooltip_lines(l.bars[*hit], d), (TooltipLines{"Prev Aug", "Expenses: $2100.00"}));

  // On the 4 px overlap the current income bar is the hovered one.
  p = {cur_income.x + 1, 279};
  // Confirms that the pointer really lies on both bars. If the bar offsets changed and the overlap
  // vanished, the check after it would pass without testing the order.
  ASSERT_GE(prev_expense.x + prev_expense.width, p.x);
  hit = hovered_bar(l, p);
  ASSERT_TRUE(hit);
  EXPECT_EQ(*hit, 12u);
  EXPECT_EQ(bar_tooltip_lines(l.bars[*hit], d), (TooltipLines{"Aug", "Income: $3200.00"}));

  // The tooltip amount is the full value even during the reveal.
  d.progress = 0.3;
  // The layout now holds shortened bars, so an amount worked out from the bar's height would be
  // wrong. The tooltip must take the amount from the data.
  const BarsLayout early = layout_bars(800, 356, d);
  EXPECT_EQ(bar_tooltip_lines(early.bars[13], d).second, "Expenses: $2100.00");

  // Above a bar, between groups and with the pointer outside: nothing.
  EXPECT_FALSE(hovered_bar(l, {cur_income.x + 1, cur_income.top - 1}));
  // x = 83 is inside the plot, which starts at 82, but left of the first group: its centre is at
  // 139.2 and its leftmost bar starts near 91.4.
  EXPECT_FALSE(hovered_bar(l, {83, 279}));
  EXPECT_FALSE(hovered_bar(l, ChartPointer{}));
}

TEST(BarsDraw, PaletteColoursInBothAppearances) {
  for (bool dark : {false, true}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    const ChartStyle style = dark ? ChartStyle::dark_style() : ChartStyle::light();
    const ChartPalette pal = style.palette();
    BarsData d;
    d.months = six_months();
    d.currency_symbol = "$";
    // The odd height matters. It makes the plot 241 px high, so the middle grid line falls at
    // 160.5, in the centre of a pixel row. At 356 it would fall at 160, on the border between two
    // rows.
    ChartSurface s(800, 357);
    draw_bars(s.cr(), 800, 357, d, style);
    ASSERT_TRUE(s.ok());

    const BarsLayout l = layout_bars(800, 357, d);
    // Indexes 10 and 11 are January's income and expense. They are sampled halfway down, where the
    // gradient has reached the average that gradient_mid returns.
    for (const BarRect& b : {l.bars[10], l.bars[11]}) {
      const int x = static_cast<int>(b.x + b.width / 2);
      const int y = static_cast<int>(b.top + b.height / 2);
      EXPECT_TRUE(test::pixel_is(s.at(x, y), gradient_mid(b.income ? pal.income : pal.expense), 1.0));
    }
    // Grid line at y = 40 + 241 / 2 = 160.5, half a pixel of row 160, left of the first bar.
    EXPECT_TRUE(test::pixel_is(s.at(85, 160), pal.grid, 0.5, 0.03));
    // Month labels under the plot, value labels left of it, legend at the bottom.
    EXPECT_TRUE(s.has_colour(82, 357 - 70, 800 - 32, 357 - 50, pal.text, 0.06));
    EXPECT_TRUE(s.has_colour(0, 30, 82, 290, pal.muted, 0.06));
    EXPECT_TRUE(s.has_colour(82, 357 - 44, 100, 357 - 30, pal.income, 0.02, 0.99));
    // No pointer has been set yet, so nothing may be painted in the tooltip's text colour. This
    // surface then serves as the background for the hover comparison below.
    EXPECT_FALSE(s.has_colour(0, 0, 800, 357, pal.tooltip_text, 0.01, 0.99));

    // Hovering the current expense bar of October shows the tooltip box.
    ChartSurface h(800, 357);
    // October is month 2, so its expense bar has index 2 * 2 + 1 = 5. Rounding down moves the
    // pointer by less than 1 px, so the 2 px inset keeps it inside the bar.
    d.pointer = {std::floor(l.bars[5].x + 2), std::floor(l.bars[5].top + 10)};
    draw_bars(h.cr(), 800, 357, d, style);
    const TooltipBox box = place_tooltip(0, d.pointer.x, d.pointer.y, 800, 357);
    const int tx = static_cast<int>(box.x) + 3;
    const int ty = static_cast<int>(box.y) + 2;
    // The tooltip background is translucent, so the expected colour is that background laid over
    // whatever the chart without hover has at the same pixel.
    EXPECT_TRUE(test::pixel_matches(h.at(tx, ty), test::over(pal.tooltip_background, s.at(tx, ty)), 0.03));
  }
}

TEST(BarsDraw, PrevYearLegendAndFadedBars) {
  const ChartStyle style;
  const ChartPalette pal = style.palette();
  BarsData d;
  d.months = six_months();
  ChartSurface plain(800, 357);
  draw_bars(plain.cr(), 800, 357, d, style);
  d.prev_year = std::vector<BarMonth>{};
  ChartSurface legend(800, 357);
  // An empty previous year adds no bars but still counts as given, which is what brings up the
  // legend entry. The strip compared next lies below the baseline, so the narrower bars cannot
  // affect the count.
  draw_bars(legend.cr(), 800, 357, d, style);
  // "Prev Year" adds an entry after "Expenses".
  EXPECT_GT(legend.painted(300, 357 - 46, 800, 357 - 28), plain.painted(300, 357 - 46, 800, 357 - 28));

  d.prev_year = six_months();
  ChartSurface both(800, 357);
  draw_bars(both.cr(), 800, 357, d, style);
  const BarsLayout l = layout_bars(800, 357, d);
  // Index 0 is the previous year's August income. It is expected in the plain income colour at 0.3
  // opacity, and 2 px from its left edge it is clear of the overlapping bars.
  const BarRect& prev_income = l.bars[0];
  EXPECT_TRUE(test::pixel_is(both.at(static_cast<int>(prev_income.x + 2),
                             static_cast<int>(prev_income.top + prev_income.height / 2)),
                     pal.income, 0.3, 0.03));
}

// ---- daily line ----

std::vector<NetTrendPoint> points(std::initializer_list<std::pair<double, double>> list) {
  std::vector<NetTrendPoint> out;
  for (auto [d, v] : list) out.push_back({d, v});
  return out;
}

// The range is first widened to include 0, then padded on both sides by a tenth of its span, with
// a minimum of 1. Values 50 and 150 become 0 to 150 and then -15 to 165. Values 0 and 4 would get
// 0.4, so the minimum gives -1 to 5.
TEST(LineFrame, RangeKeepsZeroInside) {
  struct Case {
    std::vector<NetTrendPoint> pts;
    double low, high;
  };
  const Case cases[] = {
      {points({{1, 50}, {5, 150}}), -15, 165},
      {points({{1, 0}, {2, 4}}), -1, 5},
      {points({{1, -200}, {2, -100}}), -220, 20},
      {points({{1, -60}, {9, 40}}), -70, 50},
  };
  for (const auto& c : cases) {
    const LineFrame f = line_frame(800, 340, c.pts);
    EXPECT_DOUBLE_EQ(f.low, c.low);
    EXPECT_DOUBLE_EQ(f.high, c.high);
    // Screen y grows downwards, so zero has a larger y than the top value and a smaller one than
    // the bottom value.
    EXPECT_GT(f.y_of_value(0), f.y_of_value(f.high));
    EXPECT_LT(f.y_of_value(0), f.y_of_value(f.low));
  }
  // The first and last day sit exactly on the plot's left and right edges, whatever the first
  // day's number is.
  const LineFrame f = line_frame(800, 340, points({{3, 0}, {13, 100}}));
  EXPECT_DOUBLE_EQ(f.x_of_day(3), 82);
  EXPECT_DOUBLE_EQ(f.x_of_day(13), 800 - 32);
  EXPECT_DOUBLE_EQ(f.y_of_value(f.high), 32);
  EXPECT_DOUBLE_EQ(f.y_of_value(f.low), 340 - 48);
}

// The step grows with the span: 1 for days 3 to 12, 2 for 3 to 16 and 5 for 3 to 27. Labels fall
// on multiples of the step and are not counted from the first day, so 3 to 16 starts at 4.
TEST(LineFrame, DayLabelSteps) {
  struct Case {
    double first, last;
    std::vector<int> want;
  };
  const Case cases[] = {
      {3, 27, {5, 10, 15, 20, 25}},
      {3, 12, {3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
      {3, 16, {4, 6, 8, 10, 12, 14, 16}},
      {1, 31, {5, 10, 15, 20, 25, 30}},
      {7, 7, {7}},
  };
  for (const auto& c : cases) {
    const LineFrame f = line_frame(800, 340, points({{c.first, 1}, {c.last, 2}}));
    EXPECT_EQ(line_day_labels(f), c.want) << c.first << ".." << c.last;
  }
}

TEST(LineCurve, ControlPointsUseATwelfthOfTheNeighbourChord) {
  // The numbers divide evenly by 12. The middle point's neighbours are at (0, 0) and (36, 0), so
  // its chord is flat and c2 of the first segment is (12 - 3, 24). At either end, where a
  // neighbour is missing, the end point stands in for it.
  const std::vector<ScreenPoint> pts{{0, 0}, {12, 24}, {36, 0}};
  const auto segs = line_curve(pts);
  ASSERT_EQ(segs.size(), 2u);
  // first segment: c1 = p0 + (p1 - p0) / 12, c2 = p1 - (p2 - p0) / 12
  EXPECT_DOUBLE_EQ(segs[0].c1.x, 1);
  EXPECT_DOUBLE_EQ(segs[0].c1.y, 2);
  EXPECT_DOUBLE_EQ(segs[0].c2.x, 9);
  EXPECT_DOUBLE_EQ(segs[0].c2.y, 24);
  EXPECT_DOUBLE_EQ(segs[0].end.x, 12);
  // last segment: c2 = p2 - (p2 - p1) / 12
  EXPECT_DOUBLE_EQ(segs[1].c2.x, 34);
  EXPECT_DOUBLE_EQ(segs[1].c2.y, 2);
  // A single point has nothing to connect to, so there are no segments.
  EXPECT_TRUE(line_curve({{1, 1}}).empty());
}

TEST(LineHover, LaterPointWinsAndOutsideHoversNothing) {
  const std::vector<ScreenPoint> pts{{100, 100}, {108, 100}, {200, 50}};
  // The pointer is equally far from the first two points, about 4.12 px, so this is a true tie and
  // the later point must win.
  EXPECT_EQ(hovered_line_point(pts, {104, 101}), 1u);
  EXPECT_EQ(hovered_line_point(pts, {95, 100}), 0u);
  EXPECT_FALSE(hovered_line_point(pts, {150, 100}));
  EXPECT_FALSE(hovered_line_point(pts, ChartPointer{}));
}

TEST(LineDraw, PaletteColoursInBothAppearances) {
  for (bool dark : {false, true}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    const ChartStyle style = dark ? ChartStyle::dark_style() : ChartStyle::light();
    const ChartPalette pal = style.palette();
    LineData d;
    d.points = points({{1, -45}, {3, 2955}, {8, 2500}, {15, 1210}, {22, 640}, {28, 420}});
    d.currency_symbol = "€";
    ChartSurface s(800, 340);
    draw_daily_line(s.cr(), 800, 340, d, style);
    ASSERT_TRUE(s.ok());
    const LineFrame f = line_frame(800, 340, d.points);
    // Points use the income colour whatever their sign. The first one, at -45, checks that for a
    // negative value.
    for (const auto& p : d.points) {
      const int x = static_cast<int>(f.x_of_day(p.day));
      const int y = static_cast<int>(f.y_of_value(p.value));
      EXPECT_TRUE(test::pixel_is(s.at(x, y), pal.income, 1.0));
    }
    EXPECT_TRUE(s.has_colour(60, 340 - 44, 800, 340 - 20, pal.text, 0.06));  // day labels
    EXPECT_TRUE(s.has_colour(0, 20, 82, 300, pal.muted, 0.06));              // value labels

    // Hover on the third point: bigger point, tooltip.
    d.pointer = {std::floor(f.x_of_day(8) + 3), std::floor(f.y_of_value(2500) + 3)};
    ChartSurface h(800, 340);
    draw_daily_line(h.cr(), 800, 340, d, style);
    const TooltipBox box = place_tooltip(0, d.pointer.x, d.pointer.y, 800, 340);
    const int tx = static_cast<int>(box.x) + 3;
    const int ty = static_cast<int>(box.y) + 2;
    EXPECT_TRUE(test::pixel_matches(h.at(tx, ty), test::over(pal.tooltip_background, s.at(tx, ty)), 0.03));
    // The hovered point grows from radius 3.5 to 5.5.
    const int px = static_cast<int>(f.x_of_day(8));
    const int py = static_cast<int>(f.y_of_value(2500));
    // Counts the fully coloured pixels in a 17 by 17 window around the point. The tight tolerance
    // leaves out the blended edge pixels. The disc areas are about 38 px at radius 3.5 and 95 px
    // at 5.5, a difference of 56, so asking for more than 40 allows for those edges.
    const auto solid = [&](ChartSurface& surface) {
      int count = 0;
      for (int y = py - 8; y <= py + 8; ++y)
        for (int x = px - 8; x <= px + 8; ++x)
          if (test::pixel_is(surface.at(x, y), pal.income, 1.0, 0.01)) ++count;
      return count;
    };
    EXPECT_GT(solid(h), solid(s) + 40);
  }
}

TEST(LineDraw, RevealClipsFromTheLeftAndEmptyMonthShowsAMessage) {
  const ChartStyle style;
  LineData d;
  // Two points at the first and last day make the line cross the whole plot, so colour missing on
  // the right must come from the clip.
  d.points = points({{1, 100}, {30, 200}});
  d.progress = 0.25;
  ChartSurface s(800, 340);
  draw_daily_line(s.cr(), 800, 340, d, style);
  // The clip runs from 7 px left of the plot over a quarter of the plot plus both margins.
  const int clip_end = static_cast<int>(75 + 0.25 * 700);
  EXPECT_TRUE(s.has_colour(82, 32, clip_end, 292, style.palette().income, 0.02, 0.99));
  // Starts 2 px past the clip's end at 250, which leaves room for a blended edge.
  EXPECT_FALSE(s.has_colour(clip_end + 2, 32, 768, 292, style.palette().income, 0.02, 0.99));

  LineData empty;
  ChartSurface e(800, 340);
  // With no points the message near the middle stands alone. The upper part must stay blank, so no
  // grid lines or value labels may appear there.
  draw_daily_line(e.cr(), 800, 340, empty, style);
  EXPECT_TRUE(e.has_colour(200, 150, 600, 175, style.palette().muted, 0.06));
  EXPECT_EQ(e.painted(0, 0, 800, 140), 0);

  // A single point is one disc at the left edge of the plot.
  LineData one;
  one.points = points({{12, 500}});
  // The pointer shares the point's x but is well below it: the range is -50 to 550, which puts 500
  // at about y = 53.7. Hover goes by distance to the point and not by column, so no tooltip may
  // show.
  one.pointer = {82, 100};
  ChartSurface o(800, 340);
  draw_daily_line(o.cr(), 800, 340, one, style);
  const LineFrame f = line_frame(800, 340, one.points);
  EXPECT_TRUE(test::pixel_is(o.at(82, static_cast<int>(f.y_of_value(500))), style.palette().income, 1.0));
  EXPECT_FALSE(o.has_colour(0, 0, 800, 340, style.palette().tooltip_text, 0.01, 0.99));
}

// ---- twelve-month trend ----

std::vector<NetTrendMonth> trend(std::vector<double> nets) {
  static const char* kLabels[] = {"Feb 24", "Mar 24", "Apr 24", "May 24", "Jun 24", "Jul 24",
                                  "Aug 24", "Sep 24", "Oct 24", "Nov 24", "Dec 24", "Jan 25"};
  std::vector<NetTrendMonth> out;
  // Labels repeat after twelve months, so a longer list stays within the label array.
  for (std::size_t i = 0; i < nets.size(); ++i) out.push_back({kLabels[i % 12], nets[i]});
  return out;
}

TEST(NetTrendFrame, AnEmptyYearGetsReadableValueLabels) {
  // Twelve months of nothing: not -0.1..0.1 (labels "$0 $0 $0 $-0 $-0") but -100..100.
  const NetTrendFrame f = net_trend_frame(800, 340, trend(std::vector<double>(12, 0.0)));
  EXPECT_DOUBLE_EQ(f.low, -100);
  EXPECT_DOUBLE_EQ(f.high, 100);
  std::vector<std::string> labels;
  // Walks from the top value down in quarters of the range, 200 / 4 = 50 at a time.
  for (int i = 0; i <= 4; ++i) labels.push_back(format_axis_label(f.high - i / 4.0 * (f.high - f.low), "$"));
  EXPECT_EQ(labels, (std::vector<std::string>{"$100", "$50", "$0", "$-50", "$-100"}));
}

TEST(NetTrendLabels, HeldInsideAndThinnedWhenTheyWouldTouch) {
  const auto months = trend(std::vector<double>(12, 10.0));
  // Fixed widths keep the result independent of the fonts installed.
  const std::vector<double> widths(12, 44.0);  // "Dec 26" at size 12
  struct Case {
    double width;
    std::size_t stride;
  };
  // With 114 px of margins, 800 gives 686 / 11 = 62.4 px between months, enough for a 44 px label
  // and a gap. At 640 it is 526 / 11 = 47.8, which leaves 3.8 px, short of the 4 px checked below,
  // so only every second label is shown.
  const Case cases[] = {{1280, 1}, {800, 1}, {640, 2}, {420, 2}, {300, 4}};
  for (const auto& c : cases) {
    const NetTrendFrame f = net_trend_frame(c.width, 340, months);
    const auto l = trend_month_labels(f, c.width, widths);
    EXPECT_EQ(l.stride, c.stride) << c.width;
    ASSERT_EQ(l.x.size(), 12u);
    // Checks hidden labels as well as shown ones, since positions are returned for all twelve
    // whatever the stride.
    for (std::size_t i = 0; i < 12; ++i) {
      EXPECT_GE(l.x[i], 0.0) << c.width << " #" << i;
      EXPECT_LE(l.x[i] + widths[i], c.width) << c.width << " #" << i;  // the last one too
    }
    // Shown neighbours (every stride-th, counted from the newest) keep a gap.
    for (std::size_t i = 11; i >= l.stride; i -= l.stride)
      EXPECT_GE(l.x[i] - (l.x[i - l.stride] + widths[i - l.stride]), 4.0) << c.width << " #" << i;
  }
}

TEST(NetTrendFrame, RangeWithoutForcedZero) {
  // Equal values have no span, so a small padding of 0.1 keeps the range from collapsing and y_of
  // from dividing by zero. The bounds are compared with a tolerance because 0.1 has no exact
  // binary form.
  const NetTrendFrame flat = net_trend_frame(800, 340, trend(std::vector<double>(12, 100)));
  EXPECT_NEAR(flat.low, 99.9, 1e-9);
  EXPECT_NEAR(flat.high, 100.1, 1e-9);
  EXPECT_GT(flat.y_of(0), flat.bottom);  // the zero line is left out
  EXPECT_DOUBLE_EQ(flat.step, 686 / 11.0);

  // The span is 2000 and a tenth of it, 200, is added on both sides. Two months have one gap, so
  // the step is the full plot width.
  const NetTrendFrame mixed = net_trend_frame(800, 340, trend({-500, 1500}));
  EXPECT_DOUBLE_EQ(mixed.low, -700);
  EXPECT_DOUBLE_EQ(mixed.high, 1700);
  EXPECT_DOUBLE_EQ(mixed.y_of(-700), 340 - 52);
  EXPECT_DOUBLE_EQ(mixed.y_of(1700), 32);
  EXPECT_DOUBLE_EQ(mixed.step, 686);
  // One month has no gaps, and dividing by the count minus one would divide by zero. The step is
  // the full width here too.
  EXPECT_DOUBLE_EQ(net_trend_frame(800, 340, trend({5})).step, 686);
}

TEST(NetTrendHover, NearestColumnInsideThePlot) {
  const auto months = trend(std::vector<double>(12, 100));
  const NetTrendFrame f = net_trend_frame(800, 340, months);
  // Half-way between columns 0 and 1, at about x = 113.2.
  const double half = 82 + 0.5 * f.step;
  EXPECT_EQ(hovered_trend_month(f, 800, 12, {half, 100}), 1u);  // half-way goes right
  EXPECT_EQ(hovered_trend_month(f, 800, 12, {half - 0.01, 100}), 0u);
  // The plot's bottom right corner still counts as inside. The three checks after it are 1 px
  // beyond the left, top and bottom edges.
  EXPECT_EQ(hovered_trend_month(f, 800, 12, {768, 288}), 11u);
  EXPECT_FALSE(hovered_trend_month(f, 800, 12, {81, 100}));
  EXPECT_FALSE(hovered_trend_month(f, 800, 12, {500, 31}));
  EXPECT_FALSE(hovered_trend_month(f, 800, 12, {500, 289}));
  EXPECT_FALSE(hovered_trend_month(f, 800, 12, ChartPointer{}));
  // One month: column 0 only, right of half-way is past the end.
  const NetTrendFrame one = net_trend_frame(800, 340, trend({50}));
  EXPECT_EQ(hovered_trend_month(one, 800, 1, {300, 100}), 0u);
  EXPECT_FALSE(hovered_trend_month(one, 800, 1, {600, 100}));
}

TEST(NetTrendTooltip, TextAndHeldPosition) {
  EXPECT_EQ(net_trend_tooltip({"Mar 25", 1234.5}, "$"), "Mar 25: $1234.50");
  EXPECT_EQ(net_trend_tooltip({"Jan 9", -80}, ""), "Jan 9: -80.00");
  // The box is centred on the month and then held inside the plot. Centred on 768 it would run
  // from 708 to 828, so it moves back to 648. At 400 it fits and stays at 400 - 60 = 340.
  EXPECT_DOUBLE_EQ(net_trend_tooltip_x(768, 120, 800), 800 - 32 - 120);  // right edge at w - 32
  EXPECT_DOUBLE_EQ(net_trend_tooltip_x(82, 120, 800), 82);               // left edge at 82
  EXPECT_DOUBLE_EQ(net_trend_tooltip_x(400, 120, 800), 340);
  // The right limit would be 150 - 32 - 120 = -2, left of the plot, so the left limit has to be
  // applied last.
  EXPECT_DOUBLE_EQ(net_trend_tooltip_x(100, 120, 150), 82);  // too narrow: at 82
}

TEST(NetTrendDraw, CurveColourFollowsTheSumInBothAppearances) {
  for (bool dark : {false, true}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    const ChartStyle style = dark ? ChartStyle::dark_style() : ChartStyle::light();
    const ChartPalette pal = style.palette();
    // Eleven months of +100 and one of -5000 sum to -3900. That makes the curve take the expense
    // colour although most months are positive, which separates the sum rule from a month-by-month
    // one.
    std::vector<double> nets(12, 100);
    nets[5] = -5000;
    NetTrendData d;
    d.months = trend(nets);
    d.currency_symbol = "$";
    ChartSurface s(800, 340);
    draw_net_trend(s.cr(), 800, 340, d, style);
    ASSERT_TRUE(s.ok());
    const NetTrendFrame f = net_trend_frame(800, 340, d.months);
    // Between two months of +100 the flat curve is in the expense colour.
    const double x = (f.x_of(8) + f.x_of(9)) / 2;
    EXPECT_TRUE(test::pixel_is(s.at(static_cast<int>(x), static_cast<int>(f.y_of(100))), pal.expense, 1.0));
    // Dots: income for +100 months, expense for the negative one.
    EXPECT_TRUE(test::pixel_is(s.at(static_cast<int>(f.x_of(2)), static_cast<int>(f.y_of(100))), pal.income, 1.0));
    EXPECT_TRUE(test::pixel_is(s.at(static_cast<int>(f.x_of(5)), static_cast<int>(f.y_of(-5000))), pal.expense, 1.0));
    // Month labels in the muted colour under the plot.
    EXPECT_TRUE(s.has_colour(60, 340 - 52, 800, 340 - 30, pal.muted, 0.06));

    std::vector<double> positive(12, 100);
    positive[3] = 400;
    d.months = trend(positive);
    ChartSurface p(800, 340);
    draw_net_trend(p.cr(), 800, 340, d, style);
    // The new values change the scale, so the frame has to be computed again before y_of is used
    // to find pixels.
    const NetTrendFrame pf = net_trend_frame(800, 340, d.months);
    const double px = (pf.x_of(8) + pf.x_of(9)) / 2;
    EXPECT_TRUE(test::pixel_is(p.at(static_cast<int>(px), static_cast<int>(pf.y_of(100))), pal.income, 1.0));

    // Hover shows the one-line box above the month's point.
    d.pointer = {pf.x_of(6), 150};
    ChartSurface h(800, 340);
    draw_net_trend(h.cr(), 800, 340, d, style);
    const auto bg = pal.tooltip_background;
    const int by = static_cast<int>(pf.y_of(100) - 34);
    EXPECT_TRUE(h.has_colour(static_cast<int>(pf.x_of(6)) - 4, by + 3, static_cast<int>(pf.x_of(6)) + 4,
                             by + 5, {bg.r, bg.g, bg.b}, 0.02, bg.a - 0.02));
  }
}

TEST(NetTrendDraw, RevealGrowsFromZero) {
  NetTrendData d;
  // The unscaled value of month 1 would lie near y = 53, while zero lies near 213, so a dot found
  // at the zero level shows that the reveal was applied.
  d.months = trend({-100, 300, 200});
  d.progress = 0;
  ChartSurface s(800, 340);
  draw_net_trend(s.cr(), 800, 340, d, ChartStyle{});
  const NetTrendFrame f = net_trend_frame(800, 340, d.months);
  // Every point sits on the zero level at the start of the reveal.
  EXPECT_TRUE(test::pixel_is(s.at(static_cast<int>(f.x_of(1)), static_cast<int>(f.y_of(0))),
                     ChartStyle{}.palette().income, 1.0));
}

// ---- narrow areas ----

TEST(AxesCharts, TinyAreasDoNotCrash) {
  BarsData bars;
  bars.months = six_months();
  bars.prev_year = six_months();
  bars.pointer = {70, 30};
  LineData line;
  line.points = points({{1, -45}, {3, 2955}, {8, 2500}, {28, 420}});
  line.pointer = {90, 30};
  NetTrendData net;
  net.months = trend({100, -50, 300, 20});
  net.pointer = {90, 40};
  // The margins take 114 px of width, and 116 px of height in the bar chart. The first size leaves
  // 36 px of width but no height for the bars, and the others leave neither.
  const std::pair<int, int> sizes[] = {{150, 60}, {60, 20}, {1, 1}};
  for (auto [w, h] : sizes) {
    for (bool dark : {false, true}) {
      ChartStyle style;
      style.dark = dark;
      ChartSurface s(w, h);
      draw_bars(s.cr(), w, h, bars, style);
      draw_daily_line(s.cr(), w, h, line, style);
      draw_net_trend(s.cr(), w, h, net, style);
      EXPECT_TRUE(s.ok()) << w << "x" << h;
    }
  }
  // The surface is 1 by 1 while the charts are told the area is 0 by 0, so this tests the charts'
  // own handling of an empty area.
  ChartSurface zero(1, 1);
  draw_bars(zero.cr(), 0, 0, bars, ChartStyle{});
  draw_daily_line(zero.cr(), 0, 0, line, ChartStyle{});
  draw_net_trend(zero.cr(), 0, 0, net, ChartStyle{});
  EXPECT_TRUE(zero.ok());
}

}  // namespace
}  // namespace pursly
