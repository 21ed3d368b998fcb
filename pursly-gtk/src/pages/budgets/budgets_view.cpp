/*
 * Builds the budgets page once, then refills the same widgets whenever the month, the stored data
 * or the sandbox changes. The month lives in shown_, and reload_budgets_page() reads it and
 * refreshes the cards in turn; navigation, cycle modes and successful edits end in that call. Most
 * figures are read on the spot, while sparklines and anomalies come from background reads that
 * deliver later on the main loop. In what-if mode edits collect in sandboxes_, keyed by month,
 * until they are applied in one transaction or dropped. The constructor connects handlers last, so
 * setting initial values triggers none of them.
 */
#include "pages/budgets/budgets_view.hpp"

#include <adwaita.h>
#include <fmt/format.h>

#include <exception>
#include <string>
#include <vector>

#include "compat/dialogs.hpp"
#include "pages/budgets/budgets_logic.hpp"
#include "services/expr.hpp"
#include "theme/icon_theme.hpp"
#include "util/clock.hpp"
#include "util/dates.hpp"
#include "widgets/category_combo.hpp"
#include "widgets/numpad.hpp"

namespace pursly {

namespace {

// Walks the tree depth first, since a preferences group keeps its rows inside internal boxes and
// lists rather than as direct children. The walk stops at an action row and does not look inside
// it.
void collect_rows(GtkWidget* widget, std::vector<Gtk::Widget*>& out) {
  for (GtkWidget* c = gtk_widget_get_first_child(widget); c; c = gtk_widget_get_next_sibling(c)) {
    if (ADW_IS_ACTION_ROW(c))
      out.push_back(Glib::wrap(c));
    else
      collect_rows(c, out);
  }
}

void clear_group(adw::PreferencesGroup& group) {
  // The rows are gathered into a list before the first removal, so removing them does not pull
  // siblings out from under the walk. A plain preferences row is not found this way.
  for (Gtk::Widget* row : BudgetsView::collect_action_rows(group)) group.remove(*row);
}

Gtk::Button* pill_button(const char* label, const char* style) {
  auto* b = Gtk::make_managed<Gtk::Button>(label);
  b->add_css_class(style);
  b->add_css_class("pill");
  return b;
}

void round_arrow(Gtk::Button& b, const char* icon, const char* tooltip) {
  b.set_icon_name(icon);
  b.add_css_class("flat");
  b.add_css_class("circular");
  b.set_tooltip_text(tooltip);
}

// Both classes come off first because the bars are reused: one that went from "error" to "warning"
// would otherwise carry both. `on` and `off` are just the two names to clear; the class added is
// `level` itself, and an empty level leaves the bar plain.
void set_level(Gtk::Widget& w, std::string_view level, const char* on, const char* off) {
  w.remove_css_class(on);
  w.remove_css_class(off);
  if (!level.empty()) w.add_css_class(std::string(level));
}

std::string icon_for(const std::string& icon, const std::optional<std::string>& color) {
  return color ? get_tinted_icon_name(icon, *color) : icon;
}

using adw::DialogFrame;
using adw::make_dialog_frame;

adw::EntryRow* amount_row(const char* title) {
  auto* row = Gtk::make_managed<adw::EntryRow>(title);
  // The purpose is a hint to input methods and does not restrict what is typed, so the dialogs
  // still parse the text on saving.
  row->set_input_purpose(Gtk::InputPurpose::NUMBER);
  attach_numpad(*row);
  return row;
}

adw::SwitchRow* rollover_row(bool on) {
  auto* row = Gtk::make_managed<adw::SwitchRow>("Rollover", "Carry unspent budget to next month");
  row->set_active(on);
  return row;
}

Gtk::Label* label_with(const std::string& text, std::initializer_list<const char*> classes) {
  auto* l = Gtk::make_managed<Gtk::Label>(text);
  for (const char* c : classes) l->add_css_class(c);
  return l;
}

}  // namespace

// alive_ holds a pointer back to this view; dialogs keep weak references to it and give up once it
// has gone. Without PageLoad::Now the cards stay unfilled until load_initial() or another reload
// runs.
BudgetsView::BudgetsView(std::shared_ptr<Database> db, PageLoad load)
    : db_(std::move(db)), alive_(std::make_shared<BudgetsView*>(this)) {
  build();
  if (load == PageLoad::Now) load_initial();
  connect_handlers();
}

void BudgetsView::load_initial() { reload_budgets_page(); }

// Lays the page out from top to bottom and reads nothing but the cycle settings; the other figures
// arrive with the first reload. The order of the append calls on content_ is the order on screen.
void BudgetsView::build() {
  // Navigation row.
  nav_.set_halign(Gtk::Align::CENTER);
  nav_.set_margin_top(12);
  nav_.set_margin_bottom(12);
  round_arrow(prev_, "go-previous-symbolic", "Previous month");
  round_arrow(next_, "go-next-symbolic", "Next month");
  month_button_.add_css_class("flat");
  month_button_.set_tooltip_text("Pick a month");
  month_label_.add_css_class("month-nav-label");
  month_label_.set_width_chars(18);
  hold_label_width(month_label_, month_label_samples());
  month_button_.set_child(month_label_);
  // The aliasing constructor gives the picker a pointer to the year field that shares ownership of
  // the whole month. The picker thus sees the current year without a copy, and the field lives as
  // long as either side needs it.
  picker_ = build_month_picker(month_button_, std::shared_ptr<const std::int32_t>(shown_, &shown_->year));
  nav_.append(prev_);
  nav_.append(month_button_);
  nav_.append(next_);

  // Budget cycle popover. Its initial state is set here, before any handler is connected.
  cycle_button_.set_icon_name("emblem-system-symbolic");
  cycle_button_.add_css_class("flat");
  cycle_button_.set_tooltip_text("Budget cycle settings");
  cycle_box_.set_margin(12);
  cycle_box_.append(*label_with("Budget Cycle", {"heading"}));
  cycle_toggles_.add_css_class("linked");
  for (Gtk::ToggleButton* t : {&calendar_, &payday_, &rolling_}) {
    t->set_hexpand(true);
    cycle_toggles_.append(*t);
  }
  // Grouping makes the three toggles exclusive, so activating the stored mode below turns the
  // others off.
  payday_.set_group(calendar_);
  rolling_.set_group(calendar_);
  BudgetCycleMode mode = BudgetCycleMode::Calendar;
  try {
    mode = db_->get_budget_cycle_mode();
  } catch (const std::exception&) {
  }
  (mode == BudgetCycleMode::Payday ? payday_ : mode == BudgetCycleMode::Rolling ? rolling_ : calendar_)
      .set_active(true);
  cycle_box_.append(cycle_toggles_);
  // A failed read leaves `stored` empty, which read_whole_setting() answers with the fallback, so
  // the popover can be built either way.
  auto read_number = [this](const char* key, double fallback) {
    std::optional<std::string> stored;
    try {
      stored = db_->get_setting(key);
    } catch (const std::exception&) {
    }
    return budgets::read_whole_setting(stored, fallback);
  };
  // The range has to come before the value: GTK clamps a value to the adjustment's range, so a
  // stored start day of 45 shows as 31.
  start_spin_.set_range(1, 31);
  start_spin_.set_increments(1, 1);
  start_spin_.set_value(read_number("budget_cycle_start_day", 1));
  period_spin_.set_range(7, 90);
  period_spin_.set_increments(1, 1);
  period_spin_.set_value(read_number("budget_cycle_days", 30));
  start_row_.append(*Gtk::make_managed<Gtk::Label>("Start day:"));
  start_row_.append(start_spin_);
  period_row_.append(*Gtk::make_managed<Gtk::Label>("Period days:"));
  period_row_.append(period_spin_);
  // The toggles have no handlers yet, so the rows' visibility is taken from them directly; later
  // on set_budget_cycle_mode() keeps it in step.
  start_row_.set_visible(payday_.get_active());
  period_row_.set_visible(rolling_.get_active());
  cycle_box_.append(start_row_);
  cycle_box_.append(period_row_);
  cycle_popover_.set_child(cycle_box_);
  cycle_button_.set_popover(cycle_popover_);
  nav_.append(cycle_button_);
  content_.append(nav_);

  // Sandbox banner and the What-If row.
  banner_.set_revealed(false);
  content_.append(banner_);
  what_if_row_.set_halign(Gtk::Align::CENTER);
  what_if_row_.set_margin_bottom(4);
  what_if_.add_css_class("flat");
  what_if_.set_tooltip_text("Experiment with budget changes");
  apply_.add_css_class("suggested-action");
  apply_.add_css_class("pill");
  // Stays hidden until toggle_what_if() opens the sandbox, as there is nothing to apply before.
  apply_.set_visible(false);
  what_if_row_.append(what_if_);
  what_if_row_.append(apply_);
  content_.append(what_if_row_);

  // SAFE TO SPEND card.
  safe_card_.add_css_class("card");
  safe_card_.set_margin_start(4);
  safe_card_.set_margin_end(4);
  auto* safe_title = label_with("SAFE TO SPEND", {"caption", "dim-label"});
  safe_title->set_halign(Gtk::Align::START);
  safe_title->set_margin_top(12);
  safe_title->set_margin_start(12);
  safe_main_.add_css_class("title-1");
  safe_main_.set_halign(Gtk::Align::START);
  safe_main_.set_margin_start(12);
  safe_caption_.add_css_class("caption");
  safe_caption_.add_css_class("dim-label");
  safe_caption_.set_halign(Gtk::Align::START);
  safe_caption_.set_margin_start(12);
  safe_caption_.set_margin_bottom(12);
  safe_card_.append(*safe_title);
  safe_card_.append(safe_main_);
  safe_card_.append(safe_caption_);
  content_.append(safe_card_);

  content_.append(insights_);
  content_.append(bills_);

  // Monthly cap card.
  cap_card_.add_css_class("card");
  cap_card_.set_margin_start(4);
  cap_card_.set_margin_end(4);
  auto* header = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
  header->set_margin_top(12);
  header->set_margin_start(12);
  header->set_margin_end(12);
  auto* cap_title = label_with("Monthly Cap", {"heading"});
  cap_title->set_halign(Gtk::Align::START);
  cap_title->set_hexpand(true);
  cap_edit_.set_icon_name("tabler-edit");
  cap_edit_.add_css_class("flat");
  cap_edit_.add_css_class("circular");
  cap_edit_.set_tooltip_text("Set monthly cap");
  header->append(*cap_title);
  header->append(cap_edit_);
  cap_label_.add_css_class("dim-label");
  cap_label_.set_halign(Gtk::Align::START);
  cap_label_.set_margin_start(12);
  cap_label_.set_margin_end(12);
  // The same 0 to 1 range that cap_display() yields for its value.
  cap_bar_.set_min_value(0.0);
  cap_bar_.set_max_value(1.0);
  cap_bar_.set_value(0.0);
  cap_bar_.set_margin_start(12);
  cap_bar_.set_margin_end(12);
  cap_bar_.set_margin_bottom(12);
  cap_card_.append(*header);
  cap_card_.append(cap_label_);
  cap_card_.append(cap_bar_);
  content_.append(cap_card_);

  footer_.add_css_class("dim-label");
  footer_.set_halign(Gtk::Align::CENTER);
  content_.append(footer_);
  content_.append(budgets_);

  button_row_.set_halign(Gtk::Align::CENTER);
  button_row_.set_margin_top(8);
  add_button_.add_css_class("suggested-action");
  add_button_.add_css_class("pill");
  add_button_.set_halign(Gtk::Align::CENTER);
  add_button_.set_margin_top(8);
  copy_button_.add_css_class("flat");
  copy_button_.add_css_class("pill");
  copy_button_.set_halign(Gtk::Align::CENTER);
  button_row_.append(add_button_);
  button_row_.append(copy_button_);
  content_.append(button_row_);
}

// Runs after build() has put the stored values in place, so restoring a mode or a spin value does
// not write it back. These handlers sit on the page's own widgets and capture `this` plainly,
// unlike the save and delete handlers of the dialogs, which go through alive_.
void BudgetsView::connect_handlers() {
  prev_.signal_clicked().connect([this] {
    // The month is read at the click, so repeated clicks step on from wherever the page is:
    // January 2025 goes to December 2024.
    const auto m = budgets::month_before(shown_->year, shown_->month);
    show_month(m.year, m.month);
  });
  next_.signal_clicked().connect([this] {
    const auto m = budgets::month_after(shown_->year, shown_->month);
    show_month(m.year, m.month);
  });
  month_button_.signal_clicked().connect([this] { popup_month_picker(*picker_.popover); });
  for (unsigned m = 1; m <= 12; ++m) {
    // `m` is captured by value, so the buttons keep different month numbers; the array counts from
    // 0, hence m - 1. The year is the picker's own, read at the click, not the one on show.
    picker_.months[m - 1]->signal_clicked().connect([this, m] {
      show_month(*picker_.picker_year, m);
      picker_.popover->popdown();
    });
  }
  picker_.today->signal_clicked().connect([this] {
    const YearMonth today = current_year_month();
    show_month(today.year, today.month);
    picker_.popover->popdown();
  });

  calendar_.signal_toggled().connect([this] {
    // Switching modes emits toggled twice, for the button going off and for the one going on.
    // Testing for the active one keeps it to a single write and reload.
    if (calendar_.get_active()) set_budget_cycle_mode("calendar", false, false);
  });
  payday_.signal_toggled().connect([this] {
    if (payday_.get_active()) set_budget_cycle_mode("payday", true, false);
  });
  rolling_.signal_toggled().connect([this] {
    if (rolling_.get_active()) set_budget_cycle_mode("rolling", false, true);
  });
  start_spin_.signal_value_changed().connect([this] {
    try {
      db_->set_setting("budget_cycle_start_day", budgets::spin_setting_text(start_spin_.get_value()));
    } catch (const std::exception&) {
    }
  });
  period_spin_.signal_value_changed().connect([this] {
    try {
      db_->set_setting("budget_cycle_days", budgets::spin_setting_text(period_spin_.get_value()));
    } catch (const std::exception&) {
    }
  });

  what_if_.signal_toggled().connect([this] { toggle_what_if(); });
  // Turning the toggle off emits its signal, so the banner's button leaves the sandbox through
  // toggle_what_if(), just as the toggle does.
  banner_.signal_button_clicked().connect([this] { what_if_.set_active(false); });
  apply_.signal_clicked().connect([this] { apply_what_if_changes(); });
  cap_edit_.signal_clicked().connect([this] { show_cap_dialog(); });
  add_button_.signal_clicked().connect([this] { show_add_dialog(shown_->year, shown_->month); });
  copy_button_.signal_clicked().connect([this] { copy_budgets_from_last_month(); });
}

void BudgetsView::set_month(int year, unsigned month) { show_month(year, month); }

void BudgetsView::update_month_label(Gtk::Label& label, int year, unsigned month) {
  label.set_text(format_date_pattern(make_date(year, month, 1), "%B %Y"));
}

// Writes into the shared month in place instead of replacing the pointer, since the month picker
// points at the same year field.
void BudgetsView::show_month(int year, unsigned month) {
  *shown_ = {year, month};
  reload_budgets_page();
}

// Year and month are copied once, so the cards are filled for the same month. The label and the
// figures read directly are up to date on return; sparklines and insights may follow later. The
// bills card takes no month and does not follow the navigation.
void BudgetsView::reload_budgets_page() {
  const int year = shown_->year;
  const unsigned month = shown_->month;
  update_month_label(month_label_, year, month);
  load_budgets(year, month);
  update_cap_display(year, month);
  update_safe_to_spend(year, month);
  load_insights(year, month);
  load_upcoming_bills();
}

// Returns a reference, so a month without changes needs a map that outlives the call: the static
// empty one. A reference to a real entry lasts until that entry is erased, which clearing
// sandboxes_ does.
const std::map<Id, double>& BudgetsView::sandbox_changes() const {
  static const std::map<Id, double> none;
  const auto it = sandboxes_.find(month_key(shown_->year, shown_->month));
  return it == sandboxes_.end() ? none : it->second;
}

std::size_t BudgetsView::pending_sandbox_changes() const {
  std::size_t n = 0;
  // Counts over all months and not just the one shown: two changes in March and one in April give
  // 3.
  for (const auto& [key, changes] : sandboxes_) n += changes.size();
  return n;
}

// An action row passed in yields just itself; otherwise the rows beneath the widget come back in
// tree order. The pointers are borrowed, so the caller must not delete them.
std::vector<Gtk::Widget*> BudgetsView::collect_action_rows(Gtk::Widget& widget) {
  std::vector<Gtk::Widget*> out;
  if (ADW_IS_ACTION_ROW(widget.gobj())) {
    out.push_back(&widget);
    return out;
  }
  collect_rows(GTK_WIDGET(widget.gobj()), out);
  return out;
}

// Shows the month either as a single placeholder row or as one row per budget. budget_rows_ and
// empty_row_ are not filled together: both branches first clear what the other left in the group.
void BudgetsView::load_budgets(int year, unsigned month) {
  std::map<Id, double> overrides;
  // Sandbox amounts count only while the mode is on, and only those of the month being loaded.
  if (sandbox_)
    if (const auto it = sandboxes_.find(month_key(year, month)); it != sandboxes_.end()) overrides = it->second;
  // The last argument leaves the sparklines out, because their four-month read runs in the
  // background further down.
  const budgets::BudgetList list = budgets::load_budget_list(*db_, year, month, overrides, false);
  if (list.rows.empty()) {
    // A read still under way would deliver totals for rows that are about to go, so its result is
    // dropped.
    sparkline_read_.cancel();
    for (const auto& w : budget_rows_) budgets_.remove(*w.row);
    budget_rows_.clear();
    // The old placeholder goes even when the month is empty again: its button was built for one
    // month and may name the wrong one now.
    if (empty_row_) {
      adw_preferences_group_remove(ADW_PREFERENCES_GROUP(budgets_.gobj()), empty_row_);
      empty_row_ = nullptr;
    }
    footer_.set_text("");
    auto* box = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 8);
    box->set_halign(Gtk::Align::CENTER);
    box->set_margin_top(16);
    box->set_margin_bottom(16);
    auto* image = Gtk::make_managed<Gtk::Image>();
    image->set_from_icon_name("edit-copy-symbolic");
    image->set_pixel_size(48);
    image->add_css_class("dim-label");
    box->append(*image);
    box->append(*label_with("No budgets set for this month", {"title-3"}));
    box->append(*label_with("Start fresh or copy your budgets from last month", {"dim-label"}));
    auto* buttons = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
    buttons->set_halign(Gtk::Align::CENTER);
    buttons->set_margin_top(8);
    if (budgets::previous_month_has_budgets(*db_, year, month)) {
      const auto prev = budgets::month_before(year, month);
      auto* copy = pill_button(fmt::format("Copy from {}", month_name(prev.month)).c_str(), "suggested-action");
      // The button keeps the month it was built for, and `p` is worked out from that rather than
      // from shown_.
      copy->signal_clicked().connect([this, year, month] {
        const auto p = budgets::month_before(year, month);
        try {
          // In the sandbox the copy touches only the pending amounts, so rollover flags are not
          // taken over and the database stays as it is.
          if (sandbox_) {
            auto& changes = sandboxes_[month_key(year, month)];
            for (const Budget& b : db_->list_budgets_for_month(month_key(p.year, p.month)))
              changes[b.category_id] = b.amount;
          } else {
            db_->copy_budgets(month_key(p.year, p.month), month_key(year, month));
          }
        } catch (const std::exception& e) {
          adw::toast(overlay_, fmt::format("Error: {}", e.what()));
          return;
        }
        adw::toast(overlay_, "Budgets copied from last month");
        reload_budgets_page();
      });
      buttons->append(*copy);
    }
    box->append(*buttons);
    // A plain preferences row: an action row keeps room for its empty title and pushes the box
    // off centre.
    GtkWidget* row = adw_preferences_row_new();
    gtk_list_box_row_set_activatable(GTK_LIST_BOX_ROW(row), false);
    gtk_list_box_row_set_child(GTK_LIST_BOX_ROW(row), GTK_WIDGET(box->gobj()));
    adw_preferences_group_add(ADW_PREFERENCES_GROUP(budgets_.gobj()), row);
    // The only handle for removing the placeholder later, as collect_action_rows() does not find
    // plain preferences rows.
    empty_row_ = row;
    return;
  }

