/*
 * Builds the month navigator's row of arrows and label button, plus the popover that picks a month
 * and year. The shown year and month live in shared cells. The arrows, the month buttons and
 * "Today" each work out a year and month and pass them to one function, which updates the cells,
 * then the label, then calls the caller back. The picker browses with a year cell of its own,
 * reset from the shown year on each opening, so paging through years changes nothing until a month
 * is clicked.
 */
#include "widgets/month_nav.hpp"

#include <gtkmm/grid.h>

#include <algorithm>
#include <string>

#include "util/dates.hpp"
#include "widgets/month_nav_logic.hpp"
#include "widgets/popover_child.hpp"

namespace pursly {
namespace {

Gtk::Button* make_arrow(const char* icon, const char* tooltip) {
  auto* button = Gtk::make_managed<Gtk::Button>();
  button->set_icon_name(icon);
  button->add_css_class("flat");
  button->add_css_class("circular");
  if (tooltip) button->set_tooltip_text(tooltip);
  return button;
}

}  // namespace

// Samples are parsed as Pango markup, so plain text has to be escaped first. The measuring runs
// again at each realize, and with no samples the requested width is just 2 pixels.
void hold_label_width(Gtk::Label& label, std::vector<std::string> samples) {
  auto measure = [&label, samples = std::move(samples)] {
    int widest = 0;
    for (const auto& markup : samples) {
      // A layout made by the label itself uses the label's font, which is the width that counts.
      auto layout = label.create_pango_layout("");
      layout->set_markup(markup);
      int width = 0, height = 0;
      layout->get_pixel_size(width, height);
      widest = std::max(widest, width);
    }
    // A pixel either side for rounding of the label's own layout.
    label.set_size_request(widest + 2, -1);
  };
  // The stylesheet's font reaches the label's Pango context once it is in a styled window.
  label.signal_realize().connect(measure);
  // A label that is already realized would not emit the signal now, so it is measured at once.
  if (label.get_realized()) measure();
}

// Gives 48 strings, 12 months by 4 years. In a proportional font the widest digit is not known
// beforehand, hence the years with repeated digits.
std::vector<std::string> month_label_samples() {
  std::vector<std::string> samples;
  for (std::uint32_t m = 1; m <= 12; ++m)
    for (std::int32_t year : {2000, 2888, 4444, 9999})
      samples.push_back(Glib::Markup::escape_text(month_nav::label_text(year, m)));
  return samples;
}

void popup_month_picker(Gtk::Popover& popover) {
  popover.popup();
}

void month_picker_prev_year(std::int32_t& picker_year, Gtk::Label& year_label) {
  picker_year = month_nav::step_year(picker_year, -1);
  year_label.set_text(month_nav::year_text(picker_year));
}

void month_picker_next_year(std::int32_t& picker_year, Gtk::Label& year_label) {
  picker_year = month_nav::step_year(picker_year, 1);
  year_label.set_text(month_nav::year_text(picker_year));
}

// After browsing from 2026 to 2029 and closing without a choice, the next opening shows 2026
// again.
void month_picker_sync_year(std::int32_t& picker_year, std::int32_t displayed_year, Gtk::Label& year_label) {
  picker_year = displayed_year;
  year_label.set_text(month_nav::year_text(picker_year));
}

// `displayed_year` must not be null: it is read here and again whenever the popover shows, so
// later changes to the cell are seen.
MonthPicker build_month_picker(Gtk::Widget& month_button,
                               std::shared_ptr<const std::int32_t> displayed_year) {
  MonthPicker p;
  // A separate cell holding a copy, so that stepping the year cannot alter the displayed one.
  p.picker_year = std::make_shared<std::int32_t>(*displayed_year);
  p.popover = Gtk::make_managed<Gtk::Popover>();

  auto* box = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 8);
  box->set_margin(12);

  auto* year_row = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
  year_row->set_halign(Gtk::Align::CENTER);
  p.prev_year = make_arrow("go-previous-symbolic", nullptr);
  p.next_year = make_arrow("go-next-symbolic", nullptr);
  p.year_label = Gtk::make_managed<Gtk::Label>(month_nav::year_text(*p.picker_year));
  p.year_label->add_css_class("heading");
  p.year_label->set_width_chars(6);
  year_row->append(*p.prev_year);
  year_row->append(*p.year_label);
  year_row->append(*p.next_year);
  box->append(*year_row);

