/*
 * Builds the Backup settings page and carries out its actions. Rows are filled from stored
 * settings, and a change is written back as soon as it is made. A full backup goes from a file
 * dialog to run_flow; a restore adds a check of the archive and a confirmation in between, and on
 * success locks the window and quits. build() has to run before any action, because it creates the
 * busy line they all use.
 */
#include "pages/settings/settings_backup_page.hpp"

#include <fmt/format.h>

#include <cmath>

#include "compat/dialogs.hpp"
#include "compat/toast.hpp"
#include "io/auto_backup.hpp"
#include "pages/log/background.hpp"
#include "pages/settings/settings_logic.hpp"
#include "util/clock.hpp"
#include "util/numbers.hpp"

namespace pursly {

SettingsBackupPage::SettingsBackupPage(std::shared_ptr<Database> db, Gtk::Widget& toast_overlay,
                                       Glib::RefPtr<Gtk::Application> app)
    : db_(std::move(db)), toast_overlay_(toast_overlay), app_(std::move(app)) {}

void SettingsBackupPage::toast(const std::string& text) {
  adw::toast(toast_overlay_, text);
}

std::optional<std::string> SettingsBackupPage::read(std::string_view key) const {
  return settings::read_setting(*db_, key);
}

void SettingsBackupPage::store(std::string_view key, std::string_view value) const {
  try {
    db_->set_setting(key, value);
  } catch (const std::exception&) {
    // The row shows the choice; it is just not remembered.
  }
}

Gtk::Box& SettingsBackupPage::build(Gtk::Box& page_box) {
  auto* groups = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 20);
  // The busy line governs groups but is placed beside it in page_box, not inside, so the spinner
  // and its text are not greyed out along with the rows.
  busy_ = Gtk::make_managed<data_page::BusyLine>(*groups);
  page_box.append(*busy_);

  // BACKUP
  auto* backup = Gtk::make_managed<adw::PreferencesGroup>("BACKUP");
  auto* full = Gtk::make_managed<adw::ActionRow>("Full Backup", "Create a backup of all data");
  full->add_suffix(data_page::themed_image("pursly-export"));
  full->set_activatable(true);
  full->signal_activated().connect([this, full] { backup_action(*full); });
  auto* restore =
      Gtk::make_managed<adw::ActionRow>("Restore from Backup", "Restore data from a .pursly backup file");
  restore->add_suffix(data_page::themed_image("pursly-import"));
  restore->set_activatable(true);
  restore->signal_activated().connect([this, restore] { restore_action(*restore); });
  backup->add(*full);
  backup->add(*restore);

  // AUTOMATIC BACKUPS: every initial value is set before its handler is connected.
  auto* automatic = Gtk::make_managed<adw::PreferencesGroup>(
      "AUTOMATIC BACKUPS", "Automatically back up your database on a schedule");
  const bool enabled = auto_backup_enabled(read("auto_backup_enabled"));
  auto* on = Gtk::make_managed<adw::SwitchRow>("Enable Automatic Backups");
  on->set_active(enabled);
  auto* frequency = Gtk::make_managed<adw::ComboRow>("Backup Frequency");
  // frequency_index and frequency_for translate these positions to and from the stored value, so
  // the order here has to stay in step with them.
  frequency->set_model(Gtk::StringList::create({"Daily", "Weekly", "Monthly"}));
  frequency->set_selected(data_flows::frequency_index(read("auto_backup_frequency")));
  frequency->set_sensitive(enabled);
  auto* retention = Gtk::make_managed<adw::SpinRow>("Keep Last N Backups", 1, 50, 1);
  retention->set_subtitle("Older backups will be deleted automatically");
  retention->spin_button().get_adjustment()->set_page_increment(5);
  // An adjustment limits its value to the upper bound minus the page size. With a page size of 5
  // the row would stop at 45 instead of 50.
  retention->spin_button().get_adjustment()->set_page_size(0);
  retention->set_value(data_flows::retention_value(read("auto_backup_retention")));
  retention->set_sensitive(enabled);
  auto* folder = Gtk::make_managed<adw::ActionRow>(
      "Backup Directory", data_flows::backup_folder_subtitle(read("auto_backup_dir")));
  folder->add_suffix(data_page::themed_image("folder-symbolic"));
  folder->set_activatable(true);
  auto* last = Gtk::make_managed<adw::ActionRow>("Last Automatic Backup",
                                                 data_flows::last_backup_subtitle(read("auto_backup_last")));

