#pragma once
// The budgets page: per-category budgets for the shown month with the monthly cap, the budget
// cycle, safe-to-spend, upcoming bills, insights and a what-if sandbox.
#include <gtkmm.h>

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <tuple>
#include <vector>

#include "compat/toast.hpp"
#include "compat/widgets.hpp"
#include "pages/background_read.hpp"
#include "pages/budgets/budgets_logic.hpp"
#include "pages/page_load.hpp"
#include "widgets/year_month.hpp"
#include "store/database.hpp"
#include "widgets/page_frame.hpp"
#include "widgets/month_nav.hpp"

namespace pursly {

class BudgetsView {
 public:
  explicit BudgetsView(std::shared_ptr<Database> db, PageLoad load = PageLoad::Now);
  BudgetsView(const BudgetsView&) = delete;
  BudgetsView& operator=(const BudgetsView&) = delete;

  Gtk::Widget& root() { return root_; }
  const MonthCell& shown() const { return shown_; }
  Gtk::Label& month_label() { return month_label_; }

  // Shows that month: stores it and reloads every section for it.
  void set_month(int year, unsigned month);
  // The month's period in the label ("%B %Y").
  static void update_month_label(Gtk::Label& label, int year, unsigned month);

  // Everything the page shows for the shown month, upcoming bills included: what a page built with
  // PageLoad::Now reads as it is built; the window runs it once when it first shows the page.
  void load_initial();
  // Month label and every loader, for the shown month.
  void reload_budgets_page();
  void load_budgets(int year, unsigned month);
  void update_cap_display(int year, unsigned month);
  void update_safe_to_spend(int year, unsigned month);
  void load_insights(int year, unsigned month);
  void show_insights(const std::vector<Anomaly>& found);

  void show_add_dialog(int year, unsigned month);
  void show_edit_dialog(const Budget& budget, int year, unsigned month);
  void show_cap_dialog();
  void copy_budgets_from_last_month();

  // Every action row below `widget` (a row is taken whole, not searched inside).
  static std::vector<Gtk::Widget*> collect_action_rows(Gtk::Widget& widget);

  // For tests and the shell.
  adw::PreferencesGroup& budgets_group() { return budgets_; }
  bool shows_empty_state() const { return empty_row_ != nullptr; }
  adw::PreferencesGroup& insights_group() { return insights_; }
  adw::PreferencesGroup& bills_group() { return bills_; }
  Gtk::Label& footer_label() { return footer_; }
  // The values the budget row at `index` draws its sparkline from (zeros until they are read).
  std::array<double, 4> row_sparkline(std::size_t index) const {
    return index < budget_rows_.size() ? *budget_rows_[index].sparkline : std::array<double, 4>{};
  }
  Gtk::Label& cap_label() { return cap_label_; }
  Gtk::LevelBar& cap_bar() { return cap_bar_; }
  Gtk::Label& safe_main_label() { return safe_main_; }
  Gtk::Label& safe_caption_label() { return safe_caption_; }
  Gtk::Button& prev_button() { return prev_; }
  Gtk::Button& next_button() { return next_; }
  Gtk::Button& add_button() { return add_button_; }
  Gtk::Button& copy_button() { return copy_button_; }
  Gtk::Button& cap_edit_button() { return cap_edit_; }
  Gtk::ToggleButton& calendar_toggle() { return calendar_; }
  Gtk::ToggleButton& payday_toggle() { return payday_; }
  Gtk::ToggleButton& rolling_toggle() { return rolling_; }
  Gtk::SpinButton& start_day_spin() { return start_spin_; }
  Gtk::SpinButton& period_spin() { return period_spin_; }
  Gtk::Box& start_day_row() { return start_row_; }
  Gtk::Box& period_row() { return period_row_; }
  Gtk::ToggleButton& what_if_toggle() { return what_if_; }
  Gtk::Button& apply_button() { return apply_; }
  adw::Banner& sandbox_banner() { return banner_; }
  // What-If amounts of the shown month, and of all months together.
  const std::map<Id, double>& sandbox_changes() const;
  std::size_t pending_sandbox_changes() const;

 private:
  void build();
  void connect_handlers();
  void show_month(int year, unsigned month);  // cells, label, full refresh
  void load_upcoming_bills();
  void set_budget_cycle_mode(const char* mode, bool show_start_day, bool show_period);
  void toggle_what_if();
  void apply_what_if_changes();
  // Budget dialogs' save: to the database, or into the sandbox while What-If is on.
  bool save_budget(Gtk::Window& dialog, Id category_id, int year, unsigned month, double amount, bool rollover,
                   const char* done);

