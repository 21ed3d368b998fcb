#pragma once
// The settings page: preferences, category, rule, template and subscription-category management,
// and data management. Until the settings work lands it applies the stored appearance and says
// what it will hold.
#include <gtkmm.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "compat/widgets.hpp"
#include "store/database.hpp"

namespace pursly {

class SettingsView {
 public:
  // What the page's handlers share; holds the callback run after "Reset All Data".
  struct State {
    std::function<void()> on_data_reset;
  };

  SettingsView(std::shared_ptr<Database> db, Glib::RefPtr<Gtk::Application> app);
  SettingsView(const SettingsView&) = delete;
  SettingsView& operator=(const SettingsView&) = delete;

  Gtk::Widget& root() { return root_; }
  const std::shared_ptr<State>& state() const { return state_; }

  // Replaces any earlier callback.
  static void set_on_data_reset(const std::shared_ptr<State>& state, std::function<void()> callback);
  // "dark" forces the dark colour scheme, "light" the light one, anything else follows the system.
  static void apply_theme(std::string_view theme);
  // Writes an automatic database copy when automatic backups are on and one is due; gives its path.
  static std::optional<std::filesystem::path> check_and_run_auto_backup(const Database& db);

 private:
  std::shared_ptr<Database> db_;
  Glib::RefPtr<Gtk::Application> app_;
  std::shared_ptr<State> state_ = std::make_shared<State>();
  Gtk::Box root_{Gtk::Orientation::VERTICAL, 0};
  adw::StatusPage placeholder_;
};

}  // namespace pursly