  // Connected after the initial values are set, so that merely opening the page does not write
  // them back as if the user had chosen them. Switching off greys out the frequency and retention
  // rows but leaves their stored values alone.
  on->connect_toggled([this, on, frequency, retention] {
    const bool active = on->get_active();
    store("auto_backup_enabled", active ? "1" : "0");
    frequency->set_sensitive(active);
    retention->set_sensitive(active);
  });
  frequency->connect_selected_changed([this, frequency] {
    store("auto_backup_frequency", data_flows::frequency_for(frequency->get_selected()));
  });
  retention->connect_value_changed([this, retention] {
    // Converted to an integer first, because to_string on the double would store "7.000000"
    // instead of "7".
    store("auto_backup_retention",
          std::to_string(static_cast<long long>(std::trunc(retention->get_value()))));
  });
  folder->signal_activated().connect([this, folder] { choose_folder(*folder); });
  automatic->add(*on);
  automatic->add(*frequency);
  automatic->add(*retention);
  automatic->add(*folder);
  automatic->add(*last);
  // The start-up copy runs on a worker after the page may have been built: shown again, the row
  // reads what is stored now.
  last->signal_map().connect(
      [this, last] { last->set_subtitle(data_flows::last_backup_subtitle(read("auto_backup_last"))); });

  auto* now = Gtk::make_managed<Gtk::Button>("Back Up Now");
  now->add_css_class("pill");
  now->set_halign(Gtk::Align::CENTER);
  now->set_margin_top(8);
  now->signal_clicked().connect([this, last] { back_up_now(*last); });

  groups->append(*backup);
  groups->append(*automatic);
  groups->append(*now);
  page_box.append(*groups);
  return *groups;
}

void SettingsBackupPage::backup_action(Gtk::Widget& row) {
  if (busy_->busy()) return;
  data_page::choose_file(
      row, data_flows::backup_request(clock().today()), [this](const std::filesystem::path& path) {
        // The count is just for the busy text. If reading it fails, the text says 0 transactions
        // and the backup still goes ahead.
        std::int64_t count = 0;
        try {
          count = db_->get_export_stats().transaction_count;
        } catch (const std::exception&) {
        }
        // The work copies path, since the reference passed to this callback may not last until the
        // worker runs. It uses the connection run_flow hands it and not db_, which stays with the
        // UI thread.
        data_page::run_flow(
            db_, *busy_, fmt::format("Backing up {} transactions…", format_count(count)),
            [path](Database& db) { return data_flows::run_full_backup(db, path); },
            [this](const std::string& text) { toast(text); });
      });
}

void SettingsBackupPage::restore_action(Gtk::Widget& row) {
  if (busy_->busy()) return;
  data_page::choose_file(row, data_flows::restore_request(), [this](const std::filesystem::path& path) {
    // Checking reads the whole database of the archive: off the UI thread.
    busy_->start("Checking the backup…");
    // This calls run_in_background directly, as the result is a RestoreCheck and the current
    // database is not needed. Starting and finishing the line and checking alive, which run_flow
    // would otherwise do, therefore happen here.
    auto* line = busy_;
    auto alive = busy_->alive();
    run_in_background<data_flows::RestoreCheck>([path] { return data_flows::check_restore(path); },
                                                [this, line, alive, path](data_flows::RestoreCheck check) {
                                                  // Both this and line may be gone by now, so nothing
                                                  // of the page is touched before this check.
                                                  if (!*alive) return;
                                                  // Finished before the question is asked, so the
                                                  // pages are usable while the alert is open. run_flow
                                                  // starts the line again if the user agrees.
                                                  line->finish();
                                                  confirm_restore(path, check);
                                                });
  });
}

