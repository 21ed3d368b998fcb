// The history page on a virtual display: the month list, filters, selection, bulk actions and
// the speed of a large month.
//
// PURSLY_SCREENSHOT_HOLD_MS=<ms> keeps the windows of the look tests open that long, for a
// screenshot of the display taken from outside.
#include <adwaita.h>
#include <gtest/gtest.h>
#include <gtkmm.h>

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "compat/adw.hpp"
#include "compat/dialogs.hpp"
#include "compat/toast.hpp"
#include "pages/history/history_list_item.hpp"
#include "pages/history/history_view.hpp"
#include "theme/icon_theme.hpp"
#include "theme/stylesheet.hpp"
#include "support/temp_db.hpp"
#include "history_ui_support.hpp"
#include "ui_env.hpp"
#include "util/clock.hpp"

namespace pursly {
namespace {

using test::private_home;
using historytest::chip;
using historytest::chips;
using historytest::open_alerts;
using test::pump;

// Shared application object, held in a function-local static so that it exists whenever it is
// first asked for. It is null until the environment's SetUp assigns it through the returned
// reference, so windows can be added to it only after that.
Glib::RefPtr<Gtk::Application>& app() {
  static Glib::RefPtr<Gtk::Application> a;
  return a;
}

// Sets up GTK, libadwaita, the stylesheet and the icons once for the whole test program, before
// the first test runs, since these belong to the process and not to one window.
class HistoryEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    // NON_UNIQUE keeps the application from handing over to another running instance with the same
    // id, so several test runs can go side by side.
    app() = Gtk::Application::create("com.pursly.history.test", Gio::Application::Flags::NON_UNIQUE);
    // Registering runs the application's startup without entering its main loop, which the tests
    // turn themselves through pump(). The default display read below depends on the toolkit having
    // been started first.
    ASSERT_TRUE(app()->register_application());
    adw_init();
    install_stylesheet(gdk_display_get_default());
    setup_themed_icons();
  }
  // Lets events that are still queued run while the application exists.
  void TearDown() override { pump(); }
};
// Runs during static initialisation, so the environment is registered before the tests start.
// GoogleTest takes ownership of the object and deletes it; the pointer here must not be deleted.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new HistoryEnvironment);

// Every line widget the list view has built, in tree order.
std::vector<HistoryListItem*> built_lines(Gtk::Widget& list) {
  std::vector<HistoryListItem*> out;
  // A std::function because the lambda has to call itself, which a plain auto lambda cannot do by
  // name.
  std::function<void(Gtk::Widget&)> walk = [&](Gtk::Widget& w) {
    if (auto* line = dynamic_cast<HistoryListItem*>(&w)) {
      out.push_back(line);
      // A line's own children are not searched, as lines are not nested.
      return;
    }
    for (auto* c = w.get_first_child(); c; c = c->get_next_sibling()) walk(*c);
  };
  walk(list);
  return out;
}

// Collects matches depth first, the root included, and goes on below a match, unlike built_lines.
// The order is the order on screen for a simple list, which the recategorize test uses to pair
// names with rows.
std::vector<GtkWidget*> descendants(GtkWidget* root, const std::function<bool(GtkWidget*)>& match) {
  std::vector<GtkWidget*> out;
  std::function<void(GtkWidget*)> walk = [&](GtkWidget* w) {
    if (match(w)) out.push_back(w);
    for (GtkWidget* c = gtk_widget_get_first_child(w); c; c = gtk_widget_get_next_sibling(c)) walk(c);
  };
  walk(root);
  return out;
}

// Does nothing unless the variable is set. Otherwise it prints a marker to stderr, so an outside
// program knows which view is up, and keeps the main loop turning for the given time. A value that
// is not a number counts as 0.
void hold_for_screenshot(const char* what) {
  const char* hold = std::getenv("PURSLY_SCREENSHOT_HOLD_MS");
  if (!hold) return;
  fprintf(stderr, "SCREENSHOT %s\n", what);
  pump(std::atoi(hold));
}

class HistoryViewTest : public test::TempDb {
 protected:
  void SetUp() override {
    TempDb::SetUp();
    adw::set_color_scheme(adw::ColorScheme::ForceLight);
    adw::set_toast_listener([this](const std::string& t) { toasts.push_back(t); });
    food = category_id("Food and Dining");
    groceries = category_id("Groceries");
    transport = category_id("Transport");
    rent_category = category_id("Housing/Rent");
    salary = category_id("Salary", TransactionType::Income);
    treats = db_->insert_category({"Snacks & <Treats>", std::string("tabler-gift"), std::string("#ff9800"),
                                   TransactionType::Expense, 20, std::nullopt});
  }
  void TearDown() override {
    for (auto* a : open_alerts()) gtk_window_destroy(GTK_WINDOW(a));
    if (window) window->destroy();
    delete window;
    view.reset();
    pump();
    adw::set_toast_listener(nullptr);
    TempDb::TearDown();
  }
  // A March with five days of transactions; today is the 10th.
  void seed_march() {
    coffee = add_transaction(4.5, TransactionType::Expense, food, "2026-03-10");
    db_->prepare("UPDATE transactions SET note = 'Coffee', payee = 'Café Bleu' WHERE id = ?1").bind_all(coffee).run();
    db_->set_transaction_tags(coffee, {db_->get_or_create_tag("food")});
    bus = add_transaction(2.8, TransactionType::Expense, transport, "2026-03-10");
    pay = add_transaction(2500, TransactionType::Income, salary, "2026-03-09");
    shop = add_transaction(56.2, TransactionType::Expense, groceries, "2026-03-05");
    db_->set_transaction_tags(shop, {db_->get_or_create_tag("foodstuff")});
    rent = add_transaction(900, TransactionType::Expense, rent_category, "2026-03-02", "EUR", 1.1);
    snack = add_transaction(3.2, TransactionType::Expense, treats, "2026-03-02");
    add_transaction(40, TransactionType::Expense, food, "2026-04-02");
  }
  HistoryView& open(int width = 900, int height = 600) {
    view = std::make_unique<HistoryView>(db_);
    window = new Gtk::Window();
    window->set_default_size(width, height);
    window->set_child(view->root());
    app()->add_window(*window);
    window->present();
    pump(100);
    EXPECT_TRUE(test::pump_reads());
    return *view;
  }
  std::vector<HistoryListItem*> lines() { return built_lines(view->list_view()); }
  HistoryListItem* row_line(Id id) {
    for (auto* l : lines())
      if (l->row_id() == id) return l;
    return nullptr;
  }
  std::size_t shown_rows() { return view->state().shown_ids().size(); }
  // Runs the main loop until the bulk write in flight has been stored (or has failed).
  void wait_for_bulk_write() {
    for (int i = 0; i < 2000 && view->bulk_writing(); ++i) pump(5);
    ASSERT_FALSE(view->bulk_writing());
    pump();
  }
  void click(Gtk::Button& b) {
    g_signal_emit_by_name(b.gobj(), "clicked");
    pump();
  }
  bool exists(Id id) const {
    try {
      db_->get_transaction(id);
      return true;
    } catch (const DatabaseError&) {
      return false;
    }
  }

