// Chart colours, currency symbols, money formats, tooltip placement and bar outlines.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "chart_surface.hpp"
#include "pages/charts/chart_colors.hpp"
#include "pages/charts/chart_data.hpp"
#include "pages/charts/chart_style.hpp"

namespace pursly {
namespace {

// The expected colours are written to three decimals, so the tolerance is half of the last digit:
// 0x88 is 136 / 255 = 0.5333, which matches 0.533.
void expect_rgb(const Rgb& got, const Rgb& want, double tol = 0.0005) {
  EXPECT_NEAR(got.r, want.r, tol);
  EXPECT_NEAR(got.g, want.g, tol);
  EXPECT_NEAR(got.b, want.b, tol);
}

// The strict reader: after leading hash signs exactly six bytes must remain, read as three pairs,
// and a pair that can't be read makes the whole result empty.
TEST(HexToRgb, ReadsOnlyExactSixDigitColours) {
  struct Case {
    const char* text;
    std::optional<Rgb> want;
  };
  // A pair may start with one plus sign, so +f reads as 15, but a minus or a second plus is
  // refused. Length is counted in bytes, so the two-byte é can fill a pair or straddle two, and
  // must be rejected without breaking.
  const Case cases[] = {
      {"#ff8800", Rgb{1.0, 0.533, 0.0}},
      {"#00FF7f", Rgb{0.0, 1.0, 0.498}},
      {"00ff7f", Rgb{0.0, 1.0, 0.498}},
      {"##00ff7f", Rgb{0.0, 1.0, 0.498}},
      {"#+f+f+f", Rgb{15 / 255.0, 15 / 255.0, 15 / 255.0}},
      {"#ff880080", std::nullopt},
      {"#zz8800", std::nullopt},
      {"#fff", std::nullopt},
      {"#00ff7", std::nullopt},
      {"", std::nullopt},
      {"#-1ff00", std::nullopt},
      {"#++ff00", std::nullopt},
      {"#\xc3\xa9" "ff00", std::nullopt},  // "é" takes the first group's two bytes
      {"#f\xc3\xa9" "f0", std::nullopt},   // "é" split across two groups
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto got = hex_to_rgb(c.text);
    // Has to be an assertion: when only one side holds a value, the comparison below would
    // dereference an empty optional.
    ASSERT_EQ(got.has_value(), c.want.has_value());
    if (got) expect_rgb(*got, *c.want);
  }
}

// The lenient reader returns a colour for input the strict one refuses, repairing it pair by pair
// where it can.
TEST(ParseHexColor, AlwaysGivesAColour) {
  struct Case {
    const char* text;
    Rgb want;
  };
  // Two fallbacks must be told apart. Fewer than six digits give 0.5 grey for the whole colour,
  // while a single bad pair gives 128 / 255 = 0.502 for that channel only, so #12345z keeps 0x12
  // and 0x34. Bytes after the sixth are ignored.
  const Case cases[] = {
      {"#ff8800", {1.0, 0.533, 0.0}},    {"#ff880080", {1.0, 0.533, 0.0}},
      {"#zz8800", {0.502, 0.533, 0.0}},  {"#fff", {0.5, 0.5, 0.5}},
      {"", {0.5, 0.5, 0.5}},             {"#12345", {0.5, 0.5, 0.5}},
      {"#12345z", {0.071, 0.204, 0.502}}, {"###00ff7f", {0.0, 1.0, 0.498}},
      {"#\xc3\xa9" "ff00", {0.502, 1.0, 0.0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    expect_rgb(parse_hex_color(c.text), c.want);
  }
}

TEST(CurrencySymbol, ExactUpperCaseCodesOnly) {
  struct Case {
    const char* code;
    const char* want;
  };
  // Codes may share a symbol, as USD and TWD do. Lower case, padding, wrong lengths and unknown
  // codes give an empty string, not the code itself.
  const Case cases[] = {
      {"USD", "$"},  {"TWD", "$"},  {"EUR", "€"},   {"GBP", "£"},  {"JPY", "¥"},  {"CNY", "¥"},
      {"KRW", "₩"},  {"INR", "₹"},  {"PKR", "₹"},   {"RUB", "₽"},  {"BRL", "R$"}, {"CHF", "Fr"},
      {"ISK", "kr"}, {"PLN", "zł"}, {"CZK", "Kč"},  {"HUF", "Ft"}, {"TRY", "₺"},  {"ZAR", "R"},
      {"THB", "฿"},  {"ILS", "₪"},  {"AED", "Dh"},  {"SAR", "SR"}, {"EGP", "LE"}, {"NGN", "₦"},
      {"KES", "KSh"}, {"PHP", "₱"}, {"MYR", "RM"},  {"IDR", "Rp"}, {"VND", "₫"},  {"BDT", "৳"},
      {"UAH", "₴"},  {"RON", "lei"}, {"BGN", "лв"}, {"HRK", "kn"},
      {"usd", ""},   {"US", ""},    {"USDX", ""},   {" USD", ""},  {"XYZ", ""},   {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(currency_symbol(c.code), c.want) << c.code;
}

TEST(CategoryColours, OwnColourOrPositionalFallback) {
  EXPECT_EQ(kCategoryPalette.size(), 14u);
  // The palette has 14 entries and wraps: position 16 is 16 - 14 = 2, so this line and the next
  // expect the same colour. Position 13 is the last entry before the wrap.
  expect_rgb(donut_segment_color(std::nullopt, 2), {0.18, 0.8, 0.443});
  // An own colour that can't be read counts as absent here, and the position decides.
  expect_rgb(donut_segment_color("not a colour", 16), {0.18, 0.8, 0.443});
  expect_rgb(donut_segment_color("#0000ff", 16), {0, 0, 1});
  expect_rgb(donut_segment_color(std::nullopt, 13), {0.0, 0.588, 0.533});

  // Money flow: the position counts every entry; an own colour is read leniently.
  const auto a = make_sankey_input("Pay", 10, std::nullopt, TransactionType::Income, 4);
  expect_rgb({a.r, a.g, a.b}, {0.3, 0.8, 0.4});
  // Income and expense have separate fallback lists, so the transaction type matters as well as
  // the position.
  const auto b = make_sankey_input("Rent", 10, std::nullopt, TransactionType::Expense, 8);
  expect_rgb({b.r, b.g, b.b}, {0.5, 0.3, 0.7});
  // Unlike the donut, a colour that is present but unreadable does not fall back to the position:
  // #zz is too short and becomes mid grey.
  const auto c = make_sankey_input("Odd", 10, std::string("#zz"), TransactionType::Expense, 0);
  expect_rgb({c.r, c.g, c.b}, {0.5, 0.5, 0.5});
  EXPECT_EQ(c.label, "Odd");
  EXPECT_DOUBLE_EQ(c.amount, 10);
}

TEST(ChartPalette, LightAndDarkColumns) {
  // Both palettes are checked value by value, since a light colour used in dark mode would still
  // draw without any error.
  const ChartPalette l = chart_palette(false);
  const ChartPalette d = chart_palette(true);
  expect_rgb(l.income, {0.18, 0.761, 0.494});
  expect_rgb(d.income, {0.341, 0.89, 0.537});
  expect_rgb(l.expense, {0.831, 0.263, 0.306});
  expect_rgb(d.expense, {0.949, 0.365, 0.392});
  expect_rgb(l.grid, {0.9, 0.9, 0.9});
  expect_rgb(d.grid, {0.3, 0.3, 0.3});
  expect_rgb(l.text, {0.2, 0.2, 0.2});
  expect_rgb(d.text, {0.86, 0.86, 0.86});
  expect_rgb(l.muted, {0.42, 0.42, 0.42});  // at least 4.5:1 on the light page
  expect_rgb(d.muted, {0.58, 0.58, 0.58});
  // Tooltip backgrounds are slightly translucent, so their alpha is part of the comparison here,
  // unlike the plain colours above.
  EXPECT_EQ(l.tooltip_background, (Rgba{1, 1, 1, 0.96}));
  EXPECT_EQ(d.tooltip_background, (Rgba{0.16, 0.16, 0.16, 0.94}));
  EXPECT_EQ(l.tooltip_border, (Rgba{0.78, 0.78, 0.78, 0.8}));
  EXPECT_EQ(d.tooltip_border, (Rgba{0.4, 0.4, 0.4, 0.7}));
  expect_rgb(l.tooltip_text, {0.13, 0.13, 0.13});
  expect_rgb(d.tooltip_text, {0.92, 0.92, 0.92});
  EXPECT_EQ(l.point_ring, (Rgba{1, 1, 1, 0.9}));
  EXPECT_EQ(d.point_ring, (Rgba{0.14, 0.14, 0.14, 0.9}));
  EXPECT_TRUE(ChartStyle::dark_style().dark);
  EXPECT_FALSE(ChartStyle::light().dark);
}

TEST(MoneyFormats, AxisAndTooltip) {
  struct Case {
    double value;
    const char* axis;
    const char* tooltip;
  };
  // The size test uses the magnitude, so -1500 is shortened just like 1500. Axis labels use K from
  // 1000 and M from a million with one decimal; tooltips have no K step and keep two decimals. The
  // symbol comes before the sign. The axis value -12.5 rounds half to even and gives -12.
  const Case cases[] = {
      {-1500, "$-1.5K", "$-1500.00"},
      {2'500'000, "$2.5M", "$2.50M"},
      {999, "$999", "$999.00"},
      {1234.5, "$1.2K", "$1234.50"},
      {3'000'000, "$3.0M", "$3.00M"},
      {0, "$0", "$0.00"},
      {25, "$25", "$25.00"},
      {-12.5, "$-12", "$-12.50"},
      {1000, "$1.0K", "$1000.00"},
      {-1'234'567, "$-1.2M", "$-1.23M"},
      // Nothing that rounds to zero carries a sign.
      {-0.4, "$0", "$-0.40"},
      {-0.001, "$0", "$0.00"},
      {-0.0, "$0", "$0.00"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(format_axis_label(c.value, "$"), c.axis) << c.value;
    EXPECT_EQ(format_tooltip_amount(c.value, "$"), c.tooltip) << c.value;
  }
  // Without a symbol the number stands alone, with no space or placeholder in front.
  EXPECT_EQ(format_tooltip_amount(5, ""), "5.00");
  EXPECT_EQ(format_axis_label(7000, "€"), "€7.0K");
}

TEST(TooltipPlacement, FlipsAtTheEdgesAndStaysInside) {
  struct Case {
    const char* name;
    double text_w, px, py, w, h;
    double x, y, bw;
  };
  // The box is the text plus 24 wide and 56 high, and starts 14 right of and below the pointer. If
  // it would overflow it flips to the other side: at x 590, 590 + 14 + 100 exceeds 600, so x
  // becomes 476. If the flipped position is off the near edge it is held at 4: 100 - 224 - 14 =
  // -138 becomes 4.
  const Case cases[] = {
      {"below right", 76, 100, 100, 600, 400, 114, 114, 100},
      {"near right edge", 76, 590, 100, 600, 400, 590 - 100 - 14, 114, 100},
      {"near bottom", 76, 100, 390, 600, 400, 114, 390 - 56 - 14, 100},
      {"flipped past the left edge", 200, 100, 100, 230, 400, 4, 114, 224},
      {"flipped past the top", 76, 100, 30, 600, 80, 114, 4, 100},
      {"empty lines", 0, 10, 10, 600, 400, 24, 24, 24},
      {"tiny area", 76, 20, 20, 150, 60, 34, 4, 100},
  };
  // The two axes are decided separately: in the tiny area x still fits at 34, while y flips to -50
  // and is held at 4.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const TooltipBox box = place_tooltip(c.text_w, c.px, c.py, c.w, c.h);
    EXPECT_DOUBLE_EQ(box.x, c.x);
    EXPECT_DOUBLE_EQ(box.y, c.y);
    EXPECT_DOUBLE_EQ(box.width, c.bw);
    EXPECT_DOUBLE_EQ(box.height, 56);
  }
  // Flipped left, the right edge is 14 px left of the pointer; flipped up, the bottom 14 px above.
  const TooltipBox left = place_tooltip(76, 590, 390, 600, 400);
  EXPECT_DOUBLE_EQ(left.x + left.width, 590 - 14);
  EXPECT_DOUBLE_EQ(left.y + left.height, 390 - 14);
}

TEST(RoundedTopRect, RadiusAndUntouchedPathForFlatBars) {
  struct Case {
    double w, h;
    std::optional<double> r;
  };
  // The radius is the smallest of 5, half the width and half the height: 8 x 40 gives 4, 30 x 6
  // gives 3. A bar 0.6 high or without positive width gets no radius, while a height of 1 still
  // does.
  const Case cases[] = {{8, 40, 4.0}, {30, 6, 3.0}, {30, 40, 5.0}, {30, 0.6, std::nullopt},
                        {30, 1, 0.5}, {0, 40, std::nullopt}, {-5, 40, std::nullopt}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
    EXPECT_EQ(rounded_top_radius(c.w, c.h), c.r);
  }

  test::ChartSurface s(50, 50);
  // Builds a path beforehand so that a skipped bar can be seen to leave it alone.
  cairo_move_to(s.cr(), 1, 2);
  cairo_line_to(s.cr(), 3, 4);
  rounded_top_rect(s.cr(), 10, 10, 30, 0.6);
  cairo_path_t* path = cairo_copy_path(s.cr());
  // Cairo stores each move or line as a header plus one point, so two operations make four
  // entries. A cleared or extended path would change the count.
  EXPECT_EQ(path->num_data, 4);  // still the move and the line
  // The copy belongs to the caller and must be released with cairo's own function.
  cairo_path_destroy(path);

  // A bar that is drawn starts a new path. Were the earlier line from 1, 2 still there, the left
  // extent would be 1 instead of 10.
  rounded_top_rect(s.cr(), 10, 10, 30, 20);
  double x0, y0, x1, y1;
  cairo_path_extents(s.cr(), &x0, &y0, &x1, &y1);
  EXPECT_DOUBLE_EQ(x0, 10);
  EXPECT_DOUBLE_EQ(y0, 10);
  EXPECT_DOUBLE_EQ(x1, 40);
  EXPECT_DOUBLE_EQ(y1, 30);
  // Square bottom corners, rounded top ones.
  EXPECT_TRUE(cairo_in_fill(s.cr(), 10.2, 29.8));
  // For a 30 x 20 bar the radius is 5 and the arc's centre is at 15, 15. This point is about 6.8
  // away from it, so it is outside the fill.
  EXPECT_FALSE(cairo_in_fill(s.cr(), 10.2, 10.2));
}

TEST(ChartStateHelpers, PointerEasingAndHolding) {
  // A new pointer counts as outside until its first move, and leaving puts both coordinates back
  // to -1, so no stale position can keep a hover alive.
  ChartPointer p;
  EXPECT_TRUE(p.outside());
  p.move(12, 30);
  EXPECT_FALSE(p.outside());
  p.leave();
  EXPECT_DOUBLE_EQ(p.x, -1);
  EXPECT_DOUBLE_EQ(p.y, -1);

  EXPECT_DOUBLE_EQ(ease_out_cubic(0), 0);
  EXPECT_DOUBLE_EQ(ease_out_cubic(1), 1);
  // One minus the cube of the remaining part: 1 - 0.5 x 0.5 x 0.5 = 0.875.
  EXPECT_DOUBLE_EQ(ease_out_cubic(0.5), 0.875);
  // Progress past the end is capped. Without that, 1 - (-1) cubed would give 2 and overshoot the
  // target.
  EXPECT_DOUBLE_EQ(ease_out_cubic(2), 1);

  EXPECT_DOUBLE_EQ(hold_within(5, 0, 10), 5);
  EXPECT_DOUBLE_EQ(hold_within(-5, 0, 10), 0);
  EXPECT_DOUBLE_EQ(hold_within(50, 0, 10), 10);
  // This order of limits is undefined for std::clamp, so the helper has to settle it itself; it
  // matters when a box is larger than its area.
  EXPECT_DOUBLE_EQ(hold_within(50, 32, 12), 32);  // empty range: the low end
}

TEST(DrawTooltip, PaintsTheBoxInBothAppearances) {
  for (bool dark : {false, true}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    const ChartStyle style = dark ? ChartStyle::dark_style() : ChartStyle::light();
    const ChartPalette pal = style.palette();
    test::ChartSurface s(400, 300);
    // The pointer at 100, 100 has room below and to the right, so the box starts at 114, 114, and
    // the samples below are taken from there.
    draw_tooltip(s.cr(), "Groceries", "$250.00 (25.0%)", 100, 100, 400, 300, style);
    ASSERT_TRUE(s.ok());
    const auto bg = pal.tooltip_background;
    EXPECT_TRUE(test::pixel_is(s.at(114 + 3, 114 + 2), {bg.r, bg.g, bg.b}, bg.a));
    // The search asks for an alpha of at least 0.9, so faint glyph edges don't count as the text
    // colour.
    EXPECT_TRUE(s.has_colour(114, 114, 114 + 200, 114 + 56, pal.tooltip_text, 0.05, 0.9));
    // The shadow shows below the box.
    EXPECT_GT(s.at(130, 114 + 57).a, 0.1);
  }
}

}  // namespace
}  // namespace pursly