  if (empty_row_) {
    adw_preferences_group_remove(ADW_PREFERENCES_GROUP(budgets_.gobj()), empty_row_);
    empty_row_ = nullptr;
  }
  // Rows beyond this month's count go; the others are rewritten and new ones added after them.
  while (budget_rows_.size() > list.rows.size()) {
    budgets_.remove(*budget_rows_.back().row);
    budget_rows_.pop_back();
  }
  // Read once, so a reload around midnight gives all rows the same day.
  const Date today = clock().today();
  for (std::size_t i = 0; i < list.rows.size(); ++i) {
    // With three rows in place and five budgets, the first three are rewritten and two more are
    // built and appended.
    if (i == budget_rows_.size()) {
      budget_rows_.push_back(make_budget_row());
      budgets_.add(*budget_rows_.back().row);
    }
    fill_budget_row(budget_rows_[i], list.rows[i], year, month, today);
  }
  // Another month's totals are dropped before drawing, so reused rows start blank; on a reload of
  // the same month the old lines stay until fresh totals arrive.
  if (sparkline_month_ != std::pair{year, month}) sparkline_totals_.clear();
  show_sparklines(year, month);
  // A later run or the end of sparkline_read_ drops the result, so the callback can use `this`: it
  // is called on the main loop while the reader still exists. The month travels with the totals,
  // so both are recorded together.
  sparkline_read_.run(
      [year, month](const Database& db) { return budgets::read_sparkline_totals(db, year, month); },
      [this, year, month](budgets::SparklineTotals totals) {
        sparkline_month_ = {year, month};
        sparkline_totals_ = std::move(totals);
        show_sparklines(year, month);
      });
  // total_budgeted already includes the carries, so they are taken out again to be named apart: a
  // budget of 300 with a carry of -50 sums to 250, and 250 - (-50) gives back the 300.00 in front
  // of "(-50.00 rollover)".
  footer_.set_text(
      budgets::footer_text(list.total_budgeted - list.total_carry, list.total_carry, list.total_spent));
}

