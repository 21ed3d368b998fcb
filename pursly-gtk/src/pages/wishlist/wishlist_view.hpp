#pragma once
// The wishlist page: things to buy some day, with prices and priorities.
// Until its own work lands the page says what it will hold.
#include <gtkmm.h>

#include <memory>

#include "compat/widgets.hpp"
#include "store/database.hpp"

namespace pursly {

class WishlistView {
 public:
  explicit WishlistView(std::shared_ptr<Database> db);
  WishlistView(const WishlistView&) = delete;
  WishlistView& operator=(const WishlistView&) = delete;

  Gtk::Widget& root() { return root_; }
  // Reloads the page from the database: when it is shown, and after a data reset.
  void reload();

 private:
  std::shared_ptr<Database> db_;
  Gtk::Box root_{Gtk::Orientation::VERTICAL, 0};
  adw::StatusPage placeholder_;
};

}  // namespace pursly
