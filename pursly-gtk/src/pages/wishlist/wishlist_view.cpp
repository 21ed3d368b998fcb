#include "pages/wishlist/wishlist_view.hpp"

namespace pursly {

WishlistView::WishlistView(std::shared_ptr<Database> db)
    : db_(std::move(db)),
      placeholder_("Wishlist",
                   "Things you would like to buy will be listed here with their prices and priorities, ready to turn into goals or purchases.",
                   "pursly-wishlist") {
  placeholder_.set_vexpand(true);
  root_.append(placeholder_);
}

void WishlistView::reload() {}

}  // namespace pursly
