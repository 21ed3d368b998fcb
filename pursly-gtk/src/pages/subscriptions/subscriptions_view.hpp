#pragma once
// The subscriptions page: active and paused subscriptions with their monthly and yearly cost,
// and the add and edit dialogs.
#include <gtkmm.h>

#include <functional>
#include <memory>
#include <string>

#include "compat/toast.hpp"
#include "compat/widgets.hpp"
#include "pages/page_load.hpp"
#include "store/database.hpp"
#include "widgets/page_frame.hpp"

namespace pursly {

class SubscriptionsView {
 public:
  explicit SubscriptionsView(std::shared_ptr<Database> db, PageLoad load = PageLoad::Now);
  SubscriptionsView(const SubscriptionsView&) = delete;
  SubscriptionsView& operator=(const SubscriptionsView&) = delete;

  Gtk::Widget& root() { return root_; }

  // Run after every change the page saves.
  void set_on_change(std::function<void()> callback);
  // Refreshes the cost totals and reloads the active and paused rows.
  void load_subscriptions();

  Gtk::Widget* make_subscription_row(const Subscription& s);
  void show_add_dialog();
  // Works on the subscription as it was listed.
  void show_edit_dialog(const Subscription& s);

  adw::PreferencesGroup& active_group() { return active_; }
  adw::PreferencesGroup& paused_group() { return paused_; }
  Gtk::Label& monthly_label() { return monthly_; }
  Gtk::Label& yearly_label() { return yearly_; }
  Gtk::Button& add_button() { return add_button_; }

 private:
  void changed();

  std::shared_ptr<Database> db_;
  // Read once; the totals keep this code until the page is built again.
  std::string currency_;
  PageFrame root_;
  adw::ToastOverlay& overlay_ = root_.overlay();
  Gtk::Box& content_ = root_.content();
  Gtk::Box card_{Gtk::Orientation::VERTICAL, 4};
  Gtk::Label caption_{"SUBSCRIPTION COST"};
  Gtk::Label monthly_;
  Gtk::Label yearly_;
  adw::PreferencesGroup active_{"ACTIVE SUBSCRIPTIONS"};
  adw::PreferencesGroup paused_{"PAUSED SUBSCRIPTIONS"};
  Gtk::Button add_button_{"Add Subscription"};
  std::shared_ptr<std::function<void()>> on_change_ = std::make_shared<std::function<void()>>();
  // Dialog handlers hold this weakly, so a dialog left open never reaches a destroyed page.
  std::shared_ptr<SubscriptionsView*> alive_;
};

}  // namespace pursly
