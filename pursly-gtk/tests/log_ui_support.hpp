#pragma once
// Shared bits of the log page's display tests: a private home, the app's stylesheet and icons,
// the page in a 900x600 window, toasts and notifications recorded, and screenshots on request
// (PURSLY_LOG_SHOTS=<folder>; PURSLY_LOG_SHOTS_DARK=1 for the dark appearance).
#include <adwaita.h>
#include <gtest/gtest.h>
#include <gtkmm.h>

#include <cairomm/cairomm.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "compat/adw.hpp"
#include "compat/dialogs.hpp"
#include "compat/toast.hpp"
#include "pages/log/log_view.hpp"
#include "theme/icon_theme.hpp"
#include "theme/stylesheet.hpp"
#include "support/temp_db.hpp"
#include "ui_env.hpp"
#include "util/clock.hpp"
#include "widgets_ui_support.hpp"

namespace pursly::logtest {

using uitest::pump;
using uitest::pump_until;

using test::private_home;

inline bool dark_shots() {
  const char* dark = std::getenv("PURSLY_LOG_SHOTS_DARK");
  return dark && std::string(dark) == "1";
}

class LogUiEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    uitest::app();
    install_stylesheet(gdk_display_get_default());
    adw::set_color_scheme(dark_shots() ? adw::ColorScheme::ForceDark : adw::ColorScheme::ForceLight);
    setup_themed_icons();
  }
};

// Every notification the page sends through the notification command.
class RecordingNotifier : public Notifier {
 public:
  void send(std::string_view title, std::string_view body, std::string_view urgency) const override {
    sent.push_back({std::string(title), std::string(body), std::string(urgency)});
  }
  struct Sent {
    std::string title, body, urgency;
  };
  mutable std::vector<Sent> sent;
};

// OCR that is never there, for tests that attach receipts without reading them.
class NoReader : public ocr::ReceiptReader {
 public:
  bool is_available() const override { return false; }
  std::optional<std::vector<ocr::OcrAmount>> extract_amounts(std::span<const std::uint8_t>) const override {
    return std::nullopt;
  }
};

// A rate fetcher that counts its calls and fails or answers from a table.
class CountingFetcher : public RateFetcher {
 public:
  RateMap fetch(std::string_view base) const override {
    std::lock_guard lock(mutex);
    ++calls;
    if (fail) throw ExchangeError(ExchangeError::Kind::Request, "offline");
    auto it = answers.find(std::string(base));
    if (it == answers.end()) throw ExchangeError(ExchangeError::Kind::InvalidResponse, "missing");
    return it->second;
  }
  mutable std::mutex mutex;
  mutable int calls = 0;
  bool fail = false;
  std::map<std::string, RateMap> answers;
};

// A small real PNG (a drawn receipt-like picture).
inline std::filesystem::path write_png(const std::filesystem::path& path, int w = 120, int h = 160) {
  auto surface = Cairo::ImageSurface::create(Cairo::Surface::Format::ARGB32, w, h);
  auto cr = Cairo::Context::create(surface);
  cr->set_source_rgb(0.98, 0.97, 0.92);
  cr->paint();
  cr->set_source_rgb(0.2, 0.2, 0.2);
  for (int y = 20; y < h - 20; y += 14) {
    cr->rectangle(12, y, w - 24 - (y * 7) % 40, 5);
    cr->fill();
  }
  surface->write_to_png(path.string());
  return path;
}

// A `tesseract` stand-in first on PATH: answers --version and prints `output` for an image,
// after `delay` seconds.
class FakeTesseract {
 public:
  FakeTesseract(const std::string& output, double delay = 0.0) {
    const auto script = dir_ / "tesseract";
    std::ofstream out(script);
    out << "#!/bin/sh\n"
        << "if [ \"$1\" = \"--version\" ]; then echo 'tesseract 5.3.0'; exit 0; fi\n"
        << "sleep " << delay << "\n"
        << "cat <<'EOF'\n"
        << output << "\nEOF\n";
    out.close();
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    const char* path = std::getenv("PATH");
    saved_path_ = path ? path : "";
    setenv("PATH", (dir_.path().string() + ":" + saved_path_).c_str(), 1);
  }
  ~FakeTesseract() { setenv("PATH", saved_path_.c_str(), 1); }

 private:
  test::TempDir dir_;
  std::string saved_path_;
};

