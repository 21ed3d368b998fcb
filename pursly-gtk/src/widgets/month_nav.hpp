#pragma once
// The month navigator (previous, month button with a month-and-year picker, next) and the
// picker that pages with navigators of their own share.
#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>
#include <gtkmm/popover.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace pursly {

// Receives (year, month 1..12) whenever the user sets the shown month.
using MonthChanged = std::function<void(std::int32_t year, std::uint32_t month)>;

// The month picker: a popover with a year stepper, twelve month buttons and "Today". The year
// row and the sync on opening are wired; what the month buttons and "Today" do is the caller's.
struct MonthPicker {
  Gtk::Popover* popover = nullptr;
  Gtk::Label* year_label = nullptr;
  Gtk::Button* prev_year = nullptr;
  Gtk::Button* next_year = nullptr;
  std::array<Gtk::Button*, 12> months{};  // months[n - 1] is month n
  Gtk::Button* today = nullptr;
  // The year shown in the picker; it changes nothing until a month is chosen.
  std::shared_ptr<std::int32_t> picker_year;
};

// Builds the picker as a popover of `month_button`. Each opening starts at *displayed_year.
MonthPicker build_month_picker(Gtk::Widget& month_button, std::shared_ptr<const std::int32_t> displayed_year);

// Holds `label` at the width of the widest of `samples` (Pango markup) in its own font, measured
// once it is styled, so the arrows beside it stay put whichever month it shows.
void hold_label_width(Gtk::Label& label, std::vector<std::string> samples);
// Every month's "%B %Y" over years of each digit width: the samples of a navigator's plain label.
std::vector<std::string> month_label_samples();

void popup_month_picker(Gtk::Popover& popover);
void month_picker_prev_year(std::int32_t& picker_year, Gtk::Label& year_label);
void month_picker_next_year(std::int32_t& picker_year, Gtk::Label& year_label);
void month_picker_sync_year(std::int32_t& picker_year, std::int32_t displayed_year, Gtk::Label& year_label);

// The navigator. Copies share the same widgets and cells. The container is a floating widget
// until the caller places it in a page.
class MonthNav {
 public:
  // Starts at today's month with the label written; does not call `on_change`.
  explicit MonthNav(MonthChanged on_change);

  // Sets `label` to "%B %Y" of that month ("March 2026").
  static void update_label(Gtk::Label& label, std::int32_t year, std::uint32_t month);

  Gtk::Box* container = nullptr;
  std::shared_ptr<std::int32_t> year;
  std::shared_ptr<std::uint32_t> month;
  Gtk::Label* label = nullptr;

  Gtk::Button* prev_button = nullptr;
  Gtk::Button* month_button = nullptr;
  Gtk::Button* next_button = nullptr;
  MonthPicker picker;
};

}  // namespace pursly
