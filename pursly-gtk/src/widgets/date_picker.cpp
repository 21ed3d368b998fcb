/*
 * Builds an action row whose label holds a date text and whose button opens a calendar in a
 * popover. The initial text goes into the label as given and, if it parses, also selects the
 * calendar's day. From then on data flows one way: a picked day is formatted into the label and
 * the popover closes. The label is the only place the chosen date is kept.
 */
#include "widgets/date_picker.hpp"

#include <glibmm/datetime.h>
#include <gtkmm/box.h>
#include <gtkmm/calendar.h>
#include <gtkmm/image.h>
#include <gtkmm/menubutton.h>
#include <gtkmm/popover.h>

#include "widgets/date_picker_logic.hpp"

namespace pursly {

DateRow make_date_row(const std::string& title, const std::string& initial) {
  auto* row = Gtk::make_managed<adw::ActionRow>(title);

  auto* suffix = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
  auto* label = Gtk::make_managed<Gtk::Label>(initial);
  label->set_halign(Gtk::Align::END);
  label->set_hexpand(true);

  auto* calendar = Gtk::make_managed<Gtk::Calendar>();
  if (const auto day = date_picker::initial_day(initial)) {
    calendar->select_day(Glib::DateTime::create_local(year_of(*day), static_cast<int>(month_of(*day)),
                                                      static_cast<int>(day_of(*day)), 0, 0, 0.0));
  }
  auto* popover = Gtk::make_managed<Gtk::Popover>();
  popover->set_child(*calendar);

  auto* icon = Gtk::make_managed<Gtk::Image>();
  icon->set_from_icon_name("pursly-calendar");
  icon->set_pixel_size(28);
  auto* button = Gtk::make_managed<Gtk::MenuButton>();
  button->set_child(*icon);
  button->add_css_class("flat");
  button->set_tooltip_text("Pick date");
  button->set_valign(Gtk::Align::CENTER);
  button->set_popover(*popover);

  // Connected after the initial day is set, so building the row writes nothing.
  calendar->signal_day_selected().connect([calendar, label, button] {
    // The raw pointers held here all belong to widgets inside the same row. Glib counts months
    // from 1, so the value needs no shift.
    const auto d = calendar->get_date();
    label->set_text(date_picker::day_text(d.get_year(), static_cast<unsigned>(d.get_month()),
                                          static_cast<unsigned>(d.get_day_of_month())));
    button->popdown();
  });

  suffix->append(*label);
  suffix->append(*button);
  row->add_suffix(*suffix);
  // Activating the row anywhere acts as a click on the button and opens the calendar.
  row->set_activatable_widget(*button);
  return {row, label};
}

}  // namespace pursly
