#include "pages/history/history_view.hpp"

#include <adwaita.h>
#include <fmt/format.h>

#include <algorithm>

#include "compat/dialogs.hpp"
#include "pages/edit_dialog/edit_dialog.hpp"
#include "pages/history/history_list_item.hpp"
#include "pages/log/log_view.hpp"
#include "theme/icon_theme.hpp"
#include "util/clock.hpp"
#include "widgets/month_nav_logic.hpp"

namespace pursly {

// One shown line of the list, as the list view's model holds it.
class HistoryLine : public Glib::Object {
 public:
  static Glib::RefPtr<HistoryLine> create(const history::Item& item) {
    // make_refptr_for_instance takes over the reference that new hands out and adds none of its
    // own.
    return Glib::make_refptr_for_instance<HistoryLine>(new HistoryLine(item, false));
  }
  // The line that holds the page's top (cards, navigation, search, chips, banner).
  static Glib::RefPtr<HistoryLine> create_page() {
    return Glib::make_refptr_for_instance<HistoryLine>(new HistoryLine({}, true));
  }
  history::Item item;  // rewritten when the line is reused for another month's line
  // When set, item is default-constructed and stands for no entry, so the bind handler and
  // on_line_activated test page before they read item.
  const bool page;

 protected:
  // Glib::ObjectBase is a virtual base, so this class has to initialise it itself; the type id
  // gives it a GType of its own.
  HistoryLine(const history::Item& line, bool is_page)
      : Glib::ObjectBase(typeid(HistoryLine)), item(line), page(is_page) {}
};

namespace {

// Lines added to the list at a time: a screenful and more.
constexpr std::size_t kLineChunk = 48;

// Takes the opposite class off before adding the wanted one, as the same label is set again on
// each refresh and may change sides, the net amount above all.
void set_amount_class(Gtk::Label& label, bool income) {
  label.remove_css_class(income ? "amount-expense" : "amount-income");
  label.add_css_class(income ? "amount-income" : "amount-expense");
}

}  // namespace

// build comes before the first load, because loading writes into the labels, the picker's year and
// the list model. The page's handlers are connected last, so nothing the first load sets can reach
// them. Without PageLoad::Now the page stays without data until refresh or show_month is called.
HistoryView::HistoryView(std::shared_ptr<Database> db, PageLoad load) : db_(std::move(db)) {
  install_history_css();
  build();
  if (load == PageLoad::Now) reload_all();
  connect_handlers();
}

// The idle filler captures this, so it is stopped first. Dropping the model may run the factory's
// unbind handler, which uses page_holder_, bound_rows_ and today_header_; in the destructor's body
// these members still exist.
HistoryView::~HistoryView() {
  fill_.disconnect();
  // Unbinds every line while the page is still whole.
  list_view_.set_model({});
}

void HistoryView::build() {
  root_.append(toast_overlay_);
  root_.append(progress_row_);
  root_.append(selection_bar_);
  progress_row_.set_halign(Gtk::Align::CENTER);
  progress_row_.set_margin_top(6);
  progress_row_.set_margin_bottom(6);
  progress_label_.add_css_class("dim-label");
  progress_row_.append(progress_spinner_);
  progress_row_.append(progress_label_);
  progress_row_.set_visible(false);
  toast_overlay_.set_vexpand(true);
  toast_overlay_.set_child(list_scroller_);
  page_top_.set_margin_top(20);
  page_top_.set_margin_start(16);
  page_top_.set_margin_end(16);

  // Cards.
  cards_row_.set_hexpand(true);
  // The log page's cards; their row fills the page's width here.
  const auto [income_card, income] = LogView::make_summary_card("INCOME");
  const auto [expense_card, expense] = LogView::make_summary_card("EXPENSES");
  const auto [net_card, net] = LogView::make_summary_card("NET");
  summary_income_label_ = income;
  summary_expense_label_ = expense;
  summary_net_label_ = net;
  cards_row_.append(*income_card);
  cards_row_.append(*expense_card);
  cards_row_.append(*net_card);
  page_top_.append(cards_row_);

  // Month navigation with its picker.
  nav_row_.set_halign(Gtk::Align::CENTER);
  nav_row_.set_margin_top(4);
  nav_row_.set_margin_bottom(4);
  for (auto* arrow : {&prev_month_button_, &next_month_button_}) {
    arrow->add_css_class("flat");
    arrow->add_css_class("circular");
    arrow->set_valign(Gtk::Align::CENTER);
  }
  prev_month_button_.set_icon_name("go-previous-symbolic");
  prev_month_button_.set_tooltip_text("Previous month");
  next_month_button_.set_icon_name("go-next-symbolic");
  next_month_button_.set_tooltip_text("Next month");
  month_label_.add_css_class("month-nav-label");
  month_label_.set_width_chars(20);
  // Held at the widest month with a six-figure count, so the arrows stay put from month to month.
  std::vector<std::string> widest_titles;
  for (unsigned m = 1; m <= 12; ++m) widest_titles.push_back(history::month_title_markup(2888, m, 888888));
  hold_label_width(month_label_, std::move(widest_titles));
  month_label_.set_justify(Gtk::Justification::CENTER);
  month_button_.set_child(month_label_);
  month_button_.add_css_class("flat");
  month_button_.set_tooltip_text("Pick a month");
  nav_row_.append(prev_month_button_);
  nav_row_.append(month_button_);
  nav_row_.append(next_month_button_);
  page_top_.append(nav_row_);
  picker_ = build_month_picker(month_button_, std::shared_ptr<const std::int32_t>(shown_, &shown_->year));

  // Search and selection.
  search_entry_.property_placeholder_text() = "Search transactions...";
  search_entry_.set_hexpand(true);
  // The entry's own pause (150 ms) alone would make every key slower than the filtering it waits for.
  search_entry_.set_search_delay(kSearchDelayMs);
  select_button_.add_css_class("flat");
  search_row_.append(search_entry_);
  search_row_.append(select_button_);
  page_top_.append(search_row_);

  chip_box_.set_selection_mode(Gtk::SelectionMode::NONE);
  chip_box_.set_homogeneous(false);
  chip_box_.set_row_spacing(6);
  chip_box_.set_column_spacing(6);
  chip_box_.set_margin_top(4);
  chip_box_.set_margin_bottom(4);
  chip_box_.set_max_children_per_line(20);
  chip_box_.set_min_children_per_line(1);
  chip_fold_button_.add_css_class("pill");
  chip_fold_button_.add_css_class("flat");
  chip_fold_button_.add_css_class("history-chip");
  chip_fold_button_.set_halign(Gtk::Align::START);
  page_top_.append(chip_box_);

  anomaly_banner_.set_revealed(false);
  anomaly_banner_.set_visible(false);
  page_top_.append(anomaly_banner_);

  // What stands above the day lines or in for them.
  caption_label_.add_css_class("caption");
  caption_label_.add_css_class("dim-label");
  caption_label_.set_halign(Gtk::Align::START);
  caption_label_.set_margin_start(12);
  caption_label_.set_margin_bottom(8);
  caption_label_.set_visible(false);
  empty_label_.add_css_class("empty-hint");
  empty_label_.set_margin_top(32);
  empty_label_.set_margin_bottom(32);
  empty_label_.set_visible(false);
  no_search_match_label_.add_css_class("empty-hint");
  no_search_match_label_.set_margin_top(32);
  no_search_match_label_.set_margin_bottom(32);
  no_search_match_label_.set_visible(false);
  no_match_page_.set_vexpand(true);
  // A status page scrolls inside; in the list it needs room of its own to show whole.
  no_match_page_.set_size_request(-1, 340);
  no_match_page_.set_visible(false);
  list_head_.append(caption_label_);
  list_head_.append(empty_label_);
  list_head_.append(no_search_match_label_);
  list_head_.append(no_match_page_);
  page_top_.append(list_head_);

  // The list: line 0 is the page's top, then the shown day lines. Only lines near the viewport
  // get widgets, and those are reused as the user scrolls.
  lines_ = Gio::ListStore<HistoryLine>::create();
  lines_->append(HistoryLine::create_page());
  auto factory = Gtk::SignalListItemFactory::create();
  factory->signal_setup().connect(
      [this](const Glib::RefPtr<Gtk::ListItem>& list_item) { list_item->set_child(*make_line_widget()); });
  factory->signal_bind().connect([this](const Glib::RefPtr<Gtk::ListItem>& list_item) {
    auto line = std::dynamic_pointer_cast<HistoryLine>(list_item->get_item());
    if (!line) return;
    list_item->set_selectable(false);
    if (line->page) {
      list_item->set_activatable(false);
      if (page_holder_ && page_holder_ != list_item) page_holder_->unset_child();
      list_item->set_child(page_top_);
      page_holder_ = list_item;
      return;
    }
    auto* widget = dynamic_cast<HistoryListItem*>(list_item->get_child());
    if (!widget) {
      widget = make_line_widget();
      list_item->set_child(*widget);
    }
    const bool row = line->item.kind == history::Item::Kind::Row;
    list_item->set_activatable(row);
    bind_line(*widget, line->item);
    if (row) bound_rows_.insert(widget);
    if (widget->is_today_header())
      today_header_ = widget;
    else if (today_header_ == widget)
      today_header_ = nullptr;
  });
  auto forget = [this](const Glib::RefPtr<Gtk::ListItem>& list_item) {
    if (list_item == page_holder_) {
      list_item->unset_child();
      page_holder_.reset();
      return;
    }
    auto* widget = dynamic_cast<HistoryListItem*>(list_item->get_child());
    bound_rows_.erase(widget);
    if (today_header_ == widget) today_header_ = nullptr;
  };
  factory->signal_unbind().connect(forget);
  factory->signal_teardown().connect(forget);
  list_view_.set_model(Gtk::NoSelection::create(lines_));
  list_view_.set_factory(factory);
  list_view_.set_single_click_activate(true);
  list_view_.add_css_class("history-list");

  // At most 700 wide, centred, without giving up the list's own scrolling.
  GtkWidget* clamp = adw_clamp_scrollable_new();
  adw_clamp_scrollable_set_maximum_size(ADW_CLAMP_SCROLLABLE(clamp), 700 + 2 * 16);
  adw_clamp_scrollable_set_child(ADW_CLAMP_SCROLLABLE(clamp), GTK_WIDGET(list_view_.gobj()));
  list_scroller_.set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::AUTOMATIC);
  list_scroller_.set_vexpand(true);
  gtk_scrolled_window_set_child(list_scroller_.gobj(), clamp);

