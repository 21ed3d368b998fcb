#pragma once
// The recurring page: active and paused recurring rules and bills.
// Until its own work lands the page says what it will hold.
#include <gtkmm.h>

#include <functional>
#include <memory>

#include "compat/widgets.hpp"
#include "store/database.hpp"

namespace pursly {

class RecurringView {
 public:
  explicit RecurringView(std::shared_ptr<Database> db);
  RecurringView(const RecurringView&) = delete;
  RecurringView& operator=(const RecurringView&) = delete;

  Gtk::Widget& root() { return root_; }

  // Run after every change the page saves.
  void set_on_change(std::function<void()> callback);
  // Reloads the active and paused groups.
  void load_recurring();

 private:
  std::shared_ptr<Database> db_;
  Gtk::Box root_{Gtk::Orientation::VERTICAL, 0};
  adw::StatusPage placeholder_;
  std::function<void()> on_change_;
};

}  // namespace pursly