  // A member, so the date is fixed before SetUp runs and stays fixed through TearDown. 10 March
  // 2026 is a Tuesday; the expected weekday names and the daily average follow from it.
  ScopedClock clock_{make_date(2026, 3, 10)};
  Id food = 0, groceries = 0, transport = 0, rent_category = 0, salary = 0, treats = 0;
  Id coffee = 0, bus = 0, pay = 0, shop = 0, rent = 0, snack = 0;
  std::vector<std::string> toasts;
  std::unique_ptr<HistoryView> view;
  // Owned by the fixture: made with new in open() or in a test, and deleted in TearDown.
  Gtk::Window* window = nullptr;
};

TEST_F(HistoryViewTest, ShowsTheMonthByDayWithCardsTitleAndBanner) {
  seed_march();
  auto& v = open();
  EXPECT_EQ(v.month_label().get_text(), "March 2026 (6 transactions)");
  EXPECT_EQ(v.summary_income_label().get_text(), "+2500.00 USD");
  EXPECT_EQ(v.summary_expense_label().get_text(), "-1056.70 USD");  // 4.5 + 2.8 + 56.2 + 990 + 3.2
  EXPECT_EQ(v.summary_net_label().get_text(), "+1443.30 USD");
  EXPECT_TRUE(v.summary_net_label().has_css_class("amount-income"));
  EXPECT_TRUE(v.summary_expense_label().has_css_class("amount-expense"));
  EXPECT_TRUE(v.caption_label().get_visible());
  EXPECT_EQ(v.caption_label().get_text(), "Avg: 106 USD/day - 740 USD/week");
  EXPECT_FALSE(v.empty_label().get_visible());
  EXPECT_FALSE(v.no_match_page().get_visible());
  // New spending in each category with none before: the banner counts the month's entries.
  EXPECT_TRUE(v.anomaly_banner().get_revealed());

  const auto built = lines();
  std::vector<std::string> headers;
  for (auto* l : built)
    if (l->kind() == history::Item::Kind::Header) headers.push_back(l->header_label().get_text());
  EXPECT_EQ(headers, (std::vector<std::string>{"TODAY", "YESTERDAY", "THURSDAY", "MONDAY"}));

  auto* top = row_line(bus);
  ASSERT_NE(top, nullptr);
  EXPECT_EQ(top->title_label().get_text(), "Transport");
  EXPECT_EQ(top->amount_label().get_text(), "-2.80 USD");
  EXPECT_TRUE(top->amount_label().has_css_class("amount-expense"));
  EXPECT_FALSE(top->subtitle_label().get_visible());
  auto* cafe = row_line(coffee);
  ASSERT_NE(cafe, nullptr);
  EXPECT_EQ(cafe->subtitle_label().get_text(), "Café Bleu - Coffee - #food");
  // User text is shown as typed, never read as markup.
  auto* treat = row_line(snack);
  ASSERT_NE(treat, nullptr);
  EXPECT_EQ(treat->title_label().get_text(), "Snacks & <Treats>");
  EXPECT_FALSE(treat->title_label().get_use_markup());
  EXPECT_EQ(treat->icon().get_icon_name(), "tabler-gift-ff9800");
  ASSERT_NE(chip(v, "Snacks & <Treats>"), nullptr);

  std::vector<std::string> footers;
  for (auto* l : built)
    if (l->kind() == history::Item::Kind::Footer) footers.push_back(l->net_label().get_text() + " " + l->balance_label().get_text());
  EXPECT_EQ(footers, (std::vector<std::string>{"Net: -7.30 Balance: -7.30", "Net: +2500.00 Balance: +2492.70",
                                               "Net: -56.20 Balance: +2436.50", "Net: -993.20 Balance: +1443.30"}));
  hold_for_screenshot("list light");
  adw::set_color_scheme(adw::ColorScheme::ForceDark);
  pump(50);
  EXPECT_TRUE(adw::is_dark());
  hold_for_screenshot("list dark");
  // Scrolled down, the page's top goes and the days follow.
  v.list_scroller().get_vadjustment()->set_value(420);
  pump(50);
  EXPECT_GT(v.list_scroller().get_vadjustment()->get_value(), 0);
  hold_for_screenshot("list scrolled");
}

// GTK skips a CSS rule it cannot read and carries on, so a typing error would otherwise show only
// as a missing style.
TEST(HistoryStyle, SheetParsesWithoutErrors) {
  EXPECT_EQ(css_parsing_errors(history_css()), std::vector<std::string>{});
}

TEST_F(HistoryViewTest, AnEmptyMonthSaysSoAndHasNoChips) {
  auto& v = open();
  EXPECT_EQ(v.month_label().get_text(), "March 2026");
  EXPECT_TRUE(v.empty_label().get_visible());
  EXPECT_FALSE(v.caption_label().get_visible());
  EXPECT_TRUE(v.state().items().empty());
  EXPECT_TRUE(chips(v).empty());
  // Zero totals carry no sign.
  EXPECT_EQ(v.summary_income_label().get_text(), "0.00 USD");
  EXPECT_EQ(v.summary_expense_label().get_text(), "0.00 USD");
  EXPECT_EQ(v.summary_net_label().get_text(), "0.00 USD");
  // Stricter than chips() being empty, which would also hold if the box contained children of
  // another kind.
  EXPECT_EQ(v.chip_box().get_first_child(), nullptr);
  EXPECT_FALSE(v.anomaly_banner().get_revealed());
  v.search_entry().set_text("x");
  pump(300);
  // A search on an empty month brings up the no-match page without hiding the empty-month text;
  // the two are decided separately.
  EXPECT_TRUE(v.no_match_page().get_visible());
  EXPECT_TRUE(v.empty_label().get_visible());
}

