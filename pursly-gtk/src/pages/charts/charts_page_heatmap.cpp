/*
 * Turns one month's expense per day into a calendar widget. The totals are read first into a plain
 * list with no widgets in it, so that step can run on another thread, while the widget step needs
 * the UI thread. The layout, texts and cell colours come from heatmap_month and the drawing
 * functions; here they are only placed in a grid between a weekday header and a legend.
 */
#include "pages/charts/charts_page_heatmap.hpp"

#include <gtkmm.h>

#include <array>

#include "compat/adw.hpp"
#include "pages/charts/heatmap_chart.hpp"

namespace pursly {

std::vector<HeatmapDayTotal> heatmap_day_totals(const Database& db, std::int32_t year, unsigned month) {
  std::vector<HeatmapDayTotal> totals;
  try {
    for (const auto& d : db.get_daily_totals(year, month)) totals.push_back({day_of(d.date), d.expense});
  } catch (const std::exception&) {
    // Drops days added before a failure half-way, so the caller gets a whole month or none of it.
    totals.clear();
  }
  return totals;
}

Gtk::Box* calendar_heatmap(const Database& db, std::int32_t year, unsigned month) {
  return calendar_heatmap(year, month, heatmap_day_totals(db, year, month));
}

// The returned box is managed: the container it is added to owns it, so the caller must place it.
Gtk::Box* calendar_heatmap(std::int32_t year, unsigned month, const std::vector<HeatmapDayTotal>& totals) {
  auto* root = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 8);
  const HeatmapMonth grid_month = heatmap_month(year, month, totals);

  auto* header = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 2);
  header->set_halign(Gtk::Align::CENTER);
  // The header is a box apart from the grid, so this Monday-first order has to agree with
  // cell.column.
  for (const char* name : {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"}) {
    auto* label = Gtk::make_managed<Gtk::Label>(name);
    label->set_width_chars(5);
    label->add_css_class("caption");
    label->add_css_class("dim-label");
    header->append(*label);
  }

  auto* grid = Gtk::make_managed<Gtk::Grid>();
  grid->set_row_spacing(2);
  grid->set_column_spacing(2);
  grid->set_halign(Gtk::Align::CENTER);
  for (const auto& cell : grid_month.cells) {
    auto* area = Gtk::make_managed<Gtk::DrawingArea>();
    area->set_size_request(static_cast<int>(kHeatmapCellSize), static_cast<int>(kHeatmapCellSize));
    area->set_tooltip_text(cell.tooltip);
    gtk_accessible_update_property(GTK_ACCESSIBLE(area->gobj()), GTK_ACCESSIBLE_PROPERTY_LABEL, cell.tooltip.c_str(),
                                   -1);
    // The cell is captured by copy because grid_month is gone by the time GTK first draws.
    area->set_draw_func([draw = cell.draw](const Cairo::RefPtr<Cairo::Context>& cr, int w, int h) {
      draw_heatmap_cell(cr->cobj(), w, h, draw, ChartStyle{adw::is_dark()});
    });
    grid->attach(*area, cell.column, cell.row, 1, 1);
  }

  auto* legend = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 4);
  legend->set_halign(Gtk::Align::CENTER);
  legend->set_margin_top(4);
  auto legend_label = [&](const char* text) {
    auto* label = Gtk::make_managed<Gtk::Label>(text);
    label->add_css_class("caption");
    label->add_css_class("dim-label");
    legend->append(*label);
  };
  legend_label("Less");
  for (double value : kHeatmapLegendValues) {
    auto* swatch = Gtk::make_managed<Gtk::DrawingArea>();
    swatch->set_size_request(static_cast<int>(kHeatmapSwatchSize), static_cast<int>(kHeatmapSwatchSize));
    swatch->set_draw_func([value](const Cairo::RefPtr<Cairo::Context>& cr, int w, int h) {
      draw_heatmap_swatch(cr->cobj(), w, h, value);
    });
    legend->append(*swatch);
  }
  legend_label("More");

  root->append(*header);
  root->append(*grid);
  root->append(*legend);
  return root;
}

}  // namespace pursly
