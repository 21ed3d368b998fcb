#include "shell/window.hpp"

#include <fmt/format.h>

#include "pages/budgets/budgets_view.hpp"
#include "pages/charts/charts_view.hpp"
#include "pages/credit_cards/credit_cards_view.hpp"
#include "pages/forecast/forecast_view.hpp"
#include "pages/goals/goals_view.hpp"
#include "pages/history/history_view.hpp"
#include "pages/insights/insights_view.hpp"
#include "pages/log/log_view.hpp"
#include "pages/recurring/recurring_view.hpp"
#include "pages/settings/settings_logic.hpp"
#include "pages/settings/settings_view.hpp"
#include "pages/subscriptions/subscriptions_view.hpp"
#include "pages/wishlist/wishlist_view.hpp"
#include "theme/icon_theme.hpp"
#include "util/numbers.hpp"

namespace pursly {

namespace {

bool g_idle_builds = true;

constexpr int kDefaultWidth = 900;
constexpr int kDefaultHeight = 600;

Gtk::ScrolledWindow& vertical_scroller(Gtk::ScrolledWindow& scroller, Gtk::Widget& child) {
  scroller.set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::AUTOMATIC);
  scroller.set_child(child);
  return scroller;
}

}  // namespace

int stored_window_size(const Database& db, std::string_view key, int fallback) {
  std::optional<std::string> text;
  try {
    text = db.get_setting(key);
  } catch (const std::exception&) {
    return fallback;
  }
  if (!text) return fallback;
  const auto value = parse_int<std::int32_t>(*text);
  // GTK refuses sizes below -1 and would draw a 0 px window: only real sizes are restored.
  return value && *value >= 1 ? *value : fallback;
}

std::shared_ptr<MainWindow> MainWindow::create(const Glib::RefPtr<Gtk::Application>& app, std::shared_ptr<Database> db) {
  return std::shared_ptr<MainWindow>(new MainWindow(app, std::move(db)));
}

MainWindow::MainWindow(const Glib::RefPtr<Gtk::Application>& app, std::shared_ptr<Database> db)
    : db_(std::move(db)) {
  g_weak_ref_init(&app_ref_, app->gobj());
  // The stored appearance holds from the first frame; Settings is built only when first opened.
  SettingsView::apply_theme(settings::read_setting(*db_, "theme").value_or("system"));
  build_log_page();
  build_sidebar();

  // Content column: header bar over the stack; its title is the current page's label.
  content_page_.set_content(stack_);

  *shared_month_ = current_year_month();

  // The log page has read its data as it was built: selecting its row is no page switch.
  sidebar_.select_row(*sidebar_.get_row_at_index(0));
  show_page(*sidebar_row(0), false);
  sidebar_.signal_row_selected().connect(sigc::mem_fun(*this, &MainWindow::on_sidebar_row_selected));
  bottom_list_.signal_row_selected().connect(sigc::mem_fun(*this, &MainWindow::on_settings_row_selected));
  sidebar_.signal_row_activated().connect([this](Gtk::ListBoxRow*) { reveal_content(); });
  bottom_list_.signal_row_activated().connect([this](Gtk::ListBoxRow*) { reveal_content(); });

  split_view_ = std::make_unique<adw::NavigationSplitView>(sidebar_page_, content_page_);

  const int width = stored_window_size(*db_, "window_width", kDefaultWidth);
  const int height = stored_window_size(*db_, "window_height", kDefaultHeight);
  const bool maximized = db_->get_setting_or("window_maximized", "") == "true";

  auto window = std::make_unique<adw::ApplicationWindow>(*app);
  window->set_title("Pursly");
  window->set_default_size(width, height);
  window->set_content(*split_view_);
  if (maximized) window->maximize();
  window_ = std::move(window);

  window_->signal_close_request().connect(sigc::mem_fun(*this, &MainWindow::on_close_request), false);
  auto keys = Gtk::EventControllerKey::create();
  keys->signal_key_pressed().connect(
      [this](guint keyval, guint, Gdk::ModifierType state) { return handle_shortcut_key(keyval, state); }, false);
  window_->add_controller(keys);

  // The pages not shown yet are built and read after the first frame, one an idle slice, so a
  // first visit costs no more than a revisit and the start waits for none of them.
  if (g_idle_builds)
    gtk_widget_add_tick_callback(
        GTK_WIDGET(window_->gobj()),
        [](GtkWidget*, GdkFrameClock*, gpointer self) -> gboolean {
          auto* w = static_cast<MainWindow*>(self);
          w->idle_builds_ = Glib::signal_idle().connect([w] { return w->build_next_page(); }, G_PRIORITY_LOW);
          return G_SOURCE_REMOVE;
        },
        this, nullptr);
}

