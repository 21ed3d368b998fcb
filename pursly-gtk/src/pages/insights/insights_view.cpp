/*
 * Builds a scrolling page of four groups and refills their contents from the database. The
 * constructor lays out the widgets, sets the recap month to today and, with PageLoad::Now, reads
 * at once through refresh(). Streaks and anomalies go through a BackgroundRead, where a first
 * lambda reads and a second draws the rows; achievements and the recap are read in place. Recap
 * mode, year and month sit in shared cells used by refresh(), show_month() and the toggle
 * handlers, so a toggle redraws the month that was set last.
 */
#include "pages/insights/insights_view.hpp"

#include <exception>

#include "pages/insights/insights_logic.hpp"
#include "util/clock.hpp"
#include "util/dates.hpp"

namespace pursly {

namespace {

// Removing row 0 moves the next row to index 0, so the loop ends when the lookup returns null. The
// rows are managed widgets owned by the list, so pointers to them must not be kept across a
// refill.
void clear_list(Gtk::ListBox& list) {
  while (auto* row = list.get_row_at_index(0)) list.remove(*row);
}

void clear_box(Gtk::Box& box) {
  while (auto* child = box.get_first_child()) box.remove(*child);
}

// The image is managed: it must be added to a parent, which then owns it.
Gtk::Image* make_icon(const std::string& name, int size) {
  auto* image = Gtk::make_managed<Gtk::Image>();
  image->set_from_icon_name(name);
  image->set_pixel_size(size);
  return image;
}

void prepare_list(Gtk::ListBox& list) {
  // Turning selection off does not stop activation, which the anomaly rows rely on for their
  // clicks.
  list.set_selection_mode(Gtk::SelectionMode::NONE);
  list.add_css_class("boxed-list");
}

// Builds the tile for one achievement. Earned ones get a full-strength icon, a "heading" name and
// a date line; the others are dimmed and have no date.
Gtk::Widget* make_badge_tile(const Achievement& a) {
  const bool earned = a.earned_at.has_value();
  auto* tile = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 4);
  tile->set_halign(Gtk::Align::CENTER);
  tile->set_valign(Gtk::Align::CENTER);
  tile->set_margin_top(8);
  tile->set_margin_bottom(8);
  tile->set_margin_start(4);
  tile->set_margin_end(4);

  auto* icon = make_icon(insights::badge_icon(a.name), 32);
  if (!earned) icon->set_opacity(0.75);
  tile->append(*icon);

  auto* name = Gtk::make_managed<Gtk::Label>(a.name);
  name->set_wrap(true);
  name->set_max_width_chars(12);
  name->set_justify(Gtk::Justification::CENTER);
  name->add_css_class(earned ? "heading" : "dim-label");
  tile->append(*name);

  if (!a.description.empty()) {
    auto* description = Gtk::make_managed<Gtk::Label>(a.description);
    description->add_css_class("caption");
    description->add_css_class("dim-label");
    description->set_wrap(true);
    description->set_max_width_chars(14);
    description->set_justify(Gtk::Justification::CENTER);
    tile->append(*description);
  }
  if (earned) {
    // The dereference relies on the earned check around it, as earned_at is empty for an
    // achievement that has not been reached.
    auto* date = Gtk::make_managed<Gtk::Label>(insights::earned_date_text(*a.earned_at));
    date->add_css_class("caption");
    date->add_css_class("success");
    tile->append(*date);
  }
  return tile;
}

}  // namespace

// The recap cells are filled even when loading is deferred, so a toggle clicked before the first
// refresh() asks for the current month and not for the initial year 0.
InsightsView::InsightsView(std::shared_ptr<Database> db, PageLoad load) : db_(std::move(db)) {
  build();
  const Date today = clock().today();
  *recap_year_ = year_of(today);
  *recap_month_ = month_of(today);
  if (load == PageLoad::Now) refresh();
}

