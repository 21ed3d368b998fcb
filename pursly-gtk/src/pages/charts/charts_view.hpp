#pragma once
// The charts page: category donut, monthly bars, daily line, net trend, money flow and heatmap for
// the shown month. Until the analysis pages land it shows its month and says what it will hold.
#include <gtkmm.h>

#include <functional>
#include <memory>

#include "compat/widgets.hpp"
#include "model/models.hpp"
#include "shell/year_month.hpp"
#include "store/database.hpp"

namespace pursly {

class ChartsView {
 public:
  explicit ChartsView(std::shared_ptr<Database> db);
  ChartsView(const ChartsView&) = delete;
  ChartsView& operator=(const ChartsView&) = delete;

  Gtk::Widget& root() { return root_; }
  const MonthCell& shown() const { return shown_; }
  Gtk::Label& month_label() { return month_label_; }
  // Loads the chart data for the shown month and restarts the animations.
  const std::function<void()>& refresh_charts() const { return refresh_charts_; }

  // "%B %Y" of the month's first day.
  static void update_month_label(Gtk::Label& label, int year, unsigned month);
  // Run with the category of a clicked donut segment.
  void set_on_navigate_category(std::function<void(Id)> callback);

 private:
  std::shared_ptr<Database> db_;
  MonthCell shown_ = make_month_cell();
  Gtk::Box root_{Gtk::Orientation::VERTICAL, 0};
  Gtk::Label month_label_;
  adw::StatusPage placeholder_;
  std::function<void()> refresh_charts_;
  std::function<void(Id)> on_navigate_category_;
};

}  // namespace pursly