// Builds the widgets of one row without figures, which fill_budget_row() supplies on a reload. The
// draw function and the click handler are set once and read shared state when they run, so a row
// can pass to another budget without being rewired.
BudgetsView::BudgetRowWidgets BudgetsView::make_budget_row() {
  BudgetRowWidgets w;
  w.row = Gtk::make_managed<adw::ActionRow>();
  w.row->set_activatable(true);
  w.icon = Gtk::make_managed<Gtk::Image>();
  w.icon->set_pixel_size(24);
  w.row->add_prefix(*w.icon);

  w.spark = Gtk::make_managed<Gtk::DrawingArea>();
  w.spark->set_content_width(60);
  w.spark->set_content_height(20);
  w.spark->set_valign(Gtk::Align::CENTER);
  // Held by both the row record and the draw function; show_sparklines() changes the numbers in
  // place and asks for a redraw.
  w.sparkline = std::make_shared<std::array<double, 4>>();
  w.spark->set_draw_func(
      [values = w.sparkline](const Cairo::RefPtr<Cairo::Context>& cr, int width, int height) {
        const auto pts = budgets::sparkline_points(*values, width, height);
        // Four zeros give no points, and front() below needs at least one.
        if (pts.empty()) return;
        cr->set_line_width(1.5);
        cr->set_source_rgba(0.4, 0.6, 0.8, 0.7);
        cr->move_to(pts.front().x, pts.front().y);
        for (std::size_t i = 1; i < pts.size(); ++i) cr->line_to(pts[i].x, pts[i].y);
        cr->stroke();
      });
  w.row->add_suffix(*w.spark);

  auto* amounts = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 4);
  amounts->set_valign(Gtk::Align::CENTER);
  amounts->set_margin_top(8);
  amounts->set_margin_bottom(8);
  auto* figures = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 2);
  figures->set_halign(Gtk::Align::END);
  w.spent = label_with("", {"budget-spent"});
  w.total = label_with("", {"budget-total"});
  figures->append(*w.spent);
  figures->append(*w.total);
  amounts->append(*figures);
  w.remaining = label_with("", {"budget-remaining"});
  w.remaining->set_halign(Gtk::Align::END);
  amounts->append(*w.remaining);
  w.bar = Gtk::make_managed<Gtk::LevelBar>();
  w.bar->set_min_value(0.0);
  w.bar->set_max_value(1.0);
  w.bar->set_hexpand(true);
  w.bar->set_valign(Gtk::Align::CENTER);
  w.bar->set_size_request(160, -1);
  amounts->append(*w.bar);
  w.pace = label_with("", {"caption"});
  w.pace->set_halign(Gtk::Align::END);
  amounts->append(*w.pace);
  w.row->add_suffix(*amounts);

  // The budget and month the row stands for at present. fill_budget_row() replaces the contents,
  // not the pointer, or the handler below would keep opening the old budget.
  w.target = std::make_shared<std::tuple<Budget, int, unsigned>>();
  w.row->signal_activated().connect([this, target = w.target] {
    // Copied out of the shared target, so a reload that refills the row leaves the values handed
    // to the dialog alone.
    const auto [budget, year, month] = *target;
    show_edit_dialog(budget, year, month);
  });
  return w;
}

