#include "shell/tray.hpp"

#include "shell/quick_add.hpp"
#include "shell/tray_service.hpp"
#include "shell/window.hpp"

namespace pursly {

namespace {

constexpr unsigned kPollIntervalMs = 100;

// MainWindow::present, not the bare window's: a window hidden to the tray has left the
// application and must join it again.
void show_window(MainWindow& window) { window.present(); }

}  // namespace

std::shared_ptr<TrayService> spawn_tray(TraySender sender) { return TrayService::spawn(std::move(sender)); }

void carry_out_tray_command(TrayCommand command, MainWindow& window, const std::shared_ptr<Database>& db,
                            Gtk::Application& app) {
  switch (command) {
    case TrayCommand::Show:
      show_window(window);
      return;
    case TrayCommand::QuickAdd:
      // The page in view (the log's cards, as a rule) shows the new row at once.
      show_quick_add_popup(db, app, [weak = window.weak_from_this()] {
        if (const auto shown = weak.lock()) shown->refresh_shown_page();
      });
      return;
    case TrayCommand::LogExpense:
    case TrayCommand::LogIncome:
      window.switch_to_log(command == TrayCommand::LogIncome);
      show_window(window);
      return;
    case TrayCommand::Quit:
      window.save_window_state(*db);
      app.quit();
      return;
  }
}

bool poll_tray_commands(TrayPoller& poller) {
  // While the item is registered, closing the window only hides it; without it, closing quits.
  if (poller.service && poller.window) {
    const TrayRegistration state = poller.service->registration();
    if (static_cast<int>(state) != poller.applied_registration) {
      poller.applied_registration = static_cast<int>(state);
      poller.window->set_tray_available(state == TrayRegistration::Registered);
    }
  }
  for (;;) {
    const auto next = poller.receiver.try_recv();
    if (next.status != TrayReceiver::Status::Received) break;
    if (poller.window && poller.db && poller.app)
      carry_out_tray_command(next.command, *poller.window, poller.db, *poller.app);
  }
  return true;
}

void start_tray(const Glib::RefPtr<Gtk::Application>& app, const std::shared_ptr<MainWindow>& window,
                const std::shared_ptr<Database>& db) {
  auto [sender, receiver] = make_tray_channel();
  std::shared_ptr<TrayService> service = spawn_tray(std::move(sender));

  auto poller = std::make_shared<TrayPoller>();
  poller->receiver = std::move(receiver);
  poller->window = window;
  poller->db = db;
  poller->app = app;
  poller->service = service;

  auto timer = std::make_shared<sigc::connection>(
      Glib::signal_timeout().connect([poller] { return poll_tray_commands(*poller); }, kPollIntervalMs));

  // The main loop has ended: withdraw the item and join its thread before the process exits.
  app->signal_shutdown().connect([timer, service] {
    timer->disconnect();
    service->stop();
  });
}

}  // namespace pursly
