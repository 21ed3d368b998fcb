#include "shell/startup.hpp"

#include <adwaita.h>
#include <fontconfig/fontconfig.h>
#include <pango/pangocairo.h>
#include <pango/pangofc-fontmap.h>

#include <cstdio>
#include <cstdlib>
#include <system_error>

#include "pages/charts/charts_view.hpp"
#include "pages/history/history_view.hpp"
#include "pages/insights/insights_view.hpp"
#include "theme/data_paths.hpp"
#include "theme/icon_theme.hpp"
#include "shell/startup_jobs.hpp"
#include "theme/stylesheet.hpp"
#include "shell/tray.hpp"
#include "shell/window.hpp"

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

  // 6. Data folder.
  std::error_code ec;
  fs::create_directories(app_data_dir(), ec);
  if (ec) fail("Failed to create data directory: " + ec.message());

  // 7. The one database.
  try {
    db_ = Database::open(database_path());
  } catch (const std::exception& e) {
    fail(std::string("Failed to open database: ") + e.what());
  }

  // 8. Start-up jobs before the window.
  const int generated = run_startup_jobs(*this, *db_);

  // 9. The main window with every page.
  const Glib::RefPtr<Gtk::Application> self = Glib::wrap(gobj(), true);
  main_window_ = MainWindow::create(self, db_);

  // 10. Start-up notices on the window.
  show_startup_notices(*this, *db_, *main_window_, generated);

  // 11. Keep running while the window is hidden.
  hold();

  // 12 and 14. Tray thread and its command poller.
  start_tray(self, main_window_, db_);

  // 13. Navigation between pages. Weak handles: the pages live inside the window.
  std::weak_ptr<MainWindow> weak = main_window_;
  auto navigate_to_history_filtered = [weak](Id category_id) {
    if (auto w = weak.lock()) w->switch_to_history_filtered(category_id);
  };
  main_window_->charts_view()->set_on_navigate_category(navigate_to_history_filtered);
  main_window_->insights_view()->set_on_navigate_category(navigate_to_history_filtered);
  main_window_->history_view()->set_on_navigate_insights([weak] {
    if (auto w = weak.lock()) w->switch_to_insights();
  });

  // 15.
  main_window_->present();
}

int run_application(int argc, char* argv[]) {
  auto app = Application::create();
  return app->run(argc, argv);
}

}  // namespace pursly
