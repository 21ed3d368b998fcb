// The insights page on a virtual display: streak rows, badge tiles, the recap toggles and the
// anomaly rows with their category navigation.
//
// PURSLY_SCREENSHOT_DIR=<folder> writes a PNG of the seeded page there.
#include <adwaita.h>
#include <gtest/gtest.h>
#include <gtkmm.h>

#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "compat/adw.hpp"
#include "pages/insights/insights_view.hpp"
#include "theme/icon_theme.hpp"
#include "theme/stylesheet.hpp"
#include "support/temp_db.hpp"
#include "ui_env.hpp"
#include "util/clock.hpp"
#include "util/dates.hpp"

namespace pursly {
namespace {

using test::pump;

// A function-local static holds the application from SetUp until the process exits; the reference
// lets the environment fill in the empty pointer.
Glib::RefPtr<Gtk::Application>& app() {
  static Glib::RefPtr<Gtk::Application> a;
  return a;
}

class InsightsEnvironment : public ::testing::Environment {
 public:
  // Registering the application starts GTK up, and the steps below it need that: the stylesheet
  // goes to the default display, which exists only once GTK is initialised. NON_UNIQUE keeps a
  // second process with the same id from being treated as a remote instance of the first.
  void SetUp() override {
    app() = Gtk::Application::create("com.pursly.insights.test", Gio::Application::Flags::NON_UNIQUE);
    ASSERT_TRUE(app()->register_application());
    adw_init();
    install_stylesheet(gdk_display_get_default());
    setup_themed_icons();
    add_icon_search_path(std::filesystem::path(PURSLY_SHARE_DIR) / "icons");
  }
  void TearDown() override { pump(); }
};
// Googletest takes ownership of the environment, so it must not be deleted here. The constant
// exists to run the registration during static initialisation, before the tests start.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new InsightsEnvironment);

// Asks for rows by index until the list returns null. A row of another type stays in the result as
// a null entry, so the size still counts it.
std::vector<adw::ActionRow*> rows_of(Gtk::ListBox& list) {
  std::vector<adw::ActionRow*> out;
  for (int i = 0; auto* row = list.get_row_at_index(i); ++i) out.push_back(dynamic_cast<adw::ActionRow*>(row));
  return out;
}

// Walks the widget tree depth first, parents before children, and tests the root itself too. The
// pointers are borrowed: they hold only until the view rebuilds or drops those widgets.
std::vector<Gtk::Widget*> descendants(Gtk::Widget& root, const std::function<bool(Gtk::Widget&)>& match) {
  std::vector<Gtk::Widget*> out;
  // A named std::function rather than a plain lambda, because the walk has to call itself.
  std::function<void(Gtk::Widget&)> walk = [&](Gtk::Widget& w) {
    if (match(w)) out.push_back(&w);
    for (auto* c = w.get_first_child(); c; c = c->get_next_sibling()) walk(*c);
  };
  walk(root);
  return out;
}

// The suffix label of a row: the one label carrying `css`.
Gtk::Label* label_with_class(Gtk::Widget& row, const char* css) {
  // No match and several matches both give null, so a caller's null check also catches an
  // ambiguous row.
  auto found = descendants(row, [&](Gtk::Widget& w) { return dynamic_cast<Gtk::Label*>(&w) && w.has_css_class(css); });
  return found.size() == 1 ? dynamic_cast<Gtk::Label*>(found[0]) : nullptr;
}

// The texts come in tree order, so a comparison with a whole vector checks that no other label is
// present.
std::vector<std::string> label_texts(Gtk::Widget& root) {
  std::vector<std::string> out;
  for (auto* w : descendants(root, [](Gtk::Widget& w) { return dynamic_cast<Gtk::Label*>(&w) != nullptr; }))
    out.push_back(static_cast<Gtk::Label*>(w)->get_text());
  return out;
}

// Paints the widget into a snapshot and lets the renderer of its own window turn that into a
// texture. The widget must therefore be in a window that is already shown and laid out, or there
// is no size and no renderer to use.
void save_png(Gtk::Widget& widget, const std::string& name) {
  const char* dir = std::getenv("PURSLY_SCREENSHOT_DIR");
  if (!dir) return;
  const int w = widget.get_width(), h = widget.get_height();
  GdkPaintable* paintable = gtk_widget_paintable_new(widget.gobj());
  GtkSnapshot* snapshot = gtk_snapshot_new();
  gdk_paintable_snapshot(paintable, snapshot, w, h);
  // This call consumes the snapshot, which is why only the node, the texture and the paintable are
  // released below. The node is null when nothing was drawn.
  GskRenderNode* node = gtk_snapshot_free_to_node(snapshot);
  GskRenderer* renderer = gtk_native_get_renderer(gtk_widget_get_native(widget.gobj()));
  graphene_rect_t area = GRAPHENE_RECT_INIT(0, 0, static_cast<float>(w), static_cast<float>(h));
  if (node) {
    GdkTexture* texture = gsk_renderer_render_texture(renderer, node, &area);
    gdk_texture_save_to_png(texture, (std::string(dir) + "/" + name).c_str());
    g_object_unref(texture);
    gsk_render_node_unref(node);
  }
  g_object_unref(paintable);
}

class InsightsViewTest : public test::TempDb {
 protected:
  // The base class opens the database first, since the category lookups read from it. The forced
  // light scheme keeps the desktop's own preference out of the page and its pictures.
  void SetUp() override {
    TempDb::SetUp();
    adw::set_color_scheme(adw::ColorScheme::ForceLight);
    food = category_id("Food and Dining");
    transport = category_id("Transport");
    salary = category_id("Salary", TransactionType::Income);
  }
  // The order matters: the window holds the view's root widget and goes first, then the view, then
  // the main loop runs what is still queued, and only then does the database go. The window is
  // null if a test stopped before show().
  void TearDown() override {
    if (window) window->destroy();
    delete window;
    view.reset();
    pump();
    TempDb::TearDown();
  }
  // Data and clock have to be set before this call, because the view is built on them here. The
  // first pump gives the window time for layout; pump_reads then waits for the background reads,
  // which deliver the anomaly rows.
  void show() {
    view = std::make_unique<InsightsView>(db_);
    window = new Gtk::Window();
    window->set_default_size(900, 600);
    window->set_child(view->root());
    window->present();
    pump(100);
    EXPECT_TRUE(test::pump_reads());
  }
  // Today is 2025-03-10: three quiet months of food, then a spike; budgets kept since January.
  void seed() {
    // Each of these months nets 2000 - 60 - 40 = 1900. March below nets 2000 - 300 - 40 = 1660,
    // with food at five times its usual 60.
    for (const char* m : {"2024-12", "2025-01", "2025-02"}) {
      add_transaction(2000.0, TransactionType::Income, salary, fmt::format("{}-01", m));
      add_transaction(60.0, TransactionType::Expense, food, fmt::format("{}-12", m));
      add_transaction(40.0, TransactionType::Expense, transport, fmt::format("{}-15", m));
    }
    add_transaction(2000.0, TransactionType::Income, salary, "2025-03-01");
    add_transaction(300.0, TransactionType::Expense, food, "2025-03-04");
    add_transaction(40.0, TransactionType::Expense, transport, "2025-03-05");
    // The budget of 40 equals the transport spending of each month, so the streak test also
    // settles that spending exactly the budget still counts as under it. December has no budget,
    // which ends that streak at three.
    for (const char* m : {"2025-01", "2025-02", "2025-03"}) db_->set_budget(transport, m, 40.0, false);
    db_->award_achievement("First Transaction");
  }

