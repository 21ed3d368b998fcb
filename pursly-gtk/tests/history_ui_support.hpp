#pragma once
// Shared bits of the history page's display tests: its filter chips and the open alerts.
#include <adwaita.h>
#include <gtkmm.h>

#include <string>
#include <vector>

#include "pages/history/history_view.hpp"

namespace pursly::historytest {

// The filter chips in their order on the page.
inline std::vector<Gtk::ToggleButton*> chips(HistoryView& v) {
  std::vector<Gtk::ToggleButton*> out;
  for (auto* child = v.chip_box().get_first_child(); child; child = child->get_next_sibling())
    if (auto* wrapper = dynamic_cast<Gtk::FlowBoxChild*>(child))
      if (auto* chip = dynamic_cast<Gtk::ToggleButton*>(wrapper->get_child())) out.push_back(chip);
  return out;
}

inline Gtk::ToggleButton* chip(HistoryView& v, const std::string& label) {
  for (auto* c : chips(v))
    if (c->get_label().raw() == label) return c;
  return nullptr;
}

// Open alert dialogs, newest last.
inline std::vector<AdwMessageDialog*> open_alerts() {
  std::vector<AdwMessageDialog*> out;
  GListModel* toplevels = gtk_window_get_toplevels();
  for (guint i = 0; i < g_list_model_get_n_items(toplevels); ++i) {
    auto* w = static_cast<GObject*>(g_list_model_get_item(toplevels, i));
    if (ADW_IS_MESSAGE_DIALOG(w) && gtk_widget_get_visible(GTK_WIDGET(w))) out.push_back(ADW_MESSAGE_DIALOG(w));
    g_object_unref(w);
  }
  return out;
}

}  // namespace pursly::historytest
