/*
 * Supplies the measuring, formatting and drawing steps that the charts share. Geometry and text
 * are worked out by functions that need no cairo context, such as place_tooltip and
 * format_axis_label, and the drawing functions then use their results. ChartText keeps one pango
 * layout whose font and text persist between calls, so a font must be set before anything is
 * measured or shown. The drawing functions change the context's source, line width and path
 * without restoring them, so callers set their own before each step.
 */
#include "pages/charts/chart_style.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "util/numbers.hpp"

namespace pursly {

namespace {

// Byte length of the first `count` code points of a UTF-8 text.
std::size_t utf8_prefix(const std::string& text, std::size_t count) {
  // Each round takes one lead byte and then its continuation bytes (10xxxxxx), so a character is
  // never split. For "aé" a count of 2 gives 3 bytes; a count past the end gives the full size.
  std::size_t i = 0;
  while (i < text.size() && count > 0) {
    ++i;
    while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) ++i;
    --count;
  }
  return i;
}

std::size_t utf8_length(const std::string& text) {
  std::size_t n = 0;
  // Counts the bytes that are not continuation bytes, which matches the steps of utf8_prefix for
  // valid UTF-8.
  for (unsigned char c : text) n += (c & 0xC0) != 0x80;
  return n;
}

}  // namespace

std::string ellipsize_to_width(const std::string& text, double max_width, const MeasureText& measure) {
  if (measure(text) <= max_width) return text;
  static const std::string kEllipsis = "\u2026";
  // The longest prefix that fits with the ellipsis; binary search over code points.
  std::size_t lo = 0, hi = utf8_length(text);
  while (lo < hi) {
    // Rounding up keeps mid above lo, so each round shrinks the range. With lo 3 and hi 4,
    // rounding down would pick 3 again and could loop forever.
    const std::size_t mid = (lo + hi + 1) / 2;
    // The ellipsis is measured together with the prefix, since the two are drawn as one text. The
    // search relies on longer prefixes not being narrower.
    if (measure(text.substr(0, utf8_prefix(text, mid)) + kEllipsis) <= max_width)
      lo = mid;
    else
      hi = mid - 1;
  }
  // When not even one character fits, lo is 0 and the ellipsis stands alone, even if it is wider
  // than max_width.
  return text.substr(0, utf8_prefix(text, lo)) + kEllipsis;
}


ChartPalette chart_palette(bool dark) {
  if (dark) {
    return {
        .income = {0.341, 0.89, 0.537},
        .expense = {0.949, 0.365, 0.392},
        .grid = {0.3, 0.3, 0.3},
        .text = {0.86, 0.86, 0.86},
        .muted = {0.58, 0.58, 0.58},  // 5.1:1 on the dark page (#242424)
        .tooltip_background = {0.16, 0.16, 0.16, 0.94},
        .tooltip_border = {0.4, 0.4, 0.4, 0.7},
        .tooltip_text = {0.92, 0.92, 0.92},
        .point_ring = {0.14, 0.14, 0.14, 0.9},
    };
  }
  return {
      .income = {0.18, 0.761, 0.494},
      .expense = {0.831, 0.263, 0.306},
      .grid = {0.9, 0.9, 0.9},
      .text = {0.2, 0.2, 0.2},
      // 5.1:1 on the light page (#fafafa): the empty-chart messages and axis labels stay readable.
      .muted = {0.42, 0.42, 0.42},
      .tooltip_background = {1.0, 1.0, 1.0, 0.96},
      .tooltip_border = {0.78, 0.78, 0.78, 0.8},
      .tooltip_text = {0.13, 0.13, 0.13},
      .point_ring = {1.0, 1.0, 1.0, 0.9},
  };
}

double ease_out_cubic(double t) {
  // Progress outside 0..1 is clamped, and fmax turns a NaN into 0. Halfway, u is 0.5 and the
  // result is 1 - 0.125 = 0.875: fast at first, slow at the end.
  const double u = 1.0 - std::fmin(std::fmax(t, 0.0), 1.0);
  return 1.0 - u * u * u;
}

