#pragma once
// Thin C++ over libadwaita's C API (there is no C++ binding for it here).
//
// - wrap<T>(): gtkmm wrapper of a fresh Adw widget (managed and floating, like make_managed).
// - signal<"name", Sig>(obj): sigc++ proxy for any GObject signal of a wrapped object; the
//   connection follows sigc::trackable, so a handler bound to a destroyed receiver is dropped.
// - connect(): a std::function on a non-widget GObject (AdwStyleManager, AdwToast), freed with it.
// - Style-manager helpers for the colour scheme.
#include <adwaita.h>
#include <gtkmm.h>

#include <algorithm>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace pursly::adw {

// The gtkmm wrapper of an Adw widget: the nearest gtkmm base class (an AdwActionRow becomes a
// Gtk::ListBoxRow, most others a Gtk::Widget). Never take_copy a fresh widget: it would leak.
template <class T = Gtk::Widget>
T* wrap(GtkWidget* widget) {
  return dynamic_cast<T*>(Glib::wrap(widget));
}

// Raw C object of any gtkmm widget, cast to an Adw type: adw_cast<AdwActionRow>(row).
template <class C, class W>
C* adw_cast(W& widget) {
  return reinterpret_cast<C*>(widget.gobj());
}

namespace detail {
template <std::size_t N>
struct SignalName {
  char text[N];
  constexpr SignalName(const char (&s)[N]) { std::copy_n(s, N, text); }
};

template <SignalName Name, class Sig>
struct SignalInfo;

template <SignalName Name, class R, class... A>
struct SignalInfo<Name, R(A...)> {
  static R callback(GObject*, A... args, void* data) {
    try {
      if (auto* slot = Glib::SignalProxyNormal::data_to_slot(data))
        return (*static_cast<sigc::slot<R(A...)>*>(slot))(args...);
    } catch (...) {
      Glib::exception_handlers_invoke();
    }
    if constexpr (!std::is_void_v<R>) return R{};
  }
  static inline const Glib::SignalProxyInfo info{Name.text, G_CALLBACK(&callback), G_CALLBACK(&callback)};
};
}  // namespace detail

// signal<"apply">(row).connect(...); signal<"response", void(const char*)>(dialog).connect(...).
// Argument types are the C signal's, after the emitting object.
template <detail::SignalName Name, class Sig = void()>
Glib::SignalProxy<Sig> signal(Glib::ObjectBase& object) {
  return Glib::SignalProxy<Sig>(&object, &detail::SignalInfo<Name, Sig>::info);
}

// Connects a handler without arguments to a signal of a plain GObject; the handler lives until the
// object is finalized or the returned id is disconnected.
gulong connect(gpointer object, const char* signal, std::function<void()> handler);

// --- style manager (colour scheme, dark flag) ---
enum class ColorScheme { System, ForceLight, ForceDark };
void set_color_scheme(ColorScheme scheme);
bool is_dark();
bool is_high_contrast();
// Runs `handler` with the new dark flag whenever it changes, for the life of the process.
void on_dark_changed(std::function<void(bool)> handler);

// Text for Pango markup properties (row titles, toast titles): shown exactly as typed.
std::string escape_markup(std::string_view text);

}  // namespace pursly::adw
