#pragma once
// The jobs and notices of start-up. They attach to fixed points of the start-up sequence: the
// jobs right after the database is opened, the notices once the main window exists.
#include <gtkmm.h>

#include "store/database.hpp"

namespace pursly {

class MainWindow;

// Brings the stored data up to date and sends the start-up notifications; gives the number of
// recurring transactions generated. Never reports its own failures.
int run_startup_jobs(Gtk::Application& app, const Database& db);

// Toasts on the log page and the notifications that need the window.
void show_startup_notices(Gtk::Application& app, const Database& db, MainWindow& window, int generated);

}  // namespace pursly