void InsightsView::build() {
  prepare_list(streaks_list_);
  prepare_list(recap_list_);
  prepare_list(anomalies_list_);

  scroller_.set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::AUTOMATIC);
  scroller_.set_vexpand(true);
  // The margins live inside the scroller, so its scrollbar runs along the page's edge and never
  // over the cards.
  content_.set_margin(24);
  scroller_.set_child(content_);
  root_.append(scroller_);

  streaks_group_.add(streaks_list_);
  achievements_group_.add(achievements_box_);
  recap_group_.add(recap_list_);
  anomalies_group_.add(anomalies_list_);

  recap_toggles_.add_css_class("linked");
  recap_toggles_.set_halign(Gtk::Align::CENTER);
  recap_toggles_.set_margin_bottom(8);
  // Grouping makes the two buttons exclusive. The month button is activated before the handlers
  // are connected further down, so building the page does not trigger a recap read.
  year_toggle_.set_group(month_toggle_);
  month_toggle_.set_active(true);
  recap_toggles_.append(month_toggle_);
  recap_toggles_.append(year_toggle_);
  recap_group_.set_header_suffix(recap_toggles_);

  content_.append(streaks_group_);
  content_.append(achievements_group_);
  content_.append(recap_group_);
  content_.append(anomalies_group_);

  // Both buttons are in one group: a switch toggles both, and only the one that became active acts.
  auto connect_mode = [this](Gtk::ToggleButton& button, bool year_mode) {
    // The handler holds shared cells instead of copies of the year and month: after
    // show_month(2024, 11), the next toggle reads November 2024 although it was connected long
    // before. The button and the list are held by plain address, so both must stay where they are;
    // the class is not copyable.
    button.signal_toggled().connect([&button, year_mode, mode = recap_mode_, db = db_, list = &recap_list_,
                                     year = recap_year_, month = recap_month_] {
      if (!button.get_active()) return;
      *mode = year_mode;
      populate_recap_static(*db, *list, year_mode, *year, *month);
    });
  };
  connect_mode(month_toggle_, false);
  connect_mode(year_toggle_, true);
}

// Brings the recap back to today's month or year, dropping a month chosen through show_month(),
// but keeps the month or year mode the user picked. The cells must be set before the recap and
// anomaly loads, which take their date from them.
void InsightsView::refresh() {
  const Date today = clock().today();
  *recap_year_ = year_of(today);
  *recap_month_ = month_of(today);
  load_streaks(today);
  load_achievements();
  populate_recap_static(*db_, recap_list_, *recap_mode_, *recap_year_, *recap_month_);
  load_anomalies(*recap_year_, *recap_month_);
}

void InsightsView::show_month(int year, unsigned month) {
  *recap_year_ = year;
  *recap_month_ = month;
  populate_recap_static(*db_, recap_list_, *recap_mode_, *recap_year_, *recap_month_);
  load_anomalies(*recap_year_, *recap_month_);
}

// Writes into the shared cell instead of replacing it. Anomaly rows that already exist hold the
// same cell, so they call the new callback without being rebuilt.
void InsightsView::set_on_navigate_category(std::function<void(Id)> callback) {
  *on_navigate_category_ = std::move(callback);
}

void InsightsView::load_streaks(Date today) {
  // Carries the three counts from the reading lambda to the drawing one as a single result, so the
  // list is replaced in one go.
  struct Counts {
    int no_spend = 0, under_budget = 0, positive_savings = 0;
  };
  streaks_read_.run(
      [today](const Database& db) {
        const int year = year_of(today);
        const unsigned month = month_of(today);
        return Counts{insights::no_spend_days(db, today), insights::months_under_budget(db, year, month),
                      insights::months_positive_savings(db, year, month)};
      },
      [this](Counts counts) {
        clear_list(streaks_list_);
        struct Streak {
          std::string title;
          const char* subtitle;
          const char* icon;
        };
        const Streak streaks[] = {
            {insights::count_text(counts.no_spend, "day"), "No-Spend Streak", "tabler-flame"},
            {insights::count_text(counts.under_budget, "month"), "Under Budget", "tabler-shield-check"},
            {insights::count_text(counts.positive_savings, "month"), "Positive Savings",
             "tabler-trending-up"},
        };
        for (const auto& s : streaks) {
          auto* row = Gtk::make_managed<adw::ActionRow>(s.title, s.subtitle);
          row->add_prefix(*make_icon(s.icon, 24));
          streaks_list_.append(*row);
        }
      });
}

