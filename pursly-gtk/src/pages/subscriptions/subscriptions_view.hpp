#pragma once
// The subscriptions page: active and paused subscriptions with their monthly and yearly cost.
// Until its own work lands the page says what it will hold.
#include <gtkmm.h>

#include <functional>
#include <memory>

#include "compat/widgets.hpp"
#include "store/database.hpp"

namespace pursly {

class SubscriptionsView {
 public:
  explicit SubscriptionsView(std::shared_ptr<Database> db);
  SubscriptionsView(const SubscriptionsView&) = delete;
  SubscriptionsView& operator=(const SubscriptionsView&) = delete;

  Gtk::Widget& root() { return root_; }

  // Run after every change the page saves.
  void set_on_change(std::function<void()> callback);
  // Refreshes the cost totals and reloads the active and paused rows.
  void load_subscriptions();

 private:
  std::shared_ptr<Database> db_;
  Gtk::Box root_{Gtk::Orientation::VERTICAL, 0};
  adw::StatusPage placeholder_;
  std::function<void()> on_change_;
};

}  // namespace pursly
