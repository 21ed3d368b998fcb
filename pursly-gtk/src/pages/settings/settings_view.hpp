#pragma once
// The settings page: a root list leading to the general preferences and the data-management
// sub-pages, with the data reset.
#include <gtkmm.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "compat/toast.hpp"
#include "compat/widgets.hpp"
#include "store/database.hpp"

namespace pursly {

class SettingsDataPage;
class SettingsBackupPage;
class SettingsCategories;

class SettingsView {
 public:
  // What the page's handlers share; holds the callback run after "Reset All Data".
  struct State {
    std::function<void()> on_data_reset;
    std::function<void()> on_data_imported;
  };

  // Whole builds every sub-page now; InSteps only the root list, the others one per
  // build_next_part() call (or all at once on finish_building()), so idle time can take them in
  // short slices.
  enum class Build { Whole, InSteps };
  SettingsView(std::shared_ptr<Database> db, Glib::RefPtr<Gtk::Application> app, Build build = Build::Whole);
  ~SettingsView();
  SettingsView(const SettingsView&) = delete;
  SettingsView& operator=(const SettingsView&) = delete;

  Gtk::Widget& root() { return root_; }
  // Builds the next sub-page not built yet; false when every one was built already.
  bool build_next_part();
  void finish_building() {
    while (build_next_part()) {
    }
  }
  const std::shared_ptr<State>& state() const { return state_; }
  Gtk::Stack& stack() {
    finish_building();
    return stack_;
  }
  adw::ToastOverlay& toast_overlay() { return toast_overlay_; }
  // The "categories" sub-page's lists and dialogs.
  SettingsCategories& categories() {
    finish_building();
    return *categories_;
  }

  // Replaces any earlier callback.
  static void set_on_data_reset(const std::shared_ptr<State>& state, std::function<void()> callback);
  // Run after every import; replaces any earlier callback.
  static void set_on_data_imported(const std::shared_ptr<State>& state, std::function<void()> callback);
  // "dark" forces the dark colour scheme, "light" the light one, anything else follows the system.
  static void apply_theme(std::string_view theme);
  // Writes an automatic database copy when automatic backups are on and one is due; gives its path.
  static std::optional<std::filesystem::path> check_and_run_auto_backup(const Database& db);

 private:
  Gtk::Widget& build_root_page();
  void build_general_currency();
  void build_general_appearance();
  void build_general_budget();
  Gtk::Widget& build_categories_page();
  Gtk::Widget& build_import_export_page();
  Gtk::Widget& build_backup_page();
  // A scrolled, clamped page box; `with_header` puts the back button to the root list first.
  Gtk::Box& add_page(const std::string& name, bool with_header);
  void reset_action(Gtk::Widget& row);

  std::shared_ptr<Database> db_;
  Glib::RefPtr<Gtk::Application> app_;
  std::shared_ptr<State> state_ = std::make_shared<State>();
  std::unique_ptr<SettingsDataPage> data_page_;
  std::unique_ptr<SettingsBackupPage> backup_page_;
  Gtk::Box root_{Gtk::Orientation::VERTICAL, 0};
  adw::ToastOverlay toast_overlay_;
  Gtk::Stack stack_;
  std::shared_ptr<SettingsCategories> categories_;
  Gtk::Box* general_box_ = nullptr;
  bool in_steps_ = false;
  std::size_t parts_built_ = 0;  // of the sub-pages after the root list, in build_next_part's order
};

}  // namespace pursly