void MainWindow::set_idle_builds(bool on) { g_idle_builds = on; }

MainWindow::~MainWindow() {
  idle_builds_.disconnect();
  g_weak_ref_clear(&app_ref_);
}

std::optional<std::string_view> MainWindow::next_page_to_build() const {
  for (std::size_t i = 0; i < kSidebarRowCount; ++i)
    if (const auto page = sidebar_row(i)->page; !is_page_built(page)) return page;
  // Settings last: it takes the longest to build (some 25 ms at 500,000 transactions), and built in
  // a key handler it can lose the switch to the sidebar's first row as the focus settles.
  if (!is_page_built(kSettingsRow.page)) return kSettingsRow.page;
  return std::nullopt;
}

bool MainWindow::build_next_page() {
  if (const auto page = next_page_to_build()) {
    ensure_page(*page, true);
    return true;
  }
  // Settings' sub-pages, one a slice: the whole page at once is the one build over 16 ms.
  if (settings_view_ && settings_view_->build_next_part()) return true;
  // Then each page reads its data once, out of view, as its first visit would (a few ms each at
  // 500,000 transactions, the slow cards on the worker): the first visit is then a revisit, which
  // rewrites the rows it made instead of making them.
  const std::string visible = stack_.get_visible_child_name();
  for (std::size_t i = 0; i < kSidebarRowCount; ++i) {
    const std::string page(sidebar_row(i)->page);
    if (page == visible || loaded_pages_.contains(page)) continue;
    refresh_entered(page);
    return true;
  }
  return false;
}

Glib::RefPtr<Gtk::Application> MainWindow::app() const {
  auto* object = static_cast<GObject*>(g_weak_ref_get(&app_ref_));
  if (!object) return {};
  return Glib::wrap(GTK_APPLICATION(object), false);  // takes over the reference g_weak_ref_get gave
}

void MainWindow::build_log_page() {
  // Only the log page, shown first, is built with the window and reads its data now; every other
  // page is built when it is first shown (ensure_page) and reads its data then (refresh_entered).
  stack_.set_transition_type(Gtk::StackTransitionType::CROSSFADE);
  stack_.set_hexpand(true);
  stack_.set_vexpand(true);

  log_view_ = std::make_shared<LogView>(db_, app());
  log_view_->toast_overlay().set_child(vertical_scroller(log_scroller_, log_view_->root()));
  stack_.add(log_view_->toast_overlay(), "log");
}

bool MainWindow::is_page_built(std::string_view page) const {
  return const_cast<Gtk::Stack&>(stack_).get_child_by_name(std::string(page)) != nullptr;
}

void MainWindow::ensure_page(std::string_view page, bool in_steps) {
  if (is_page_built(page)) {
    if (!in_steps && page == kSettingsRow.page && settings_view_) settings_view_->finish_building();
    return;
  }
  const std::string name(page);
  if (page == "history") {
    history_view_ = std::make_shared<HistoryView>(db_, PageLoad::OnShow);
    stack_.add(vertical_scroller(history_scroller_, history_view_->root()), name);
    // The window owns its pages, so it outlives any call from them.
    history_view_->set_on_navigate_insights([this](int year, unsigned month) { switch_to_insights(year, month); });
  } else if (page == "charts") {
    charts_view_ = std::make_shared<ChartsView>(db_, PageLoad::OnShow);
    stack_.add(charts_view_->root(), name);
    charts_view_->set_on_navigate_category(
        [this](Id category_id) { switch_to_history_filtered(category_id); });
  } else if (page == "budgets") {
    budgets_view_ = std::make_shared<BudgetsView>(db_, PageLoad::OnShow);
    stack_.add(budgets_view_->root(), name);
  } else if (page == "goals") {
    goals_view_ = std::make_shared<GoalsView>(db_, PageLoad::OnShow);
    stack_.add(goals_view_->root(), name);
  } else if (page == "recurring") {
    recurring_view_ = std::make_shared<RecurringView>(db_, PageLoad::OnShow);
    stack_.add(recurring_view_->root(), name);
    // Each reloads the other after a change, once the other is built; the window owns both.
    recurring_view_->set_on_change([this] {
      if (subscriptions_view_) subscriptions_view_->load_subscriptions();
    });
  } else if (page == "subscriptions") {
    subscriptions_view_ = std::make_shared<SubscriptionsView>(db_, PageLoad::OnShow);
    stack_.add(subscriptions_view_->root(), name);
    subscriptions_view_->set_on_change([this] {
      if (recurring_view_) recurring_view_->load_recurring();
    });
  } else if (page == "wishlist") {
    wishlist_view_ = std::make_shared<WishlistView>(db_, PageLoad::OnShow);
    stack_.add(wishlist_view_->root(), name);
  } else if (page == "forecast") {
    forecast_view_ = std::make_shared<ForecastView>(db_, PageLoad::OnShow);
    stack_.add(forecast_view_->root(), name);
  } else if (page == "insights") {
    insights_view_ = std::make_shared<InsightsView>(db_, PageLoad::OnShow);
    stack_.add(insights_view_->root(), name);
    insights_view_->set_on_navigate_category(
        [this](Id category_id) { switch_to_history_filtered(category_id); });
  } else if (page == "creditcards") {
    credit_cards_view_ = std::make_shared<CreditCardsView>(db_, PageLoad::OnShow);
    stack_.add(credit_cards_view_->root(), name);
  } else if (page == "settings") {
    settings_view_ = std::make_shared<SettingsView>(
        db_, app(), in_steps ? SettingsView::Build::InSteps : SettingsView::Build::Whole);
    stack_.add(settings_view_->root(), name);
    SettingsView::set_on_data_reset(settings_view_->state(), [this] { refresh_after_data_reset(); });
    SettingsView::set_on_data_imported(settings_view_->state(), [this] { refresh_after_data_reset(); });
  }
}