TEST_F(HistoryViewTest, MonthNavigationCrossesYearsAndKeepsTheSearch) {
  seed_march();
  auto& v = open();
  v.search_entry().set_text("dining");
  pump(300);
  // Matches the title "Food and Dining" of the coffee row.
  EXPECT_EQ(shown_rows(), 1u);
  click(v.next_month_button());
  EXPECT_EQ(*v.shown(), (YearMonth{2026, 4}));
  // One row takes the singular, and the title counts the month's rows.
  EXPECT_EQ(v.month_label().get_text(), "April 2026 (1 transaction)");
  EXPECT_EQ(v.search_entry().get_text(), "dining");
  EXPECT_EQ(shown_rows(), 1u);  // the search the entry shows is the one applied
  v.search_entry().set_text("");
  pump(300);
  // Starts from December so that one step forward crosses into January 2027; two steps back then
  // cross the year again and end in November 2026.
  v.show_month({2026, 12});
  click(v.next_month_button());
  EXPECT_EQ(*v.shown(), (YearMonth{2027, 1}));
  click(v.prev_month_button());
  click(v.prev_month_button());
  EXPECT_EQ(*v.shown(), (YearMonth{2026, 11}));
}

// The list keeps its line widgets across a month change and binds them to the new month's lines.
TEST_F(HistoryViewTest, AMonthChangeShowsTheNewMonthsLinesInTheWidgetsItKeeps) {
  seed_march();
  auto& v = open();
  // Collects the ids on visible lines only, because the list may keep spare widgets it is not
  // using. The ids are sorted since the order of reused widgets in the tree need not be the order
  // on screen.
  auto row_ids = [this] {
    std::vector<Id> ids;
    for (auto* l : lines())
      if (l->get_visible() && l->row_id()) ids.push_back(*l->row_id());
    std::sort(ids.begin(), ids.end());
    return ids;
  };
  auto sorted = [](std::vector<Id> ids) {
    std::sort(ids.begin(), ids.end());
    return ids;
  };
  EXPECT_EQ(row_ids(), sorted({coffee, bus, pay, shop, rent, snack}));
  v.show_month({2026, 4});
  pump(50);
  // With a single row the unsorted shown_ids() can be compared directly with the sorted ids below.
  ASSERT_EQ(v.state().shown_ids().size(), 1u);
  EXPECT_EQ(row_ids(), v.state().shown_ids());
  std::vector<std::string> headers;
  for (auto* l : lines())
    if (l->get_visible() && l->kind() == history::Item::Kind::Header) headers.push_back(l->header_label().get_text());
  // 2 April 2026 is a Thursday. A widget still bound to a March header would add another name
  // here.
  EXPECT_EQ(headers, (std::vector<std::string>{"THURSDAY"}));
  v.show_month({2026, 3});
  pump(50);
  EXPECT_EQ(row_ids(), sorted({coffee, bus, pay, shop, rent, snack}));
  // bus has to be found again by id, since the widget that showed it before may now show another
  // line.
  ASSERT_NE(row_line(bus), nullptr);
  EXPECT_EQ(row_line(bus)->title_label().get_text(), "Transport");
}

// A month of more lines than the list had reaches it in parts, the first at once and the rest from
// the main loop, in the order of the month's lines.
TEST_F(HistoryViewTest, ALongMonthReachesTheListInPartsAndWhole) {
  for (int i = 0; i < 150; ++i)
    add_transaction(1.0 + i, TransactionType::Expense, food, fmt::format("2026-03-{:02}", 1 + i % 10));
  add_transaction(40, TransactionType::Expense, food, "2026-04-02");
  auto& v = open();
  auto* model = G_LIST_MODEL(v.list_view().get_model()->gobj());
  auto lines_in = [model] { return static_cast<std::size_t>(g_list_model_get_n_items(model)); };
  const std::size_t march_lines = v.state().items().size();
  ASSERT_GT(march_lines, 150u);
  EXPECT_EQ(lines_in(), 1 + march_lines);  // the page's top, then every line

  // Fewer lines: the surplus leaves a chunk per idle turn, all before the next frame.
  v.show_month({2026, 4});
  EXPECT_LT(v.state().items().size(), 10u);
  pump();
  EXPECT_EQ(lines_in(), 1 + v.state().items().size());
  v.show_month({2026, 3});
  EXPECT_GT(lines_in(), 1u);
  EXPECT_LT(lines_in(), 1 + march_lines);
  pump(50);
  ASSERT_EQ(lines_in(), 1 + march_lines);
  // Another month before the rest has arrived stops the filling.
  v.show_month({2026, 4});
  v.show_month({2026, 3});
  v.show_month({2026, 4});
  pump(50);
  EXPECT_EQ(lines_in(), 1 + v.state().items().size());
}

TEST_F(HistoryViewTest, ChipsFollowTheFilterAndCombineWithTheSearch) {
  seed_march();
  auto& v = open();
  auto* all = chip(v, "All");
  auto* dining = chip(v, "Food and Dining");
  auto* tag_food = chip(v, "#food");
  ASSERT_TRUE(all && dining && tag_food);
  EXPECT_TRUE(all->get_active());
  EXPECT_TRUE(tag_food->has_css_class("outlined"));

  dining->set_active(true);
  pump();
  EXPECT_FALSE(all->get_active());
  EXPECT_EQ(v.state().shown_ids(), (std::vector<Id>{coffee}));
  dining->set_active(false);
  pump();
  EXPECT_TRUE(all->get_active());
  EXPECT_EQ(shown_rows(), 6u);

  // Whole tags: #food keeps the coffee, not the groceries tagged #foodstuff.
  tag_food->set_active(true);
  pump();
  EXPECT_EQ(v.state().shown_ids(), (std::vector<Id>{coffee}));
  // "All" clears the chips; turning it off on its own changes nothing.
  all->set_active(true);
  pump();
  EXPECT_FALSE(tag_food->get_active());
  all->set_active(false);
  pump();
  EXPECT_TRUE(all->get_active());
  EXPECT_EQ(shown_rows(), 6u);

  v.search_entry().set_text("NOTHING LIKE THIS");
  pump(300);
  // A search alone says so in a line where the rows start; chips that leave nothing get the page.
  EXPECT_TRUE(v.no_search_match_label().get_visible());
  EXPECT_FALSE(v.no_match_page().get_visible());
  EXPECT_TRUE(v.caption_label().get_visible());
  chip(v, "Transport")->set_active(true);
  pump();
  EXPECT_TRUE(v.no_match_page().get_visible());
  EXPECT_FALSE(v.no_search_match_label().get_visible());
  chip(v, "All")->set_active(true);
  pump();
  v.search_entry().set_text("EUR");
  pump(300);
  EXPECT_EQ(v.state().shown_ids(), (std::vector<Id>{rent}));
  EXPECT_FALSE(v.no_match_page().get_visible());
}

