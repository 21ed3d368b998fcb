#pragma once
// The application object and the handler that builds the running application on "activate".
#include <gtkmm.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "store/database.hpp"

namespace pursly {

class MainWindow;

inline constexpr const char* kApplicationId = "com.pursly.app";
inline constexpr const char* kStartupFailureHeading = "Pursly Could Not Start";

class Application : public Gtk::Application {
 public:
  // `id` other than the app's own only for tests, so they do not meet a running instance.
  static Glib::RefPtr<Application> create(const char* id = kApplicationId);
  // The window of the first activation, or nullptr before it (and after shutdown).
  const std::shared_ptr<MainWindow>& main_window() const { return main_window_; }
  // A start-up failure with no main window to show it: the line goes to standard error and into
  // a message window of the application (with `detail` below it, e.g. the file's path); the
  // application ends when that window is closed, and the process with a failure status.
  void show_startup_failure(const std::string& line, const std::string& detail);
  bool startup_failed() const { return startup_failed_; }

 protected:
  explicit Application(const char* id);
  void on_startup() override;
  void on_activate() override;

 private:
  void build_ui();
  // Saves the window state (when there is a window) and quits: the "app.quit" action.
  void quit_saving_state();
  // At shutdown: the window goes, then the connection closes, so its log is written into the file.
  void release_store();
  std::shared_ptr<Database> db_;
  std::shared_ptr<MainWindow> main_window_;
  bool startup_failed_ = false;
};

// Process entry: runs the application with the process arguments; gives the exit status.
int run_application(int argc, char* argv[]);

// Registers the ".ttf" files directly in `folder` with fontconfig; gives the files registered.
std::vector<std::filesystem::path> register_fonts(const std::filesystem::path& folder);

}  // namespace pursly
