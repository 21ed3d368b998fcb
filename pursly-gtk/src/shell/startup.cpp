#include "shell/startup.hpp"

#include <adwaita.h>
#include <fmt/format.h>
#include <fontconfig/fontconfig.h>
#include <pango/pangocairo.h>
#include <pango/pangofc-fontmap.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <system_error>

#include "io/auto_backup.hpp"
#include "io/backup.hpp"
#include "pages/charts/charts_view.hpp"
#include "pages/history/history_view.hpp"
#include "pages/insights/insights_view.hpp"
#include "shell/startup_jobs.hpp"
#include "shell/tray.hpp"
#include "shell/window.hpp"
#include "store/instance_lock.hpp"
#include "store/live_file.hpp"
#include "theme/data_paths.hpp"
#include "theme/icon_theme.hpp"
#include "theme/stylesheet.hpp"

namespace pursly {

namespace fs = std::filesystem;

namespace {

// A start-up failure that leaves nothing to show: one line on standard error, then stop at once.
[[noreturn]] void fail(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  std::fflush(stderr);
  std::_Exit(EXIT_FAILURE);
}

}  // namespace

std::vector<fs::path> register_fonts(const fs::path& folder) {
  std::vector<fs::path> added;
  FcConfig* config = FcConfigGetCurrent();
  if (!config) return added;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return added;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const fs::path& path = it->path();
    std::error_code dec;
    if (it->is_directory(dec)) continue;
    if (path.extension() != ".ttf") continue;
    const std::string text = path.string();
    if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) continue;
    if (FcConfigAppFontAddFile(config, reinterpret_cast<const FcChar8*>(text.c_str()))) added.push_back(path);
  }
  // Pango may have read the configuration already; tell it about the new files.
  if (!added.empty())
    if (auto* map = pango_cairo_font_map_get_default(); map && PANGO_IS_FC_FONT_MAP(map))
      pango_fc_font_map_config_changed(PANGO_FC_FONT_MAP(map));
  return added;
}

Glib::RefPtr<Application> Application::create(const char* id) {
  return Glib::make_refptr_for_instance<Application>(new Application(id));
}

Application::Application(const char* id) : Gtk::Application(id, Gio::Application::Flags::NONE) {}

void Application::on_startup() {
  Gtk::Application::on_startup();
  adw_init();
  add_action("quit", sigc::mem_fun(*this, &Application::quit_saving_state));
}

void Application::quit_saving_state() {
  if (main_window_ && db_ && db_->is_open()) main_window_->save_window_state(*db_);
  quit();
}

void Application::release_store() {
  main_window_.reset();
  if (db_) db_->close();
  db_.reset();
}