TEST_F(HistoryViewTest, AMonthChangeRelabelsTheChipsItKeeps) {
  seed_march();
  auto& v = open();
  auto labels = [&] {
    std::vector<std::string> out;
    for (auto* c : chips(v)) out.push_back(c->get_label());
    return out;
  };
  auto outlined = [&] {
    std::vector<bool> out;
    for (auto* c : chips(v)) out.push_back(c->has_css_class("outlined"));
    return out;
  };
  // March's labels and outlines are recorded so that the return from April can be compared with
  // them in full, order included.
  const auto march = labels();
  const auto march_outlined = outlined();
  ASSERT_EQ(march.size(), 9u);  // All, six categories, two tags
  EXPECT_EQ(std::count(march_outlined.begin(), march_outlined.end(), true), 2);

  v.show_month({2026, 4});
  pump();
  EXPECT_EQ(labels(), (std::vector<std::string>{"All", "Food and Dining"}));
  // April has no tags, so no chip may keep the outline that marks a tag.
  EXPECT_EQ(outlined(), (std::vector<bool>{false, false}));
  EXPECT_TRUE(chip(v, "All")->get_active());

  v.show_month({2026, 3});
  pump();
  // Going from two chips back to nine has to restore labels, order and outlines alike.
  EXPECT_EQ(labels(), march);
  EXPECT_EQ(outlined(), march_outlined);
  // A chip kept from another month filters by what it says now.
  chip(v, "Groceries")->set_active(true);
  pump();
  EXPECT_EQ(v.state().shown_ids(), (std::vector<Id>{shop}));
  EXPECT_FALSE(chip(v, "All")->get_active());
}

TEST_F(HistoryViewTest, CategoryFilterFromAnotherPage) {
  seed_march();
  auto& v = open();
  v.refresh();
  // Comes after refresh(), as another page would do it: load first, then narrow to one category.
  v.set_category_filter(groceries);
  pump();
  EXPECT_EQ(v.state().shown_ids(), (std::vector<Id>{shop}));
  EXPECT_TRUE(chip(v, "Groceries")->get_active());
  EXPECT_FALSE(chip(v, "All")->get_active());
  // A category without transactions this month shows nothing but the no-match page.
  v.set_category_filter(salary + 100);
  pump();
  EXPECT_EQ(shown_rows(), 0u);
  EXPECT_TRUE(v.no_match_page().get_visible());
  // The filter is active but its category has no chip this month, so nothing is lit. "All" must
  // stay off too, or the empty list would look unfiltered.
  for (auto* c : chips(v)) EXPECT_FALSE(c->get_active()) << c->get_label();

  // The main window writes another month, then refreshes: that is a month change.
  *v.shown() = {2026, 4};
  v.refresh();
  EXPECT_TRUE(v.state().filter().categories.empty());
  EXPECT_TRUE(chip(v, "All")->get_active());
}

TEST_F(HistoryViewTest, SelectionModeTicksRowsAndAllTakesOnlyShownRows) {
  seed_march();
  auto& v = open();
  click(v.select_button());
  EXPECT_EQ(v.select_button().get_label(), "Cancel");
  EXPECT_EQ(v.selection_label().get_text(), "0 selected");
  // Entering selection mode is not enough to reveal the action bar; it appears with the first
  // ticked row and goes again with the last.
  EXPECT_FALSE(v.selection_bar().get_revealed());
  auto* line = row_line(bus);
  ASSERT_NE(line, nullptr);
  EXPECT_TRUE(line->check_visible());
  EXPECT_FALSE(line->is_checked());
  EXPECT_EQ(line->check_button().get_name(), "selection-check");

  line->check_button().set_active(true);
  pump();
  EXPECT_TRUE(v.selection_bar().get_revealed());
  EXPECT_EQ(v.selection_label().get_text(), "1 selected");
  line->check_button().set_active(false);
  pump();
  EXPECT_FALSE(v.selection_bar().get_revealed());

  // Activating a row in selection mode ticks it and opens no editor.
  int edits = 0;
  // Replaces the real editor with a counter, so the test can tell whether activating a line would
  // have opened it.
  v.set_edit_dialog_opener([&](Gtk::Widget&, Id) { ++edits; });
  // Position 0 is the page's top and 1 is the TODAY header. Fatal on a mismatch, since the next
  // line dereferences the position.
  ASSERT_EQ(v.line_position(bus), 2u);  // after the page's top and TODAY's header
  v.activate_line(*v.line_position(bus));
  pump();
  EXPECT_EQ(edits, 0);
  EXPECT_EQ(v.selection_label().get_text(), "1 selected");
  EXPECT_TRUE(row_line(bus)->is_checked());

  // A search empties the selection; "All" then takes the rows shown only.
  v.search_entry().set_text("food");
  pump(300);
  EXPECT_EQ(v.selection_label().get_text(), "0 selected");
  click(v.select_all_button());
  // coffee matches by its category and tag, shop by its tag foodstuff alone, as its title is
  // Groceries.
  EXPECT_EQ(v.state().selected(), (std::set<Id>{coffee, shop}));
  EXPECT_EQ(v.selection_label().get_text(), "2 selected");
  EXPECT_TRUE(row_line(coffee)->is_checked());

  // The month change empties it too.
  click(v.next_month_button());
  EXPECT_TRUE(v.state().selected().empty());
  EXPECT_FALSE(v.selection_bar().get_revealed());
  // The button still says Cancel: a change of month empties the selection but does not leave the
  // mode.
  EXPECT_EQ(v.select_button().get_label(), "Cancel");

  click(v.select_button());
  EXPECT_EQ(v.select_button().get_label(), "Select");
  // The same call that ticked a row above now opens the editor, because selection mode is off. The
  // search "food" still holds, and April's one row matches it.
  v.activate_line(*v.line_position(v.state().shown_ids().front()));
  pump();
  EXPECT_EQ(edits, 1);
}