std::string format_axis_label(double value, std::string_view symbol) {
  // The unit is chosen by magnitude but the signed value is printed, so -1500 becomes "-1.5K".
  const double a = std::abs(value);
  std::string figure;
  if (a >= 1'000'000.0)
    figure = fmt::format("{:.1f}M", value / 1'000'000.0);
  else if (a >= 1'000.0)
    figure = fmt::format("{:.1f}K", value / 1'000.0);
  else
    figure = fmt::format("{:.0f}", value);
  // A value that rounds to zero is written without a sign.
  if (figure == "-0") figure = "0";
  return fmt::format("{}{}", symbol, figure);
}

std::string format_tooltip_amount(double value, std::string_view symbol) {
  // Thousands are written in full here, unlike on the axis; only millions are shortened.
  if (std::abs(value) >= 1'000'000.0) return fmt::format("{}{:.2f}M", symbol, value / 1'000'000.0);
  return fmt::format("{}{}", symbol, format_2dp(value));
}

TooltipBox place_tooltip(double text_width, double pointer_x, double pointer_y, double area_width,
                         double area_height) {
  TooltipBox box;
  // The 24 is 12 px of padding on each side; draw_tooltip starts its text at the same 12 px.
  box.width = std::max(text_width, 0.0) + 24.0;
  box.x = pointer_x + 14.0;
  // With an area 400 wide, the pointer at 350 and text 100 wide, the box is 124 wide and would end
  // at 488, past 396. It flips to 350 - 124 - 14 = 212.
  if (area_width - 4.0 < box.x + box.width) box.x = pointer_x - box.width - 14.0;
  // The clamp comes after the flip, so in an area too narrow for the box the left edge stays
  // visible and the right side runs over.
  box.x = std::max(box.x, 4.0);
  box.y = pointer_y + 14.0;
  if (area_height - 4.0 < box.y + box.height) box.y = pointer_y - box.height - 14.0;
  // With the pointer at 30 in an area 80 high, the flip gives 30 - 56 - 14 = -40, which is raised
  // to 4.
  box.y = std::max(box.y, 4.0);
  return box;
}

std::optional<double> rounded_top_radius(double width, double height) {
  // The negated comparisons also turn away NaN sizes.
  if (!(height >= 1.0) || !(width > 0.0)) return std::nullopt;
  // Half the width is the limit at which the two top arcs meet: a bar 8 wide and 40 high gets
  // min(20, 5, 4) = 4.
  return std::min({height / 2.0, 5.0, width / 2.0});
}

// ---- text ----

ChartText::ChartText(cairo_t* cr) : cr_(cr), layout_(pango_cairo_create_layout(cr)) {}

ChartText::~ChartText() { g_object_unref(layout_); }

void ChartText::set_font(const std::string& family, double size, bool bold) {
  // set_family takes a comma-separated fallback list as it stands; parsing a description
  // string instead could read words of a family name as style options.
  PangoFontDescription* desc = pango_font_description_new();
  pango_font_description_set_family(desc, family.c_str());
  pango_font_description_set_style(desc, PANGO_STYLE_NORMAL);
  pango_font_description_set_weight(desc, bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
  // An absolute size is in device units rather than points, so the font resolution does not scale
  // it. Pango counts in 1 / PANGO_SCALE steps.
  pango_font_description_set_absolute_size(desc, size * PANGO_SCALE);
  // The layout keeps its own copy, so the description can be freed right after.
  pango_layout_set_font_description(layout_, desc);
  pango_font_description_free(desc);
}

void ChartText::set_text(std::string_view text) {
  pango_layout_set_text(layout_, text.data(), static_cast<int>(text.size()));
}

TextExtents ChartText::measure(std::string_view text) {
  // The measured text stays in the layout; show and show_at set theirs again, so measuring one
  // text and drawing another is fine.
  set_text(text);
  PangoRectangle ink;
  PangoRectangle logical;
  pango_layout_get_extents(layout_, &ink, &logical);
  const double scale = PANGO_SCALE;
  TextExtents e;
  // The width is the logical one, which includes side bearings and spaces, while the height covers
  // only the inked part.
  e.width = logical.width / scale;
  e.height = ink.height / scale;
  e.ink_x = ink.x / scale;
  e.ink_y = ink.y / scale;
  e.ink_width = ink.width / scale;
  e.baseline = pango_layout_get_baseline(layout_) / scale;
  return e;
}

void ChartText::show(double x, double baseline_y, std::string_view text) {
  // The baseline depends on the text and font, so the text must be in the layout before it is
  // read. Pango places a layout by its top left corner, hence the subtraction.
  set_text(text);
  const double baseline = pango_layout_get_baseline(layout_) / static_cast<double>(PANGO_SCALE);
  show_at(x, baseline_y - baseline, text);
}

void ChartText::show_at(double x, double y, std::string_view text) {
  set_text(text);
  cairo_move_to(cr_, x, y);
  // Brings the layout in line with the context's current transformation and font options, which
  // may have changed since it was created.
  pango_cairo_update_layout(cr_, layout_);
  pango_cairo_show_layout(cr_, layout_);
  // Drops the current point left by the move, so that a later line or arc does not start from the
  // text.
  cairo_new_path(cr_);
}

// ---- shapes ----

void set_source(cairo_t* cr, const Rgb& c, double alpha) {
  cairo_set_source_rgba(cr, c.r, c.g, c.b, alpha);
}

void set_source(cairo_t* cr, const Rgba& c) { cairo_set_source_rgba(cr, c.r, c.g, c.b, c.a); }

void rounded_rect_path(cairo_t* cr, double x, double y, double w, double h, double r) {
  // A radius above half the side would fold the outline over itself.
  r = std::max(std::min({r, w / 2.0, h / 2.0}), 0.0);
  // Without a new sub-path, cairo would join an existing current point to the first arc with a
  // straight line.
  cairo_new_sub_path(cr);
  cairo_arc(cr, x + w - r, y + r, r, -M_PI / 2.0, 0.0);
  cairo_arc(cr, x + w - r, y + h - r, r, 0.0, M_PI / 2.0);
  cairo_arc(cr, x + r, y + h - r, r, M_PI / 2.0, M_PI);
  cairo_arc(cr, x + r, y + r, r, M_PI, 3.0 * M_PI / 2.0);
  cairo_close_path(cr);
}

void rounded_top_rect(cairo_t* cr, double x, double y, double w, double h) {
  const auto r = rounded_top_radius(w, h);
  if (!r) return;
  cairo_new_path(cr);
  // Starts at the bottom left and runs clockwise; cairo links the two arcs with the top edge, and
  // the bottom corners stay square.
  cairo_move_to(cr, x, y + h);
  cairo_line_to(cr, x, y + *r);
  cairo_arc(cr, x + *r, y + *r, *r, M_PI, 3.0 * M_PI / 2.0);
  cairo_arc(cr, x + w - *r, y + *r, *r, 3.0 * M_PI / 2.0, 2.0 * M_PI);
  cairo_line_to(cr, x + w, y + h);
  cairo_close_path(cr);
}

void draw_tooltip(cairo_t* cr, std::string_view first, std::string_view second, double pointer_x,
                  double pointer_y, double area_width, double area_height, const ChartStyle& style) {
  const ChartPalette pal = style.palette();
  ChartText text(cr);
  // The font must be set before measuring, because the box width follows from the wider line.
  text.set_font(style.font_family, 13);
  const double tw = std::max(text.measure(first).width, text.measure(second).width);
  const TooltipBox box = place_tooltip(tw, pointer_x, pointer_y, area_width, area_height);

  cairo_new_path(cr);
  // The shadow is the same box shifted by 2 and 3 px, painted first so that the box covers most of
  // it.
  rounded_rect_path(cr, box.x + 2.0, box.y + 3.0, box.width, box.height, 6.0);
  cairo_set_source_rgba(cr, 0, 0, 0, 0.18);
  cairo_fill(cr);

  rounded_rect_path(cr, box.x, box.y, box.width, box.height, 6.0);
  set_source(cr, pal.tooltip_background);
  // Keeps the path so that the border can stroke the same outline.
  cairo_fill_preserve(cr);
  set_source(cr, pal.tooltip_border);
  cairo_set_line_width(cr, 1.0);
  cairo_stroke(cr);

  set_source(cr, pal.tooltip_text);
  text.show(box.x + 12.0, box.y + 24.0, first);
  text.show(box.x + 12.0, box.y + 44.0, second);
}

void draw_value_grid(cairo_t* cr, ChartText& text, double width, double plot_top, double plot_height,
                     double low, double high, std::string_view symbol, const ChartPalette& palette) {
  const double right = width - kPlotRightMargin;
  for (int i = 0; i <= 4; ++i) {
    const double f = i / 4.0;
    // y grows downwards, so the fraction is inverted: with plot_top 20 and plot_height 200, the
    // second line (f = 0.25) lies at 170.
    const double y = plot_top + (1.0 - f) * plot_height;
    // Set again in each round, because the label below leaves the muted colour as the source.
    set_source(cr, palette.grid);
    cairo_set_line_width(cr, 0.5);
    cairo_move_to(cr, kPlotLeft, y);
    cairo_line_to(cr, right, y);
    cairo_stroke(cr);

    // With low -100 and high 300, the second label is -100 + 0.25 * 400 = 0.
    const std::string label = format_axis_label(low + f * (high - low), symbol);
    const TextExtents e = text.measure(label);
    set_source(cr, palette.muted);
    // Half the ink height below the line puts the label's middle roughly on it.
    text.show(kPlotLeft - e.width - 8.0, y + e.height / 2.0, label);
  }
}

void fill_with_pattern(cairo_t* cr, cairo_pattern_t* pattern) {
  // Takes over the caller's reference: the pattern is destroyed below in both cases, while the
  // context holds its own reference once it is set as source.
  if (cairo_pattern_status(pattern) == CAIRO_STATUS_SUCCESS) cairo_set_source(cr, pattern);
  cairo_fill(cr);
  cairo_pattern_destroy(pattern);
}

}  // namespace pursly