  auto* grid = Gtk::make_managed<Gtk::Grid>();
  grid->set_row_spacing(4);
  grid->set_column_spacing(4);
  for (std::uint32_t m = 1; m <= 12; ++m) {
    auto* button = Gtk::make_managed<Gtk::Button>(std::string(month_abbr(m)));
    button->add_css_class("flat");
    button->set_hexpand(true);
    // July, month 7, lands in column 2 of row 1, both counted from 0.
    grid->attach(*button, month_nav::picker_column(m), month_nav::picker_row(m));
    p.months[m - 1] = button;
  }
  box->append(*grid);

  p.today = Gtk::make_managed<Gtk::Button>("Today");
  p.today->add_css_class("flat");
  box->append(*p.today);

  p.popover->set_child(*box);
  attach_popover(month_button, *p.popover);

  // The label lives inside the popover, so handlers on the popover's own widgets may hold it raw.
  Gtk::Label* year_label = p.year_label;
  auto picker_year = p.picker_year;
  p.prev_year->signal_clicked().connect(
      [picker_year, year_label] { month_picker_prev_year(*picker_year, *year_label); });
  p.next_year->signal_clicked().connect(
      [picker_year, year_label] { month_picker_next_year(*picker_year, *year_label); });
  p.popover->signal_show().connect([picker_year, displayed_year, year_label] {
    month_picker_sync_year(*picker_year, *displayed_year, *year_label);
  });
  return p;
}

void MonthNav::update_label(Gtk::Label& label, std::int32_t year, std::uint32_t month) {
  label.set_text(month_nav::label_text(year, month));
}

MonthNav::MonthNav(MonthChanged on_change) {
  const auto today = current_year_month();
  year = std::make_shared<std::int32_t>(today.year);
  month = std::make_shared<std::uint32_t>(today.month);

  container = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 12);
  container->set_halign(Gtk::Align::CENTER);
  container->set_margin_top(12);
  container->set_margin_bottom(12);

  prev_button = make_arrow("go-previous-symbolic", "Previous month");
  next_button = make_arrow("go-next-symbolic", "Next month");
  label = Gtk::make_managed<Gtk::Label>();
  label->add_css_class("month-nav-label");
  label->set_width_chars(18);
  hold_label_width(*label, month_label_samples());
  update_label(*label, *year, *month);
  month_button = Gtk::make_managed<Gtk::Button>();
  month_button->set_child(*label);
  month_button->add_css_class("flat");
  month_button->set_tooltip_text("Pick a month");

  container->append(*prev_button);
  container->append(*month_button);
  container->append(*next_button);

  // Passes the year cell itself, so the picker reads whatever the handlers below last wrote.
  picker = build_month_picker(*month_button, year);

  // Every handler writes the label before telling the caller.
  auto notify = std::make_shared<MonthChanged>(std::move(on_change));
  // Local copies keep `this` out of the lambdas below, which stay valid when this object is copied
  // or destroyed before its widgets.
  auto year_cell = year;
  auto month_cell = month;
  Gtk::Label* month_label = label;
  auto show = [=](YearMonth ym) {
    *year_cell = ym.year;
    *month_cell = ym.month;
    update_label(*month_label, ym.year, ym.month);
    // Calling an empty std::function throws, so a missing callback is skipped. Choosing the month
    // already shown still notifies.
    if (*notify) (*notify)(ym.year, ym.month);
  };

  prev_button->signal_clicked().connect([=] { show(month_nav::previous({*year_cell, *month_cell})); });
  next_button->signal_clicked().connect([=] { show(month_nav::next({*year_cell, *month_cell})); });
  Gtk::Popover* popover = picker.popover;
  month_button->signal_clicked().connect([popover] { popup_month_picker(*popover); });
  auto picker_year = picker.picker_year;
  for (std::uint32_t m = 1; m <= 12; ++m) {
    picker.months[m - 1]->signal_clicked().connect([=] {
      // The year is read at the click: with the picker at 2027, the third button shows March 2027.
      show({*picker_year, m});
      popover->popdown();
    });
  }
  picker.today->signal_clicked().connect([=] {
    // Today is asked for at each click, so it stays right when the program runs past the end of a
    // month.
    show(current_year_month());
    popover->popdown();
  });
}

}  // namespace pursly
