#pragma once
// The insights page: streaks, achievements, spending anomalies and the monthly or yearly recap.
// Until the analysis pages land it says what it will hold.
#include <gtkmm.h>

#include <functional>
#include <memory>

#include "compat/widgets.hpp"
#include "model/models.hpp"
#include "store/database.hpp"

namespace pursly {

class InsightsView {
 public:
  explicit InsightsView(std::shared_ptr<Database> db);
  InsightsView(const InsightsView&) = delete;
  InsightsView& operator=(const InsightsView&) = delete;

  Gtk::Widget& root() { return root_; }

  // Reloads streaks, achievements, anomalies and the recap.
  void refresh();
  // Run with the category of an activated anomaly row.
  void set_on_navigate_category(std::function<void(Id)> callback);

 private:
  std::shared_ptr<Database> db_;
  Gtk::Box root_{Gtk::Orientation::VERTICAL, 0};
  adw::StatusPage placeholder_;
  std::function<void(Id)> on_navigate_category_;
};

}  // namespace pursly
