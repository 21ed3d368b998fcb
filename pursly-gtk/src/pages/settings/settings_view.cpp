#include "pages/settings/settings_view.hpp"

#include "compat/adw.hpp"

namespace pursly {

SettingsView::SettingsView(std::shared_ptr<Database> db, Glib::RefPtr<Gtk::Application> app)
    : db_(std::move(db)),
      app_(std::move(app)),
      placeholder_("Settings", "Currency, appearance, date format, budget period and notifications will be set here, "
                               "along with categories, rules, templates, imports, exports and backups.",
                   "pursly-settings") {
  placeholder_.set_vexpand(true);
  root_.append(placeholder_);
  apply_theme(db_->get_setting_or("theme", "system"));
}

void SettingsView::set_on_data_reset(const std::shared_ptr<State>& state, std::function<void()> callback) {
  state->on_data_reset = std::move(callback);
}

void SettingsView::apply_theme(std::string_view theme) {
  if (theme == "dark")
    adw::set_color_scheme(adw::ColorScheme::ForceDark);
  else if (theme == "light")
    adw::set_color_scheme(adw::ColorScheme::ForceLight);
  else
    adw::set_color_scheme(adw::ColorScheme::System);
}

std::optional<std::filesystem::path> SettingsView::check_and_run_auto_backup(const Database&) {
  // Automatic backups arrive with the data-management work; until then none is ever due.
  return std::nullopt;
}

}  // namespace pursly
