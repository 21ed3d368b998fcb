#include "pages/budgets/budgets_view.hpp"

#include "util/dates.hpp"

namespace pursly {

BudgetsView::BudgetsView(std::shared_ptr<Database> db)
    : db_(std::move(db)),
      placeholder_("Budgets", "Monthly budgets per category will be set and followed here, with an overall cap, "
                              "your budget cycle, what is safe to spend and a what-if sandbox.",
                   "pursly-budgets") {
  month_label_.add_css_class("month-nav-label");
  month_label_.set_margin_top(18);
  placeholder_.set_vexpand(true);
  root_.append(month_label_);
  root_.append(placeholder_);
  on_month_changed_ = [] {};
  update_month_label(month_label_, shown_->year, shown_->month);
}

void BudgetsView::set_month(int year, unsigned month) {
  *shown_ = {year, month};
  update_month_label(month_label_, year, month);
  if (on_month_changed_) on_month_changed_();
}

void BudgetsView::update_month_label(Gtk::Label& label, int year, unsigned month) {
  label.set_text(format_date_pattern(make_date(year, month, 1), "%B %Y"));
}

}  // namespace pursly
