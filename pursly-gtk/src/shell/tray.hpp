#pragma once
// The tray item and its command channel attach here at start-up, after the application is held:
// the tray thread gets the sending end, and a 100 ms poller on the UI thread drains the commands.
#include <gtkmm.h>

#include <memory>

#include "shell/tray_channel.hpp"
#include "store/database.hpp"

namespace pursly {

class MainWindow;
class TrayService;

// Starts the tray thread and installs the command poller. While the tray is registered the
// window only hides on close (MainWindow::set_tray_available); without it, closing quits. The
// tray thread is stopped and joined when the application shuts down.
void start_tray(const Glib::RefPtr<Gtk::Application>& app, const std::shared_ptr<MainWindow>& window,
                const std::shared_ptr<Database>& db);

// The tray thread with the sending end; returns at once.
std::shared_ptr<TrayService> spawn_tray(TraySender sender);

// What the poller owns; never released while the application runs.
struct TrayPoller {
  TrayReceiver receiver;
  std::shared_ptr<MainWindow> window;
  std::shared_ptr<Database> db;
  Glib::RefPtr<Gtk::Application> app;
  std::shared_ptr<TrayService> service;  // for its registration state; may be null
  int applied_registration = -1;         // the state last handed to the window
};

// One tick: carries out every command waiting, oldest first. Always keeps the timer.
bool poll_tray_commands(TrayPoller& poller);
void carry_out_tray_command(TrayCommand command, MainWindow& window, const std::shared_ptr<Database>& db,
                            Gtk::Application& app);

}  // namespace pursly
