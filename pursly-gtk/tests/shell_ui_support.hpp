#pragma once
// Shared set-up of the display tests that open the main window: one application per program and a
// main window per test.
#include <memory>

#include "shell/startup.hpp"
#include "shell/window.hpp"
#include "ui_env.hpp"

namespace pursly::shelltest {

// One application for the whole program, under an id of its own so it never meets a running app.
inline Glib::RefPtr<Application>& app() {
  static Glib::RefPtr<Application> a;
  return a;
}

// Creates and registers the program's application; registering runs startup, so GTK and
// libadwaita are ready afterwards.
inline bool start_app(const char* id) {
  app() = Application::create(id);
  return app()->register_application();
}

// `Base` (which owns `db_`) with a main window over that database, destroyed after each test.
template <class Base>
class WithMainWindow : public Base {
 protected:
  void TearDown() override {
    if (window_) window_->window().destroy();
    window_.reset();
    test::pump();
  }
  MainWindow& open_window() {
    window_ = MainWindow::create(app(), this->db_);
    window_->window().present();
    test::pump(50);
    return *window_;
  }
  std::shared_ptr<MainWindow> window_;
};

}  // namespace pursly::shelltest
