#include "pages/goals/goals_view.hpp"

namespace pursly {

GoalsView::GoalsView(std::shared_ptr<Database> db)
    : db_(std::move(db)),
      placeholder_("Goals",
                   "Savings goals will be kept here: what you are saving for, how much is put aside and by when.",
                   "pursly-goals") {
  placeholder_.set_vexpand(true);
  root_.append(placeholder_);
}

void GoalsView::reload() {}

}  // namespace pursly
