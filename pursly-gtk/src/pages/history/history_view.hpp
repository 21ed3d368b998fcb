#pragma once
// The history page: one month of transactions grouped by day, newest first, with summary cards,
// a month navigator, search and filter chips, the anomaly banner, and a selection mode for bulk
// delete and recategorise.
//
// The list is a Gtk::ListView over the shown lines (day headers, rows, day footers), so only the
// lines near the viewport get widgets, whatever the size of the month.
#include <gtkmm.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "compat/toast.hpp"
#include "compat/widgets.hpp"
#include "model/models.hpp"
#include "pages/background_read.hpp"
#include "pages/history/history_state.hpp"
#include "pages/page_load.hpp"
#include "widgets/year_month.hpp"
#include "store/database.hpp"
#include "widgets/month_nav.hpp"

namespace pursly {

class HistoryListItem;
class HistoryLine;

class HistoryView {
 public:
  explicit HistoryView(std::shared_ptr<Database> db, PageLoad load = PageLoad::Now);
  ~HistoryView();
  HistoryView(const HistoryView&) = delete;
  HistoryView& operator=(const HistoryView&) = delete;

  Gtk::Widget& root() { return root_; }
  // The month shown; the main window writes it before refresh() and reads it when leaving.
  const MonthCell& shown() const { return shown_; }
  const std::shared_ptr<Database>& db() const { return db_; }
  Gtk::Label& month_label() { return month_label_; }

  // Reloads the month shown: list, chips, banner and cards. A month written into shown() since
  // the last load counts as a month change (filter chips and selection emptied).
  void refresh();
  // The month title markup; a month outside 1..12 is named "Unknown".
  static void update_month_label(Gtk::Label& label, int year, unsigned month, std::int64_t count);
  // The list narrows to exactly this category (tags and search stay).
  void set_category_filter(Id category_id);
  // Run by the anomaly banner's "View" button.
  // Run with the shown (year, month) when the insight banner's button is pressed.
  void set_on_navigate_insights(std::function<void(int, unsigned)> callback);

  // Shows another month, as the navigator's buttons and the month picker do.
  void show_month(YearMonth month);
  // Keys pause this long before the search filters, so quick typing filters once.
  static constexpr unsigned kSearchDelayMs = 30;

  // Opens the edit dialog of one transaction over `parent`; a change reloads the page.
  void open_edit_dialog(Gtk::Widget& parent, Id transaction_id);

  // --- parts the tests drive ---
  const history::HistoryState& state() const { return state_; }
  adw::ToastOverlay& toast_overlay() { return toast_overlay_; }
  Gtk::SearchEntry& search_entry() { return search_entry_; }
  Gtk::FlowBox& chip_box() { return chip_box_; }
  Gtk::Button& chip_fold_button() { return chip_fold_button_; }
  adw::Banner& anomaly_banner() { return anomaly_banner_; }
  Gtk::ListView& list_view() { return list_view_; }
  Gtk::ScrolledWindow& list_scroller() { return list_scroller_; }
  Gtk::Label& caption_label() { return caption_label_; }
  Gtk::Label& empty_label() { return empty_label_; }
  Gtk::Label& no_search_match_label() { return no_search_match_label_; }
  // The line under the list while a bulk write runs longer than a moment.
  Gtk::Box& progress_row() { return progress_row_; }
  Gtk::Label& progress_label() { return progress_label_; }
  // A bulk delete or move is being written.
  bool bulk_writing() const { return bulk_writing_; }
  adw::StatusPage& no_match_page() { return no_match_page_; }
  Gtk::Button& select_button() { return select_button_; }
  Gtk::ActionBar& selection_bar() { return selection_bar_; }
  Gtk::Label& selection_label() { return selection_label_; }
  Gtk::Button& select_all_button() { return select_all_button_; }
  Gtk::Button& bulk_delete_button() { return bulk_delete_button_; }
  Gtk::Button& recategorize_button() { return recategorize_button_; }
  Gtk::Button& prev_month_button() { return prev_month_button_; }
  Gtk::Button& next_month_button() { return next_month_button_; }
  Gtk::Label& summary_income_label() { return *summary_income_label_; }
  Gtk::Label& summary_expense_label() { return *summary_expense_label_; }
  Gtk::Label& summary_net_label() { return *summary_net_label_; }
  // Activates the shown line at `position` as a click or Enter would.
  void activate_line(guint position) { on_line_activated(position); }
  // Keyboard: moves the focus to the next (step 1) or previous (step -1) transaction row, from
  // the page's top into the first row and from the first row back to the search entry. False
  // when the focus is outside the list.
  bool move_row_focus(int step);
  // Page_Down (direction 1) and Page_Up (-1): the focus moves about a viewport's height of lines
  // to the nearest transaction row, ending on the month's last (or first) row. False when no row
  // has the focus.
  // Page_Up at the month's first row brings the page's top into view.
  bool move_row_focus_page(int direction);
  // Position of a transaction's row among the list's lines (line 0 is the top of the page).
  std::optional<guint> line_position(Id transaction_id) const;
  // Test seam: replaces the edit dialog (nullptr restores it).
  void set_edit_dialog_opener(std::function<void(Gtk::Widget&, Id)> opener) { edit_opener_ = std::move(opener); }