// Finds the categories through the rows' targets, so fill_budget_row() must have run first. With
// sparkline_totals_ empty the values are all 0 and the lines vanish.
void BudgetsView::show_sparklines(int year, unsigned month) {
  for (const auto& w : budget_rows_) {
    *w.sparkline = budgets::sparkline_of(sparkline_totals_, std::get<0>(*w.target).category_id, year, month);
    w.spark->queue_draw();
  }
}

// Rewrites all that varies in a row. The row may last have shown another budget, so optional parts
// are switched off as well as on: the error class, the icon, the pace line and the level class.
void BudgetsView::fill_budget_row(BudgetRowWidgets& w, const budgets::BudgetRow& r, int year, unsigned month,
                                  Date today) {
  w.row->set_title(r.title);
  w.row->set_subtitle(r.subtitle);
  if (r.remaining < 0)
    w.row->add_css_class("error");
  else
    w.row->remove_css_class("error");
  w.icon->set_visible(r.icon.has_value());
  if (r.icon) w.icon->set_from_icon_name(icon_for(*r.icon, r.color));

  w.spent->set_text(fmt::format("{:.2f}", r.spent));
  // The floored budget is shown here, while the remaining text uses the unfloored one: with -20
  // effective and 30 spent the row reads "30.00 / 0.00" and "50.00 over".
  w.total->set_text(fmt::format(" / {:.2f}", r.available));
  const auto rem = budgets::remaining_text(r.remaining);
  w.remaining->set_text(rem.text);
  if (rem.over)
    w.remaining->add_css_class("amount-expense");
  else
    w.remaining->remove_css_class("amount-expense");
  // Spending can pass the budget, and the bar's range ends at 1.0, so 130 percent is drawn as
  // full.
  w.bar->set_value(std::min(r.percent / 100.0, 1.0));
  set_level(*w.bar, budgets::level_class(r.percent), "warning", "error");
  const auto pace = budgets::pace_caption(year, month, today, r.spent, r.effective);
  w.pace->set_visible(pace.has_value());
  if (pace) {
    w.pace->set_text(pace->text);
    // Takes the opposite class off before adding its own, so a reused row does not carry both
    // colours.
    w.pace->remove_css_class(pace->too_fast ? "amount-income" : "amount-expense");
    w.pace->add_css_class(pace->too_fast ? "amount-expense" : "amount-income");
  }
  *w.target = {r.budget, year, month};
}

