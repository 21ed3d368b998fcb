#pragma once
// The BACKUP and AUTOMATIC BACKUPS groups of the settings page's Backup sub-page, and the
// "Back Up Now" button. Backups and restores run on a worker while a busy line shows them.
#include <gtkmm.h>

#include <memory>
#include <string>

#include "compat/widgets.hpp"
#include "pages/settings/data_flows.hpp"
#include "pages/settings/data_page_support.hpp"
#include "store/database.hpp"

namespace pursly {

class SettingsBackupPage {
 public:
  SettingsBackupPage(std::shared_ptr<Database> db, Gtk::Widget& toast_overlay,
                     Glib::RefPtr<Gtk::Application> app);
  SettingsBackupPage(const SettingsBackupPage&) = delete;
  SettingsBackupPage& operator=(const SettingsBackupPage&) = delete;

  // Appends the busy line, the two groups and the button to the sub-page's box; gives the box
  // that holds them, which the busy line makes insensitive while work runs.
  Gtk::Box& build(Gtk::Box& page_box);

  // Milliseconds from a successful restore to the quit.
  static constexpr unsigned kQuitDelayMs = 2000;

 private:
  void backup_action(Gtk::Widget& row);
  void restore_action(Gtk::Widget& row);
  // After the archive was checked: the confirmation with what it holds, or the toast.
  void confirm_restore(const std::filesystem::path& path, const data_flows::RestoreCheck& check);
  void choose_folder(adw::ActionRow& row);
  void back_up_now(adw::ActionRow& last_row);
  void toast(const std::string& text);
  std::optional<std::string> read(std::string_view key) const;
  void store(std::string_view key, std::string_view value) const;

  std::shared_ptr<Database> db_;
  Gtk::Widget& toast_overlay_;
  Glib::RefPtr<Gtk::Application> app_;
  data_page::BusyLine* busy_ = nullptr;
};

}  // namespace pursly
