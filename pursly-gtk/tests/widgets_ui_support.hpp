#pragma once
// Shared bits of the widget tests that need a display: one registered application per process,
// main-loop pumping and widget lookup in a built tree.
#include <adwaita.h>
#include <gtest/gtest.h>
#include <gtkmm.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "pages/background_read.hpp"

namespace pursly::uitest {

// The application every window of a test program belongs to. NON_UNIQUE: no bus name is owned.
inline Glib::RefPtr<Gtk::Application> app() {
  static Glib::RefPtr<Gtk::Application> instance = [] {
    auto a = Gtk::Application::create("com.pursly.widgets.test", Gio::Application::Flags::NON_UNIQUE);
    a->register_application();  // runs startup, which initialises GTK
    adw_init();
    return a;
  }();
  return instance;
}

// Runs pending main-loop work for about `ms` milliseconds.
inline void pump(int ms = 50) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  do {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    g_usleep(2000);
  } while (std::chrono::steady_clock::now() < end);
}

// Pumps until `done` holds or `timeout_ms` passed; gives `done()`.
inline bool pump_until(const std::function<bool()>& done, int timeout_ms = 3000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    pump(10);
  }
  return true;
}

// Runs the main loop until every page's background reads are back (their cards filled in).
inline bool pump_reads(int timeout_ms = 20000) {
  return pump_until([] { return background_reads_in_flight() == 0; }, timeout_ms);
}

// Every widget under `root` (itself included, popovers too) that satisfies `match`, depth first.
inline void collect(GtkWidget* root, const std::function<bool(GtkWidget*)>& match,
                    std::vector<GtkWidget*>& out) {
  if (!root) return;
  if (match(root)) out.push_back(root);
  for (GtkWidget* c = gtk_widget_get_first_child(root); c; c = gtk_widget_get_next_sibling(c))
    collect(c, match, out);
}

inline GtkWidget* find(GtkWidget* root, const std::function<bool(GtkWidget*)>& match) {
  std::vector<GtkWidget*> found;
  collect(root, match, found);
  return found.empty() ? nullptr : found.front();
}

inline GtkWidget* find_button(GtkWidget* root, const std::string& label) {
  return find(root, [&](GtkWidget* w) {
    if (!GTK_IS_BUTTON(w)) return false;
    const char* l = gtk_button_get_label(GTK_BUTTON(w));
    return l && label == l;
  });
}

inline GtkWidget* find_row(GtkWidget* root, const std::string& title) {
  return find(root, [&](GtkWidget* w) {
    if (!ADW_IS_PREFERENCES_ROW(w)) return false;
    const char* t = adw_preferences_row_get_title(ADW_PREFERENCES_ROW(w));
    return t && title == t;
  });
}

inline GtkWidget* find_popover(GtkWidget* root) {
  return find(root, [](GtkWidget* w) { return GTK_IS_POPOVER(w); });
}

inline void click(GtkWidget* button) {
  ASSERT_NE(button, nullptr);
  g_signal_emit_by_name(button, "clicked");
}

inline std::string text_of(GtkWidget* editable) {
  return gtk_editable_get_text(GTK_EDITABLE(editable));
}

inline std::string label_of(Gtk::Label* label) {
  return label->get_text();
}

// Runs what a shortcut controller of `widget` binds to `keyval` without modifiers, as pressing the
// key would there (a virtual display cannot type); false when nothing is bound to it.
inline bool press_key(GtkWidget* widget, guint keyval) {
  GtkShortcutTrigger* wanted = gtk_keyval_trigger_new(keyval, GdkModifierType(0));
  GListModel* controllers = gtk_widget_observe_controllers(widget);
  bool ran = false;
  for (guint i = 0; !ran && i < g_list_model_get_n_items(controllers); ++i) {
    auto* controller = static_cast<GObject*>(g_list_model_get_item(controllers, i));
    if (GTK_IS_SHORTCUT_CONTROLLER(controller)) {
      auto* shortcuts = G_LIST_MODEL(controller);
      for (guint j = 0; !ran && j < g_list_model_get_n_items(shortcuts); ++j) {
        auto* shortcut = GTK_SHORTCUT(g_list_model_get_item(shortcuts, j));
        if (gtk_shortcut_trigger_equal(gtk_shortcut_get_trigger(shortcut), wanted))
          ran = gtk_shortcut_action_activate(gtk_shortcut_get_action(shortcut), GTK_SHORTCUT_ACTION_EXCLUSIVE,
                                             widget, nullptr);
        g_object_unref(shortcut);
      }
    }
    g_object_unref(controller);
  }
  g_object_unref(controllers);
  g_object_unref(wanted);
  return ran;
}

// A window of the test application showing `child`.
inline Gtk::Window* show_in_window(Gtk::Widget& child) {
  auto* window = new Gtk::Window();
  window->set_default_size(480, 400);
  window->set_child(child);
  app()->add_window(*window);
  window->present();
  pump();
  return window;
}

// True once the object was finalized; watch before dropping the last reference.
struct Finalized {
  bool done = false;
  explicit Finalized(gpointer object) {
    g_object_weak_ref(
        G_OBJECT(object), [](gpointer flag, GObject*) { static_cast<Finalized*>(flag)->done = true; }, this);
  }
};

}  // namespace pursly::uitest