  Id food = 0, transport = 0, salary = 0;
  std::unique_ptr<InsightsView> view;
  Gtk::Window* window = nullptr;
};

TEST_F(InsightsViewTest, SeededPageShowsStreaksBadgesRecapAndAnomalies) {
  // Pinned before seeding and building, since the streaks, the month of the recap and the date on
  // the earned badge all depend on today.
  ScopedClock today(make_date(2025, 3, 10));
  seed();
  show();

  auto streaks = rows_of(view->streaks_list());
  ASSERT_EQ(streaks.size(), 3u);
  // From the last expense on 5 March to today, 10 March, is 5 days.
  EXPECT_EQ(streaks[0]->get_title(), "5 days");  // nothing spent since the 5th
  EXPECT_EQ(streaks[0]->get_subtitle(), "No-Spend Streak");
  EXPECT_EQ(streaks[1]->get_title(), "3 months");  // spent equals budget in each
  EXPECT_EQ(streaks[1]->get_subtitle(), "Under Budget");
  // December to March: income of 2000 exceeds the spending of 100, or 340 in March, in each of the
  // four.
  EXPECT_EQ(streaks[2]->get_title(), "4 months");
  EXPECT_EQ(streaks[2]->get_subtitle(), "Positive Savings");

  // Sixteen seeded badges; only the earned one shows its date, and it is full strength.
  auto tiles = descendants(view->achievements_box(), [](Gtk::Widget& w) { return GTK_IS_FLOW_BOX_CHILD(w.gobj()); });
  EXPECT_EQ(tiles.size(), 16u);
  // The "success" class is found on the date label of an earned tile only, so a single match also
  // shows that the other tiles have no date.
  auto dates = descendants(view->achievements_box(), [](Gtk::Widget& w) { return w.has_css_class("success"); });
  ASSERT_EQ(dates.size(), 1u);
  EXPECT_EQ(static_cast<Gtk::Label*>(dates[0])->get_text().raw(), format_date(clock().today()));
  auto images = descendants(view->achievements_box(), [](Gtk::Widget& w) { return dynamic_cast<Gtk::Image*>(&w); });
  ASSERT_EQ(images.size(), 16u);
  int faded = 0;
  // The comparison adds 0 or 1; with one of sixteen badges earned, 15 are faded.
  for (auto* i : images) faded += i->get_opacity() < 1.0;
  EXPECT_EQ(faded, 15);

  auto recap = rows_of(view->recap_list());
  ASSERT_EQ(recap.size(), 3u);
  EXPECT_EQ(recap[0]->get_title(), "2025-03 Summary");
  EXPECT_TRUE(recap[0]->has_css_class("property"));
  EXPECT_EQ(recap[1]->get_title(), "Food and Dining");
  auto* change = label_with_class(*recap[1], "caption");
  ASSERT_NE(change, nullptr);
  // Food went from 60 in February to 300 in March: (300 - 60) / 60 = 4, shown as +400%. A rise in
  // spending carries the "error" class.
  EXPECT_EQ(change->get_text().raw(), "+400%");
  EXPECT_TRUE(change->has_css_class("error"));

  auto anomalies = rows_of(view->anomalies_list());
  // The expected rows come from the same query the page uses, so this part checks how anomalies
  // are turned into rows, not how they are detected.
  const auto expected = db_->detect_anomalies(2025, 3);
  ASSERT_FALSE(expected.empty());
  ASSERT_EQ(anomalies.size(), expected.size());
  std::vector<Id> navigated;
  view->set_on_navigate_category([&](Id id) { navigated.push_back(id); });
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(anomalies[i]->get_title(), expected[i].message);
    EXPECT_EQ(anomalies[i]->get_subtitle(), fmt::format("Deviation: {:.2f} USD", expected[i].deviation));
    // An anomaly without a category has nowhere to lead, so its row must not be activatable.
    EXPECT_EQ(anomalies[i]->get_activatable(), expected[i].category_id.has_value());
    if (expected[i].category_id) {
      adw_action_row_activate(ADW_ACTION_ROW(anomalies[i]->gobj()));
      ASSERT_FALSE(navigated.empty());
      EXPECT_EQ(navigated.back(), *expected[i].category_id);
    }
  }
  // Without this, a seed that gave only anomalies without a category would pass the loop with no
  // navigation tried.
  EXPECT_FALSE(navigated.empty());

