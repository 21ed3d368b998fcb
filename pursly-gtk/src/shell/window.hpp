#pragma once
// The main window: a sidebar of the pages in three titled sections plus Settings, and the page
// stack. It builds the log page with the window and every other page in idle time after the first
// frame, where each page of the main list also reads its data once (a page shown or asked for
// sooner is built then), carries the shown month between the month pages, reloads a page, once, whenever it
// is entered, handles the keyboard shortcuts and saves its size when closed.
#include <gtkmm.h>

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "compat/widgets.hpp"
#include "model/models.hpp"
#include "shell/navigation.hpp"
#include "widgets/year_month.hpp"
#include "store/database.hpp"

namespace pursly {

class LogView;
class HistoryView;
class ChartsView;
class BudgetsView;
class InsightsView;
class GoalsView;
class ForecastView;
class RecurringView;
class SubscriptionsView;
class WishlistView;
class CreditCardsView;
class SettingsView;

class MainWindow : public std::enable_shared_from_this<MainWindow> {
 public:
  static std::shared_ptr<MainWindow> create(const Glib::RefPtr<Gtk::Application>& app, std::shared_ptr<Database> db);
  ~MainWindow();
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;

  Gtk::ApplicationWindow& window() { return *window_; }
  const std::shared_ptr<LogView>& log_view() const { return log_view_; }
  // The other pages are built on first use: asking for one builds it.
  const std::shared_ptr<HistoryView>& history_view();
  const std::shared_ptr<ChartsView>& charts_view();
  const std::shared_ptr<BudgetsView>& budgets_view();
  const std::shared_ptr<InsightsView>& insights_view();
  const std::shared_ptr<SettingsView>& settings_view();
  // Whether the page of that stack name has been built.
  bool is_page_built(std::string_view page) const;
  // Builds the page of that stack name if it is not built yet.
  // Builds the page if it is not built yet. `in_steps` (idle time) leaves Settings' sub-pages to
  // later slices; any other call gets the page whole.
  void ensure_page(std::string_view page, bool in_steps = false);
  Gtk::ListBox& sidebar() { return sidebar_; }
  Gtk::ListBox& bottom_list() { return bottom_list_; }
  Gtk::Stack& stack() { return stack_; }
  adw::NavigationPage& content_page() { return content_page_; }
  const MonthCell& shared_month() const { return shared_month_; }

  // Shows the window (again) and raises it. gtkmm drops a hidden window from its application, so
  // this joins it back first.
  void present();
  // The log page with its expense (false) or income (true) choice, amount focused shortly after.
  void switch_to_log(bool income);
  void switch_to_history_filtered(Id category_id);
  void switch_to_insights();
  // The insights page with the recap and insights of that month (the history banner's month).
  void switch_to_insights(int year, unsigned month);
  // Writes window_width, window_height and window_maximized; write errors are ignored.
  void save_window_state(const Database& db);
  // Saves the window state and quits the application (Ctrl+Q).
  void quit();
  // A new shortcuts window, transient for the main window.
  void show_shortcuts_window();
  // With a tray the window only hides on close; without one, closing quits so the app can be left.
  void set_tray_available(bool available) { tray_available_ = available; }

  // After data was changed outside the pages (the Quick Add window): the page in view reads again.
  void refresh_shown_page();

  // The key handler (Control shortcuts); true when the key was handled.
  bool handle_shortcut_key(guint keyval, Gdk::ModifierType state);

  static Gtk::ListBoxRow* make_sidebar_row(const SidebarRow& row);
  // Tests: whether windows made from now on build their pages in idle time (on by default).
  static void set_idle_builds(bool on);

 private:
  MainWindow(const Glib::RefPtr<Gtk::Application>& app, std::shared_ptr<Database> db);
  void build_log_page();
  void build_sidebar();
  // `reveal`: on a folded (narrow) window, also bring the content column forward.
  void show_page(const SidebarRow& row, bool reveal = true);
  void reveal_content();
  void on_sidebar_row_selected(Gtk::ListBoxRow* row);
  // Carries the shown month, shows the page and reloads it.
  void enter_page(const SidebarRow& row, bool reveal = true);
  void on_settings_row_selected(Gtk::ListBoxRow* row);
  // Selects the row and shows its page, which reloads once however the switch began.
  void select_main_row(std::size_t number);
  void scroll_to_row(Gtk::ListBoxRow& row);
  void select_settings();
  void reload_log_categories();
  void refresh_entered(std::string_view page);
  // The first page not built yet: the main list in its order, then Settings.
  std::optional<std::string_view> next_page_to_build() const;
  // One idle slice: builds the next page not built, or else has the next page not read yet read
  // its data out of view; false when nothing is left.
  bool build_next_page();
  void refresh_after_data_reset();
  bool on_close_request();
  // The application while it exists; empty after it is gone.
  Glib::RefPtr<Gtk::Application> app() const;

  // Weak: the application keeps the window, and a strong handle back would keep both (and the
  // database connection) alive past the end of the program.
  mutable GWeakRef app_ref_;
  std::shared_ptr<Database> db_;

  std::shared_ptr<LogView> log_view_;
  std::shared_ptr<HistoryView> history_view_;
  std::shared_ptr<ChartsView> charts_view_;
  std::shared_ptr<BudgetsView> budgets_view_;
  std::shared_ptr<InsightsView> insights_view_;
  std::shared_ptr<GoalsView> goals_view_;
  std::shared_ptr<ForecastView> forecast_view_;
  std::shared_ptr<RecurringView> recurring_view_;
  std::shared_ptr<SubscriptionsView> subscriptions_view_;
  std::shared_ptr<WishlistView> wishlist_view_;
  std::shared_ptr<CreditCardsView> credit_cards_view_;
  std::shared_ptr<SettingsView> settings_view_;

  MonthCell shared_month_ = make_month_cell();
  // Pages that have read their data (refresh_entered).
  std::set<std::string, std::less<>> loaded_pages_{"log"};
  bool tray_available_ = false;
  sigc::connection idle_builds_;

  Gtk::Stack stack_;
  Gtk::ScrolledWindow log_scroller_, history_scroller_;
  Gtk::ListBox sidebar_;
  Gtk::ListBox bottom_list_;
  Gtk::ScrolledWindow sidebar_scroller_;
  Gtk::Box sidebar_box_{Gtk::Orientation::VERTICAL, 0};
  Gtk::Separator sidebar_separator_{Gtk::Orientation::HORIZONTAL};
  adw::NavigationPage sidebar_page_{"Pursly"};
  adw::NavigationPage content_page_{"Log"};
  std::unique_ptr<adw::NavigationSplitView> split_view_;
  std::unique_ptr<Gtk::ApplicationWindow> window_;
};

// "window_width"/"window_height" as a signed 32-bit decimal (an optional sign allowed), else the
// default; a size below 1 counts as missing.
int stored_window_size(const Database& db, std::string_view key, int fallback);

}  // namespace pursly