void Application::show_startup_failure(const std::string& line, const std::string& detail) {
  std::fprintf(stderr, "%s\n", line.c_str());
  std::fflush(stderr);
  startup_failed_ = true;
  // Someone who started the app from the desktop sees no standard error: the same words go into
  // a window of their own. The application holds nothing else, so closing it ends the program.
  // A window of its own, not a dialog: there is no main window to be transient for.
  const std::string body = detail.empty() ? line : line + "\n\n" + detail;
  GtkWidget* window = adw_window_new();
  gtk_window_set_title(GTK_WINDOW(window), "Pursly");
  gtk_window_set_default_size(GTK_WINDOW(window), 440, -1);
  gtk_window_set_resizable(GTK_WINDOW(window), FALSE);
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 12);
  gtk_widget_set_margin_top(box, 24);
  gtk_widget_set_margin_bottom(box, 24);
  gtk_widget_set_margin_start(box, 24);
  gtk_widget_set_margin_end(box, 24);
  GtkWidget* heading = gtk_label_new(kStartupFailureHeading);
  gtk_widget_add_css_class(heading, "title-2");
  GtkWidget* text = gtk_label_new(body.c_str());  // plain text, never markup
  gtk_widget_set_name(text, "startup-failure-text");
  gtk_label_set_wrap(GTK_LABEL(text), TRUE);
  gtk_label_set_wrap_mode(GTK_LABEL(text), PANGO_WRAP_WORD_CHAR);
  gtk_label_set_max_width_chars(GTK_LABEL(text), 50);
  gtk_label_set_justify(GTK_LABEL(text), GTK_JUSTIFY_CENTER);
  gtk_label_set_selectable(GTK_LABEL(text), TRUE);  // the path can be copied
  gtk_widget_set_focusable(text, FALSE);            // focus (and Enter) go to the button
  GtkWidget* close = gtk_button_new_with_mnemonic("_Close");
  gtk_widget_set_name(close, "startup-failure-close");
  gtk_widget_add_css_class(close, "pill");
  gtk_widget_add_css_class(close, "suggested-action");
  gtk_widget_set_halign(close, GTK_ALIGN_CENTER);
  gtk_widget_set_margin_top(close, 12);
  g_signal_connect_swapped(close, "clicked", G_CALLBACK(gtk_window_destroy), window);
  gtk_box_append(GTK_BOX(box), heading);
  gtk_box_append(GTK_BOX(box), text);
  gtk_box_append(GTK_BOX(box), close);
  adw_window_set_content(ADW_WINDOW(window), box);
  GtkEventController* keys = gtk_shortcut_controller_new();
  gtk_shortcut_controller_add_shortcut(
      GTK_SHORTCUT_CONTROLLER(keys),
      gtk_shortcut_new(gtk_shortcut_trigger_parse_string("Escape"), gtk_named_action_new("window.close")));
  gtk_widget_add_controller(window, keys);
  gtk_window_set_default_widget(GTK_WINDOW(window), close);
  gtk_window_set_application(GTK_WINDOW(window), gobj());
  gtk_window_present(GTK_WINDOW(window));
  gtk_widget_grab_focus(close);
}

void Application::on_activate() {
  // A second launch lands here in the running instance: bring its window back instead of
  // building a second window, tray and database connection.
  if (main_window_) {
    main_window_->present();
    return;
  }
  build_ui();
}

