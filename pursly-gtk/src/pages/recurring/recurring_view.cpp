#include "pages/recurring/recurring_view.hpp"

namespace pursly {

RecurringView::RecurringView(std::shared_ptr<Database> db)
    : db_(std::move(db)),
      placeholder_("Recurring",
                   "Recurring income and expenses will be managed here: active and paused rules, bills with reminders, and what is due next.",
                   "pursly-recurring") {
  placeholder_.set_vexpand(true);
  root_.append(placeholder_);
  load_recurring();
}

void RecurringView::set_on_change(std::function<void()> callback) { on_change_ = std::move(callback); }

void RecurringView::load_recurring() {}

}  // namespace pursly
