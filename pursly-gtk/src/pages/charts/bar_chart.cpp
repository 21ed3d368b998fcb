/*
 * Turns monthly income and expense figures into bar rectangles, then paints them with cairo.
 * layout_bars does all the geometry without drawing, and draw_bars paints from its result, passing
 * the same layout to hovered_bar so that hit testing matches what is on screen. A bar carries its
 * month index and a previous-year flag, from which bar_tooltip_lines finds its label again. The
 * order of the bars matters: the drawing code splits the list by position, and the hit test
 * prefers later entries.
 */
#include "pages/charts/bar_chart.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace pursly {

namespace {

// The literal 116 in the plot height, here and in draw_bars, is these two margins added together
// (40 + 76), so a change to either must be carried there too.
constexpr double kTop = 40.0;
constexpr double kBottomMargin = 76.0;

void widen(double& m, double v) {
  if (!std::isnan(v)) m = std::max(m, v);
}

// Lightens a colour channel by 15%, capped at full intensity: 0.9 would give 1.035 and becomes
// 1.0.
double channel_up(double c) { return std::min(c * 1.15, 1.0); }

}  // namespace

BarsLayout layout_bars(double width, double height, const BarsData& data) {
  BarsLayout l;
  if (data.months.empty()) return l;

  // Starting at zero keeps the baseline at zero even if all values are negative.
  double m = 0.0;
  for (const auto& bm : data.months) widen(m, bm.income), widen(m, bm.expense);
  if (data.prev_year)
    for (const auto& bm : *data.prev_year) widen(m, bm.income), widen(m, bm.expense);
  // Leaves headroom above the tallest bar: a maximum of 2000 gives a scale top of 2300. With
  // nothing above zero, 100 stands in, which also avoids dividing by zero below.
  l.scale_top = m > 0.0 ? 1.15 * m : 100.0;

  const double plot_height = height - 116.0;
  l.plot_bottom = height - kBottomMargin;
  l.slot = (width - 114.0) / static_cast<double>(data.months.size());
  const bool comparing = data.prev_year.has_value();
  // Four bars must share a slot while comparing, two otherwise. A slot of 100 gives widths of 20
  // and 34; the caps stop bars growing too wide when there are few months.
  l.bar_width = comparing ? std::min(0.2 * l.slot, 24.0) : std::min(0.34 * l.slot, 38.0);
  const double bw = l.bar_width;

  for (std::size_t j = 0; j < data.months.size(); ++j)
    l.centres.push_back(kPlotLeft + (static_cast<double>(j) + 0.5) * l.slot);

  auto bar = [&](double x, double v, bool income, bool prev, std::size_t j) {
    // fmax returns its other argument for NaN, so a NaN value yields a flat bar, as does a
    // negative one.
    const double h = std::fmax(v / l.scale_top * plot_height * data.progress, 0.0);
    return BarRect{x, l.plot_bottom - h, bw, h, v, income, prev, j};
  };

  if (comparing) {
    // The lists are paired by position; a shorter earlier year leaves the remaining months without
    // previous bars, and surplus entries are ignored.
    const std::size_t n = std::min(data.prev_year->size(), data.months.size());
    for (std::size_t j = 0; j < n; ++j) {
      const double cx = l.centres[j];
      const BarMonth& pm = (*data.prev_year)[j];
      l.bars.push_back(bar(cx - 2.0 * bw - 2.0, pm.income, true, true, j));
      l.bars.push_back(bar(cx - bw + 2.0, pm.expense, false, true, j));
    }
  }
  for (std::size_t j = 0; j < data.months.size(); ++j) {
    const double cx = l.centres[j];
    const BarMonth& bm = data.months[j];
    const double income_x = comparing ? cx - 2.0 : cx - bw - 2.0;
    const double expense_x = comparing ? cx + bw + 2.0 : cx + 2.0;
    l.bars.push_back(bar(income_x, bm.income, true, false, j));
    l.bars.push_back(bar(expense_x, bm.expense, false, false, j));
  }
  return l;
}

std::optional<std::size_t> hovered_bar(const BarsLayout& layout, const ChartPointer& pointer) {
  if (pointer.outside()) return std::nullopt;
  std::optional<std::size_t> hit;
  for (std::size_t i = 0; i < layout.bars.size(); ++i) {
    const BarRect& b = layout.bars[i];
    // Edges count as hits, and the top is that of the bar as currently revealed. The loop runs on
    // after a match so that the bar painted last wins where two overlap.
    if (b.x <= pointer.x && pointer.x <= b.x + b.width && b.top <= pointer.y &&
        pointer.y <= layout.plot_bottom)
      hit = i;
  }
  return hit;
}