void Application::build_ui() {
  // 1. Fonts of the application, for this process.
  if (const auto fonts = font_dir()) register_fonts(*fonts);

  // 2. Stylesheet for every window of the display.
  GdkDisplay* display = gdk_display_get_default();
  if (!display) fail("Could not connect to a display.");
  install_stylesheet(display);

  // 3. Themed icons (light or dark set, tinted copies).
  setup_themed_icons();

  // 4. The application's own icon folder.
  display = gdk_display_get_default();
  if (!display) fail("Could not get display");
  if (const auto icons = app_icon_dir()) add_icon_search_path(*icons);

  // 5.
  Gtk::Window::set_default_icon_name(kApplicationId);

  // 6. Data folder, the user's alone.
  const fs::path folder = app_data_dir();
  std::error_code ec;
  create_private_folders(folder, ec);
  if (ec) return show_startup_failure("Failed to create data directory: " + ec.message(), folder.string());

  // One process per data folder. A second launch normally reaches the first through the session
  // bus (on_activate); without a bus both would write the same file.
  const InstanceLockResult lock = lock_data_folder(folder);
  if (lock.status == InstanceLockResult::Status::HeldElsewhere)
    return show_startup_failure(
        fmt::format("Pursly is already running: another instance is using {}", folder.string()), "");
  if (lock.status == InstanceLockResult::Status::NotAFile)
    return show_startup_failure(
        fmt::format("Failed to lock the data folder: {} is {}, not a lock file. Remove it, then start Pursly "
                    "again.",
                    (folder / kInstanceLockName).string(), lock.error),
        "");
  // Resolved once: a ledger linked into another folder is read, checked and swapped there.
  const fs::path path = resolve_ledger_path(database_path());
  StartupFindings findings;
  findings.db_file = path;
  findings.backup_default_dir = folder / "backups";
  // Unavailable (a read-only folder): opening the database below says what is wrong.
  if (lock.status == InstanceLockResult::Status::Held) {
    tighten_private_files(folder, path, findings.backup_default_dir);
    // With the lock held no restore can be running: what a killed one left is removed.
    remove_stale_restore_files(path);
    // A log of another database would replace the ledger when replayed: set it aside first.
    const LiveLog log = set_aside_foreign_log(path);
    if (log.refused) return show_startup_failure("Failed to open database: " + *log.refused, "");
    if (log.moved_to) findings.messages.push_back(startup::foreign_log_message(path, *log.moved_to));
  }

  // 7. The one database. A file of a newer version, or one whose version makes no sense, is not
  // opened for writing at all.
  if (const auto version = Database::read_schema_version(path); version && *version > kSchemaVersion)
    return show_startup_failure(
        fmt::format(
            "Failed to open database: {} comes from a newer version of Pursly (schema version {}; this "
            "version reads up to {}). It was left unchanged.",
            path.string(), *version, kSchemaVersion),
        "");
  if (const auto problem = live_version_problem(path))
    return show_startup_failure("Failed to open database: " + *problem, "");
  // A file that cannot be read as a database is judged read-only, before anything is made beside it.
  const auto refuse_damaged = [&](const std::string& problem) {
    const fs::path copies =
        auto_backup_folder(peek_setting(path, "auto_backup_dir"), findings.backup_default_dir);
    show_startup_failure(startup::damaged_start_line(path, problem, newest_auto_backup(copies), copies), "");
  };
  if (const auto damage = open_damage(path)) return refuse_damaged(*damage);
  try {
    db_ = Database::open(path);
    // The window never waits for a worker's import or backup: a save then fails at once.
    db_->set_lock_wait(std::chrono::milliseconds(0));
  } catch (const DatabaseError& e) {
    const int primary = e.code() & 0xff;
    if (primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB) return refuse_damaged(e.what());
    return show_startup_failure(std::string("Failed to open database: ") + e.what(), path.string());
  } catch (const std::exception& e) {
    return show_startup_failure(std::string("Failed to open database: ") + e.what(), path.string());
  }
  // The ledger can still be read: a message once the window shows, not a refusal.
  if (opened_read_only(*db_)) findings.messages.push_back(startup::read_only_message(path));

  // 8. Start-up jobs before the window.
  findings.generated = run_startup_jobs(*this, *db_);

  // 9. The main window with every page.
  const Glib::RefPtr<Gtk::Application> self = Glib::wrap(gobj(), true);
  main_window_ = MainWindow::create(self, db_);

  // 11. Keep running while the window is hidden.
  hold();

  // 12 and 14. Tray thread and its command poller.
  start_tray(self, main_window_, db_);
  // Connected after the tray's own shutdown handler, which lets go of the poller first.
  signal_shutdown().connect(sigc::mem_fun(*this, &Application::release_store));

  // 13. Navigation between pages: the window wires each page as it builds it.
  std::weak_ptr<MainWindow> weak = main_window_;

  // 15.
  main_window_->present();

  // 10. Start-up notices, the damage check and the automatic copy, once the window is on screen:
  // an idle callback after the window is mapped, so its first frame is not held up.
  auto run_notices = [this, weak, findings = std::move(findings)]() mutable {
    Glib::signal_idle().connect_once([this, weak, findings = std::move(findings)]() mutable {
      if (const auto w = weak.lock(); w && db_) run_startup_notices_async(*this, db_, w, std::move(findings));
    });
  };
  Gtk::Window& shown = main_window_->window();
  if (shown.get_mapped()) {
    run_notices();
  } else {
    auto connection = std::make_shared<sigc::connection>();
    *connection = shown.signal_map().connect([connection, run_notices]() mutable {
      run_notices();
      connection->disconnect();
    });
  }
}

int run_application(int argc, char* argv[]) {
  auto app = Application::create();
  const int status = app->run(argc, argv);
  return app->startup_failed() ? EXIT_FAILURE : status;
}

}  // namespace pursly