  // Selection bar: "All" | "N selected" | "Recategorize" "Delete".
  selection_label_.add_css_class("heading");
  select_all_button_.add_css_class("flat");
  recategorize_button_.add_css_class("flat");
  bulk_delete_button_.add_css_class("destructive-action");
  selection_bar_.set_center_widget(selection_label_);
  selection_bar_.pack_start(select_all_button_);
  selection_bar_.pack_end(bulk_delete_button_);
  selection_bar_.pack_end(recategorize_button_);
  selection_bar_.set_revealed(false);
}

// The callbacks are set once per widget and receive the id as an argument, so they need no
// reconnecting when the list reuses the widget for another transaction. The widget is managed: the
// list item that takes it as its child owns it.
HistoryListItem* HistoryView::make_line_widget() {
  auto* line = Gtk::make_managed<HistoryListItem>();
  line->set_margin_start(16);
  line->set_margin_end(16);
  line->on_check = [this](Id id, bool active) { on_row_check_toggled(id, active); };
  line->on_delete = [this](Id id, Gtk::Widget& button) { confirm_row_delete(id, button); };
  return line;
}

void HistoryView::connect_handlers() {
  prev_month_button_.signal_clicked().connect([this] { show_month(month_nav::previous(*shown_)); });
  next_month_button_.signal_clicked().connect([this] { show_month(month_nav::next(*shown_)); });
  month_button_.signal_clicked().connect([this] { popup_month_picker(*picker_.popover); });
  for (std::uint32_t m = 1; m <= 12; ++m) {
    picker_.months[m - 1]->signal_clicked().connect([this, m] {
      show_month({*picker_.picker_year, m});
      picker_.popover->popdown();
    });
  }
  picker_.today->signal_clicked().connect([this] {
    show_month(current_year_month());
    picker_.popover->popdown();
  });
  search_entry_.signal_search_changed().connect([this] {
    state_.set_search(search_entry_.get_text().raw());
    after_filter_change();
  });
  anomaly_banner_.signal_button_clicked().connect([this] {
    if (on_navigate_insights_) on_navigate_insights_(shown_->year, shown_->month);
  });
  list_view_.signal_activate().connect([this](guint position) { on_line_activated(position); });
  // Arrow keys walk the transaction rows and Enter opens (or in selection mode ticks) one; the
  // rows themselves take the focus, as the list's own cursor does not reach past the page's top.
  auto keys = Gtk::EventControllerKey::create();
  keys->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
  keys->signal_key_pressed().connect(
      [this](guint keyval, guint, Gdk::ModifierType state) { return on_list_key(keyval, state); }, false);
  list_view_.add_controller(keys);
  select_button_.signal_clicked().connect([this] { toggle_selection_mode(); });
  // Escape leaves selection mode wherever the focus is on the page.
  auto escape = Gtk::EventControllerKey::create();
  escape->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
  escape->signal_key_pressed().connect(
      [this](guint keyval, guint, Gdk::ModifierType) {
        if (keyval != GDK_KEY_Escape || !state_.selection_mode()) return false;
        toggle_selection_mode();
        return true;
      },
      false);
  root_.add_controller(escape);
  chip_fold_button_.signal_clicked().connect([this] {
    chips_unfolded_ = !chips_unfolded_;
    apply_chip_fold();
  });
  select_all_button_.signal_clicked().connect([this] { select_all_rows(); });
  bulk_delete_button_.signal_clicked().connect([this] { confirm_bulk_delete(); });
  recategorize_button_.signal_clicked().connect([this] { show_recategorize_dialog(); });
}

