/*
 * Builds an action row with a date label and a menu button that opens a calendar popover, and
 * returns plain pointers to these managed widgets. Dates move in two directions: the `show`
 * closure sets label and calendar from code, and the day-selected handler carries a user's pick to
 * the label and on to `on_pick`. Both closures share one heap flag, raised while `show` moves the
 * calendar, so that the signal this causes is not taken for a pick.
 */
#include "pages/log/form_date_row.hpp"

namespace pursly {

FormDateRow make_form_date_row(Date initial, std::string pattern, int spacing, std::function<void(Date)> on_pick) {
  FormDateRow r;
  r.pattern = std::move(pattern);
  r.row = Gtk::make_managed<adw::ActionRow>("Date");
  r.suffix = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, spacing);
  r.suffix->set_valign(Gtk::Align::CENTER);
  r.label = Gtk::make_managed<Gtk::Label>();
  r.label->set_halign(Gtk::Align::END);
  r.label->set_hexpand(true);

  r.calendar = Gtk::make_managed<Gtk::Calendar>();
  r.popover = Gtk::make_managed<Gtk::Popover>();
  r.popover->set_child(*r.calendar);

  auto* image = Gtk::make_managed<Gtk::Image>();
  image->set_from_icon_name("pursly-calendar");
  image->set_pixel_size(28);
  r.calendar_button = Gtk::make_managed<Gtk::MenuButton>();
  r.calendar_button->set_child(*image);
  r.calendar_button->add_css_class("flat");
  r.calendar_button->set_tooltip_text("Pick date");
  r.calendar_button->set_valign(Gtk::Align::CENTER);
  r.calendar_button->set_popover(*r.popover);

  r.suffix->append(*r.label);
  r.suffix->append(*r.calendar_button);
  r.row->add_suffix(*r.suffix);
  r.row->set_activatable_widget(*r.calendar_button);

  // Set while the code moves the calendar, so only the user's picks count.
  auto quiet = std::make_shared<bool>(false);
  // The closures capture these pointers and a copy of the pattern rather than `r`, which is a
  // local that ends with this call.
  Gtk::Label* label = r.label;
  Gtk::Calendar* calendar = r.calendar;
  const std::string shown_pattern = r.pattern;
  r.show = [label, calendar, quiet, shown_pattern](Date d) {
    label->set_text(format_date_pattern(d, shown_pattern));
    *quiet = true;
    // Noon keeps the day clear of clock changes, which in some time zones skip midnight.
    calendar->select_day(Glib::DateTime::create_local(year_of(d), static_cast<int>(month_of(d)),
                                                      static_cast<int>(day_of(d)), 12, 0, 0.0));
    *quiet = false;
  };
  r.show(initial);

  Gtk::Popover* popover = r.popover;
  calendar->signal_day_selected().connect([label, calendar, popover, quiet, shown_pattern, on_pick] {
    if (*quiet) return;
    const auto picked = calendar->get_date();
    if (picked) {
      const Date d = make_date(picked.get_year(), static_cast<unsigned>(picked.get_month()),
                               static_cast<unsigned>(picked.get_day_of_month()));
      if (d.ok()) {
        label->set_text(format_date_pattern(d, shown_pattern));
        // The handler is optional; without one the label still follows the pick.
        if (on_pick) on_pick(d);
      }
    }
    popover->popdown();
  });
  return r;
}

}  // namespace pursly
