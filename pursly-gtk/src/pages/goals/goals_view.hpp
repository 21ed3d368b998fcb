#pragma once
// The goals page: savings goals with their progress, pace and deposits.
#include <gtkmm.h>

#include <memory>
#include <string>

#include "compat/toast.hpp"
#include "compat/widgets.hpp"
#include "pages/page_load.hpp"
#include "store/database.hpp"
#include "widgets/page_frame.hpp"

namespace pursly {

class GoalsView {
 public:
  explicit GoalsView(std::shared_ptr<Database> db, PageLoad load = PageLoad::Now);
  GoalsView(const GoalsView&) = delete;
  GoalsView& operator=(const GoalsView&) = delete;

  Gtk::Widget& root() { return root_; }
  // Reloads the page from the database: when it is shown, and after a data reset.
  void reload() { load_goals(); }
  void load_goals();

  void show_add_dialog(Gtk::Widget& opener);
  void show_edit_dialog(Gtk::Widget& opener, Id goal_id);
  void show_contribute_dialog(Gtk::Widget& opener, Id goal_id, const std::string& currency);

  // Removes the action rows the group holds; its title stays.
  static void clear_group(adw::PreferencesGroup& group);

  adw::PreferencesGroup& active_group() { return active_; }
  adw::PreferencesGroup& completed_group() { return completed_; }
  Gtk::Button& add_button() { return add_button_; }

 private:
  std::shared_ptr<Database> db_;
  PageFrame root_;
  adw::ToastOverlay& overlay_ = root_.overlay();
  Gtk::Box& content_ = root_.content();
  adw::PreferencesGroup active_{"SAVINGS GOALS"};
  Gtk::Button add_button_{"Add Goal"};
  adw::PreferencesGroup completed_{"COMPLETED"};
  // Dialog handlers hold this weakly: a dialog left open never outlives the page's widgets.
  std::shared_ptr<GoalsView*> alive_;
};

}  // namespace pursly