TEST_F(HistoryViewTest, BulkDeleteAsksCountsAndReloadsEverything) {
  seed_march();
  auto& v = open();
  click(v.select_button());
  row_line(coffee)->check_button().set_active(true);
  row_line(bus)->check_button().set_active(true);
  pump();
  click(v.bulk_delete_button());
  auto alerts = open_alerts();
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_STREQ(adw_message_dialog_get_heading(alerts[0]), "Delete 2 transactions?");
  EXPECT_STREQ(adw_message_dialog_get_body(alerts[0]), "This action cannot be undone.");
  // Cancelling keeps everything.
  ASSERT_TRUE(adw::respond_to_open_alert("cancel"));
  pump();
  EXPECT_TRUE(exists(coffee));
  EXPECT_EQ(v.state().selected().size(), 2u);

  click(v.bulk_delete_button());
  ASSERT_TRUE(adw::respond_to_open_alert("delete"));
  wait_for_bulk_write();
  EXPECT_FALSE(exists(coffee));
  EXPECT_FALSE(exists(bus));
  EXPECT_TRUE(exists(pay));
  ASSERT_FALSE(toasts.empty());
  EXPECT_EQ(toasts.back(), "Deleted 2 transactions");
  EXPECT_EQ(v.select_button().get_label(), "Select");
  EXPECT_FALSE(v.selection_bar().get_revealed());
  // Cards and title follow the change.
  EXPECT_EQ(v.month_label().get_text(), "March 2026 (4 transactions)");
  EXPECT_EQ(v.summary_expense_label().get_text(), "-1049.40 USD");
  EXPECT_EQ(row_line(coffee), nullptr);
}

TEST_F(HistoryViewTest, AFailedBulkDeleteChangesNothingAndSaysSo) {
  seed_march();
  db_->execute_raw("CREATE TRIGGER refuse BEFORE DELETE ON transactions WHEN OLD.id = " + std::to_string(bus) +
                   " BEGIN SELECT RAISE(ABORT, 'refused'); END;");
  auto& v = open();
  click(v.select_button());
  row_line(coffee)->check_button().set_active(true);
  row_line(bus)->check_button().set_active(true);
  pump();
  click(v.bulk_delete_button());
  ASSERT_TRUE(adw::respond_to_open_alert("delete"));
  wait_for_bulk_write();
  EXPECT_TRUE(exists(coffee));
  EXPECT_TRUE(exists(bus));
  ASSERT_FALSE(toasts.empty());
  EXPECT_EQ(toasts.back(), "Error: refused");
  EXPECT_EQ(v.selection_label().get_text(), "2 selected");
  EXPECT_EQ(v.select_button().get_label(), "Cancel");
}

TEST_F(HistoryViewTest, RecategorizeOffersTheRowsTypeOnly) {
  seed_march();
  auto& v = open();
  click(v.select_button());
  row_line(coffee)->check_button().set_active(true);
  row_line(shop)->check_button().set_active(true);
  pump();
  click(v.recategorize_button());
  auto alerts = open_alerts();
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_STREQ(adw_message_dialog_get_heading(alerts[0]), "Recategorize selected transactions");
  EXPECT_STREQ(adw_message_dialog_get_body(alerts[0]), "Choose a new category:");
  auto rows = descendants(GTK_WIDGET(alerts[0]), [](GtkWidget* w) { return ADW_IS_ACTION_ROW(w); });
  std::vector<std::string> names;
  for (auto* r : rows) names.push_back(adw_preferences_row_get_title(ADW_PREFERENCES_ROW(r)));
  ASSERT_EQ(names.size(), 15u);  // the fourteen seeded expense categories and the test's own
  EXPECT_EQ(names.front(), "Food and Dining");
  EXPECT_EQ(names.back(), "Snacks & <Treats>");
  EXPECT_EQ(std::count(names.begin(), names.end(), "Salary"), 0);
  hold_for_screenshot("recategorize dialog");

  // Choosing "Transport" moves both, closes the dialog and leaves selection mode.
  const auto at = std::find(names.begin(), names.end(), "Transport") - names.begin();
  g_signal_emit_by_name(rows[static_cast<std::size_t>(at)], "activate");
  wait_for_bulk_write();
  EXPECT_TRUE(open_alerts().empty());
  EXPECT_EQ(db_->get_transaction(coffee).category_id, transport);
  EXPECT_EQ(db_->get_transaction(shop).category_id, transport);
  ASSERT_FALSE(toasts.empty());
  EXPECT_EQ(toasts.back(), "Moved 2 transactions to Transport");
  EXPECT_EQ(v.select_button().get_label(), "Select");

  // Rows of both types have no category in common.
  click(v.select_button());
  row_line(pay)->check_button().set_active(true);
  row_line(bus)->check_button().set_active(true);
  pump();
  click(v.recategorize_button());
  EXPECT_TRUE(open_alerts().empty());
  EXPECT_EQ(toasts.back(), "Select only expenses or only income to recategorize");
}

TEST_F(HistoryViewTest, RowDeleteAsksThenDeletes) {
  seed_march();
  auto& v = open();
  auto* line = row_line(pay);
  ASSERT_NE(line, nullptr);
  EXPECT_FALSE(line->delete_button().get_visible());
  // The button is hidden, but click() emits its signal directly, so the handler runs all the same.
  click(line->delete_button());
  auto alerts = open_alerts();
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_STREQ(adw_message_dialog_get_heading(alerts[0]), "Delete this transaction?");
  ASSERT_TRUE(adw::respond_to_open_alert("delete"));
  pump();
  EXPECT_FALSE(exists(pay));
  EXPECT_EQ(toasts.back(), "Transaction deleted");
  // pay was the month's only income, so the card falls back to a zero without a sign.
  EXPECT_EQ(v.summary_income_label().get_text(), "0.00 USD");
  EXPECT_EQ(row_line(pay), nullptr);
}

