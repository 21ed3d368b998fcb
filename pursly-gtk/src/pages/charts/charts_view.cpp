#include "pages/charts/charts_view.hpp"

#include "util/dates.hpp"

namespace pursly {

ChartsView::ChartsView(std::shared_ptr<Database> db)
    : db_(std::move(db)),
      placeholder_("Charts", "Spending by category, month-by-month bars, the daily line, the twelve-month net trend, "
                             "the money flow and a spending heatmap will be drawn here.",
                   "pursly-charts") {
  month_label_.add_css_class("month-nav-label");
  month_label_.set_margin_top(18);
  placeholder_.set_vexpand(true);
  root_.append(month_label_);
  root_.append(placeholder_);
  refresh_charts_ = [this] { update_month_label(month_label_, shown_->year, shown_->month); };
  refresh_charts_();
}

void ChartsView::update_month_label(Gtk::Label& label, int year, unsigned month) {
  label.set_text(format_date_pattern(make_date(year, month, 1), "%B %Y"));
}

void ChartsView::set_on_navigate_category(std::function<void(Id)> callback) {
  on_navigate_category_ = std::move(callback);
}

}  // namespace pursly