// --- loading ---

void HistoryView::refresh() { reload_all(); }

// Assigns into the shared object and does not replace it, so the pointer to the year given to the
// month picker stays valid.
void HistoryView::show_month(YearMonth month) {
  *shown_ = month;
  reload_all();
}

// The one path for a new month and for changed data. Each step reads what it needs from the
// database, so it has to run after a write has finished. For the month already shown the filters
// survive, and so does the selection as far as its rows are still shown.
void HistoryView::reload_all() {
  update_title();
  load_list();
  update_anomaly_banner();
  refresh_summary();
}

// The count is asked of the database for the month as a whole, so search and chips do not change
// it. A failed read gives a title with a count of 0.
void HistoryView::update_title() {
  std::int64_t count = 0;
  try {
    count = db_->get_transaction_count_for_month(shown_->year, shown_->month);
  } catch (const std::exception&) {
  }
  update_month_label(month_label_, shown_->year, shown_->month, count);
}

void HistoryView::update_month_label(Gtk::Label& label, int year, unsigned month, std::int64_t count) {
  label.set_markup(history::month_title_markup(year, month, count));
}

// Each total is read on its own and a failed one counts as 0. If income reads as 1200 and the
// expense read fails, summary_texts gets 1200 and 0, and the net card follows from those two.
void HistoryView::refresh_summary() {
  const std::string currency = db_->base_currency();
  auto total = [this](TransactionType type) {
    try {
      return db_->get_monthly_total(shown_->year, shown_->month, type);
    } catch (const std::exception&) {
      return 0.0;
    }
  };
  const auto texts = history::summary_texts(total(TransactionType::Income), total(TransactionType::Expense), currency);
  LogView::set_summary_amount(*summary_income_label_, texts.income);
  set_amount_class(*summary_income_label_, true);
  LogView::set_summary_amount(*summary_expense_label_, texts.expense);
  set_amount_class(*summary_expense_label_, false);
  LogView::set_summary_amount(*summary_net_label_, texts.net.text);
  // The net's side comes from the same result as its text, so colour and figure cannot disagree.
  set_amount_class(*summary_net_label_, texts.net.income);
}