TEST_F(HistoryViewTest, ArrowKeysWalkTheRowsFromTheSearchEntry) {
  seed_march();
  auto& v = open();
  // The focus may sit on a child of a line, so the search goes up through the parents until it
  // meets one. Empty when the focus is outside the list's lines or on a header or footer, which
  // have no row id.
  auto focused_row = [&]() -> std::optional<Id> {
    for (Gtk::Widget* w = window->get_focus(); w; w = w->get_parent())
      if (auto* line = dynamic_cast<HistoryListItem*>(w)) return line->row_id();
    return std::nullopt;
  };
  // The current month puts the focus on its TODAY header when it opens, so it is moved away first
  // to start from the page's top.
  v.select_button().grab_focus();  // the page's top, like the search entry
  pump();
  pump();
  ASSERT_TRUE(v.move_row_focus(1));
  pump();
  EXPECT_EQ(focused_row(), bus);
  ASSERT_TRUE(v.move_row_focus(1));
  // bus to coffee to pay: two steps reach the next day's row, because headers and footers are
  // passed over.
  ASSERT_TRUE(v.move_row_focus(1));  // over YESTERDAY's header and TODAY's footer
  pump();
  EXPECT_EQ(focused_row(), pay);
  v.move_row_focus(-1);
  v.move_row_focus(-1);
  pump();
  EXPECT_EQ(focused_row(), bus);
  v.move_row_focus(-1);  // above the first row: back to the search
  pump();
  EXPECT_EQ(focused_row(), std::nullopt);
  ASSERT_NE(window->get_focus(), nullptr);
  // The focus lies on the text widget inside the entry and not on the entry itself, hence the
  // check for an ancestor.
  EXPECT_TRUE(window->get_focus()->is_ancestor(v.search_entry()));
  // Outside the page the keys are not the list's.
  window->unset_focus();
  // False tells the caller that the key was not used, so it can go on to other handlers.
  EXPECT_FALSE(v.move_row_focus(1));
}

// Sends a key to the list as the user's key press reaches it: through the list's own key
// handler of the capture phase, unmodified.
bool press_list_key(Gtk::Widget& list, guint keyval) {
  // The returned model belongs to the caller and is released at the end. It is walked to find the
  // handler because the page does not expose it.
  GListModel* controllers = gtk_widget_observe_controllers(list.gobj());
  bool handled = false;
  // Stops at the first handler that takes the key, as GTK does when it delivers an event.
  for (guint i = 0; i < g_list_model_get_n_items(controllers) && !handled; ++i) {
    auto* c = static_cast<GtkEventController*>(g_list_model_get_item(controllers, i));
    if (GTK_IS_EVENT_CONTROLLER_KEY(c) &&
        gtk_event_controller_get_propagation_phase(c) == GTK_PHASE_CAPTURE) {
      // The handler's return value is written here through the last argument of the emission. The
      // 0 passed before the modifiers is the hardware key code.
      gboolean done = FALSE;
      g_signal_emit_by_name(c, "key-pressed", keyval, 0u, static_cast<GdkModifierType>(0), &done);
      handled = done;
    }
    g_object_unref(c);
  }
  g_object_unref(controllers);
  return handled;
}

TEST_F(HistoryViewTest, PageDownWalksAWholeMonthToItsLastRowAndPageUpBack) {
  // 300 rows over the 28 days of February: a day header every eleven rows or so.
  std::vector<Id> ids;
  {
    // One database transaction for all 300 inserts, which avoids a commit for each row.
    SqlTransaction tx(*db_);
    // Integer division spreads the rows from the newest day down: i = 0 gives the 28th, and i =
    // 299 gives 299 * 28 / 300 = 27, so the 1st.
    for (int i = 0; i < 300; ++i)
      ids.push_back(add_transaction(1.0 + i, TransactionType::Expense, food,
                                    fmt::format("2026-02-{:02}", 28 - i * 28 / 300)));
    tx.commit();
  }
  auto& v = open();
  click(v.prev_month_button());
  pump(100);
  ASSERT_EQ(shown_rows(), 300u);
  // Gives the focused row's position in the list, counting headers and footers. Positions can be
  // compared to see how far a key press moved, which ids alone would not show.
  auto focused_position = [&]() -> std::optional<guint> {
    for (Gtk::Widget* w = window->get_focus(); w; w = w->get_parent())
      if (auto* line = dynamic_cast<HistoryListItem*>(w))
        return line->row_id() ? v.line_position(*line->row_id()) : std::nullopt;
    return std::nullopt;
  };
  std::vector<guint> positions;
  // Needs the whole month in the list, which the pump above allows for, as each position is
  // dereferenced.
  for (Id id : ids) positions.push_back(*v.line_position(id));
  const guint first = *std::min_element(positions.begin(), positions.end());
  const guint last = *std::max_element(positions.begin(), positions.end());
  v.select_button().grab_focus();
  pump();
  ASSERT_TRUE(v.move_row_focus(1));
  pump();
  ASSERT_EQ(focused_position(), first);

  // Every press moves on, by more than a line, until the month's last row.
  std::vector<guint> stops{first};
  // The limit of 100 presses ends the loop if the focus stops moving before the last row.
  for (int press = 0; press < 100 && stops.back() != last; ++press) {
    ASSERT_TRUE(press_list_key(v.list_view(), GDK_KEY_Page_Down));
    pump();
    const auto now = focused_position();
    ASSERT_TRUE(now.has_value()) << "press " << press << " left no row focused";
    // Strictly greater, so a press that stays put or jumps back fails at once and names the line.
    ASSERT_GT(*now, stops.back()) << "Page_Down stopped at line " << *now;
    stops.push_back(*now);
  }
  EXPECT_EQ(stops.back(), last);
  EXPECT_GT(stops.size(), 10u) << "a page is a viewport's lines, not the whole month";
  EXPECT_GT(stops[1] - stops[0], 3u);
  // At the end it stays on the last row.
  ASSERT_TRUE(press_list_key(v.list_view(), GDK_KEY_Page_Down));
  pump();
  EXPECT_EQ(focused_position(), last);

  // Page Up gets the same demand in the other direction: each press must land on an earlier row
  // until the first is reached.
  for (int press = 0; press < 100 && focused_position() != first; ++press) {
    const auto before = focused_position();
    ASSERT_TRUE(press_list_key(v.list_view(), GDK_KEY_Page_Up));
    pump();
    ASSERT_TRUE(focused_position().has_value());
    ASSERT_LT(*focused_position(), *before);
  }
  EXPECT_EQ(focused_position(), first);
}