// Common end of the add and edit dialogs. The dialog closes once the change is kept; on a failed
// write the function returns false and leaves it open with the user's entries. In the sandbox just
// the amount is stored, not `rollover`.
bool BudgetsView::save_budget(Gtk::Window& dialog, Id category_id, int year, unsigned month, double amount,
                              bool rollover, const char* done) {
  if (sandbox_) {
    // Kept with the month the dialog was opened for, whatever month is shown later.
    sandboxes_[month_key(year, month)][category_id] = amount;
  } else {
    try {
      db_->set_budget(category_id, month_key(year, month), amount, rollover);
    } catch (const std::exception& e) {
      adw::toast(overlay_, fmt::format("Error: {}", e.what()));
      return false;
    }
  }
  dialog.close();
  adw::toast(overlay_, done);
  reload_budgets_page();
  return true;
}

// Year and month are fixed when the dialog opens, so the budget goes to that month even if the
// page has moved on. If the categories cannot be read, the dialog still opens with an empty list.
void BudgetsView::show_add_dialog(int year, unsigned month) {
  std::vector<Category> categories;
  try {
    categories = db_->list_categories(TransactionType::Expense);
  } catch (const std::exception&) {
  }
  // Runs parallel to the strings given to the combo, so a selected position leads back to a
  // category. Sorting or filtering one without the other would save the budget under the wrong
  // category.
  std::vector<Id> ids;
  for (const Category& c : categories) ids.push_back(c.id);
  std::vector<Glib::ustring> items;
  for (const std::string& s : category_item_strings(categories)) items.emplace_back(s);

  DialogFrame f = make_dialog_frame(add_button_, "Add Budget", 360, 300);
  auto* combo = Gtk::make_managed<adw::ComboRow>("Category");
  combo->set_factory(make_category_item_factory());
  combo->set_list_factory(make_category_item_factory());
  combo->set_model(Gtk::StringList::create(items));
  auto* amount = amount_row("Budget Amount");
  auto* rollover = rollover_row(false);
  f.group->add(*combo);
  f.group->add(*amount);
  f.group->add(*rollover);
  auto* save = pill_button("Save", "suggested-action");
  save->set_halign(Gtk::Align::CENTER);
  f.box->append(*save);

  // The dialog is a window of its own and could outlast the page, so its handler checks alive_
  // instead of capturing `this`.
  std::weak_ptr<BudgetsView*> alive = alive_;
  auto* dialog = f.dialog;
  save->signal_clicked().connect([alive, dialog, combo, amount, rollover, ids, year, month] {
    auto view = alive.lock();
    if (!view) return;
    BudgetsView& self = **view;
    const auto value = budgets::parse_budget_amount(amount->get_text());
    // A refused amount leaves the dialog open, so the entry can be corrected.
    if (!value) {
      adw::toast(self.overlay_, amount_refusal(amount->get_text(), "Please enter a valid amount"));
      return;
    }
    const guint pos = combo->get_selected();
    // With an empty list the combo reports GTK_INVALID_LIST_POSITION; the bounds test guards the
    // index into ids below.
    if (pos == GTK_INVALID_LIST_POSITION || pos >= ids.size()) return;
    self.save_budget(*dialog, ids[pos], year, month, *value, rollover->get_active(), "Budget added");
  });
  f.dialog->present();
}

