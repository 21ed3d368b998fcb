#pragma once
// The jobs and notices of start-up. They attach to fixed points of the start-up sequence: the
// jobs right after the database is opened, the notices once the main window exists.
#include <gtkmm.h>

#include <filesystem>
#include <memory>
#include <vector>

#include "shell/startup_jobs_logic.hpp"
#include "store/database.hpp"

namespace pursly {

class MainWindow;

// Brings the stored data up to date and sends the start-up notifications; gives the number of
// recurring transactions generated. Never reports its own failures.
int run_startup_jobs(Gtk::Application& app, const Database& db);

// Toasts on the log page and the notifications that need the window. Kept in their order all at
// once, so only for tests and callers without a worker.
void show_startup_notices(Gtk::Application& app, const Database& db, MainWindow& window, int generated);

// What start-up hands to the notices once the window shows.
struct StartupFindings {
  std::filesystem::path db_file;
  std::filesystem::path backup_default_dir;
  int generated = 0;
  std::vector<startup::Message> messages;  // shown first, one after the other
};

// The notices of a shown window: the messages, the generated-transactions toast, then on a
// worker with a connection of its own a "quick_check" of the file and the automatic copy when due
// (the window shows a busy cursor and title meanwhile), then on the UI thread a damage message,
// the copy's toast and the remaining notices. Nothing happens once the window is gone.
void run_startup_notices_async(Gtk::Application& app, std::shared_ptr<Database> db,
                               const std::shared_ptr<MainWindow>& window, StartupFindings findings);

}  // namespace pursly