TEST_F(HistoryViewTest, TodaysHeaderTakesTheFocusOnTheCurrentMonthOnly) {
  seed_march();
  auto& v = open();
  // Returns the line widget itself and not its row id, because a header has no id to report.
  auto focused_line = [&]() -> HistoryListItem* {
    for (Gtk::Widget* w = window->get_focus(); w; w = w->get_parent())
      if (auto* line = dynamic_cast<HistoryListItem*>(w)) return line;
    return nullptr;
  };
  // Nothing in the test has moved the focus; the page itself put it there on opening.
  HistoryListItem* line = focused_line();
  ASSERT_NE(line, nullptr) << "the current month focuses its TODAY header";
  EXPECT_TRUE(line->is_today_header());
  EXPECT_EQ(line->header_label().get_text(), "TODAY");
  EXPECT_EQ(line->header_label().get_name(), "today-header");
  // Down from the header reaches the day's first row.
  ASSERT_TRUE(v.move_row_focus(1));
  pump();
  ASSERT_NE(focused_line(), nullptr);
  EXPECT_EQ(focused_line()->row_id(), bus);

  // Another month leaves the focus where it is; coming back to this one focuses TODAY again.
  click(v.next_month_button());
  pump();
  // The focus may be on another widget or nowhere, so a missing line counts as correct here.
  EXPECT_FALSE(focused_line() && focused_line()->is_today_header());
  click(v.prev_month_button());
  pump();
  ASSERT_NE(focused_line(), nullptr);
  EXPECT_TRUE(focused_line()->is_today_header());
}

TEST_F(HistoryViewTest, TheFirstVisitOpensAtThePagesTopWithTodayFocused) {
  seed_march();
  // Enough rows that the list could scroll the focused header up to the top of the view.
  for (int i = 0; i < 40; ++i)
    add_transaction(1 + i, TransactionType::Expense, food, fmt::format("2026-03-{:02}", 1 + i % 9));
  // As the main window shows it: inside a vertical scroller of its own; low enough that TODAY
  // starts below the view.
  view = std::make_unique<HistoryView>(db_);
  // open() is not used because it puts the page straight into the window, while this case needs a
  // scroller around it and a low window.
  window = new Gtk::Window();
  window->set_default_size(900, 300);
  // A managed widget belongs to the window it is put in, so it needs no delete.
  auto& outer = *Gtk::make_managed<Gtk::ScrolledWindow>();
  // No horizontal scrolling, so the page is held to the window's width; vertically the outer
  // scroller may move, which is checked below.
  outer.set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::AUTOMATIC);
  outer.set_child(view->root());
  window->set_child(outer);
  app()->add_window(*window);
  window->present();
  pump(300);
  auto& v = *view;
  auto adjustment = v.list_scroller().get_vadjustment();
  // Guards the test itself: a list that fits its view has position 0 anyway, and the next check
  // would prove nothing.
  ASSERT_GT(adjustment->get_upper(), adjustment->get_page_size()) << "the list must be able to scroll";
  EXPECT_EQ(adjustment->get_value(), 0.0) << "the cards, month and search stay in view";
  // Focusing a widget can make every scroller around it move to show it, so the outer one is
  // checked as well.
  EXPECT_EQ(outer.get_vadjustment()->get_value(), 0.0);
  Gtk::Widget* focus = window->get_focus();
  HistoryListItem* line = nullptr;
  for (Gtk::Widget* w = focus; w && !line; w = w->get_parent()) line = dynamic_cast<HistoryListItem*>(w);
  ASSERT_NE(line, nullptr);
  EXPECT_TRUE(line->is_today_header());
}

TEST_F(HistoryViewTest, ManyChipsKeepTheFirstRowsInViewAt900By600) {
  // 30 categories and 20 tags in one month: 51 chips.
  std::vector<Id> ids;
  // One row for each category, so each category gets its chip. The first 20 rows also get a tag of
  // their own: "All" + 30 + 20 = 51 chips.
  for (int i = 0; i < 30; ++i) {
    NewCategory c;
    c.name = fmt::format("Category {}", i);
    c.sort_order = 200 + i;
    ids.push_back(db_->insert_category(c));
  }
  for (int i = 0; i < 30; ++i) {
    const Id t =
        add_transaction(5 + i, TransactionType::Expense, ids[static_cast<std::size_t>(i)], "2026-03-09");
    if (i < 20) db_->set_transaction_tags(t, {db_->get_or_create_tag(fmt::format("tag{}", i))});
  }
  auto& v = open(900, 600);
  pump(200);
  ASSERT_EQ(chips(v).size(), 51u);
  ASSERT_TRUE(v.chip_fold_button().get_parent()->get_visible());
  // 51 chips less the 41 hidden ones leave 10 in view, which must agree with kFoldedChips below.
  EXPECT_EQ(v.chip_fold_button().get_label(), "+41 more");
  auto shown_chips = [&] {
    std::size_t n = 0;
    // Folding hides the flow box's wrapper around a chip, so visibility is read from the chip's
    // parent. Each true adds 1.
    for (auto* c : chips(v)) n += c->get_parent()->get_visible();
    return n;
  };
  EXPECT_EQ(shown_chips(), history::kFoldedChips);

  // The first day's header and first row are in view below the folded chips.
  std::vector<HistoryListItem*> rows;
  for (auto* l : lines())
    if (l->row_id()) rows.push_back(l);
  ASSERT_FALSE(rows.empty());
  graphene_rect_t bounds;
  // Computes the row's rectangle relative to the scroller, so its lower edge can be compared
  // directly with the scroller's height. Fails if the two widgets have no common ancestor.
  ASSERT_TRUE(gtk_widget_compute_bounds(GTK_WIDGET(rows.front()->gobj()),
                                        GTK_WIDGET(v.list_scroller().gobj()), &bounds));
  EXPECT_LT(bounds.origin.y + bounds.size.height, v.list_scroller().get_height())
      << "the first row ends at " << bounds.origin.y + bounds.size.height;

  // The toggle shows them all and folds them again.
  click(v.chip_fold_button());
  EXPECT_EQ(shown_chips(), 51u);
  EXPECT_EQ(v.chip_fold_button().get_label(), "Show fewer");
  click(v.chip_fold_button());
  EXPECT_EQ(shown_chips(), history::kFoldedChips);
  // Tags in natural order: tag2 before tag10.
  std::vector<std::string> labels;
  for (auto* c : chips(v)) labels.push_back(c->get_label());
  // Position of a label among the chips; a missing label gives the number of chips, past the last
  // one.
  const auto at = [&](const char* l) { return std::find(labels.begin(), labels.end(), l) - labels.begin(); };
  EXPECT_LT(at("#tag2"), at("#tag10"));
}