void HistoryView::update_anomaly_banner() {
  // The month's anomalies take a while on a long ledger: the banner follows once they are in.
  const YearMonth month = *shown_;
  // Another month hides the old banner at once, so a count is not shown under the wrong month. A
  // reload of the same month leaves the banner up until the new count arrives, which avoids a
  // flicker after each edit.
  if (!banner_month_ || *banner_month_ != month) show_anomaly_count(0);
  // The month is captured by value, because *shown_ may have moved on by the time the result comes
  // in. banner_month_ is set on arrival only, so it names the month whose count was last shown.
  anomaly_read_.run(
      [month](const Database& db) { return db.detect_anomalies(month.year, month.month).size(); },
      [this, month](std::size_t count) {
        banner_month_ = month;
        show_anomaly_count(count);
      });
}

void HistoryView::show_anomaly_count(std::size_t count) {
  // The title is left alone for a count of 0, as the banner is hidden then.
  if (count > 0) anomaly_banner_.set_title(history::anomaly_banner_title(count));
  anomaly_banner_.set_revealed(count > 0);
  // A hidden banner takes no room (nor the spacing around it).
  anomaly_banner_.set_visible(count > 0);
}

void HistoryView::load_list() {
  const bool month_changed = !state_.is_loaded_month(shown_->year, shown_->month);
  today_ = clock().today();
  icon_names_.clear();
  state_.load(*db_, shown_->year, shown_->month);
  ++loads_;
  update_caption();
  rebuild_chips();
  show_lines(month_changed);
  update_selection_widgets();
  if (shown_->year == year_of(today_) && shown_->month == month_of(today_)) focus_today_header_soon();
}

