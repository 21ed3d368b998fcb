// When the pages read the store: a page built to load when shown reads nothing until then and then
// shows what a page loaded as it was built shows; a page switch reloads the page once, whatever
// started it.
#include <gtest/gtest.h>
#include <gtkmm.h>
#include <sqlite3.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "compat/adw.hpp"
#include "pages/budgets/budgets_view.hpp"
#include "pages/charts/charts_view.hpp"
#include "pages/credit_cards/credit_cards_view.hpp"
#include "pages/forecast/forecast_view.hpp"
#include "pages/goals/goals_view.hpp"
#include "pages/history/history_view.hpp"
#include "pages/insights/insights_view.hpp"
#include "pages/recurring/recurring_view.hpp"
#include "pages/subscriptions/subscriptions_view.hpp"
#include "pages/wishlist/wishlist_view.hpp"
#include "shell/startup.hpp"
#include "shell/window.hpp"
#include "shell_ui_support.hpp"
#include "support/temp_db.hpp"
#include "ui_env.hpp"
#include "util/clock.hpp"

namespace pursly {
namespace {

using shelltest::app;
using test::pump;

class LoadingEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { ASSERT_TRUE(shelltest::start_app("com.pursly.app.loadingtest")); }
};
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new LoadingEnvironment);

// Counts the statements the connection runs while it lives, other than settings look-ups, keeping
// their text for the messages.
class StatementCounter {
 public:
  explicit StatementCounter(const Database& db) : handle_(db.handle()) {
    sqlite3_trace_v2(handle_, SQLITE_TRACE_STMT, &on_statement, this);
  }
  ~StatementCounter() { sqlite3_trace_v2(handle_, 0, nullptr, nullptr); }
  StatementCounter(const StatementCounter&) = delete;
  StatementCounter& operator=(const StatementCounter&) = delete;
  int take() {
    sql_.clear();
    return std::exchange(count_, 0);
  }
  std::string sql() const { return sql_; }

 private:
  static int on_statement(unsigned, void* self, void*, void* text) {
    auto& counter = *static_cast<StatementCounter*>(self);
    // A page's own options (a key seek in a table of a few dozen rows) may be read as it is built.
    if (std::string_view(static_cast<const char*>(text)).starts_with("SELECT value FROM settings WHERE key"))
      return 0;
    ++counter.count_;
    counter.sql_ += static_cast<const char*>(text);
    counter.sql_ += "\n";
    return 0;
  }
  sqlite3* handle_;
  int count_ = 0;
  std::string sql_;
};

// Every label's text under the widget, in tree order: what the page shows, as words.
void collect_texts(GtkWidget* widget, std::vector<std::string>& out) {
  if (GTK_IS_LABEL(widget)) out.emplace_back(gtk_label_get_text(GTK_LABEL(widget)));
  for (GtkWidget* c = gtk_widget_get_first_child(widget); c; c = gtk_widget_get_next_sibling(c))
    collect_texts(c, out);
}
std::vector<std::string> texts_of(Gtk::Widget& widget) {
  std::vector<std::string> out;
  collect_texts(GTK_WIDGET(widget.gobj()), out);
  return out;
}

