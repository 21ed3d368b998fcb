#pragma once
// The settings page's "categories" sub-page: expense and income categories (edit, reorder by
// drag and drop, delete), subscription categories, auto-categorisation rules and templates.
#include <gtkmm.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "compat/widgets.hpp"
#include "model/models.hpp"

namespace pursly {

class Database;

class SettingsCategories : public std::enable_shared_from_this<SettingsCategories> {
 public:
  // Builds the groups and their buttons into `box` and fills every list (with `fill_now` false,
  // only when the sub-page first comes into view). Toasts go to `overlay`, which must outlive the
  // page.
  static std::shared_ptr<SettingsCategories> create(std::shared_ptr<Database> db, Gtk::Widget& overlay,
                                                    Gtk::Box& box, bool fill_now = true);
  SettingsCategories(const SettingsCategories&) = delete;
  SettingsCategories& operator=(const SettingsCategories&) = delete;

  // Every list again; runs each time the sub-page comes into view.
  void reload();
  // Each empties its list and fills it from the store again (an unreadable list shows no rows).
  void populate_category_expander(TransactionType kind);
  void populate_subscription_categories();
  void populate_rules();
  void populate_templates();

  // The form dialogs, each presented over `parent`.
  void show_add_category_dialog(Gtk::Widget& parent);
  void show_edit_category_dialog(Gtk::Widget& parent, const Category& category);
  void show_add_subscription_category_dialog(Gtk::Widget& parent);
  void show_add_rule_dialog(Gtk::Widget& parent);
  void show_add_template_dialog(Gtk::Widget& parent);

  // A category row of `kind` dropped on another row of that list: moves it there and renumbers
  // the list in one write. Nothing changes for a drop on itself or from the other list.
  void drop_category(TransactionType kind, Id dropped, Id target);

  adw::ExpanderRow& category_expander(TransactionType kind) {
    return kind == TransactionType::Expense ? *expense_expander_ : *income_expander_;
  }
  adw::ExpanderRow& subscription_expander() { return *subscription_expander_; }
  adw::PreferencesGroup& rules_group() { return *rules_group_; }
  adw::PreferencesGroup& templates_group() { return *templates_group_; }

 private:
  SettingsCategories(std::shared_ptr<Database> db, Gtk::Widget& overlay);
  void build(Gtk::Box& box, bool fill_now);
  void toast(std::string_view text);
  // The trimmed text of a required field; nothing, and `missing` said, when it is blank.
  std::optional<std::string> required(const adw::EntryRow& row, const char* missing);
  // Runs a store write; a failure is shown as "Error: ..." and gives false.
  bool write(const std::function<void()>& action);
  // A flat delete button: runs `remove`; on success refills its list with `refill` and says `done`.
  Gtk::Button& delete_button(const char* tooltip, std::function<void(const Database&)> remove,
                             void (SettingsCategories::*refill)(), const char* done);
  Gtk::Widget& category_row(const Category& category, TransactionType kind);
  void delete_category(Gtk::Widget& button, Id id, TransactionType kind);

  std::shared_ptr<Database> db_;
  Gtk::Widget& overlay_;
  adw::ExpanderRow* expense_expander_ = nullptr;
  adw::ExpanderRow* income_expander_ = nullptr;
  adw::ExpanderRow* subscription_expander_ = nullptr;
  adw::PreferencesGroup* rules_group_ = nullptr;
  adw::PreferencesGroup* templates_group_ = nullptr;
};

}  // namespace pursly
