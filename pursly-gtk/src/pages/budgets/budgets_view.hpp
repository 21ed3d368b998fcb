#pragma once
// The budgets page: per-category budgets for the shown month, the monthly cap, the budget cycle,
// safe-to-spend and the what-if sandbox. Until the planning pages land it shows its month and
// says what it will hold.
#include <gtkmm.h>

#include <functional>
#include <memory>

#include "compat/widgets.hpp"
#include "shell/year_month.hpp"
#include "store/database.hpp"

namespace pursly {

class BudgetsView {
 public:
  explicit BudgetsView(std::shared_ptr<Database> db);
  BudgetsView(const BudgetsView&) = delete;
  BudgetsView& operator=(const BudgetsView&) = delete;

  Gtk::Widget& root() { return root_; }
  const MonthCell& shown() const { return shown_; }
  Gtk::Label& month_label() { return month_label_; }

  // Shows that month: stores it, updates the label and reloads the page's data.
  void set_month(int year, unsigned month);
  // The month's period in the label ("%B %Y").
  static void update_month_label(Gtk::Label& label, int year, unsigned month);

 private:
  std::shared_ptr<Database> db_;
  MonthCell shown_ = make_month_cell();
  Gtk::Box root_{Gtk::Orientation::VERTICAL, 0};
  Gtk::Label month_label_;
  adw::StatusPage placeholder_;
  std::function<void()> on_month_changed_;
};

}  // namespace pursly
