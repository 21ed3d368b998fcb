#pragma once
// The date row of the transaction forms: the date in the user's pattern and a calendar button.
#include <gtkmm.h>

#include <functional>
#include <memory>
#include <string>

#include "compat/widgets.hpp"
#include "util/dates.hpp"

namespace pursly {

struct FormDateRow {
  adw::ActionRow* row = nullptr;  // managed
  Gtk::Box* suffix = nullptr;     // holds the label and the calendar button, in that order
  Gtk::Label* label = nullptr;
  Gtk::MenuButton* calendar_button = nullptr;
  Gtk::Popover* popover = nullptr;
  Gtk::Calendar* calendar = nullptr;
  std::string pattern;
  // Shows a date in the label and the calendar without calling the pick handler.
  std::function<void(Date)> show;
};

// An action row titled "Date" at `initial`. Picking a day shows it and calls `on_pick`; the
// calendar's popover closes on every pick.
FormDateRow make_form_date_row(Date initial, std::string pattern, int spacing, std::function<void(Date)> on_pick);

}  // namespace pursly
