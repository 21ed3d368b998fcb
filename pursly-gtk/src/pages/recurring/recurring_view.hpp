#pragma once
// The recurring page: active and paused recurring rules and bills, with their add and edit
// dialogs.
#include <gtkmm.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "compat/toast.hpp"
#include "compat/widgets.hpp"
#include "pages/page_load.hpp"
#include "store/database.hpp"
#include "widgets/page_frame.hpp"

namespace pursly {

class RecurringView {
 public:
  explicit RecurringView(std::shared_ptr<Database> db, PageLoad load = PageLoad::Now);
  RecurringView(const RecurringView&) = delete;
  RecurringView& operator=(const RecurringView&) = delete;

  Gtk::Widget& root() { return root_; }

  // Run after every change the page saves.
  void set_on_change(std::function<void()> callback);
  // Reloads the active and paused groups.
  void load_recurring();

  // One activatable row for the rule; activating it opens the edit dialog.
  Gtk::Widget* make_row(const RecurringTransaction& rule);
  void show_add_dialog();
  // Nothing opens when the rule cannot be read.
  void show_edit_dialog(Id rule_id);

  // Refills the item strings and ids with the categories of `type`; both stay empty on a failed read.
  void populate_categories(const Glib::RefPtr<Gtk::StringList>& items, const std::shared_ptr<std::vector<Id>>& ids,
                           TransactionType type) const;

  adw::PreferencesGroup& active_group() { return active_; }
  adw::PreferencesGroup& paused_group() { return paused_; }
  Gtk::Button& add_button() { return add_button_; }

 private:
  void changed();

  std::shared_ptr<Database> db_;
  PageFrame root_;
  adw::ToastOverlay& overlay_ = root_.overlay();
  Gtk::Box& content_ = root_.content();
  adw::PreferencesGroup active_{"ACTIVE"};
  adw::PreferencesGroup paused_{"PAUSED"};
  Gtk::Button add_button_{"Add Recurring"};
  // Shared with every handler, so a callback set later is the one that runs.
  std::shared_ptr<std::function<void()>> on_change_ = std::make_shared<std::function<void()>>();
  // Dialog handlers hold this weakly, so a dialog left open never reaches a destroyed page.
  std::shared_ptr<RecurringView*> alive_;
};

}  // namespace pursly
