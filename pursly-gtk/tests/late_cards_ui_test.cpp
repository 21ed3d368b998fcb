// The slow cards of the month pages on a ledger of a few thousand rows: the page's own handler
// returns with its frame, runs none of the slow aggregate on the UI connection, and the card fills
// in from the worker once the main loop runs; a read for a month the user has left is dropped.
// Also: the main window builds a page only when it is first shown.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <gtkmm.h>
#include <sqlite3.h>

#include <chrono>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "compat/adw.hpp"
#include "page_ui_support.hpp"
#include "pages/background_read.hpp"
#include "pages/budgets/budgets_view.hpp"
#include "pages/charts/charts_view.hpp"
#include "pages/history/history_view.hpp"
#include "pages/insights/insights_view.hpp"
#include "shell_ui_support.hpp"
#include "support/temp_db.hpp"
#include "ui_env.hpp"
#include "util/clock.hpp"

namespace pursly {
namespace {

using test::pump;

class LateCardsEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { ASSERT_TRUE(shelltest::start_app("com.pursly.app.latecardstest")); }
};
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new LateCardsEnvironment);

bool wait_for_reads() {
  return uitest::pump_until([] { return background_reads_in_flight() == 0; }, 20000);
}

// Every statement the connection runs while it lives.
class StatementLog {
 public:
  explicit StatementLog(const Database& db) : handle_(db.handle()) {
    sqlite3_trace_v2(handle_, SQLITE_TRACE_STMT, &on_statement, this);
  }
  ~StatementLog() { sqlite3_trace_v2(handle_, 0, nullptr, nullptr); }
  StatementLog(const StatementLog&) = delete;
  StatementLog& operator=(const StatementLog&) = delete;
  std::set<std::string> take() { return std::exchange(sql_, {}); }

 private:
  static int on_statement(unsigned, void* self, void*, void* text) {
    static_cast<StatementLog*>(self)->sql_.insert(static_cast<const char*>(text));
    return 0;
  }
  sqlite3* handle_;
  std::set<std::string> sql_;
};

// 6,000 expenses from January to April 2026 at 5.00 each, and in May the groceries ten times
// over: May has anomalies (groceries far above their average, spending up overall), April none.
class LateCards : public ::testing::Test {
 protected:
  void SetUp() override {
    adw::set_color_scheme(adw::ColorScheme::ForceLight);
    db_ = Database::open(dir_ / "pursly.db");
    Id groceries = 0;
    for (const auto& c : db_->list_categories(TransactionType::Expense))
      if (c.name == "Groceries") groceries = c.id;
    ASSERT_NE(groceries, 0);
    SqlTransaction tx(*db_);
    auto add = db_->prepare(
        "INSERT INTO transactions (amount, type, category_id, currency, exchange_rate, note, date, "
        "created_at) "
        "VALUES (?1, 'expense', ?2, 'USD', 1.0, '', ?3, '2026-01-01T00:00:00+00:00')");
    for (int i = 0; i < 6000; ++i) {
      const int month = 1 + i % 4;
      add.reset();
      add.bind_all(5.0, groceries, fmt::format("2026-{:02}-{:02}", month, 1 + (i / 4) % 28)).run();
    }
    for (int day = 1; day <= 28; ++day) {
      add.reset();
      add.bind_all(500.0, groceries, fmt::format("2026-05-{:02}", day)).run();
    }
    tx.commit();
    // The same reads on the page's own connection: what the page must leave to the worker.
    // The result cache's own freshness check is cheap and runs on every connection: not part of it.
    db_->clear_query_cache();
    StatementLog log(*db_);
    (void)db_->detect_anomalies(2026, 5);
    slow_sql_ = log.take();
    slow_sql_.erase("PRAGMA data_version");
    db_->clear_query_cache();
    ASSERT_FALSE(slow_sql_.empty());
  }

  // The statements of `handler` on the UI connection that belong to the slow aggregate.
  std::vector<std::string> slow_statements_of(const std::function<void()>& handler) {
    StatementLog log(*db_);
    handler();
    std::vector<std::string> slow;
    for (const auto& sql : log.take())
      if (slow_sql_.count(sql)) slow.push_back(sql);
    return slow;
  }

  ScopedClock clock_{make_date(2026, 5, 30)};
  test::TempDir dir_;
  std::shared_ptr<Database> db_;
  std::set<std::string> slow_sql_;
};