// Three months of a small ledger to May 2026, a budget, a goal, a rule, a subscription, a card and
// a wish, so every page has something of its own to show.
class PageLoading : public ::testing::Test {
 protected:
  void SetUp() override {
    adw::set_color_scheme(adw::ColorScheme::ForceLight);
    db_ = Database::open(dir_ / "pursly.db");
    const Id food = find("Food and Dining", TransactionType::Expense);
    const Id salary = find("Salary", TransactionType::Income);
    auto add = db_->prepare(
        "INSERT INTO transactions (amount, type, category_id, currency, exchange_rate, note, date, created_at) "
        "VALUES (?1, ?2, ?3, 'USD', 1.0, 'lunch', ?4, '2026-01-01T00:00:00+00:00')");
    for (const char* date : {"2026-03-04", "2026-04-09", "2026-05-02", "2026-05-11"}) {
      add.reset();
      add.bind_all(42.5, "expense", food, date).run();
    }
    add.reset();
    add.bind_all(1500.0, "income", salary, "2026-05-01").run();
    db_->set_budget(food, "2026-05", 300, false);
    db_->insert_goal("Bike", 800, "USD", std::nullopt, std::nullopt, std::nullopt);
    db_->execute_raw(
        "INSERT INTO recurring_transactions (amount, type, category_id, currency, frequency, start_date, active, "
        "is_bill, reminder_days) VALUES (12, 'expense', " +
        std::to_string(food) + ", 'USD', 'monthly', '2026-01-20', 1, 1, 7)");
    db_->execute_raw(
        "INSERT INTO subscriptions (name, amount, currency, frequency, category_id, start_date, next_due, active) "
        "VALUES ('Music', 9.99, 'USD', 'monthly', (SELECT MIN(id) FROM subscription_categories), '2026-01-05', "
        "'2026-06-05', 1)");
    db_->execute_raw(
        "INSERT INTO credit_cards (name, credit_limit, statement_close_day, due_day, current_balance) "
        "VALUES ('Visa', 2000, 20, 5, 350)");
    db_->insert_wishlist_item("Lamp", 60, std::nullopt, std::nullopt, std::nullopt, 1);
  }
  Id find(const std::string& name, TransactionType type) const {
    for (const auto& c : db_->list_categories(type))
      if (c.name == name) return c.id;
    ADD_FAILURE() << name;
    return 0;
  }

  ScopedClock clock_{make_date(2026, 5, 17)};
  test::TempDir dir_;
  std::shared_ptr<Database> db_;
};

// A page: built either way, its root, and the load the window runs when it first shows it.
struct PageCase {
  const char* name;
  std::function<std::shared_ptr<void>(std::shared_ptr<Database>, PageLoad)> build;
  std::function<Gtk::Widget&(void*)> root;
  std::function<void(void*)> first_show;
};

template <class View>
PageCase page_case(const char* name, std::function<void(View&)> first_show) {
  return {name,
          [](std::shared_ptr<Database> db, PageLoad load) { return std::make_shared<View>(std::move(db), load); },
          [](void* page) -> Gtk::Widget& { return static_cast<View*>(page)->root(); },
          [first_show](void* page) { first_show(*static_cast<View*>(page)); }};
}

std::vector<PageCase> page_cases() {
  return {
      page_case<HistoryView>("history", [](HistoryView& v) { v.refresh(); }),
      page_case<ChartsView>("charts", [](ChartsView& v) { v.refresh_charts()(); }),
      page_case<BudgetsView>("budgets", [](BudgetsView& v) { v.load_initial(); }),
      page_case<InsightsView>("insights", [](InsightsView& v) { v.refresh(); }),
      page_case<GoalsView>("goals", [](GoalsView& v) { v.reload(); }),
      page_case<ForecastView>("forecast", [](ForecastView& v) { v.reload(); }),
      page_case<RecurringView>("recurring", [](RecurringView& v) { v.load_recurring(); }),
      page_case<SubscriptionsView>("subscriptions", [](SubscriptionsView& v) { v.load_subscriptions(); }),
      page_case<WishlistView>("wishlist", [](WishlistView& v) { v.reload(); }),
      page_case<CreditCardsView>("creditcards", [](CreditCardsView& v) { v.reload(); }),
  };
}

TEST_F(PageLoading, APageNotShownYetReadsNothingAndShowsTheSameOnceLoaded) {
  for (const auto& page : page_cases()) {
    SCOPED_TRACE(page.name);
    const auto built_loaded = page.build(db_, PageLoad::Now);
    ASSERT_TRUE(test::pump_reads());  // with its late cards
    const auto expected = texts_of(page.root(built_loaded.get()));

    StatementCounter counter(*db_);
    const auto deferred = page.build(db_, PageLoad::OnShow);
    pump();
    const std::string read = counter.sql();
    EXPECT_EQ(counter.take(), 0) << "read before it was shown:\n" << read;
    EXPECT_EQ(background_reads_in_flight(), 0u) << "started a read before it was shown";
    page.first_show(deferred.get());
    // On the page's own connection, or on the worker's for its slower cards.
    const bool read_now = counter.take() > 0;
    EXPECT_TRUE(read_now || background_reads_in_flight() > 0);
    ASSERT_TRUE(test::pump_reads());
    EXPECT_EQ(texts_of(page.root(deferred.get())), expected);
  }
}