void SettingsBackupPage::confirm_restore(const std::filesystem::path& path,
                                         const data_flows::RestoreCheck& check) {
  // Without meta the archive did not pass the check: its error is shown and the current data stays
  // as it is.
  if (!check.meta) {
    toast(check.error);
    return;
  }
  // app_ may be null or have no active window; then the window holding the overlay is used. With
  // neither, there is nowhere to ask, and nothing is restored without a confirmation.
  Gtk::Window* window = app_ ? app_->get_active_window() : nullptr;
  if (!window) window = adw::window_of(toast_overlay_);
  if (!window) return;
  adw::alert(*window, "Restore from Backup?", data_flows::restore_confirm_body(*check.meta),
             {{"cancel", "Cancel"}, {"restore", "Restore", adw::Response::Look::Destructive}}, "cancel",
             "cancel", [this, path](const std::string& response) {
               // Any other answer leaves the data alone.
               if (response != "restore") return;
               data_page::run_flow(
                   db_, *busy_, "Restoring the backup…",
                   [path](Database& own) { return data_flows::run_restore(path, own); },
                   [this](const std::string& error) {
                     // Here an empty string means success, unlike the backup flows, whose text is
                     // shown whatever it says. An exception caught by run_flow arrives as "Error:
                     // …", so it lands here too and the application keeps running.
                     if (!error.empty()) {
                       toast(error);
                       return;
                     }
                     toast(std::string(data_flows::kRestoredText));
                     // Nothing more may be changed in the replaced database before the quit.
                     if (auto* root = dynamic_cast<Gtk::Window*>(toast_overlay_.get_root()))
                       root->set_sensitive(false);
                     // Also covers the case where the root is not a Gtk::Window and the cast above
                     // gives null.
                     toast_overlay_.set_sensitive(false);
                     // Captures a copy of app_ and not this, so the quit still happens if the page
                     // is destroyed during the delay. The delay also gives the toast time to be
                     // read.
                     Glib::signal_timeout().connect_once([app = app_] { data_page::quit_application(app); },
                                                         kQuitDelayMs);
                   });
             });
}

// Needs no busy check, as it stores a setting and starts no flow. There is no cancel callback: a
// cancelled dialog leaves the setting and the subtitle as they were.
void SettingsBackupPage::choose_folder(adw::ActionRow& row) {
  data_flows::FileRequest request;
  request.kind = data_flows::FileRequest::Kind::Folder;
  request.title = "Choose Backup Directory";
  data_page::choose_file(row, request, [this, &row](const std::filesystem::path& path) {
    const auto text = Glib::filename_display_name(path.string());
    store("auto_backup_dir", text.raw());
    row.set_subtitle(text.raw());
    toast(fmt::format("Backup directory set to {}", text.raw()));
  });
}

void SettingsBackupPage::back_up_now(adw::ActionRow& last_row) {
  if (busy_->busy()) return;
  std::int64_t count = 0;
  try {
    count = db_->get_export_stats().transaction_count;
  } catch (const std::exception&) {
  }
  // run_flow brings back one string, so success travels in this shared flag. The worker writes it
  // before its result is delivered, and the UI thread reads it afterwards. If the work throws, it
  // stays false.
  auto ok = std::make_shared<bool>(false);
  data_page::run_flow(
      db_, *busy_, fmt::format("Copying {} transactions…", format_count(count)),
      [ok](Database& db) {
        auto made = data_flows::back_up_now(db);
        *ok = made.ok;
        return made.toast;
      },
      [this, ok, &last_row](const std::string& text) {
        // Shows the current time at once, since the row otherwise rereads the stored value when it
        // is mapped again. After a failure the previous time stays.
        if (*ok) last_row.set_subtitle(format_local_datetime(clock().now_local(), false));
        toast(text);
      });
}

}  // namespace pursly