const std::shared_ptr<HistoryView>& MainWindow::history_view() {
  ensure_page("history");
  return history_view_;
}

const std::shared_ptr<ChartsView>& MainWindow::charts_view() {
  ensure_page("charts");
  return charts_view_;
}

const std::shared_ptr<BudgetsView>& MainWindow::budgets_view() {
  ensure_page("budgets");
  return budgets_view_;
}

const std::shared_ptr<InsightsView>& MainWindow::insights_view() {
  ensure_page("insights");
  return insights_view_;
}

const std::shared_ptr<SettingsView>& MainWindow::settings_view() {
  ensure_page("settings");
  return settings_view_;
}

Gtk::ListBoxRow* MainWindow::make_sidebar_row(const SidebarRow& row) {
  // Rows tight enough that all twelve pages and the three titles fit a 600 px high window.
  auto* box = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 12);
  box->set_margin_top(5);
  box->set_margin_bottom(5);
  box->set_margin_start(14);
  box->set_margin_end(12);
  auto* image = Gtk::make_managed<Gtk::Image>();
  image->set_from_icon_name(get_tinted_icon_name(row.icon, row.color));
  image->set_pixel_size(20);
  auto* label = Gtk::make_managed<Gtk::Label>(std::string(row.label));
  label->set_halign(Gtk::Align::START);
  label->add_css_class("sidebar-label");
  box->append(*image);
  box->append(*label);
  auto* list_row = Gtk::make_managed<Gtk::ListBoxRow>();
  list_row->set_child(*box);
  return list_row;
}

void MainWindow::build_sidebar() {
  sidebar_.set_selection_mode(Gtk::SelectionMode::SINGLE);
  sidebar_.add_css_class("navigation-sidebar");
  for (std::size_t i = 0; i < kSidebarRowCount; ++i) sidebar_.append(*make_sidebar_row(*sidebar_row(i)));
  sidebar_.set_header_func([](Gtk::ListBoxRow* row, Gtk::ListBoxRow*) {
    const int number = row->get_index();
    const auto title = number >= 0 ? sidebar_section_title(static_cast<std::size_t>(number)) : std::nullopt;
    if (!title) {
      row->unset_header();
      return;
    }
    auto* header = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 0);
    if (number > 0) {
      auto* sep = Gtk::make_managed<Gtk::Separator>(Gtk::Orientation::HORIZONTAL);
      sep->set_margin_top(2);
      sep->set_margin_bottom(0);
      sep->set_margin_start(12);
      sep->set_margin_end(12);
      header->append(*sep);
    }
    auto* label = Gtk::make_managed<Gtk::Label>(std::string(*title));
    label->set_halign(Gtk::Align::START);
    label->add_css_class("sidebar-section-label");
    header->append(*label);
    row->set_header(*header);
  });

  bottom_list_.set_selection_mode(Gtk::SelectionMode::SINGLE);
  bottom_list_.add_css_class("navigation-sidebar");
  bottom_list_.append(*make_sidebar_row(kSettingsRow));

  // Below about 600 px the main list scrolls, Settings stays put; a scrollbar that stays drawn
  // shows that more rows lie below.
  sidebar_scroller_.set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::AUTOMATIC);
  sidebar_scroller_.set_overlay_scrolling(false);
  sidebar_scroller_.set_child(sidebar_);
  sidebar_scroller_.set_vexpand(true);
  sidebar_box_.append(sidebar_scroller_);
  sidebar_box_.append(sidebar_separator_);
  sidebar_box_.append(bottom_list_);
  sidebar_page_.set_content(sidebar_box_);
}

