#include "pages/subscriptions/subscriptions_view.hpp"

namespace pursly {

SubscriptionsView::SubscriptionsView(std::shared_ptr<Database> db)
    : db_(std::move(db)),
      placeholder_("Subscriptions",
                   "Your subscriptions will be listed here with their monthly and yearly cost, next due dates and categories.",
                   "pursly-subscriptions") {
  placeholder_.set_vexpand(true);
  root_.append(placeholder_);
  load_subscriptions();
}

void SubscriptionsView::set_on_change(std::function<void()> callback) { on_change_ = std::move(callback); }

void SubscriptionsView::load_subscriptions() {}

}  // namespace pursly
