// Process entry: a minimal window over the opened store until the shell lands.
#include <adwaita.h>
#include <gtkmm.h>

#include <cstdio>
#include <filesystem>
#include <memory>

#include "shell/data_paths.hpp"
#include "store/database.hpp"

namespace {

class App : public Gtk::Application {
 public:
  App() : Gtk::Application("com.pursly.app") {}

 protected:
  void on_startup() override {
    Gtk::Application::on_startup();
    adw_init();
  }

  void on_activate() override {
    if (auto* existing = get_active_window()) {
      existing->present();
      return;
    }
    std::error_code ec;
    std::filesystem::create_directories(pursly::app_data_dir(), ec);
    if (ec) {
      std::fprintf(stderr, "Failed to create data directory: %s\n", ec.message().c_str());
      std::exit(1);
    }
    try {
      db_ = pursly::Database::open(pursly::database_path());
    } catch (const std::exception& e) {
      std::fprintf(stderr, "Failed to open database: %s\n", e.what());
      std::exit(1);
    }
    auto* window = new Gtk::ApplicationWindow();
    window->set_title("Pursly");
    window->set_default_size(900, 600);
    window->set_hide_on_close(true);
    window->signal_hide().connect([window] { delete window; });
    auto* status = adw_status_page_new();
    adw_status_page_set_title(ADW_STATUS_PAGE(status), "Pursly");
    adw_status_page_set_description(ADW_STATUS_PAGE(status), "Your data is ready.");
    window->set_child(*Glib::wrap(status));
    add_window(*window);
    window->present();
  }

 private:
  std::shared_ptr<pursly::Database> db_;
};

}  // namespace

int main(int argc, char* argv[]) {
  auto app = Glib::make_refptr_for_instance<App>(new App());
  return app->run(argc, argv);
}
