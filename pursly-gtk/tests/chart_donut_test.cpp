// Donut geometry, hit test with gaps, hover state and what lands on the surface.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "chart_surface.hpp"
#include "pages/charts/donut_chart.hpp"

namespace pursly {
namespace {

using test::ChartSurface;

std::vector<DonutSegment> segments(std::vector<double> amounts) {
  std::vector<DonutSegment> out;
  int i = 0;
  for (double a : amounts) {
    const Rgb c = kCategoryPalette[i % 14];
    out.push_back({"Cat " + std::to_string(i), 100 + i, a, c.r, c.g, c.b});
    ++i;
  }
  return out;
}

// A point at `angle` (clockwise from the right, screen coordinates) and `radius` from the centre.
std::pair<double, double> at_angle(const DonutGeometry& g, double angle, double radius) {
  return {g.centre_x + radius * std::cos(angle), g.centre_y + radius * std::sin(angle)};
}

TEST(DonutGeometry, StatedSizes) {
  const DonutGeometry g = donut_geometry(300, 400, 9);
  EXPECT_EQ(g.legend_rows, 5);
  EXPECT_DOUBLE_EQ(g.legend_height, 160);
  EXPECT_DOUBLE_EQ(g.free_height, 176);
  EXPECT_DOUBLE_EQ(g.centre_x, 150);
  EXPECT_DOUBLE_EQ(g.centre_y, 120);
  EXPECT_DOUBLE_EQ(g.outer_radius, 78);
  EXPECT_DOUBLE_EQ(g.inner_radius, 45.24);
  EXPECT_DOUBLE_EQ(g.legend_top, 220);
  EXPECT_DOUBLE_EQ(g.legend_column_width, 118);

  EXPECT_DOUBLE_EQ(donut_geometry(600, 400, 30).outer_radius, 40);  // many segments
  EXPECT_DOUBLE_EQ(donut_geometry(600, 150, 2).outer_radius, 40);   // a low area
  EXPECT_DOUBLE_EQ(donut_geometry(150, 60, 5).outer_radius, 40);
  EXPECT_EQ(donut_geometry(600, 400, 0).legend_rows, 0);
}

TEST(DonutHitTest, SlicesGapsHoleAndOutside) {
  const auto segs = segments({70, 20, 6, 4});
  const double w = 400, h = 400;
  const DonutGeometry g = donut_geometry(w, h, segs.size());
  const double mid_r = (g.outer_radius + g.inner_radius) / 2;
  const double start = -M_PI / 2;
  const double b1 = start + 0.7 * 2 * M_PI;  // boundary between slices 0 and 1

  struct Case {
    const char* name;
    double angle, radius;
    std::optional<std::size_t> want;
  };
  const Case cases[] = {
      {"first slice", start + 0.35 * 2 * M_PI, mid_r, 0u},
      {"second slice", b1 + 0.1 * 2 * M_PI, mid_r, 1u},
      {"third slice", start + 0.93 * 2 * M_PI, mid_r, 2u},
      {"last slice, past 3pi/2 wrap", start + 0.98 * 2 * M_PI, mid_r, 3u},
      {"top, in the first slice", start + 0.02, mid_r, 0u},
      {"top, in the first gap", start + 0.005, mid_r, std::nullopt},
      {"inside the gap after slice 0", b1 - 0.01, mid_r, std::nullopt},
      {"inside the gap before slice 1", b1 + 0.01, mid_r, std::nullopt},
      {"just past the gap", b1 + 0.014, mid_r, 1u},
      {"in the hole", start + 1, g.inner_radius - 1, std::nullopt},
      {"outside the ring", start + 1, g.outer_radius + 1, std::nullopt},
      {"on the inner edge", start + 1, g.inner_radius + 0.01, 0u},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto [x, y] = at_angle(g, c.angle, c.radius);
    EXPECT_EQ(donut_hit_test(w, h, segs, x, y), c.want);
  }
  EXPECT_FALSE(donut_hit_test(w, h, segs, -1, -1));
  EXPECT_FALSE(donut_hit_test(w, h, {}, g.centre_x, g.centre_y - mid_r));
  EXPECT_FALSE(donut_hit_test(w, h, segments({0, 0}), g.centre_x, g.centre_y - mid_r));
}

TEST(DonutHitTest, TinySharesHaveNoSlice) {
  // 1/240 of the circle is exactly the two gaps: no slice, nothing to hover.
  const auto segs = segments({239, 1});
  const DonutGeometry g = donut_geometry(400, 400, 2);
  const double mid_r = (g.outer_radius + g.inner_radius) / 2;
  const double tiny_mid = -M_PI / 2 + (239.5 / 240) * 2 * M_PI;
  const auto [x, y] = at_angle(g, tiny_mid, mid_r);
  EXPECT_FALSE(donut_hit_test(400, 400, segs, x, y));
  EXPECT_EQ(donut_hit_test(400, 400, segs, g.centre_x + mid_r, g.centre_y), 0u);

  // In a 2 x 60 area with eight segments the ring lies around (-1, -1), yet the pointer
  // cell's "outside" value never hits.
  const auto eight = segments({8, 7, 6, 5, 4, 3, 2, 1});
  const DonutGeometry small = donut_geometry(2, 60, eight.size());
  const double d = std::hypot(-1 - small.centre_x, -1 - small.centre_y);
  ASSERT_GT(d, small.inner_radius);
  ASSERT_LT(d, small.outer_radius);
  EXPECT_FALSE(donut_hit_test(2, 60, eight, -1, -1));
}

TEST(DonutShareLabels, FivePercentAndMore) {
  const auto labels = donut_share_labels(segments({70, 20, 6, 4}), 1.0);
  ASSERT_EQ(labels.size(), 3u);
  EXPECT_EQ(labels[0].text, "70%");
  EXPECT_EQ(labels[1].text, "20%");
  EXPECT_EQ(labels[2].text, "6%");
  EXPECT_EQ(labels[2].index, 2u);
  EXPECT_NEAR(labels[0].angle, -M_PI / 2 + 0.35 * 2 * M_PI, 1e-12);
  // Labels follow the revealed slices.
  const auto half = donut_share_labels(segments({70, 20, 6, 4}), 0.5);
  EXPECT_NEAR(half[0].angle, -M_PI / 2 + 0.35 * M_PI, 1e-12);
  EXPECT_TRUE(donut_share_labels(segments({70, 30}), 0.0).empty());
}

// Sixteen categories of a real month, largest first.
const std::vector<double> kSixteen{30, 18, 12, 9, 7, 5, 4, 3, 3, 2, 2, 1.5, 1.2, 1, 0.8, 0.5};

bool overlap(const DonutLabelBox& a, const DonutLabelBox& b) {
  return a.x < b.x + b.width && b.x < a.x + a.width && a.baseline - a.height < b.baseline &&
         b.baseline - b.height < a.baseline;
}

TEST(DonutLayout, ManyCategoriesKeepTheRingAndReadableLabels) {
  ChartSurface surface(10, 10);
  ChartText text(surface.cr());
  const ChartStyle style;
  const auto measure = [&text](std::string_view t) { return text.measure(t); };
  for (double width : {300.0, 500.0, 700.0}) {
    SCOPED_TRACE(width);
    const double one = donut_geometry(width, donut_area_height(1), 1).outer_radius;
    for (std::size_t n : {2u, 9u, 16u, 30u}) {
      const DonutGeometry g = donut_geometry(width, donut_area_height(n), n);
      EXPECT_GE(g.outer_radius, one) << n;
      // The legend's last row stays inside the area.
      EXPECT_LE(g.legend_top + 16.0 + static_cast<double>((n - 1) / 2) * 28.0, donut_area_height(n)) << n;
    }

    const auto segs = segments(kSixteen);
    const DonutGeometry g = donut_geometry(width, donut_area_height(segs.size()), segs.size());
    text.set_font(style.font_family, 12, true);
    const auto boxes = donut_label_boxes(segs, 1.0, g, measure);
    EXPECT_GE(boxes.size(), 5u);  // the large shares keep their labels
    for (std::size_t i = 0; i < boxes.size(); ++i)
      for (std::size_t j = i + 1; j < boxes.size(); ++j)
        EXPECT_FALSE(overlap(boxes[i], boxes[j])) << boxes[i].text << " / " << boxes[j].text;

    // The centre total fits the hole.
    const std::string total = format_tooltip_amount(96395.13, "$");
    text.set_font(style.font_family, 22, true);
    const double size = donut_centre_font_size(text.measure(total).width, g.inner_radius);
    text.set_font(style.font_family, size, true);
    EXPECT_LE(text.measure(total).width, 2.0 * g.inner_radius);
  }
}

TEST(DonutLayout, LabelsThatDoNotFitTheirSliceAreLeftOut) {
  ChartSurface surface(10, 10);
  ChartText text(surface.cr());
  text.set_font(ChartStyle{}.font_family, 12, true);
  const auto measure = [&text](std::string_view t) { return text.measure(t); };
  // A low area squeezes the ring to its 40 px minimum: thin slices lose their labels and none
  // of the kept ones touch.
  const auto segs = segments(kSixteen);
  const DonutGeometry g = donut_geometry(700, 400, segs.size());
  ASSERT_DOUBLE_EQ(g.outer_radius, 40);
  const auto boxes = donut_label_boxes(segs, 1.0, g, measure);
  EXPECT_LT(boxes.size(), donut_share_labels(segs, 1.0).size());
  for (std::size_t i = 0; i < boxes.size(); ++i)
    for (std::size_t j = i + 1; j < boxes.size(); ++j) EXPECT_FALSE(overlap(boxes[i], boxes[j]));
  // One category: its label sits on the ring.
  const auto single = donut_label_boxes(segments({10}), 1.0, donut_geometry(700, 400, 1), measure);
  ASSERT_EQ(single.size(), 1u);
  EXPECT_EQ(single[0].text, "100%");
  EXPECT_DOUBLE_EQ(donut_centre_font_size(50, 60), 22.0);
  EXPECT_DOUBLE_EQ(donut_centre_font_size(192, 60), 11.0);
}

TEST(DonutLayout, CentreTotalStaysShortForEveryMagnitude) {
  const std::pair<double, const char*> cases[] = {
      {0, "$0.00"},
      {1234.5, "$1234.50"},
      {999999.99, "$999999.99"},
      {1e6, "$1.00M"},
      {2.5e8, "$250.00M"},
      {999.994e6, "$999.99M"},
      {999.999e6, "$1.00B"},
      {1e12, "$1.00T"},  // read "$1000000.00M"
      {4.2e13, "$42.00T"},
      {2.5e14, "$250T"},
      {1.2e18, "$1.2e+18"},
  };
  for (const auto& [total, want] : cases) {
    EXPECT_EQ(donut_centre_text(total, "$"), want) << total;
    EXPECT_LE(donut_centre_text(total, "$").size(), 11u) << total;
  }
}

TEST(DonutDraw, LongLegendNamesStayInTheirColumn) {
  auto segs = segments({40, 30, 20, 10});
  segs[0].name = "Entertainment and Subscriptions and Everything Else";
  segs[2].name = segs[0].name;
  const double w = 360;
  const int h = donut_area_height(segs.size());
  ChartSurface s(static_cast<int>(w), h);
  DonutData d;
  d.segments = segs;
  d.currency_symbol = "$";
  draw_donut(s.cr(), w, h, d, ChartStyle{});
  ASSERT_TRUE(s.ok());
  const DonutGeometry g = donut_geometry(w, h, segs.size());
  // The strip just before the right column's dots: the left entries end before it.
  const int right_column = static_cast<int>(36 + g.legend_column_width);
  EXPECT_EQ(s.painted(right_column - 6, static_cast<int>(g.legend_top), right_column - 1, h), 0);
  // The shortened entries are still written.
  EXPECT_GT(s.painted(54, static_cast<int>(g.legend_top), right_column - 6, h), 0);
}

TEST(DonutLabelColour, ByLuminance) {
  EXPECT_EQ(donut_label_color({"a", 1, 1, 1.0, 0.85, 0.2}), (Rgba{0, 0, 0, 0.85}));
  EXPECT_EQ(donut_label_color({"b", 1, 1, 0.1, 0.2, 0.5}), (Rgba{1, 1, 1, 0.95}));
}

TEST(DonutHover, MotionAndLeaveStartTheRightAnimations) {
  DonutHover hover;
  EXPECT_FALSE(donut_hover_motion(hover, -1));  // nothing hovered, nothing changes

  auto anim = donut_hover_motion(hover, 0);
  EXPECT_EQ(hover.index, 0);
  EXPECT_EQ(anim, (AnimationRequest{0.0, 1.0, 150}));
  hover.progress = 1.0;
  EXPECT_FALSE(donut_hover_motion(hover, 0));  // same slice: no new animation

  // Straight onto the next slice: it slides out from 0.
  hover.progress = 0.6;
  anim = donut_hover_motion(hover, 1);
  EXPECT_EQ(hover.index, 1);
  EXPECT_EQ(anim, (AnimationRequest{0.0, 1.0, 150}));

  hover.progress = 0.7;
  anim = donut_hover_motion(hover, -1);
  EXPECT_EQ(hover.index, -1);
  EXPECT_EQ(anim, (AnimationRequest{0.7, 0.0, 150}));

  EXPECT_FALSE(donut_hover_leave(hover));
  hover.index = 2;
  hover.progress = 0.4;
  anim = donut_hover_leave(hover);
  EXPECT_EQ(hover.index, -1);
  EXPECT_EQ(anim, (AnimationRequest{0.4, 0.0, 150}));
}

Rgb radial_at(const DonutSegment& s, double t) {
  auto ch = [t](double c) { return c * 0.85 * (1 - t) + std::min(c * 1.12, 1.0) * t; };
  return {ch(s.r), ch(s.g), ch(s.b)};
}

TEST(DonutDraw, PaletteColoursInBothAppearances) {
  for (bool dark : {false, true}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    const ChartStyle style = dark ? ChartStyle::dark_style() : ChartStyle::light();
    const ChartPalette pal = style.palette();
    DonutData d;
    d.segments = segments({70, 20, 6, 4});
    d.currency_symbol = "$";
    ChartSurface s(400, 400);
    draw_donut(s.cr(), 400, 400, d, style);
    ASSERT_TRUE(s.ok());
    const DonutGeometry g = donut_geometry(400, 400, 4);
    // A quarter of the way out through the first slice, away from its label.
    const double r = g.inner_radius + 0.25 * (g.outer_radius - g.inner_radius);
    const auto [x, y] = at_angle(g, -M_PI / 2 + 0.2 * 2 * M_PI, r);
    EXPECT_TRUE(test::pixel_is(s.at(static_cast<int>(x), static_cast<int>(y)),
                               radial_at(d.segments[0], 0.25), 1.0, 0.03));
    // The total in the hole and the legend in the text colour.
    EXPECT_TRUE(s.has_colour(static_cast<int>(g.centre_x) - 40, static_cast<int>(g.centre_y) - 12,
                             static_cast<int>(g.centre_x) + 40, static_cast<int>(g.centre_y) + 12,
                             pal.text, 0.06));
    EXPECT_TRUE(s.has_colour(54, static_cast<int>(g.legend_top), 200, static_cast<int>(g.legend_top) + 24,
                             pal.text, 0.06));
    // Legend dot of the first entry.
    EXPECT_TRUE(test::pixel_is(s.at(42, static_cast<int>(g.legend_top + 12)), kCategoryPalette[0], 1.0));

    // A hovered slice slides out and shows its tooltip while the pointer is over the area.
    d.hover_index = 1;
    d.hover_progress = 1.0;
    // (The draw takes the hovered index as given; the pointer only places the tooltip, here
    // over an empty corner.)
    d.pointer = {20, 20};
    ChartSurface h(400, 400);
    draw_donut(h.cr(), 400, 400, d, style);
    const auto bg = pal.tooltip_background;
    EXPECT_EQ(s.at(37, 36).a, 0);
    EXPECT_TRUE(test::pixel_is(h.at(37, 36), {bg.r, bg.g, bg.b}, bg.a, 0.03));
    // Just outside the ring along the middle of slice 1 the pulled-out slice now shows.
    const auto [ox, oy] = at_angle(g, -M_PI / 2 + 0.8 * 2 * M_PI, g.outer_radius + 3);
    EXPECT_EQ(s.at(static_cast<int>(ox), static_cast<int>(oy)).a, 0);
    EXPECT_GT(h.at(static_cast<int>(ox), static_cast<int>(oy)).a, 0.9);

    // The same state with the pointer outside (as in an export) shows no hover at all.
    d.pointer = ChartPointer{};
    ChartSurface e(400, 400);
    draw_donut(e.cr(), 400, 400, d, style);
    EXPECT_EQ(e.at(static_cast<int>(ox), static_cast<int>(oy)).a, 0);
  }
}

TEST(DonutDraw, EmptyAndZeroTotals) {
  const ChartStyle style;
  ChartSurface empty(400, 400);
  draw_donut(empty.cr(), 400, 400, DonutData{}, style);
  EXPECT_TRUE(empty.has_colour(50, 180, 350, 205, style.palette().muted, 0.06));

  DonutData zero;
  zero.segments = segments({0, 0});
  ChartSurface z(400, 400);
  draw_donut(z.cr(), 400, 400, zero, style);
  EXPECT_EQ(z.painted(0, 0, 400, 400), 0);

  // At the start of the reveal only the total and the legend show.
  DonutData start;
  start.segments = segments({70, 30});
  start.progress = 0;
  ChartSurface p(400, 400);
  draw_donut(p.cr(), 400, 400, start, style);
  const DonutGeometry g = donut_geometry(400, 400, 2);
  EXPECT_EQ(p.painted(0, 0, 400, static_cast<int>(g.centre_y) - 20), 0);
  EXPECT_GT(p.painted(0, static_cast<int>(g.legend_top), 400, 400), 0);
}

TEST(DonutDraw, TinyAreasDoNotCrash) {
  DonutData d;
  d.segments = segments({70, 20, 6, 4, 3});
  d.hover_index = 0;
  d.hover_progress = 1;
  d.pointer = {75, 30};
  const std::pair<int, int> sizes[] = {{150, 60}, {60, 20}, {1, 1}};
  for (auto [w, h] : sizes)
    for (bool dark : {false, true}) {
      ChartStyle style;
      style.dark = dark;
      ChartSurface s(w, h);
      draw_donut(s.cr(), w, h, d, style);
      EXPECT_TRUE(s.ok());
      donut_hit_test(w, h, d.segments, 75, 30);
    }
  ChartSurface zero(1, 1);
  draw_donut(zero.cr(), 0, 0, d, ChartStyle{});
  EXPECT_TRUE(zero.ok());
}

}  // namespace
}  // namespace pursly