// What the window itself reads on opening and on a switch; the pages it builds and reads in idle
// time after the first frame are left out (LazyWindow covers them).
class WindowSwitching : public shelltest::WithMainWindow<PageLoading> {
 protected:
  static void SetUpTestSuite() { MainWindow::set_idle_builds(false); }
  static void TearDownTestSuite() { MainWindow::set_idle_builds(true); }
};

TEST_F(WindowSwitching, OnlyTheLogPageHasReadItsDataWhenTheWindowOpens) {
  auto& w = open_window();
  EXPECT_EQ(w.charts_view()->reload_count(), 0);
  // The history page has not even read the month's count for its title.
  EXPECT_EQ(w.history_view()->month_label().get_text(), "");
}

// Statements one switch runs, against those of a single reload of the page, for each way in.
TEST_F(WindowSwitching, ASwitchReloadsThePageOnceWhateverStartedIt) {
  struct Way {
    const char* name;
    std::function<void(MainWindow&)> enter;
  };
  const Way ways[] = {
      {"sidebar", [](MainWindow& w) { w.sidebar().select_row(*w.sidebar().get_row_at_index(1)); }},
      {"shortcut", [](MainWindow& w) { w.handle_shortcut_key(GDK_KEY_2, Gdk::ModifierType::CONTROL_MASK); }},
      {"another page", [](MainWindow& w) { w.switch_to_history_filtered(0); }},
  };
  for (const auto& way : ways) {
    SCOPED_TRACE(way.name);
    auto& w = open_window();
    // Every reload counted reads afresh: the store would answer a repeat from its result cache.
    db_->clear_query_cache();
    StatementCounter counter(*db_);
    way.enter(w);
    pump();
    EXPECT_EQ(w.stack().get_visible_child_name(), "history");
    const int switched = counter.take();
    db_->clear_query_cache();
    w.history_view()->refresh();
    EXPECT_EQ(switched, counter.take());
    EXPECT_GT(switched, 0);
    // The same shortcut again on the page in view reloads it once more, and only once.
    db_->clear_query_cache();
    w.handle_shortcut_key(GDK_KEY_2, Gdk::ModifierType::CONTROL_MASK);
    pump();
    EXPECT_EQ(counter.take(), switched);
    TearDown();
  }

  auto& w = open_window();
  w.handle_shortcut_key(GDK_KEY_3, Gdk::ModifierType::CONTROL_MASK);
  pump();
  EXPECT_EQ(w.charts_view()->reload_count(), 1);
  w.sidebar().select_row(*w.sidebar().get_row_at_index(0));
  w.sidebar().select_row(*w.sidebar().get_row_at_index(2));
  pump();
  EXPECT_EQ(w.charts_view()->reload_count(), 2);
}

TEST_F(WindowSwitching, TheFirstShowOfAMonthPageUsesTheMonthCarriedFromTheLastOne) {
  auto& w = open_window();
  w.handle_shortcut_key(GDK_KEY_2, Gdk::ModifierType::CONTROL_MASK);
  pump();
  w.history_view()->show_month({2026, 3});
  w.handle_shortcut_key(GDK_KEY_4, Gdk::ModifierType::CONTROL_MASK);
  pump();
  EXPECT_EQ(w.stack().get_visible_child_name(), "budgets");
  EXPECT_EQ(*w.budgets_view()->shown(), (YearMonth{2026, 3}));
  EXPECT_EQ(w.budgets_view()->month_label().get_text(), "March 2026");
}

}  // namespace
}  // namespace pursly