 private:
  void build();
  void connect_handlers();
  // Title, list, chips, banner and cards of the month shown.
  void reload_all();
  void update_title();
  void refresh_summary();
  // The month's daily and weekly averages above the list.
  void update_caption();
  // Starts the shown month's anomaly count; the banner shows it when it is in.
  void update_anomaly_banner();
  void show_anomaly_count(std::size_t count);
  void load_list();
  void show_lines(bool to_top);
  // Appends the shown items from `next` on to the list, a chunk per idle callback.
  void append_lines_later(std::size_t next);
  // Removes the lines past the shown items from the end, a chunk per idle callback.
  void drop_lines_later();
  void rebuild_chips();
  void sync_chips();
  // Shows the folded or the whole set of chips and labels the toggle.
  void apply_chip_fold();
  void on_chip_toggled(std::size_t chip_index, Gtk::ToggleButton& chip);
  void after_filter_change();
  void update_selection_widgets();

  void on_line_activated(guint position);
  bool on_list_key(guint keyval, Gdk::ModifierType state);
  void focus_item(std::size_t index);
  // On the current month, once the list is laid out: the TODAY header takes the keyboard focus.
  void focus_today_header_soon();
  std::optional<std::size_t> today_header_item() const;
  std::optional<std::size_t> focused_item(bool& in_page_top) const;
  void on_row_check_toggled(Id id, bool active);
  void toggle_selection_mode();
  void select_all_rows();
  void confirm_bulk_delete();
  using BulkWrite = std::function<void(const Database&, const std::vector<Id>&)>;
  // Shows a bulk action's outcome at once, then writes it on a worker; a failure puts the rows,
  // filter and selection back.
  void run_bulk_write(history::BulkChange change, const std::string& progress, BulkWrite write,
                      const std::string& done_toast);
  // Scrolls to the page's top and keeps it there while the list brings a focused line into view.
  void hold_scroll_at(double value);
  void show_recategorize_dialog();
  void recategorize_to(const Category& category);
  void confirm_row_delete(Id id, Gtk::Widget& button);

  std::string icon_for(const history::Row& row);
  HistoryListItem* make_line_widget();
  void bind_line(HistoryListItem& widget, const history::Item& item);

  std::shared_ptr<Database> db_;
  MonthCell shown_ = make_month_cell();
  BackgroundRead anomaly_read_{db_};
  // The month the banner speaks of, once a count has come in.
  std::optional<YearMonth> banner_month_;
  history::HistoryState state_;
  std::function<void(int, unsigned)> on_navigate_insights_;
  std::function<void(Gtk::Widget&, Id)> edit_opener_;
  // Dialog callbacks may outlive the page: they hold this weakly and do nothing once it is gone.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  std::set<HistoryListItem*> bound_rows_;
  HistoryListItem* today_header_ = nullptr;  // the bound line showing TODAY, if any
  sigc::connection fill_;  // lines still to append (append_lines_later)
  std::map<std::string, std::string> icon_names_;  // "icon|colour" -> icon name, per load
  std::vector<Gtk::ToggleButton*> chip_buttons_;  // in chip order, inside chip_box_
  bool chips_updating_ = false;
  bool chips_unfolded_ = false;   // the user asked for every chip; kept across months
  Gtk::Button chip_fold_button_;  // "+N more" / "Show fewer", last in chip_box_ when shown
  Date today_{};
  std::uint64_t loads_ = 0;  // month lists read so far
  bool bulk_writing_ = false;
  sigc::connection progress_timer_;

  Gtk::Box root_{Gtk::Orientation::VERTICAL, 0};
  adw::ToastOverlay toast_overlay_;
  // The part above the day lines scrolls with them: it is the list's first line.
  Gtk::Box page_top_{Gtk::Orientation::VERTICAL, 16};
  Glib::RefPtr<Gtk::ListItem> page_holder_;

  Gtk::Box cards_row_{Gtk::Orientation::HORIZONTAL, 12};
  Gtk::Label* summary_income_label_ = nullptr;
  Gtk::Label* summary_expense_label_ = nullptr;
  Gtk::Label* summary_net_label_ = nullptr;

  Gtk::Box nav_row_{Gtk::Orientation::HORIZONTAL, 12};
  Gtk::Button prev_month_button_;
  Gtk::Button month_button_;
  Gtk::Label month_label_;
  Gtk::Button next_month_button_;
  MonthPicker picker_;

  Gtk::Box search_row_{Gtk::Orientation::HORIZONTAL, 8};
  Gtk::SearchEntry search_entry_;
  Gtk::Button select_button_{"Select"};
  Gtk::FlowBox chip_box_;
  adw::Banner anomaly_banner_{"", "View"};

  Gtk::Box list_head_{Gtk::Orientation::VERTICAL, 0};
  Gtk::Label caption_label_;
  Gtk::Label empty_label_{"No transactions this month"};
  Gtk::Label no_search_match_label_{"No transactions match the search"};
  Gtk::ScrolledWindow list_scroller_;
  Glib::RefPtr<Gio::ListStore<HistoryLine>> lines_;
  Gtk::ListView list_view_;
  adw::StatusPage no_match_page_{"No matching transactions", "Try a different search term or clear the filters",
                                 "edit-find-symbolic"};

  Gtk::Box progress_row_{Gtk::Orientation::HORIZONTAL, 8};
  Gtk::Spinner progress_spinner_;
  Gtk::Label progress_label_;
  Gtk::ActionBar selection_bar_;
  Gtk::Label selection_label_{"0 selected"};
  Gtk::Button select_all_button_{"All"};
  Gtk::Button recategorize_button_{"Recategorize"};
  Gtk::Button bulk_delete_button_{"Delete"};
};

}  // namespace pursly
