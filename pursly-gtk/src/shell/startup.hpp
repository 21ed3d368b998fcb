#pragma once
// The application object and the handler that builds the running application on "activate".
#include <gtkmm.h>

#include <filesystem>
#include <memory>
#include <vector>

#include "store/database.hpp"

namespace pursly {

class MainWindow;

inline constexpr const char* kApplicationId = "com.pursly.app";

class Application : public Gtk::Application {
 public:
  // `id` other than the app's own only for tests, so they do not meet a running instance.
  static Glib::RefPtr<Application> create(const char* id = kApplicationId);
  // The window of the first activation, or nullptr before it.
  const std::shared_ptr<MainWindow>& main_window() const { return main_window_; }

 protected:
  explicit Application(const char* id);
  void on_startup() override;
  void on_activate() override;

 private:
  void build_ui();
  std::shared_ptr<Database> db_;
  std::shared_ptr<MainWindow> main_window_;
};

// Process entry: runs the application with the process arguments; gives the exit status.
int run_application(int argc, char* argv[]);

// Registers the ".ttf" files directly in `folder` with fontconfig; gives the files registered.
std::vector<std::filesystem::path> register_fonts(const std::filesystem::path& folder);

}  // namespace pursly