void InsightsView::load_achievements() {
  // This read happens in place, so the box can be emptied first; the label or the grid follows
  // before the method returns.
  clear_box(achievements_box_);
  std::vector<Achievement> achievements;
  try {
    achievements = db_->list_achievements();
  } catch (const std::exception&) {
  }
  // A failed read leaves the vector empty and therefore shows the same label as having no
  // achievements.
  if (achievements.empty()) {
    auto* empty = Gtk::make_managed<Gtk::Label>("No achievements yet - keep tracking!");
    empty->add_css_class("dim-label");
    empty->set_margin_top(8);
    empty->set_margin_bottom(8);
    achievements_box_.append(*empty);
    return;
  }
  auto* flow = Gtk::make_managed<Gtk::FlowBox>();
  flow->set_selection_mode(Gtk::SelectionMode::NONE);
  flow->set_max_children_per_line(4);
  flow->set_min_children_per_line(2);
  flow->set_column_spacing(8);
  flow->set_row_spacing(8);
  // Position -1 appends, so the tiles keep the order of the database list.
  for (const auto& a : achievements) flow->insert(*make_badge_tile(a), -1);
  achievements_box_.append(*flow);
}

// Static and handed all it needs, so the toggle handlers can call it without holding the view. The
// year branch does not use the month.
void InsightsView::populate_recap_static(const Database& db, Gtk::ListBox& list, bool year_mode, int year,
                                         unsigned month) {
  clear_list(list);
  std::vector<insights::RecapRow> rows;
  if (year_mode) {
    rows = insights::year_recap_rows(year, db.get_yearly_month_summaries(year));
  } else {
    try {
      rows = insights::month_recap_rows(year, month, db.get_monthly_recap(year, month));
    } catch (const std::exception&) {
      // The list was emptied above, so a failed read leaves it blank instead of showing another
      // month's figures under the new choice.
      return;
    }
  }
  for (const auto& r : rows) {
    auto* row = Gtk::make_managed<adw::ActionRow>(r.title, r.subtitle);
    for (const auto& c : r.row_classes) row->add_css_class(c);
    if (r.icon) row->add_prefix(*make_icon(*r.icon, 20));
    // Summary rows carry no suffix; category rows and the rows of single months do.
    if (r.suffix) {
      auto* label = Gtk::make_managed<Gtk::Label>(*r.suffix);
      for (const auto& c : r.suffix_classes) label->add_css_class(c);
      row->add_suffix(*label);
    }
    list.append(*row);
  }
}

void InsightsView::load_anomalies(int year, unsigned month) {
  anomalies_read_.run(
      [year, month](const Database& db) {
        // The fallback stays in place when the base currency cannot be read, so the anomalies can
        // still be shown with a currency code.
        std::string currency = "USD";
        try {
          currency = db.base_currency();
        } catch (const std::exception&) {
        }
        return std::pair{db.detect_anomalies(year, month), std::move(currency)};
      },
      [this](std::pair<std::vector<Anomaly>, std::string> read) { show_anomalies(read.first, read.second); });
}

void InsightsView::show_anomalies(const std::vector<Anomaly>& anomalies, const std::string& currency) {
  clear_list(anomalies_list_);
  for (const auto& a : anomalies) {
    auto* row = Gtk::make_managed<adw::ActionRow>(a.message, insights::deviation_text(a.deviation, currency));
    row->add_prefix(*make_icon(insights::anomaly_icon(a.deviation), 20));
    // A row without a category has nowhere to lead, so it is neither clickable nor connected.
    row->set_activatable(a.category_id.has_value());
    if (a.category_id) {
      row->signal_activated().connect([cell = on_navigate_category_, id = *a.category_id] {
        // A copy, so a callback that replaces itself keeps running on its own state.
        if (auto callback = *cell) callback(id);
      });
    }
    anomalies_list_.append(*row);
  }
  // Puts one dimmed row in place of an empty card, so a month without findings can be told from a
  // list that has not been filled yet.
  if (anomalies.empty()) {
    auto* row = Gtk::make_managed<adw::ActionRow>("No spending anomalies this month");
    row->add_css_class("dim-label");
    anomalies_list_.append(*row);
  }
}

}  // namespace pursly
