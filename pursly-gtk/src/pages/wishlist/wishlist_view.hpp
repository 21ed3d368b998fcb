#pragma once
// The wishlist page: things to buy some day, with prices and priorities.
#include <gtkmm.h>

#include <memory>
#include <string>
#include <vector>

#include "compat/toast.hpp"
#include "compat/widgets.hpp"
#include "pages/page_load.hpp"
#include "store/database.hpp"
#include "widgets/page_frame.hpp"

namespace pursly {

class WishlistView {
 public:
  explicit WishlistView(std::shared_ptr<Database> db, PageLoad load = PageLoad::Now);
  WishlistView(const WishlistView&) = delete;
  WishlistView& operator=(const WishlistView&) = delete;

  Gtk::Widget& root() { return root_; }
  // Reloads the page from the database: when it is shown, and after a data reset.
  void reload() { load_items(); }
  void load_items();

  void show_add_dialog(Gtk::Widget& opener);
  void show_item_actions(Gtk::Widget& row, Id item_id);

  adw::PreferencesGroup& wanted_group() { return wanted_; }
  adw::PreferencesGroup& purchased_group() { return purchased_; }
  Gtk::Label& total_label() { return total_; }
  Gtk::Button& add_button() { return add_button_; }

 private:
  std::shared_ptr<Database> db_;
  std::string currency_;
  PageFrame root_;
  adw::ToastOverlay& overlay_ = root_.overlay();
  Gtk::Box& content_ = root_.content();
  Gtk::Box card_{Gtk::Orientation::VERTICAL, 4};
  Gtk::Label caption_{"WISHLIST TOTAL"};
  Gtk::Label total_;
  adw::PreferencesGroup wanted_{"WANTED"};
  Gtk::Button add_button_{"Add Item"};
  adw::PreferencesGroup purchased_{"PURCHASED"};
  // Dialog handlers hold this weakly, so a dialog left open never reaches a destroyed page.
  std::shared_ptr<WishlistView*> alive_;
};

}  // namespace pursly
