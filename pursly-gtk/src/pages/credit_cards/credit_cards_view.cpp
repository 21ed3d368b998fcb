#include "pages/credit_cards/credit_cards_view.hpp"

namespace pursly {

CreditCardsView::CreditCardsView(std::shared_ptr<Database> db)
    : db_(std::move(db)),
      placeholder_("Credit Cards",
                   "Your credit cards will be tracked here: balances, limits, due dates and payments.",
                   "pursly-creditcards") {
  placeholder_.set_vexpand(true);
  root_.append(placeholder_);
}

void CreditCardsView::reload() {}

}  // namespace pursly
