#include "shell/startup_jobs.hpp"

#include <exception>
#include <mutex>

#include "compat/toast.hpp"
#include "pages/log/log_view.hpp"
#include "pages/settings/settings_view.hpp"
#include "services/notifications.hpp"
#include "shell/startup_jobs_logic.hpp"
#include "shell/window.hpp"

namespace pursly {

namespace {

// GLib warns once when the notification service is missing or refuses a notification; these
// notifications are best effort and their failures stay silent.
void silence_notification_failures() {
  static std::once_flag once;
  std::call_once(once, [] {
    g_log_set_handler(
        "GLib-GIO", G_LOG_LEVEL_WARNING,
        [](const gchar* domain, GLogLevelFlags level, const gchar* message, gpointer) {
          if (message && g_str_has_prefix(message, "unable to send notifications through")) return;
          g_log_default_handler(domain, level, message, nullptr);
        },
        nullptr);
  });
}

// In-process notifications through the application object (GNotification).
class ApplicationNotifier final : public startup::InAppNotifier {
 public:
  explicit ApplicationNotifier(Gio::Application& app) : app_(app) { silence_notification_failures(); }
  void send(std::string_view id, std::string_view title, std::string_view body) const override {
    // Without a bus connection GLib has nowhere to send it (and complains loudly).
    if (!g_application_get_dbus_connection(app_.gobj())) return;
    auto notification = Gio::Notification::create(Glib::ustring(title.data(), title.size()));
    notification->set_body(Glib::ustring(body.data(), body.size()));
    app_.send_notification(Glib::ustring(id.data(), id.size()), notification);
  }

 private:
  Gio::Application& app_;
};

}  // namespace

int run_startup_jobs(Gtk::Application& app, const Database& db) {
  try {
    const ApplicationNotifier in_app(app);
    const CommandNotifier command;
    return static_cast<int>(startup::run_jobs_before_window(db, in_app, command).count);
  } catch (const std::exception&) {
    return 0;  // the jobs never stop the start
  }
}

void show_startup_notices(Gtk::Application& app, const Database& db, MainWindow& window, int generated) {
  try {
    const ApplicationNotifier in_app(app);
    startup::NoticeSeams seams;
    seams.in_app = &in_app;
    seams.toast = [&window](const startup::Toast& t) {
      adw::ToastOptions options;
      options.timeout_seconds = t.timeout_seconds;
      adw::toast(window.log_view()->toast_overlay(), t.title, options);
    };
    seams.auto_backup = [&db] { return SettingsView::check_and_run_auto_backup(db); };
    startup::run_notices_after_window(db, generated > 0 ? static_cast<std::size_t>(generated) : 0, seams);
  } catch (const std::exception&) {
  }
}

}  // namespace pursly