TEST_F(HistoryViewTest, AFourMegabyteNoteOpensQuicklyAsAShortPreview) {
  const Id big = add_transaction(12, TransactionType::Expense, food, "2026-03-10");
  std::string note = "Imported statement text\n";
  while (note.size() < 4 * 1024 * 1024) note += "lorem ipsum dolor sit amet ";
  // ?1 is used twice, so note and payee both get the large text and both parts of the subtitle are
  // tested.
  db_->prepare("UPDATE transactions SET note = ?1, payee = ?1 WHERE id = ?2").bind_all(note, big).run();
  // The time covers all of open(), including its fixed 100 ms pump, so the figure cannot fall
  // below that.
  const auto start = std::chrono::steady_clock::now();
  auto& v = open(900, 600);
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  fprintf(stderr, "4 MB note: page built and shown in %lld ms\n", static_cast<long long>(ms));
  HistoryListItem* line = row_line(big);
  ASSERT_NE(line, nullptr);
  // First line of each, whole: the preview stops at the line break.
  EXPECT_EQ(line->subtitle_label().get_text(), "Imported statement text… - Imported statement text…");
  // Compares the stored length with the original, so a preview that shortened the database value
  // would be caught.
  EXPECT_EQ(db_->get_transaction(big).note->size(), note.size());  // the stored text stays whole
  // Generous for sanitizer builds; laying out the whole text took many seconds.
  EXPECT_LT(ms, 3000);
  // The search still looks through the whole note.
  v.search_entry().set_text("dolor sit");
  pump(300);
  // The words searched for come after the first line, so a search limited to the preview would
  // find nothing.
  EXPECT_EQ(shown_rows(), 1u);
}

TEST_F(HistoryViewTest, ARowOpensTheEditDialog) {
  seed_march();
  auto& v = open();
  // No opener is set in this test, so the page's own editor appears.
  v.activate_line(*v.line_position(rent));
  pump(100);
  Gtk::Window* dialog = nullptr;
  for (auto* top : Gtk::Window::list_toplevels())
    if (top != window && top->get_visible() && top->get_transient_for() == window) dialog = top;
  // The editor is recognised as a visible window that is transient for the test's window; without
  // one there is nothing to check or close.
  ASSERT_NE(dialog, nullptr);
  EXPECT_TRUE(dialog->get_modal());
  // Closed here because TearDown looks after alerts and the main window, not after other dialogs.
  dialog->close();
  pump(50);
}

TEST_F(HistoryViewTest, ALargeMonthOpensQuicklyAndBuildsOnlyVisibleLines) {
  // 2000 transactions in February, every one tagged.
  {
    SqlTransaction tx(*db_);
    // One prepared statement serves all 2000 rows, so the SQL is parsed once and seeding stays
    // short.
    auto st = db_->prepare(
        "INSERT INTO transactions (amount, type, category_id, currency, exchange_rate, date, created_at, note) "
        "VALUES (?1, ?2, ?3, 'USD', 1.0, ?4, '2026-01-01T00:00:00+00:00', ?5)");
    // Every tenth row is income, 200 in all. The dates cycle through the 28 days, about 71 rows a
    // day.
    for (int i = 0; i < 2000; ++i) {
      const std::string date = fmt::format("2026-02-{:02}", 1 + i % 28);
      st.bind_all(1.0 + i % 50, i % 10 == 0 ? "income" : "expense", i % 10 == 0 ? salary : food, date,
                  fmt::format("note {}", i));
      st.run();
      // SQLite accepts new bindings only after a statement that has run is reset.
      st.reset();
    }
    const auto tag = db_->get_or_create_tag("bulk");
    // Tags all the rows in one statement, so reading the tags is part of the work being timed.
    auto link = db_->prepare("INSERT INTO transaction_tags (transaction_id, tag_id) SELECT id, ?1 FROM transactions");
    link.bind_all(tag).run();
    tx.commit();
  }
  auto& v = open();  // March, empty: the window and the toolkit are warm

  // From the click on "Previous month" to the first frame drawn with the new month; the second
  // time round the tinted icons and fonts are cached, as they are for a user.
  GdkFrameClock* frames = gtk_widget_get_frame_clock(GTK_WIDGET(window->gobj()));
  auto open_february = [&] {
    // The callback writes to this local through its address, so the handler has to be disconnected
    // before the lambda returns.
    bool painted = false;
    const gulong handler = g_signal_connect(
        frames, "after-paint", G_CALLBACK(+[](GdkFrameClock*, gpointer flag) { *static_cast<bool*>(flag) = true; }),
        &painted);
    const auto start = std::chrono::steady_clock::now();
    // click() turns the main loop itself, so the frame may already be drawn when it returns; the
    // loop below then ends at once. Otherwise each iteration blocks until there is an event.
    click(v.prev_month_button());
    while (!painted) g_main_context_iteration(nullptr, TRUE);
    g_signal_handler_disconnect(frames, handler);
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  };
  const auto first = open_february();
  // Back to the empty March, so that the second, measured run makes the same change as the first.
  click(v.next_month_button());
  pump(50);
  const auto ms = open_february();
  fprintf(stderr, "2000-row month: loaded and drawn in %lld ms (first time %lld ms) with %zu line widgets\n",
          static_cast<long long>(ms), static_cast<long long>(first), lines().size());
  EXPECT_EQ(*v.shown(), (YearMonth{2026, 2}));
  EXPECT_EQ(shown_rows(), 2000u);
  EXPECT_LT(lines().size(), 300u);  // widgets for the lines near the viewport only, not 2000 rows
  // Generous for sanitizer builds on a busy machine; an optimised build takes a fraction of it.
  EXPECT_LT(ms, 2000);

  // The word "note" in the search ties the digits to the start of the number: "note 119" contains
  // 19 but does not match.
  v.search_entry().set_text("note 19");
  pump(300);
  EXPECT_EQ(shown_rows(), 111u);  // 19, 190-199, 1900-1999
}

}  // namespace
}  // namespace pursly