TEST_F(LateCards, EachPageShowsItsFrameAtOnceAndItsSlowCardWhenTheReadIsIn) {
  struct Case {
    const char* page;
    std::function<std::shared_ptr<void>(std::shared_ptr<Database>)> build;
    std::function<void(void*)> enter;
    // The card's text once filled in; empty while the read is out.
    std::function<std::string(void*)> card;
  };
  auto first_row = [](Gtk::Widget& group) {
    const auto rows = pagetest::rows_of(group);
    return rows.empty() ? std::string() : pagetest::title_of(rows.front());
  };
  const Case cases[] = {
      {"history", [](auto db) { return std::make_shared<HistoryView>(db, PageLoad::OnShow); },
       [](void* p) {
         static_cast<HistoryView*>(p)->show_month({2026, 5});
       },
       [](void* p) {
         auto& banner = static_cast<HistoryView*>(p)->anomaly_banner();
         return banner.get_revealed() ? std::string("revealed") : std::string();
       }},
      {"budgets", [](auto db) { return std::make_shared<BudgetsView>(db, PageLoad::OnShow); },
       [](void* p) { static_cast<BudgetsView*>(p)->set_month(2026, 5); },
       [first_row](void* p) { return first_row(static_cast<BudgetsView*>(p)->insights_group()); }},
      {"insights", [](auto db) { return std::make_shared<InsightsView>(db, PageLoad::OnShow); },
       [](void* p) { static_cast<InsightsView*>(p)->refresh(); },
       [](void* p) {
         auto* row = static_cast<InsightsView*>(p)->anomalies_list().get_row_at_index(0);
         return row ? pagetest::title_of(ADW_ACTION_ROW(row->gobj())) : std::string();
       }},
      {"charts", [](auto db) { return std::make_shared<ChartsView>(db, PageLoad::OnShow); },
       [](void* p) { static_cast<ChartsView*>(p)->refresh_charts(2026, 5); },
       [first_row](void* p) { return first_row(static_cast<ChartsView*>(p)->year_over_year_group()); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.page);
    ASSERT_TRUE(wait_for_reads());
    const auto page = c.build(db_);
    const auto slow = slow_statements_of([&] { c.enter(page.get()); });
    EXPECT_TRUE(slow.empty()) << "ran on the UI connection: " << slow.front();
    EXPECT_EQ(c.card(page.get()), "") << "filled in before the main loop ran";
    EXPECT_GT(background_reads_in_flight(), 0u);
    ASSERT_TRUE(wait_for_reads());
    EXPECT_NE(c.card(page.get()), "");
  }
}

TEST_F(LateCards, AReadForAMonthLeftSinceIsDropped) {
  ASSERT_TRUE(wait_for_reads());
  HistoryView history(db_, PageLoad::OnShow);
  history.show_month({2026, 5});  // has anomalies
  history.show_month({2026, 4});  // has none: its count is the one that shows
  ASSERT_TRUE(wait_for_reads());
  EXPECT_FALSE(history.anomaly_banner().get_revealed());
  EXPECT_FALSE(history.anomaly_banner().get_visible());

  BudgetsView budgets(db_, PageLoad::OnShow);
  budgets.set_month(2026, 4);
  budgets.set_month(2026, 5);
  ASSERT_TRUE(wait_for_reads());
  const auto rows = pagetest::rows_of(budgets.insights_group());
  ASSERT_FALSE(rows.empty());
  EXPECT_NE(pagetest::title_of(rows.front()), "No spending anomalies this month");
}

TEST_F(LateCards, AResultNobodyWantsAnyMoreIsNeverHandedOver) {
  int delivered = 0;
  std::vector<int> seen;
  {
    BackgroundRead read(db_);
    read.run([](const Database&) { return 1; }, [&](int v) { seen.push_back(v); });
    read.run([](const Database&) { return 2; }, [&](int v) { seen.push_back(v); });
    ASSERT_TRUE(wait_for_reads());
    EXPECT_EQ(seen, std::vector<int>{2});

    read.run([](const Database&) { return 3; }, [&](int) { ++delivered; });
    read.cancel();
    read.run([](const Database& db) { return db.get_transaction_count_for_month(2026, 5); },
             [&](std::int64_t count) { seen.push_back(static_cast<int>(count)); });
  }
  // The read's owner is gone before its result comes back.
  {
    BackgroundRead gone(db_);
    gone.run([](const Database&) { return 4; }, [&](int) { ++delivered; });
  }
  ASSERT_TRUE(wait_for_reads());
  EXPECT_EQ(delivered, 0);
  EXPECT_EQ(seen, std::vector<int>{2});
}

TEST_F(LateCards, TheWorkerReadsWhatTheUiConnectionHasJustWritten) {
  ASSERT_TRUE(wait_for_reads());
  std::int64_t before = -1, after = -1;
  BackgroundRead read(db_);
  read.run([](const Database& db) { return db.get_transaction_count_for_month(2026, 6); },
           [&](std::int64_t n) { before = n; });
  ASSERT_TRUE(wait_for_reads());
  db_->execute_raw(
      "INSERT INTO transactions (amount, type, category_id, currency, date, created_at) "
      "VALUES (1, 'expense', (SELECT MIN(id) FROM categories), 'USD', '2026-06-02', "
      "'2026-06-02T00:00:00+00:00')");
  read.run([](const Database& db) { return db.get_transaction_count_for_month(2026, 6); },
           [&](std::int64_t n) { after = n; });
  ASSERT_TRUE(wait_for_reads());
  EXPECT_EQ(before, 0);
  EXPECT_EQ(after, 1);
}

class LazyWindow : public shelltest::WithMainWindow<LateCards> {
 protected:
  void TearDown() override {
    MainWindow::set_idle_builds(true);
    WithMainWindow::TearDown();
  }
};

TEST_F(LazyWindow, APageIsBuiltWhenItIsFirstShownAndNotBefore) {
  // Idle time, which would build them all, is left out here.
  MainWindow::set_idle_builds(false);
  auto& w = open_window();
  const char* const later[] = {"history",     "charts",    "budgets",       "goals",
                               "forecast",    "recurring", "subscriptions", "wishlist",
                               "creditcards", "insights",  "settings"};
  EXPECT_TRUE(w.is_page_built("log"));
  for (const char* page : later) EXPECT_FALSE(w.is_page_built(page)) << page;

  w.handle_shortcut_key(GDK_KEY_3, Gdk::ModifierType::CONTROL_MASK);
  pump();
  EXPECT_EQ(w.stack().get_visible_child_name(), "charts");
  EXPECT_TRUE(w.is_page_built("charts"));
  EXPECT_FALSE(w.is_page_built("history"));
  EXPECT_FALSE(w.is_page_built("settings"));

  w.handle_shortcut_key(GDK_KEY_comma, Gdk::ModifierType::CONTROL_MASK);
  pump();
  EXPECT_EQ(w.stack().get_visible_child_name(), "settings");
  EXPECT_TRUE(w.is_page_built("settings"));

  // Asking for a page builds it, unshown, so callers may wire it up.
  EXPECT_FALSE(w.is_page_built("insights"));
  ASSERT_TRUE(w.insights_view());
  EXPECT_TRUE(w.is_page_built("insights"));
  EXPECT_EQ(w.stack().get_visible_child_name(), "settings");
  ASSERT_TRUE(wait_for_reads());
}

TEST_F(LazyWindow, AfterTheFirstFrameThePagesNotShownAreBuiltThenReadOneAnIdleSliceInSidebarOrder) {
  std::vector<std::string> order;
  for (std::size_t i = 0; i < kSidebarRowCount; ++i) order.emplace_back(sidebar_row(i)->page);
  order.emplace_back("settings");
  window_ = MainWindow::create(shelltest::app(), db_);
  auto& w = *window_;
  for (std::size_t i = 1; i < order.size(); ++i) EXPECT_FALSE(w.is_page_built(order[i])) << "before the first frame";
  w.window().present();

  // After each turn of the main loop the built pages are the first ones of the sidebar, one more
  // at a time at most.
  std::size_t built = 1;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (built < order.size() && std::chrono::steady_clock::now() < end) {
    if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(1000);
    std::size_t now = 0;
    while (now < order.size() && w.is_page_built(order[now])) ++now;
    for (std::size_t i = now; i < order.size(); ++i) ASSERT_FALSE(w.is_page_built(order[i])) << order[i];
    ASSERT_LE(now, built + 1);
    built = now;
  }
  ASSERT_EQ(built, order.size());

  // Then each reads its data out of view, still one an idle slice, and the log stays in view.
  EXPECT_TRUE(uitest::pump_until([&] { return !w.budgets_view()->month_label().get_text().empty(); }, 20000))
      << "read before it was shown";
  ASSERT_TRUE(wait_for_reads());
  pump(200);
  EXPECT_EQ(w.stack().get_visible_child_name(), "log");
  EXPECT_EQ(w.content_page().get_title(), "Log");

  // A first visit then reads the page again, as a revisit does.
  w.handle_shortcut_key(GDK_KEY_3, Gdk::ModifierType::CONTROL_MASK);
  pump();
  EXPECT_EQ(w.stack().get_visible_child_name(), "charts");
  ASSERT_TRUE(wait_for_reads());
}

TEST_F(LazyWindow, PagesBuiltLateStillNavigateToEachOther) {
  auto& w = open_window();
  w.switch_to_insights();
  pump();
  ASSERT_TRUE(wait_for_reads());
  EXPECT_EQ(w.stack().get_visible_child_name(), "insights");
  // The groceries anomaly row leads to History filtered on that category.
  auto* row = dynamic_cast<adw::ActionRow*>(w.insights_view()->anomalies_list().get_row_at_index(0));
  ASSERT_NE(row, nullptr);
  ASSERT_TRUE(row->get_activatable());
  adw_action_row_activate(ADW_ACTION_ROW(row->gobj()));
  pump();
  EXPECT_EQ(w.stack().get_visible_child_name(), "history");
  ASSERT_TRUE(wait_for_reads());
}

}  // namespace
}  // namespace pursly