void BudgetsView::show_edit_dialog(const Budget& budget, int year, unsigned month) {
  DialogFrame f = make_dialog_frame(add_button_, "Edit Budget", 360, 300);
  auto* amount = amount_row("Budget Amount");
  amount->set_text(fmt::format("{:.2f}", budget.amount));
  auto* rollover = rollover_row(budget.rollover);
  f.group->add(*amount);
  f.group->add(*rollover);
  auto* buttons = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 12);
  buttons->set_halign(Gtk::Align::CENTER);
  auto* remove = pill_button("Delete", "destructive-action");
  auto* save = pill_button("Save", "suggested-action");
  // The sandbox holds amounts only: deleting would reach the database.
  remove->set_sensitive(!sandbox_);
  buttons->append(*remove);
  buttons->append(*save);
  f.box->append(*buttons);

  std::weak_ptr<BudgetsView*> alive = alive_;
  auto* dialog = f.dialog;
  // Copied because `budget` is a reference into the caller's data, which may be gone by the time a
  // button is clicked. Saving goes by category and month, deleting by the budget's own id.
  const Id category_id = budget.category_id;
  const Id budget_id = budget.id;
  save->signal_clicked().connect([alive, dialog, amount, rollover, category_id, year, month] {
    auto view = alive.lock();
    if (!view) return;
    BudgetsView& self = **view;
    const auto value = budgets::parse_budget_amount(amount->get_text());
    if (!value) {
      adw::toast(self.overlay_, amount_refusal(amount->get_text(), "Please enter a valid amount"));
      return;
    }
    self.save_budget(*dialog, category_id, year, month, *value, rollover->get_active(), "Budget updated");
  });
  remove->signal_clicked().connect([alive, dialog, remove, budget_id, year, month] {
    // The deletion waits for the alert's answer, which arrives later, so the view is looked up
    // again there. Any answer but "delete" ends without a change.
    adw::alert(*remove, "Delete this budget?", "This will remove the budget for this category.",
               {{"cancel", "Cancel"}, {"delete", "Delete", adw::Response::Look::Destructive}}, "cancel", "cancel",
               [alive, dialog, budget_id, year, month](const std::string& response) {
                 if (response != "delete") return;
                 auto view = alive.lock();
                 if (!view) return;
                 BudgetsView& self = **view;
                 try {
                   self.db_->delete_budget(budget_id);
                 } catch (const std::exception& e) {
                   adw::toast(self.overlay_, fmt::format("Error: {}", e.what()));
                   return;
                 }
                 // Reached after the delete went through; on an error the dialog stays open.
                 dialog->close();
                 adw::toast(self.overlay_, "Budget deleted");
                 self.reload_budgets_page();
               });
  });
  f.dialog->present();
}