void HistoryView::update_caption() {
  std::optional<std::string> caption;
  if (!state_.data().rows.empty()) {
    auto average = [this](auto read) {
      try {
        return read();
      } catch (const std::exception&) {
        return 0.0;
      }
    };
    const double daily = average([this] { return db_->get_daily_average(shown_->year, shown_->month); });
    const double weekly = average([this] { return db_->get_weekly_average(shown_->year, shown_->month); });
    caption = history::averages_caption(daily, weekly, db_->base_currency());
  }
  caption_label_.set_visible(caption.has_value());
  if (caption) caption_label_.set_text(*caption);
}

// Returns an index into items, one less than the list position. There is none when the layout
// holds no header for today, for instance when no shown row falls on that day.
std::optional<std::size_t> HistoryView::today_header_item() const {
  const auto& items = state_.items();
  const auto& groups = state_.data().groups;
  for (std::size_t i = 0; i < items.size(); ++i)
    if (items[i].kind == history::Item::Kind::Header && items[i].group < groups.size() &&
        groups[items[i].group].date == today_)
      return i;
  return std::nullopt;
}

void HistoryView::focus_today_header_soon() {
  std::weak_ptr<bool> alive = alive_;
  Glib::signal_idle().connect_once([this, alive] {
    if (alive.expired()) return;
    const auto index = today_header_item();
    // A page in the background leaves the focus where the user has it.
    if (!index || !list_view_.get_mapped()) return;
    // The header takes the focus where it stands: the page's top (cards, month, search) stays
    // in view, as it is the first thing a visit looks at. The list brings a newly focused line
    // into view during a later layout, so the position is held until a few frames have passed.
    if (!today_header_) return;
    hold_scroll_at(list_scroller_.get_vadjustment()->get_value());
    today_header_->grab_focus();
  });
}

void HistoryView::hold_scroll_at(double value) {
  const auto adjustment = list_scroller_.get_vadjustment();
  adjustment->set_value(value);
  auto hold = std::make_shared<sigc::connection>();
  *hold = adjustment->signal_value_changed().connect([adjustment = adjustment.get(), value] {
    if (adjustment->get_value() != value) adjustment->set_value(value);
  });
  list_view_.add_tick_callback([hold, frames = 0](const Glib::RefPtr<Gdk::FrameClock>&) mutable {
    if (++frames < 4) return true;
    hold->disconnect();
    return false;
  });
}

