#pragma once
// The spending calendar of one month as a widget, built from the store; the page builds a new
// one whenever it reloads.
#include <gtkmm/box.h>

#include <cstdint>

#include "store/database.hpp"

namespace pursly {

// Weekday header, one cell per day and the "Less ... More" legend in a vertical box.
Gtk::Box* calendar_heatmap(const Database& db, std::int32_t year, unsigned month);

}  // namespace pursly
