#include "shell/startup_jobs.hpp"

#include <exception>
#include <mutex>

#include "compat/dialogs.hpp"
#include "compat/toast.hpp"
#include "io/auto_backup.hpp"
#include "pages/log/background.hpp"
#include "pages/log/log_view.hpp"
#include "pages/settings/settings_view.hpp"
#include "services/notifications.hpp"
#include "shell/startup_jobs_logic.hpp"
#include "shell/window.hpp"
#include "store/live_file.hpp"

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

// The log page's toasts.
std::function<void(const startup::Toast&)> toast_seam(MainWindow& window) {
  return [&window](const startup::Toast& t) {
    adw::ToastOptions options;
    options.timeout_seconds = t.timeout_seconds;
    adw::toast(window.log_view()->toast_overlay(), t.title, options);
  };
}

// The messages one after the other: the next once the last is answered.
void show_messages(const std::weak_ptr<MainWindow>& weak, std::vector<startup::Message> messages,
                   std::size_t from = 0) {
  const auto window = weak.lock();
  if (!window || from >= messages.size()) return;
  const startup::Message& m = messages[from];
  adw::alert(window->window(), m.heading, m.body, {{"close", "_Close", adw::Response::Look::Suggested}},
             "close", "close",
             [weak, messages, from](const std::string&) { show_messages(weak, messages, from + 1); });
}

// While the start-up copy runs: a busy cursor over the window and the busy text in its title.
// (No toast: this libadwaita cannot take back a toast that other start-up toasts queued behind.)
class BusyNotice {
 public:
  explicit BusyNotice(MainWindow& window) : window_(GTK_WIDGET(window.window().gobj())) {
    g_object_ref(window_);
    const char* title = gtk_window_get_title(GTK_WINDOW(window_));
    title_ = title ? title : "";
    gtk_widget_set_cursor_from_name(window_, "progress");
    const std::string busy =
        title_.empty() ? startup::kAutoBackupBusyText : title_ + " — " + startup::kAutoBackupBusyText;
    gtk_window_set_title(GTK_WINDOW(window_), busy.c_str());
  }
  ~BusyNotice() {
    gtk_widget_set_cursor(window_, nullptr);
    gtk_window_set_title(GTK_WINDOW(window_), title_.empty() ? nullptr : title_.c_str());
    g_object_unref(window_);
  }
  BusyNotice(const BusyNotice&) = delete;
  BusyNotice& operator=(const BusyNotice&) = delete;

 private:
  GtkWidget* window_;
  std::string title_;
};

struct WorkerResult {
  std::optional<std::string> damage;
  std::filesystem::path folder;
  std::optional<std::filesystem::path> newest_copy;
  AutoBackupOutcome backup;
};

// On the worker, with a connection of its own: the damage check first; a damaged file gets no
// copy (it would not pass its own check), so the newest copy stays the one to name.
WorkerResult check_and_copy(const std::filesystem::path& file, const std::filesystem::path& default_dir) {
  WorkerResult r;
  r.damage = quick_check_problem(file);
  try {
    const auto own = Database::open(file);
    r.folder = auto_backup_target(*own, default_dir);
    if (r.damage) {
      remove_unfinished_auto_backups(r.folder);
      r.newest_copy = newest_auto_backup(r.folder);
    } else {
      r.backup = run_startup_auto_backup(*own, default_dir);
    }
  } catch (const std::exception& e) {
    if (!r.damage) r.damage = e.what();
    if (r.folder.empty()) r.folder = default_dir;
  }
  return r;
}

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
    seams.toast = toast_seam(window);
    seams.auto_backup = [&db] { return SettingsView::check_and_run_auto_backup(db); };
    startup::run_notices_after_window(db, generated > 0 ? static_cast<std::size_t>(generated) : 0, seams);
  } catch (const std::exception&) {
  }
}

void run_startup_notices_async(Gtk::Application& app, std::shared_ptr<Database> db,
                               const std::shared_ptr<MainWindow>& window, StartupFindings findings) {
  std::weak_ptr<MainWindow> weak = window;
  show_messages(weak, findings.messages);
  auto in_app = std::make_shared<ApplicationNotifier>(app);
  auto seams = std::make_shared<startup::NoticeSeams>();
  seams->in_app = in_app.get();
  seams->toast = [weak](const startup::Toast& t) {
    if (auto w = weak.lock()) toast_seam (*w)(t);
  };
  try {
    startup::run_notices_before_backup(
        findings.generated > 0 ? static_cast<std::size_t>(findings.generated) : 0, *seams);
  } catch (const std::exception&) {
  }
  std::shared_ptr<BusyNotice> busy;
  try {
    if (auto_backup_due_now(*db)) busy = std::make_shared<BusyNotice>(*window);
  } catch (const std::exception&) {
  }
  run_in_background<WorkerResult>(
      [file = findings.db_file, dir = findings.backup_default_dir] { return check_and_copy(file, dir); },
      [weak, db, in_app, seams, busy, file = findings.db_file](WorkerResult r) mutable {
        busy.reset();
        if (!weak.lock() || !db->is_open()) return;
        if (r.damage)
          show_messages(weak, {startup::damaged_message(file, *r.damage, r.newest_copy, r.folder)});
        try {
          startup::run_notices_after_backup(*db, r.backup, *seams);
        } catch (const std::exception&) {
        }
      });
}

}  // namespace pursly