void HistoryView::show_lines(bool to_top) {
  fill_.disconnect();
  const auto& items = state_.items();
  // The line objects already in the list are reused in place: the list view then keeps their
  // widgets and only binds them again. It builds a widget for each new line near the view (a
  // couple of hundred), so lines beyond the reused ones come a chunk at a time, the first chunk
  // now and the others from idle callbacks, each short enough not to hold up the window.
  const guint shown = lines_->get_n_items() - 1;
  const std::size_t now = std::min(items.size(), std::max<std::size_t>(shown, kLineChunk));
  std::vector<Glib::RefPtr<HistoryLine>> lines;
  lines.reserve(now);
  for (std::size_t i = 0; i < now; ++i) {
    Glib::RefPtr<HistoryLine> line = i < shown ? lines_->get_item(static_cast<guint>(i + 1)) : nullptr;
    if (line) line->item = items[i];
    else line = HistoryLine::create(items[i]);
    lines.push_back(std::move(line));
  }
  if (shown > now + kLineChunk) {
    // Thousands of lines fewer (a month deleted, a search): the list view lets go of the widgets
    // of removed lines at once, so the surplus goes a chunk per turn of the main loop, all before
    // the next frame.
    lines_->splice(1, static_cast<guint>(now), lines);
    drop_lines_later();
  } else {
    lines_->splice(1, shown, lines);
  }
  if (now < items.size()) append_lines_later(now);
  if (to_top) list_scroller_.get_vadjustment()->set_value(0);

  const auto& data = state_.data();
  const bool empty_month = !data.read_failed && data.rows.empty();
  empty_label_.set_visible(empty_month);
  // A search alone that finds nothing among the month's rows says so in a line; chips, or a
  // month without rows, get the status page.
  const auto& filter = state_.filter();
  const bool search_only = !filter.search.empty() && filter.categories.empty() && filter.tags.empty();
  const bool none_shown = filter.active() && items.empty();
  no_search_match_label_.set_visible(none_shown && search_only && !data.rows.empty());
  no_match_page_.set_visible(none_shown && !(search_only && !data.rows.empty()));
}

// Appends the items from next on, one chunk per idle run. The lambda owns its copy of next and
// moves it along between runs; returning true asks for another. With 200 items and next at 48 the
// runs end at 96, 144, 192 and 200, and the last returns false. It relies on items staying the
// same, which show_lines ensures by disconnecting fill_ before it lays out new ones.
void HistoryView::append_lines_later(std::size_t next) {
  fill_ = Glib::signal_idle().connect([this, next]() mutable {
    const auto& items = state_.items();
    const std::size_t end = std::min(items.size(), next + kLineChunk);
    std::vector<Glib::RefPtr<HistoryLine>> lines;
    lines.reserve(end - std::min(next, end));
    for (; next < end; ++next) lines.push_back(HistoryLine::create(items[next]));
    lines_->splice(lines_->get_n_items(), 0, lines);
    return next < items.size();
  });
}

void HistoryView::drop_lines_later() {
  fill_ = Glib::signal_idle().connect(
      [this] {
        const auto keep = static_cast<guint>(state_.items().size() + 1);
        const guint count = lines_->get_n_items();
        if (count <= keep) return false;
        const auto drop = std::min<guint>(count - keep, kLineChunk);
        lines_->splice(count - drop, drop, {});
        return count - drop > keep;
      },
      Glib::PRIORITY_HIGH_IDLE);
}

// A row without an icon gives an empty name, and one without a colour gives the plain icon name.
// Otherwise the tinted name is looked up under "icon|colour", so a hundred rows of one category
// ask get_tinted_icon_name once per load.
std::string HistoryView::icon_for(const history::Row& row) {
  if (!row.icon || row.icon->empty()) return {};
  if (!row.color || row.color->empty()) return *row.icon;
  const std::string key = *row.icon + "|" + *row.color;
  auto it = icon_names_.find(key);
  if (it == icon_names_.end()) it = icon_names_.emplace(key, get_tinted_icon_name(*row.icon, *row.color)).first;
  return it->second;
}

