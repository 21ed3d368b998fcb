#pragma once
// The spending calendar of one month as a widget, built from the store; the page builds a new
// one whenever it reloads.
#include <gtkmm/box.h>

#include <cstdint>
#include <vector>

#include "pages/charts/heatmap_chart.hpp"
#include "store/database.hpp"

namespace pursly {

// Weekday header, one cell per day and the "Less ... More" legend in a vertical box.
Gtk::Box* calendar_heatmap(const Database& db, std::int32_t year, unsigned month);
// The same from totals read before (heatmap_day_totals, on any connection).
Gtk::Box* calendar_heatmap(std::int32_t year, unsigned month, const std::vector<HeatmapDayTotal>& totals);
// The month's expense per day; none when the read fails.
std::vector<HeatmapDayTotal> heatmap_day_totals(const Database& db, std::int32_t year, unsigned month);

}  // namespace pursly
