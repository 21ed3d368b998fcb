#pragma once
// A row showing a date with a calendar popover to pick it.
#include <gtkmm/label.h>

#include <string>

#include "compat/widgets.hpp"

namespace pursly {

struct DateRow {
  adw::ActionRow* row = nullptr;  // floating until placed
  Gtk::Label* label = nullptr;    // holds the date as "%Y-%m-%d", or "" for none
};

// An action row titled `title` whose label starts at `initial` unchanged. The calendar opens at
// that day when the text is a date, else at today. Picking a day writes it into the label.
DateRow make_date_row(const std::string& title, const std::string& initial);

}  // namespace pursly