void HistoryView::bind_line(HistoryListItem& widget, const history::Item& item) {
  const auto& data = state_.data();
  if (item.group >= data.groups.size()) return;
  const auto& group = data.groups[item.group];
  switch (item.kind) {
    case history::Item::Kind::Header:
      widget.show_header(history::day_header(group.date, today_));
      break;
    case history::Item::Kind::Footer:
      // Under a filter the day's Net adds up the rows it shows; the balance stays the month's.
      widget.show_footer(history::day_net_text(history::shown_day_net(data.rows, group, state_.filter())),
                         history::balance_text(group.balance));
      break;
    case history::Item::Kind::Row: {
      if (item.row >= data.rows.size()) return;
      const auto& row = data.rows[item.row];
      widget.show_row(row, icon_for(row), item.first, item.last);
      widget.set_selection(state_.selection_mode(), state_.selected().contains(row.id));
      break;
    }
  }
}

// --- filters ---

void HistoryView::rebuild_chips() {
  // set_active emits toggled, which on_chip_toggled would take for a click by the user. The flag
  // makes it return at once while the chips are being set from the filter.
  chips_updating_ = true;
  const auto& chips = state_.chips();
  // The last month's chips are relabelled in place, so a month change builds only the chips it
  // has beyond them.
  while (chip_buttons_.size() > chips.size()) {
    // Chips go from the back only, because each button's handler holds the index it was made with:
    // button i has to stay chip i.
    chip_box_.remove(*chip_buttons_.back());
    chip_buttons_.pop_back();
  }
  for (std::size_t i = 0; i < chips.size(); ++i) {
    if (i == chip_buttons_.size()) {
      auto* chip = Gtk::make_managed<Gtk::ToggleButton>();
      chip->add_css_class("pill");
      chip->add_css_class("history-chip");
      chip->set_halign(Gtk::Align::START);
      chip->signal_toggled().connect([this, i, chip] { on_chip_toggled(i, *chip); });
      // Inserting at i, not appending, keeps the fold button behind the chips. apply_chip_fold
      // relies on this when it takes flow box child i for chip i.
      chip_box_.insert(*chip, static_cast<int>(i));
      // The chip itself takes the focus, not the flow box's wrapper around it.
      if (auto* wrapper = chip_box_.get_child_at_index(static_cast<int>(i))) wrapper->set_focusable(false);
      chip_buttons_.push_back(chip);
    }
    auto* chip = chip_buttons_[i];
    chip->set_label(chips[i].label);
    if (chips[i].kind == history::Chip::Kind::Tag)
      chip->add_css_class("outlined");
    else
      chip->remove_css_class("outlined");
    // Set while chips_updating_ holds, so setting it filters nothing.
    chip->set_active(history::chip_active(chips[i], state_.filter()));
  }
  // The fold button is a member that goes in and out of the flow box, so its parent tells whether
  // it is in there now.
  const bool fold_shown = chip_fold_button_.get_parent() != nullptr;
  if (!chips.empty() && !fold_shown) {
    chip_box_.append(chip_fold_button_);
    if (auto* wrapper = chip_fold_button_.get_parent()) wrapper->set_focusable(false);
  } else if (chips.empty() && fold_shown) {
    chip_box_.remove(chip_fold_button_);
  }
  chips_updating_ = false;
  apply_chip_fold();
}

// Hides the flow box's wrappers and not the chips inside them, as an empty wrapper would still
// take up a place and its spacing. on_chip_toggled does not call this, so a click on a chip does
// not make the others move.
void HistoryView::apply_chip_fold() {
  const auto fold = history::fold_chips(state_.chips(), state_.filter(), chips_unfolded_);
  for (std::size_t i = 0; i < fold.shown.size(); ++i)
    if (auto* wrapper = chip_box_.get_child_at_index(static_cast<int>(i)))
      wrapper->set_visible(fold.shown[i]);
  if (auto* wrapper = chip_fold_button_.get_parent()) wrapper->set_visible(fold.toggle.has_value());
  if (fold.toggle) chip_fold_button_.set_label(*fold.toggle);
}

// Sets each chip from the filter after a change, since one choice can affect others: turning on
// "All" clears the rest. chips_updating_ keeps these changes from coming back as clicks.
void HistoryView::sync_chips() {
  chips_updating_ = true;
  const auto& chips = state_.chips();
  for (std::size_t i = 0; i < chips.size() && i < chip_buttons_.size(); ++i)
    chip_buttons_[i]->set_active(history::chip_active(chips[i], state_.filter()));
  chips_updating_ = false;
}