void BudgetsView::copy_budgets_from_last_month() {
  const int year = shown_->year;
  const unsigned month = shown_->month;
  const std::string shown_key = month_key(year, month);
  const auto prev = budgets::month_before(year, month);
  const std::string prev_key = month_key(prev.year, prev.month);
  std::weak_ptr<BudgetsView*> alive = alive_;
  // A lambda because it runs either at once or from the alert. It carries its own keys, so an
  // answer given after the page has moved on still copies into the month that was asked about.
  auto copy = [alive, year, month, shown_key, prev_key] {
    auto view = alive.lock();
    if (!view) return;
    BudgetsView& self = **view;
    try {
      // The mode is looked up when the copy runs. A sandbox copy replaces the pending amounts of
      // the categories found in last month and keeps the others.
      if (self.sandbox_) {
        auto& changes = self.sandboxes_[shown_key];
        for (const Budget& b : self.db_->list_budgets_for_month(prev_key)) changes[b.category_id] = b.amount;
      } else {
        self.db_->copy_budgets(prev_key, shown_key);
      }
    } catch (const std::exception& e) {
      adw::toast(self.overlay_, fmt::format("Error: {}", e.what()));
      return;
    }
    adw::toast(self.overlay_, "Budgets copied from last month");
    self.reload_budgets_page();
  };
  bool has_budgets = false;
  try {
    has_budgets = !db_->list_budgets_for_month(shown_key).empty();
  } catch (const std::exception&) {
  }
  if (!has_budgets) {
    copy();
    return;
  }
  adw::alert(copy_button_, "Budgets already exist",
             "This month already has budgets. Copying will overwrite them with last month's values.",
             {{"cancel", "Cancel"}, {"copy", "Overwrite", adw::Response::Look::Destructive}}, "cancel", "cancel",
             [copy](const std::string& response) {
               if (response == "copy") copy();
             });
}

void BudgetsView::update_cap_display(int year, unsigned month) {
  std::optional<std::string> stored;
  try {
    stored = db_->get_setting("monthly_budget_cap");
  } catch (const std::exception&) {
  }
  const auto cap = budgets::read_cap(stored);
  double spent = 0.0;
  // The month's expenses are read only when there is a cap to compare them with; without one the
  // card's text does not use them.
  if (cap) {
    try {
      spent = db_->get_monthly_total(year, month, TransactionType::Expense);
    } catch (const std::exception&) {
    }
  }
  const budgets::CapDisplay d = budgets::cap_display(cap, spent);
  cap_label_.set_text(d.text);
  cap_bar_.set_value(d.value);
  set_level(cap_bar_, d.level, "warning", "error");
}

void BudgetsView::show_cap_dialog() {
  std::string stored;
  try {
    // An absent or unreadable setting opens as an empty field.
    stored = db_->get_setting("monthly_budget_cap").value_or("");
  } catch (const std::exception&) {
  }
  DialogFrame f = make_dialog_frame(cap_edit_, "Set Monthly Cap", 320, 180);
  auto* amount = amount_row("Cap Amount (0 to disable)");
  amount->set_text(stored);
  f.group->add(*amount);
  auto* save = pill_button("Save", "suggested-action");
  save->set_halign(Gtk::Align::CENTER);
  f.box->append(*save);
  std::weak_ptr<BudgetsView*> alive = alive_;
  auto* dialog = f.dialog;
  save->signal_clicked().connect([alive, dialog, amount] {
    auto view = alive.lock();
    if (!view) return;
    BudgetsView& self = **view;
    try {
      // No entry is refused here, unlike in the budget dialogs: 0 is a valid answer, stored as
      // "0.00", which read_cap() then takes as no cap.
      self.db_->set_setting("monthly_budget_cap", budgets::cap_setting_text(amount->get_text()));
    } catch (const std::exception&) {
    }
    dialog->close();
    self.reload_budgets_page();
  });
  f.dialog->present();
}

void BudgetsView::update_safe_to_spend(int year, unsigned month) {
  budgets::SafeToSpendText t;
  bool ok = false;
  try {
    const std::string key = month_key(year, month);
    const auto s = db_->get_safe_to_spend(key);
    // The reads share one try block: if one of them throws, the whole card switches to the
    // unavailable text rather than mixing figures.
    t = budgets::safe_to_spend_text(s, db_->base_currency(), !db_->list_budgets_for_month(key).empty());
    ok = true;
  } catch (const std::exception&) {
    t = budgets::safe_to_spend_unavailable();
  }
  safe_main_.set_text(t.main);
  safe_caption_.set_text(t.caption);
  if (!ok) return;
  // Without budgets the card is neither good nor bad news, so both colours come off; the label may
  // still carry one from another month.
  if (t.neutral) {
    safe_main_.remove_css_class("amount-income");
    safe_main_.remove_css_class("amount-expense");
    return;
  }
  safe_main_.remove_css_class(t.over ? "amount-income" : "amount-expense");
  safe_main_.add_css_class(t.over ? "amount-expense" : "amount-income");
}