void MainWindow::show_page(const SidebarRow& row, bool reveal) {
  ensure_page(row.page);
  stack_.set_visible_child(std::string(row.page));
  content_page_.set_title(row.label);
  if (reveal) reveal_content();
}

void MainWindow::reveal_content() {
  if (split_view_ && split_view_->is_folded()) split_view_->show_content();
}

void MainWindow::reload_log_categories() {
  LogView::populate_categories_from_db(*db_, *log_view_->category_model(), *log_view_->category_ids(),
                                       log_view_->shown_type());
}

void MainWindow::on_sidebar_row_selected(Gtk::ListBoxRow* row) {
  if (!row) return;
  bottom_list_.unselect_all();
  const int number = row->get_index();
  const auto entered = number >= 0 ? sidebar_row(static_cast<std::size_t>(number)) : std::nullopt;
  if (!entered) return;
  // A selection also follows the keyboard focus, which lands on the selected row whenever the
  // folded sidebar comes forward: only a click or Enter on a row (row-activated) leaves it.
  enter_page(*entered, false);
}

void MainWindow::enter_page(const SidebarRow& row, bool reveal) {
  // The month shown on a month page goes with the user to the next month page.
  const std::string leaving = stack_.get_visible_child_name();
  if (leaving == "charts") *shared_month_ = *charts_view_->shown();
  if (leaving == "history") *shared_month_ = *history_view_->shown();
  if (leaving == "budgets") *shared_month_ = *budgets_view_->shown();

  show_page(row, reveal);
  refresh_entered(row.page);
}

void MainWindow::refresh_entered(std::string_view page) {
  const YearMonth month = *shared_month_;
  ensure_page(page);
  const bool first_show = loaded_pages_.insert(std::string(page)).second;
  if (page == "log") {
    reload_log_categories();
  } else if (page == "history") {
    *history_view_->shown() = month;
    history_view_->refresh();
  } else if (page == "charts") {
    *charts_view_->shown() = month;
    ChartsView::update_month_label(charts_view_->month_label(), month.year, month.month);
    if (charts_view_->refresh_charts()) charts_view_->refresh_charts()();
  } else if (page == "budgets") {
    if (first_show) {
      *budgets_view_->shown() = month;
      budgets_view_->load_initial();
    } else {
      budgets_view_->set_month(month.year, month.month);
    }
  } else if (page == "insights") {
    insights_view_->refresh();
  } else if (page == "goals") {
    // Pages another page may have changed reload when shown.
    goals_view_->reload();
  } else if (page == "forecast") {
    forecast_view_->reload();
  } else if (page == "recurring") {
    recurring_view_->load_recurring();
  } else if (page == "subscriptions") {
    subscriptions_view_->load_subscriptions();
  } else if (page == "wishlist") {
    wishlist_view_->reload();
  } else if (page == "creditcards") {
    credit_cards_view_->reload();
  }
}

void MainWindow::on_settings_row_selected(Gtk::ListBoxRow* row) {
  if (!row) return;
  sidebar_.unselect_all();
  show_page(kSettingsRow, false);
}

void MainWindow::select_main_row(std::size_t number) {
  auto* row = sidebar_.get_row_at_index(static_cast<int>(number));
  const auto entered = sidebar_row(number);
  if (!row || !entered) return;
  bottom_list_.unselect_all();
  if (sidebar_.get_selected_row() == row) {
    // Selecting it again emits nothing: the page in view reloads here instead.
    enter_page(*entered);
  } else {
    sidebar_.select_row(*row);  // the selection handler reloads the page
    show_page(*entered);
  }
  scroll_to_row(*row);
}

void MainWindow::scroll_to_row(Gtk::ListBoxRow& row) {
  // A row picked by keyboard may lie below the fold of a short window: bring it into view once
  // the list is laid out.
  Glib::signal_idle().connect_once(sigc::track_obj(
      [this, &row] {
        graphene_rect_t bounds;
        if (!gtk_widget_compute_bounds(GTK_WIDGET(row.gobj()), GTK_WIDGET(sidebar_.gobj()), &bounds)) return;
        auto adjustment = sidebar_scroller_.get_vadjustment();
        // A little room beyond the row for its margins and rounded corners.
        adjustment->clamp_page(bounds.origin.y - 6, bounds.origin.y + bounds.size.height + 6);
      },
      row, sidebar_scroller_));
}

