#pragma once
// The insights page: streaks, achievements, a monthly or yearly recap and the month's spending
// anomalies. Every refresh rebuilds all rows from the database.
#include <gtkmm.h>

#include <functional>
#include <memory>

#include "compat/widgets.hpp"
#include "model/models.hpp"
#include "pages/background_read.hpp"
#include "pages/page_load.hpp"
#include "store/database.hpp"

namespace pursly {

class InsightsView {
 public:
  explicit InsightsView(std::shared_ptr<Database> db, PageLoad load = PageLoad::Now);
  InsightsView(const InsightsView&) = delete;
  InsightsView& operator=(const InsightsView&) = delete;

  Gtk::Widget& root() { return root_; }

  // Reloads streaks, achievements, anomalies and the recap for today.
  void refresh();
  // The recap and the anomalies of another month; streaks and achievements stay as they are.
  void show_month(int year, unsigned month);
  // Run with the category of an activated anomaly row; replaces the previous one.
  void set_on_navigate_category(std::function<void(Id)> callback);

  // Empties `list` and fills it with the recap of the month, or of the whole year when `year_mode`.
  static void populate_recap_static(const Database& db, Gtk::ListBox& list, bool year_mode, int year,
                                    unsigned month);

  // The parts a caller (and the tests) look at.
  Gtk::ListBox& streaks_list() { return streaks_list_; }
  Gtk::Box& achievements_box() { return achievements_box_; }
  Gtk::ListBox& recap_list() { return recap_list_; }
  Gtk::ListBox& anomalies_list() { return anomalies_list_; }
  Gtk::ToggleButton& month_toggle() { return month_toggle_; }
  Gtk::ToggleButton& year_toggle() { return year_toggle_; }

 private:
  void build();
  // Streaks and anomalies take a while on a long ledger: each starts its read and fills its list
  // when the result is in, the list before it staying until then.
  void load_streaks(Date today);
  void load_achievements();
  void load_anomalies(int year, unsigned month);
  void show_anomalies(const std::vector<Anomaly>& anomalies, const std::string& currency);

  Gtk::Box root_{Gtk::Orientation::VERTICAL, 0};
  std::shared_ptr<Database> db_;
  BackgroundRead streaks_read_{db_};
  BackgroundRead anomalies_read_{db_};
  Gtk::ListBox streaks_list_;
  Gtk::Box achievements_box_{Gtk::Orientation::VERTICAL, 0};
  Gtk::ListBox recap_list_;
  Gtk::ListBox anomalies_list_;

  std::shared_ptr<bool> recap_mode_ = std::make_shared<bool>(false);  // true: the whole year
  std::shared_ptr<int> recap_year_ = std::make_shared<int>(0);
  std::shared_ptr<unsigned> recap_month_ = std::make_shared<unsigned>(1);
  std::shared_ptr<std::function<void(Id)>> on_navigate_category_ = std::make_shared<std::function<void(Id)>>();

  Gtk::ScrolledWindow scroller_;
  Gtk::Box content_{Gtk::Orientation::VERTICAL, 20};
  adw::PreferencesGroup streaks_group_{"Streaks"};
  adw::PreferencesGroup achievements_group_{"Achievements"};
  adw::PreferencesGroup recap_group_{"Recap"};
  adw::PreferencesGroup anomalies_group_{"Spending Insights"};
  Gtk::Box recap_toggles_{Gtk::Orientation::HORIZONTAL, 0};
  Gtk::ToggleButton month_toggle_{"This Month"};
  Gtk::ToggleButton year_toggle_{"This Year"};
};

}  // namespace pursly
