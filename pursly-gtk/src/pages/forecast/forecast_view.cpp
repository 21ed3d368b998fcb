#include "pages/forecast/forecast_view.hpp"

namespace pursly {

ForecastView::ForecastView(std::shared_ptr<Database> db)
    : db_(std::move(db)),
      placeholder_("Forecast",
                   "A six-month cash-flow forecast built from your recurring income and expenses and your recent spending will be shown here.",
                   "pursly-forecast") {
  placeholder_.set_vexpand(true);
  root_.append(placeholder_);
}

void ForecastView::reload() {}

}  // namespace pursly
