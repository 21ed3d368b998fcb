#include "pages/insights/insights_view.hpp"

namespace pursly {

InsightsView::InsightsView(std::shared_ptr<Database> db)
    : db_(std::move(db)),
      placeholder_("Insights", "Your no-spend streaks, achievements, unusual spending and a monthly or yearly recap "
                               "will be shown here.",
                   "pursly-insights") {
  placeholder_.set_vexpand(true);
  root_.append(placeholder_);
  refresh();
}

void InsightsView::refresh() {}

void InsightsView::set_on_navigate_category(std::function<void(Id)> callback) {
  on_navigate_category_ = std::move(callback);
}

}  // namespace pursly
