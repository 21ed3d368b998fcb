#pragma once
// The fixture of the settings page display tests: the whole settings page shown on one sub-page.
#include <memory>

#include "page_ui_support.hpp"
#include "pages/settings/settings_view.hpp"
#include "ui_env.hpp"

namespace pursly::pagetest {

class SettingsPageTest : public PageTest<SettingsView> {
 protected:
  void close_leftovers() override { close_all_dialogs(); }
  // A test may switch the theme; the next starts from the system's.
  void restore() override { SettingsView::apply_theme("system"); }
  void show(const char* sub_page) {
    view = std::make_unique<SettingsView>(db_, uitest::app());
    window = uitest::show_in_window(view->root());
    window->set_default_size(900, 700);
    view->stack().set_visible_child(sub_page);
    uitest::pump(50);
  }
};

}  // namespace pursly::pagetest
