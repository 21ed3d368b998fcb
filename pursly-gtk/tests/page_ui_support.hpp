#pragma once
// Shared bits of the page display tests: the page fixture, the open dialog, form rows and a
// picture of a window for looking at the layout.
#include <adwaita.h>
#include <gtest/gtest.h>
#include <gtkmm.h>

#include <memory>
#include <string>
#include <vector>

#include "compat/dialogs.hpp"
#include "compat/toast.hpp"
#include "support/temp_db.hpp"
#include "theme/icon_theme.hpp"
#include "theme/stylesheet.hpp"
#include "widgets_ui_support.hpp"

namespace pursly::uitest {

// The app's stylesheet and themed icons, installed once per test program.
inline void style_once() {
  static const bool styled = [] {
    install_stylesheet(gdk_display_get_default());
    setup_themed_icons();
    return true;
  }();
  (void)styled;
}

}  // namespace pursly::uitest

namespace pursly::pagetest {

// The open dialog window, or nullptr.
inline adw::DialogWindow* open_dialog() {
  for (auto* w : Gtk::Window::list_toplevels())
    if (auto* d = dynamic_cast<adw::DialogWindow*>(w); d && d->get_visible()) return d;
  return nullptr;
}

inline void set_row_text(GtkWidget* root, const std::string& title, const std::string& text) {
  GtkWidget* row = uitest::find_row(root, title);
  ASSERT_NE(row, nullptr) << title;
  gtk_editable_set_text(GTK_EDITABLE(row), text.c_str());
}

// The action rows of a preferences group, in order.
inline std::vector<AdwActionRow*> rows_of(Gtk::Widget& group) {
  std::vector<GtkWidget*> found;
  uitest::collect(GTK_WIDGET(group.gobj()), [](GtkWidget* w) { return ADW_IS_ACTION_ROW(w); }, found);
  std::vector<AdwActionRow*> out;
  for (auto* w : found) out.push_back(ADW_ACTION_ROW(w));
  return out;
}

inline std::string title_of(AdwActionRow* row) { return adw_preferences_row_get_title(ADW_PREFERENCES_ROW(row)); }
inline std::string subtitle_of(AdwActionRow* row) {
  const char* s = adw_action_row_get_subtitle(row);
  return s ? s : "";
}

// Writes what `widget` shows to a PNG file (for a look at the layout).
inline void save_png(Gtk::Widget& widget, const std::string& path) {
  GtkWidget* w = GTK_WIDGET(widget.gobj());
  GdkPaintable* paintable = gtk_widget_paintable_new(w);
  GtkSnapshot* snapshot = gtk_snapshot_new();
  gdk_paintable_snapshot(paintable, GDK_SNAPSHOT(snapshot), gtk_widget_get_width(w), gtk_widget_get_height(w));
  GskRenderNode* node = gtk_snapshot_free_to_node(snapshot);
  if (node) {
    GskRenderer* renderer = gtk_native_get_renderer(gtk_widget_get_native(w));
    GdkTexture* texture = gsk_renderer_render_texture(renderer, node, nullptr);
    gdk_texture_save_to_png(texture, path.c_str());
    g_object_unref(texture);
    gsk_render_node_unref(node);
  }
  g_object_unref(paintable);
}

// Closes every open dialog window and message dialog.
inline void close_all_dialogs() {
  for (auto* w : Gtk::Window::list_toplevels())
    if (ADW_IS_MESSAGE_DIALOG(w->gobj()) || dynamic_cast<adw::DialogWindow*>(w)) w->close();
  uitest::pump(20);
}

// One page against a database file in a temp folder, with the toasts it raised. A test's show()
// builds `view` and shows it in `window`; what is left open goes before the database does.
template <class View, class Holder = std::unique_ptr<View>>
class PageTest : public test::TempDb {
 protected:
  void SetUp() override {
    TempDb::SetUp();
    uitest::app();
    uitest::style_once();
    adw::set_toast_listener([this](const std::string& t) { toasts.push_back(t); });
  }
  void TearDown() override {
    close_leftovers();
    if (window) window->destroy();
    view.reset();
    release();
    uitest::pump(20);
    adw::set_toast_listener(nullptr);
    restore();
    TempDb::TearDown();
  }
  // Dialogs a test left open, closed before the window goes.
  virtual void close_leftovers() {
    while (auto* d = open_dialog()) d->close();
    uitest::pump(20);
  }
  // Other widgets the test holds, let go together with the page.
  virtual void release() {}
  // Process-wide state a test may have changed, put back.
  virtual void restore() {}

  Holder view;
  Gtk::Window* window = nullptr;
  std::vector<std::string> toasts;
};

}  // namespace pursly::pagetest