  std::shared_ptr<Database> db_;
  MonthCell shown_ = make_month_cell();
  BackgroundRead insights_read_{db_};
  // The month the insights card shows, once its anomalies have come in.
  std::optional<std::pair<int, unsigned>> insights_month_;
  PageFrame root_;
  adw::ToastOverlay& overlay_ = root_.overlay();
  Gtk::Box& content_ = root_.content();

  Gtk::Box nav_{Gtk::Orientation::HORIZONTAL, 12};
  Gtk::Button prev_;
  Gtk::Button month_button_;
  Gtk::Label month_label_;
  Gtk::Button next_;
  MonthPicker picker_;
  Gtk::MenuButton cycle_button_;
  Gtk::Popover cycle_popover_;
  Gtk::Box cycle_box_{Gtk::Orientation::VERTICAL, 8};
  Gtk::Box cycle_toggles_{Gtk::Orientation::HORIZONTAL, 0};
  Gtk::ToggleButton calendar_{"Calendar"};
  Gtk::ToggleButton payday_{"Payday"};
  Gtk::ToggleButton rolling_{"Rolling"};
  Gtk::Box start_row_{Gtk::Orientation::HORIZONTAL, 8};
  Gtk::SpinButton start_spin_;
  Gtk::Box period_row_{Gtk::Orientation::HORIZONTAL, 8};
  Gtk::SpinButton period_spin_;

  adw::Banner banner_{"Sandbox Mode - changes are not saved", "Exit"};
  Gtk::Box what_if_row_{Gtk::Orientation::HORIZONTAL, 8};
  Gtk::ToggleButton what_if_{"What-If"};
  Gtk::Button apply_{"Apply Changes"};

  Gtk::Box safe_card_{Gtk::Orientation::VERTICAL, 4};
  Gtk::Label safe_main_{"--/day"};
  Gtk::Label safe_caption_;
  adw::PreferencesGroup insights_{"INSIGHTS"};
  adw::PreferencesGroup bills_{"UPCOMING BILLS"};

  Gtk::Box cap_card_{Gtk::Orientation::VERTICAL, 6};
  Gtk::Button cap_edit_;
  Gtk::Label cap_label_;
  Gtk::LevelBar cap_bar_;

  Gtk::Label footer_;
  adw::PreferencesGroup budgets_{"BUDGETS"};
  GtkWidget* empty_row_ = nullptr;  // the empty state's row while it is shown
  // A budget's row, kept across reloads: a month change rewrites the rows in place, as building
  // them anew costs more than the rest of the page.
  struct BudgetRowWidgets {
    adw::ActionRow* row = nullptr;
    Gtk::Image* icon = nullptr;
    Gtk::DrawingArea* spark = nullptr;
    std::shared_ptr<std::array<double, 4>> sparkline;
    Gtk::Label* spent = nullptr;
    Gtk::Label* total = nullptr;
    Gtk::Label* remaining = nullptr;
    Gtk::LevelBar* bar = nullptr;
    Gtk::Label* pace = nullptr;
    // What activating the row edits.
    std::shared_ptr<std::tuple<Budget, int, unsigned>> target;
  };
  std::vector<BudgetRowWidgets> budget_rows_;
  // The sparklines' totals take a while on a long ledger: they are read off the UI thread and the
  // rows drawn again when they are in; the last month's stay meanwhile when it is shown again.
  BackgroundRead sparkline_read_{db_};
  std::optional<std::pair<int, unsigned>> sparkline_month_;
  budgets::SparklineTotals sparkline_totals_;
  void show_sparklines(int year, unsigned month);
  BudgetRowWidgets make_budget_row();
  void fill_budget_row(BudgetRowWidgets& w, const budgets::BudgetRow& r, int year, unsigned month, Date today);

  Gtk::Box button_row_{Gtk::Orientation::HORIZONTAL, 12};
  Gtk::Button add_button_{"Add Budget"};
  Gtk::Button copy_button_{"Copy from last month"};

  bool sandbox_ = false;
  // What-If amounts by month key ("2026-03"), then by category: each change belongs to the
  // month it was made in.
  std::map<std::string, std::map<Id, double>> sandboxes_;
  // Dialog handlers hold this weakly: a dialog left open never outlives the page's widgets.
  std::shared_ptr<BudgetsView*> alive_;
};

}  // namespace pursly