  save_png(*window, "insights.png");
  if (std::getenv("PURSLY_SCREENSHOT_DIR")) {
    auto scrollers = descendants(view->root(), [](Gtk::Widget& w) { return dynamic_cast<Gtk::ScrolledWindow*>(&w); });
    ASSERT_EQ(scrollers.size(), 1u);
    auto adj = static_cast<Gtk::ScrolledWindow*>(scrollers[0])->get_vadjustment();
    // The adjustment clamps the value to its upper bound less the page size, so this lands at the
    // end of the page. The pump lets the scrolled content be drawn before the second picture.
    adj->set_value(adj->get_upper());
    pump(100);
    save_png(*window, "insights-end.png");
  }
}

// No clock is pinned here: only positions are compared, so it does not matter which month the page
// shows.
TEST_F(InsightsViewTest, TheScrollbarRunsBesideTheCardsNotOverThem) {
  seed();
  show();
  auto scrollers = descendants(view->root(), [](Gtk::Widget& w) { return GTK_IS_SCROLLED_WINDOW(w.gobj()); });
  ASSERT_EQ(scrollers.size(), 1u);
  GtkWidget* bar = gtk_scrolled_window_get_vscrollbar(GTK_SCROLLED_WINDOW(scrollers[0]->gobj()));
  ASSERT_NE(bar, nullptr);
  graphene_rect_t bar_box;
  // The bar and the cards are both measured in the coordinates of the view's root, otherwise their
  // edges could not be compared.
  ASSERT_TRUE(gtk_widget_compute_bounds(bar, view->root().gobj(), &bar_box));
  // A bar without width takes up no room, and the comparison below would then prove nothing.
  ASSERT_GT(bar_box.size.width, 0.0f);
  for (Gtk::ListBox* list : {&view->streaks_list(), &view->recap_list(), &view->anomalies_list()}) {
    graphene_rect_t card;
    ASSERT_TRUE(gtk_widget_compute_bounds(GTK_WIDGET(list->gobj()), view->root().gobj(), &card));
    // The card's right edge may touch the bar's left edge but not pass it.
    EXPECT_LE(card.origin.x + card.size.width, bar_box.origin.x);
  }
}

TEST_F(InsightsViewTest, RecapTogglesSwitchBetweenMonthAndYear) {
  ScopedClock today(make_date(2025, 3, 10));
  seed();
  show();
  ASSERT_TRUE(view->month_toggle().get_active());
  // Kept as an identity: a rebuild makes new row widgets, so the same pointer afterwards means the
  // list was left alone.
  auto* first = rows_of(view->recap_list()).front();

  // The active toggle again: nothing is rebuilt.
  view->month_toggle().set_active(true);
  EXPECT_EQ(rows_of(view->recap_list()).front(), first);

  view->year_toggle().set_active(true);
  EXPECT_FALSE(view->month_toggle().get_active());
  // Read with no turn of the main loop in between: unlike the anomalies, the recap is filled
  // within the toggle's own handler.
  auto year = rows_of(view->recap_list());
  ASSERT_EQ(year.size(), 4u);  // summary, then March 2025 and the two months before it in 2025
  EXPECT_EQ(year[0]->get_title(), "2025 Summary");
  // January to March 2025: income 3 x 2000 = 6000, expenses 100 + 100 + 340 = 540, net 5460.
  // December 2024 is outside the year.
  EXPECT_EQ(year[0]->get_subtitle(), "Income: 6000.00 | Expenses: 540.00 | Net: 5460.00");
  EXPECT_EQ(year[1]->get_title(), "2025-01");
  // The month rows run oldest first, so index 3 is March: 2000 - 340 = 1660.
  auto* net = label_with_class(*year[3], "success");
  ASSERT_NE(net, nullptr);
  EXPECT_EQ(net->get_text().raw(), "+1660.00");

  // The year mode survives a refresh.
  view->refresh();
  EXPECT_EQ(rows_of(view->recap_list()).front()->get_title(), "2025 Summary");

  view->month_toggle().set_active(true);
  auto month = rows_of(view->recap_list());
  ASSERT_FALSE(month.empty());
  EXPECT_EQ(month[0]->get_title(), "2025-03 Summary");
}

TEST_F(InsightsViewTest, EmptyLedgerAndNoAchievements) {
  ScopedClock today(make_date(2025, 3, 10));
  // A new database already holds the unearned badges, so they have to be deleted to reach the
  // placeholder text.
  db_->execute_raw("DELETE FROM achievements");
  show();
  auto streaks = rows_of(view->streaks_list());
  ASSERT_EQ(streaks.size(), 3u);
  EXPECT_EQ(streaks[0]->get_title(), "0 days");
  EXPECT_EQ(streaks[1]->get_title(), "0 months");
  EXPECT_EQ(streaks[2]->get_title(), "0 months");
  EXPECT_EQ(label_texts(view->achievements_box()), std::vector<std::string>{"No achievements yet - keep tracking!"});

  auto anomalies = rows_of(view->anomalies_list());
  // With no anomalies the list still has one row, a dimmed message that cannot be activated.
  ASSERT_EQ(anomalies.size(), 1u);
  EXPECT_EQ(anomalies[0]->get_title(), "No spending anomalies this month");
  EXPECT_TRUE(anomalies[0]->has_css_class("dim-label"));
  EXPECT_FALSE(anomalies[0]->get_activatable());

  // A refresh picks up new data and rebuilds instead of appending.
  add_transaction(12.0, TransactionType::Expense, food, "2025-03-10");
  view->refresh();
  ASSERT_TRUE(test::pump_reads());
  // Appending would have given six rows.
  EXPECT_EQ(rows_of(view->streaks_list()).size(), 3u);
  auto after = rows_of(view->anomalies_list());
  // Searches the rows rather than fixing their number, because rows without a category may stand
  // beside the food one.
  EXPECT_TRUE(std::any_of(after.begin(), after.end(), [](auto* r) { return r->get_activatable(); }));
}

// The first callback replaces itself from inside its own call. The view has to keep the running
// one alive until it returns, and existing rows must look up the current callback on activation
// instead of holding the one from when they were built.
TEST_F(InsightsViewTest, NavigationCallbackReplacedWhileRunning) {
  ScopedClock today(make_date(2025, 3, 10));
  add_transaction(12.0, TransactionType::Expense, food, "2025-03-10");
  show();
  auto all = rows_of(view->anomalies_list());
  std::vector<adw::ActionRow*> rows;
  for (auto* r : all)
    if (r->get_activatable()) rows.push_back(r);
  ASSERT_EQ(rows.size(), 1u);
  int first = 0, second = 0;
  // Activating without a callback does nothing.
  adw_action_row_activate(ADW_ACTION_ROW(rows[0]->gobj()));
  view->set_on_navigate_category([&](Id id) {
    ++first;
    EXPECT_EQ(id, food);
    view->set_on_navigate_category([&](Id) { ++second; });
  });
  adw_action_row_activate(ADW_ACTION_ROW(rows[0]->gobj()));
  adw_action_row_activate(ADW_ACTION_ROW(rows[0]->gobj()));
  // One call each: the first activation reaches the old callback, the second the new one.
  EXPECT_EQ(first, 1);
  EXPECT_EQ(second, 1);
}

}  // namespace
}  // namespace pursly