TooltipLines bar_tooltip_lines(const BarRect& bar, const BarsData& data) {
  // A previous-year bar requires data.prev_year to be set, so the bar must come from a layout of
  // this same data.
  const auto& list = bar.prev_year ? *data.prev_year : data.months;
  const std::string& label = bar.month < list.size() ? list[bar.month].label : std::string();
  return {fmt::format("{}{}", bar.prev_year ? "Prev " : "", label),
          fmt::format("{}: {}", bar.income ? "Income" : "Expenses",
                      format_tooltip_amount(bar.value, data.currency_symbol))};
}

void draw_bars(cairo_t* cr, double width, double height, const BarsData& data, const ChartStyle& style) {
  if (data.months.empty()) return;
  const ChartPalette pal = style.palette();
  const BarsLayout l = layout_bars(width, height, data);
  ChartText text(cr);

  cairo_save(cr);
  text.set_font(style.font_family, 13);
  cairo_set_line_width(cr, 0.5);
  draw_value_grid(cr, text, width, kTop, height - 116.0, 0.0, l.scale_top, data.currency_symbol, pal);

  // Current bars are the final two per month, whatever the earlier year supplied: 6 months with 4
  // earlier ones make 20 bars, the current ones starting at 8.
  const std::size_t first_current = l.bars.size() - 2 * data.months.size();
  for (std::size_t i = 0; i < first_current; ++i) {
    const BarRect& b = l.bars[i];
    cairo_new_path(cr);
    rounded_top_rect(cr, b.x, b.top, b.width, b.height);
    set_source(cr, b.income ? pal.income : pal.expense, 0.3);
    cairo_fill(cr);
  }

  for (std::size_t i = first_current; i < l.bars.size(); ++i) {
    const BarRect& b = l.bars[i];
    const Rgb c = b.income ? pal.income : pal.expense;

    // The faint offset shadow goes down first so the bar covers most of it.
    cairo_new_path(cr);
    rounded_top_rect(cr, b.x + 1.5, b.top + 2.0, b.width, b.height);
    cairo_set_source_rgba(cr, 0, 0, 0, 0.1);
    cairo_fill(cr);

    cairo_new_path(cr);
    rounded_top_rect(cr, b.x, b.top, b.width, b.height);
    set_source(cr, c);
    // A bar this flat has almost no height for a gradient to span, so it gets the plain colour.
    if (b.height > 1.0) {
      cairo_pattern_t* grad = cairo_pattern_create_linear(0, b.top, 0, l.plot_bottom);
      cairo_pattern_add_color_stop_rgb(grad, 0, channel_up(c.r), channel_up(c.g), channel_up(c.b));
      cairo_pattern_add_color_stop_rgb(grad, 1, c.r * 0.85, c.g * 0.85, c.b * 0.85);
      fill_with_pattern(cr, grad);
    } else {
      cairo_fill(cr);
    }

    if (!b.income) {  // both bars of the month are down: its label goes under them
      text.set_font(style.font_family, 14);
      const std::string& label = data.months[b.month].label;
      set_source(cr, pal.text);
      text.show(l.centres[b.month] - text.measure(label).width / 2.0, height - 54.0, label);
    }
  }

  // Legend
  text.set_font(style.font_family, 13);
  // Markers occupy 12 pixels from the entry's left edge, and the text starts at 18.
  const double ly = height - 34.0;
  double entry = kPlotLeft;
  auto legend = [&](std::string_view label, auto&& marker) {
    marker(entry);
    set_source(cr, pal.text);
    text.show(entry + 18.0, ly, label);
    // The advance depends on the measured label, so the font must be set before the first entry.
    entry += 18.0 + text.measure(label).width + 24.0;
  };
  auto disc = [&](const Rgb& c) {
    return [&, c](double x) {
      // Without a fresh path, the arc would be joined by a line to any current point left by
      // earlier drawing.
      cairo_new_path(cr);
      cairo_arc(cr, x + 6.0, ly - 4.0, 6.0, 0, 2 * M_PI);
      set_source(cr, c);
      cairo_fill(cr);
    };
  };
  legend("Income", disc(pal.income));
  legend("Expenses", disc(pal.expense));
  if (data.prev_year) {
    legend("Prev Year", [&](double x) {
      cairo_new_path(cr);
      cairo_rectangle(cr, x, ly - 10.0, 12.0, 12.0);
      set_source(cr, pal.muted, 0.35);
      cairo_fill(cr);
    });
  }

  // Drawn last so that the tooltip lies over bars, labels and legend.
  if (const auto hit = hovered_bar(l, data.pointer)) {
    const TooltipLines lines = bar_tooltip_lines(l.bars[*hit], data);
    draw_tooltip(cr, lines.first, lines.second, data.pointer.x, data.pointer.y, width, height, style);
  }
  cairo_restore(cr);
}

}  // namespace pursly