void BudgetsView::load_insights(int year, unsigned month) {
  // The anomalies take a while on a long ledger: the card fills in when they are in, and stays
  // empty meanwhile rather than show another month's.
  if (insights_month_ != std::pair{year, month}) clear_group(insights_);
  // A newer run makes BackgroundRead drop this one's result, so quick clicks through the months do
  // not fill the card with a stale answer.
  insights_read_.run([year, month](const Database& db) { return db.detect_anomalies(year, month); },
                     [this, year, month](std::vector<Anomaly> found) {
                       // Set on delivery and not when the read starts, so it names the month of
                       // the last result shown.
                       insights_month_ = {year, month};
                       show_insights(found);
                     });
}

void BudgetsView::show_insights(const std::vector<Anomaly>& found) {
  // Needed here as well, because a reload of the same month leaves the old rows standing until the
  // new result arrives.
  clear_group(insights_);
  for (const Anomaly& a : found) {
    auto* row = Gtk::make_managed<adw::ActionRow>(a.message);
    auto* image = Gtk::make_managed<Gtk::Image>();
    image->set_from_icon_name("pursly-charts");
    image->set_pixel_size(20);
    row->add_prefix(*image);
    insights_.add(*row);
  }
  if (found.empty()) {
    auto* row = Gtk::make_managed<adw::ActionRow>("No spending anomalies this month");
    row->add_css_class("dim-label");
    insights_.add(*row);
  }
}

void BudgetsView::load_upcoming_bills() {
  clear_group(bills_);
  std::vector<Database::UpcomingBill> bills;
  try {
    bills = db_->list_upcoming_bills(14);
  } catch (const std::exception&) {
  }
  const Date today = clock().today();
  for (const auto& bill : bills) {
    // Set before the lookup, so a bill whose category cannot be read is still listed, as "Unknown"
    // and without an icon.
    std::string title = "Unknown";
    std::optional<std::string> icon;
    try {
      const Category c = db_->get_category(bill.rule.category_id);
      title = c.name;
      if (c.icon && !c.icon->empty())
        icon = icon_for(*c.icon, c.color && !c.color->empty() ? c.color : std::nullopt);
    } catch (const std::exception&) {
    }
    auto* row = Gtk::make_managed<adw::ActionRow>(title, budgets::bill_subtitle(today, bill.next_date));
    if (icon) {
      auto* image = Gtk::make_managed<Gtk::Image>();
      image->set_from_icon_name(*icon);
      image->set_pixel_size(24);
      row->add_prefix(*image);
    }
    row->add_suffix(*label_with(budgets::bill_amount_text(bill.rule.amount, bill.rule.currency),
                                {"amount-display", "amount-expense"}));
    // A bill due today or tomorrow is marked, as is a date already past: a difference of 1 day
    // counts, 2 does not.
    if (days_between(today, bill.next_date) < 2) row->add_css_class("error");
    bills_.add(*row);
  }
  if (bills.empty()) {
    auto* row = Gtk::make_managed<adw::ActionRow>("No upcoming bills");
    row->add_css_class("dim-label");
    bills_.add(*row);
  }
}

// The extra rows follow the chosen mode even if storing it fails. The reload comes after the
// write, so any figures that depend on the cycle are read under the new mode.
void BudgetsView::set_budget_cycle_mode(const char* mode, bool show_start_day, bool show_period) {
  try {
    db_->set_setting("budget_cycle_mode", mode);
  } catch (const std::exception&) {
  }
  start_row_.set_visible(show_start_day);
  period_row_.set_visible(show_period);
  reload_budgets_page();
}

// Runs on both entering and leaving the sandbox. Entering changes no figures, so there is no
// reload; leaving discards the pending changes of all months before reloading, which brings the
// stored amounts back.
void BudgetsView::toggle_what_if() {
  sandbox_ = what_if_.get_active();
  banner_.set_revealed(sandbox_);
  apply_.set_visible(sandbox_);
  if (sandbox_) return;
  sandboxes_.clear();
  reload_budgets_page();
}

void BudgetsView::apply_what_if_changes() {
  // Every month's changes go to that month, all or none: a failed write leaves the database
  // as it was and the sandbox open with its changes.
  const std::size_t count = pending_sandbox_changes();
  try {
    // Declared inside the try block, so an exception destroys the transaction object before the
    // handler below runs.
    SqlTransaction tx(*db_);
    for (const auto& [key, changes] : sandboxes_) {
      for (const auto& [category_id, amount] : changes) {
        // A stored budget keeps its rollover flag; a category new to that month gets rollover off.
        const auto existing = db_->get_budget(category_id, key);
        db_->set_budget(category_id, key, amount, existing ? existing->rollover : false);
      }
    }
    tx.commit();
  } catch (const std::exception& e) {
    adw::toast(overlay_, fmt::format("Error: {}", e.what()));
    return;
  }
  // `count` had to be taken before this, as it empties the map. On an error this line is not
  // reached, so the changes can be applied again.
  sandboxes_.clear();
  // Switching the toggle off emits its signal, which runs toggle_what_if(). With the toggle
  // already off no signal would come, so it is called directly; either way the page is reloaded.
  if (what_if_.get_active())
    what_if_.set_active(false);
  else
    toggle_what_if();
  if (count > 0) adw::toast(overlay_, budgets::applied_text(count));
}

}  // namespace pursly