void MainWindow::select_settings() {
  sidebar_.unselect_all();
  if (auto* row = bottom_list_.get_row_at_index(0)) bottom_list_.select_row(*row);
  show_page(kSettingsRow);
}

void MainWindow::present() {
  auto* win = GTK_WINDOW(window_->gobj());
  if (const auto application = app(); application && gtk_window_get_application(win) != application->gobj())
    gtk_window_set_application(win, application->gobj());
  window_->present();
}

void MainWindow::switch_to_log(bool income) {
  select_main_row(0);
  (income ? log_view_->income_toggle() : log_view_->expense_toggle()).set_active(true);
  log_view_->focus_amount();
}

void MainWindow::switch_to_history_filtered(Id category_id) {
  select_main_row(1);
  history_view_->set_category_filter(category_id);
}

void MainWindow::switch_to_insights() {
  select_main_row(sidebar_row_number("insights").value_or(kSidebarRowCount - 1));
}

void MainWindow::switch_to_insights(int year, unsigned month) {
  switch_to_insights();
  insights_view_->show_month(year, month);
}

bool MainWindow::handle_shortcut_key(guint keyval, Gdk::ModifierType state) {
  if ((state & Gdk::ModifierType::CONTROL_MASK) != Gdk::ModifierType::CONTROL_MASK) return false;
  const char* name = gdk_keyval_name(keyval);
  const auto action = shortcut_for_key(name ? name : "");
  if (!action) return false;
  switch (action->kind) {
    case ShortcutAction::Kind::SelectRow:
      if (action->row < kSidebarRowCount) select_main_row(action->row);
      return true;
    case ShortcutAction::Kind::Settings:
      select_settings();
      return true;
    case ShortcutAction::Kind::ShortcutsWindow:
      show_shortcuts_window();
      return true;
    case ShortcutAction::Kind::NewExpense:
    case ShortcutAction::Kind::NewIncome: {
      select_main_row(0);
      const bool income = action->kind == ShortcutAction::Kind::NewIncome;
      (income ? log_view_->income_toggle() : log_view_->expense_toggle()).set_active(true);
      log_view_->focus_amount();
      return true;
    }
    case ShortcutAction::Kind::Quit:
      quit();
      return true;
  }
  return false;
}

void MainWindow::show_shortcuts_window() {
  auto builder = Gtk::Builder::create_from_string(shortcuts_window_ui());
  auto* shortcuts = builder->get_widget<Gtk::ShortcutsWindow>("shortcuts_window");
  if (!shortcuts) return;
  shortcuts->set_transient_for(*window_);
  // The builder hands over the toplevel; GTK keeps it alive until it is closed.
  shortcuts->present();
}

void MainWindow::save_window_state(const Database& db) {
  int width = 0;
  int height = 0;
  window_->get_default_size(width, height);
  auto write = [&db](std::string_view key, const std::string& value) {
    try {
      db.set_setting(key, value);
    } catch (const std::exception&) {
    }
  };
  write("window_width", fmt::format("{}", width));
  write("window_height", fmt::format("{}", height));
  write("window_maximized", window_->is_maximized() ? "true" : "false");
}

bool MainWindow::on_close_request() {
  save_window_state(*db_);
  if (tray_available_) {
    window_->set_visible(false);
  } else {
    // No tray to bring the window back: closing leaves the app, so it can always be left.
    if (const auto application = app()) application->quit();
  }
  return true;
}

void MainWindow::quit() {
  save_window_state(*db_);
  if (const auto application = app()) application->quit();
}

void MainWindow::refresh_after_data_reset() {
  // The log's categories, which the quick entries use, reload right away. The data the shown
  // months held is gone: the month pages start again from today's month (the budgets page takes
  // it from the shared cell when next shown).
  reload_log_categories();
  *shared_month_ = current_year_month();
  refresh_shown_page();
}

void MainWindow::refresh_shown_page() {
  // Only the page in view reads again; every page reads its data whenever it is entered, so the
  // others, built or not, show the new data when next shown.
  const std::string visible = stack_.get_visible_child_name();
  if (visible == "log")
    log_view_->reload();
  else if (sidebar_row_number(visible))
    refresh_entered(visible);
}

}  // namespace pursly