// The page in a window of its own, 900x600, in the app's layout (toast overlay > scroller > page).
class LogPageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    db_ = Database::open(dir_ / "pursly.db");
    adw::set_toast_listener([this](const std::string& t) { toasts_.push_back(t); });
  }
  void TearDown() override {
    adw::set_toast_listener(nullptr);
    close_dialogs();
    if (window_) {
      window_->unset_child();
      delete window_;
      window_ = nullptr;
    }
    page_.reset();
    pump(20);
  }

  LogView& open_page() {
    page_ = std::make_unique<LogView>(db_, uitest::app());
    page_->set_notifier(notifier_);
    page_->set_receipt_reader(std::make_shared<NoReader>());
    page_->set_rate_fetcher_factory([f = fetcher_] { return f; });
    scroller_.set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::AUTOMATIC);
    scroller_.set_child(page_->root());
    page_->toast_overlay().set_child(scroller_);
    window_ = new Gtk::Window();
    window_->set_default_size(900, 600);
    window_->set_title("Log");
    window_->set_child(page_->toast_overlay());
    uitest::app()->add_window(*window_);
    window_->present();
    pump(100);
    return *page_;
  }

  // Closes every other window (dialogs) of the test.
  void close_dialogs() {
    for (Gtk::Window* w : Gtk::Window::list_toplevels())
      if (w != window_) w->close();
    pump(20);
  }

  static void type(Gtk::Widget& editable, const std::string& text) {
    gtk_editable_set_text(GTK_EDITABLE(editable.gobj()), text.c_str());
    pump(10);
  }

  bool saw_toast(const std::string& text) const {
    return std::find(toasts_.begin(), toasts_.end(), text) != toasts_.end();
  }

  void click_toast_button(const std::string& label) {
    GtkWidget* button = uitest::find_button(GTK_WIDGET(page_->toast_overlay().gobj()), label);
    ASSERT_NE(button, nullptr) << label;
    g_signal_emit_by_name(button, "clicked");
    pump(20);
  }

  // The newest visible window other than the page's, or nullptr.
  Gtk::Window* dialog(const std::string& title) const {
    for (Gtk::Window* w : Gtk::Window::list_toplevels())
      if (w != window_ && w->get_visible() && window_title(*w) == title) return w;
    return nullptr;
  }
  static std::string window_title(Gtk::Window& w) {
    if (auto t = w.get_title(); !t.empty()) return t;
    // Dialog stand-ins carry their title in the header bar's title widget.
    GtkWidget* title = uitest::find(GTK_WIDGET(w.gobj()), [](GtkWidget* x) { return ADW_IS_WINDOW_TITLE(x); });
    return title ? adw_window_title_get_title(ADW_WINDOW_TITLE(title)) : "";
  }

  // Scrolls the page so that `widget` is near the top.
  void scroll_to(Gtk::Widget& widget, double above = 24) {
    double x = 0, y = 0;
    if (widget.translate_coordinates(page_->root(), 0, 0, x, y)) {
      auto adj = scroller_.get_vadjustment();
      adj->set_value(std::max(0.0, std::min(y - above, adj->get_upper() - adj->get_page_size())));
    }
    pump(100);
  }

  // Saves a picture of the screen when PURSLY_LOG_SHOTS names a folder.
  void snap(const std::string& name) {
    const char* folder = std::getenv("PURSLY_LOG_SHOTS");
    if (!folder) return;
    pump(400);
    const std::string file =
        (std::filesystem::path(folder) / (name + (dark_shots() ? "-dark" : "-light") + ".png")).string();
    std::vector<std::string> argv = {"import", "-window", "root", file};
    int status = 0;
    Glib::spawn_sync("", argv, Glib::SpawnFlags::SEARCH_PATH, {}, nullptr, nullptr, &status);
  }

  Id category(const std::string& name, TransactionType type = TransactionType::Expense) const {
    for (const auto& c : db_->list_categories(type))
      if (c.name == name) return c.id;
    return 0;
  }

  ScopedClock clock_{LocalDateTime{make_date(2026, 5, 17), 12, 0, 0}};
  test::TempDir dir_;
  std::shared_ptr<Database> db_;
  std::unique_ptr<LogView> page_;
  Gtk::ScrolledWindow scroller_;
  Gtk::Window* window_ = nullptr;
  std::shared_ptr<RecordingNotifier> notifier_ = std::make_shared<RecordingNotifier>();
  std::shared_ptr<CountingFetcher> fetcher_ = std::make_shared<CountingFetcher>();
  std::vector<std::string> toasts_;
};

}  // namespace pursly::logtest
