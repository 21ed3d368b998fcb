#pragma once
// The forecast page: the six-month cash-flow projection of the database, one row per month.
#include <gtkmm.h>

#include <memory>
#include <vector>

#include "compat/toast.hpp"
#include "compat/widgets.hpp"
#include "pages/page_load.hpp"
#include "store/database.hpp"

namespace pursly {

class ForecastView {
 public:
  explicit ForecastView(std::shared_ptr<Database> db, PageLoad load = PageLoad::Now);
  ForecastView(const ForecastView&) = delete;
  ForecastView& operator=(const ForecastView&) = delete;

  Gtk::Widget& root() { return root_; }
  // Rebuilds the projection from the database: when the page is shown, and after a data reset.
  void reload();

  // What the page shows now (for callers and tests): the rows of the projection group, in order,
  // and the closing balance label (nullptr when there is none).
  const std::vector<adw::ActionRow*>& rows() const { return rows_; }
  Gtk::Label* footer() const { return footer_; }

 private:
  std::shared_ptr<Database> db_;
  Gtk::Box root_{Gtk::Orientation::VERTICAL, 0};
  adw::ToastOverlay overlay_;
  Gtk::ScrolledWindow scroller_;
  adw::Clamp clamp_{700};
  Gtk::Box content_{Gtk::Orientation::VERTICAL, 20};
  Gtk::Box header_{Gtk::Orientation::VERTICAL, 4};
  Gtk::Label header_title_{"CASH FLOW FORECAST"};
  Gtk::Label header_caption_{"Based on recurring transactions and 3-month averages"};
  adw::PreferencesGroup* group_ = nullptr;
  Gtk::Label* footer_ = nullptr;
  std::vector<adw::ActionRow*> rows_;
};

}  // namespace pursly