void HistoryView::on_chip_toggled(std::size_t chip_index, Gtk::ToggleButton& chip) {
  // Besides the changes made by the page itself, this drops an index that no longer belongs to a
  // chip.
  if (chips_updating_ || chip_index >= state_.chips().size()) return;
  const auto& c = state_.chips()[chip_index];
  switch (c.kind) {
    case history::Chip::Kind::All:
      // "All" stands for "no chip filter": turning it on clears the others, turning it off alone
      // means nothing, so it stays on.
      if (chip.get_active()) state_.clear_chip_filters();
      break;
    case history::Chip::Kind::Category:
      state_.set_category_chosen(c.category_id, chip.get_active());
      break;
    case history::Chip::Kind::Tag:
      state_.set_tag_chosen(c.tag, chip.get_active());
      break;
  }
  // Also what turns "All" back on when the user switches it off with nothing else chosen: the
  // filter did not change, so the chip is set from it again.
  sync_chips();
  after_filter_change();
}

// Call it once the state has its new filter. The list starts from the top, as the old scroll
// position means nothing in the new layout, and the selection bar closes because the filter change
// emptied the selection.
void HistoryView::after_filter_change() {
  show_lines(true);
  update_selection_widgets();
}

// Call it after the month is loaded, because loading another month empties the category choice.
// The folding is worked out again here, as it depends on the filter.
void HistoryView::set_category_filter(Id category_id) {
  state_.show_only_category(category_id);
  sync_chips();
  apply_chip_fold();
  after_filter_change();
}

void HistoryView::set_on_navigate_insights(std::function<void(int, unsigned)> callback) {
  // Until a callback is set, or after an empty one, the banner's button does nothing.
  on_navigate_insights_ = std::move(callback);
}

// --- rows and selection ---

void HistoryView::on_line_activated(guint position) {
  // Lines past the shown items are on their way out.
  if (position > state_.items().size()) return;
  auto line = lines_->get_item(position);
  if (!line || line->page || line->item.kind != history::Item::Kind::Row) return;
  const auto& rows = state_.data().rows;
  if (line->item.row >= rows.size()) return;
  const Id id = rows[line->item.row].id;
  if (state_.selection_mode()) {
    on_row_check_toggled(id, !state_.selected().contains(id));
    return;
  }
  Gtk::Widget* parent = &list_view_;
  for (auto* row : bound_rows_)
    if (row->row_id() == id) parent = row;
  open_edit_dialog(*parent, id);
}

void HistoryView::open_edit_dialog(Gtk::Widget& parent, Id transaction_id) {
  // An opener that has been set takes the place of the dialog altogether, including the reload
  // after a change.
  if (edit_opener_) return edit_opener_(parent, transaction_id);
  // A change (save, delete, its undo) reloads the whole page, cards and banner included.
  std::weak_ptr<bool> alive = alive_;
  show_edit_dialog(parent, transaction_id, db_, toast_overlay_, [this, alive] {
    if (!alive.expired()) reload_all();
  });
}

// Ticks, row clicks in selection mode and Enter all end here. The widgets are then set from the
// state, so they show what it accepted and not what was asked for.
void HistoryView::on_row_check_toggled(Id id, bool active) {
  state_.set_selected(id, active);
  update_selection_widgets();
}

void HistoryView::update_selection_widgets() {
  const bool mode = state_.selection_mode();
  select_button_.set_sensitive(!bulk_writing_);
  const auto& selected = state_.selected();
  select_button_.set_label(mode ? "Cancel" : "Select");
  selection_label_.set_text(history::selected_text(selected.size()));
  selection_bar_.set_revealed(!selected.empty());
  for (auto* row : bound_rows_) {
    const auto id = row->row_id();
    row->set_selection(mode, id && selected.contains(*id));
  }
}

// The mode changes how rows look but not which lines there are, so the list is not laid out again.
void HistoryView::toggle_selection_mode() {
  state_.set_selection_mode(!state_.selection_mode());
  update_selection_widgets();
}

void HistoryView::select_all_rows() {
  state_.select_all_shown();
  update_selection_widgets();
}

}  // namespace pursly
