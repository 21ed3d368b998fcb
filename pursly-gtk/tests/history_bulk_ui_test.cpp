// The history page's bulk actions and keys on a virtual display: a bulk delete that hands the
// window back at once, its progress line, the chip a bulk action empties, Escape, Page_Up to the
// page's top, the search's short pause and what a search without matches says.
#include <adwaita.h>
#include <gtest/gtest.h>
#include <gtkmm.h>

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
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

using historytest::chip;
using historytest::chips;
using historytest::open_alerts;
using test::pump;
using Clock = std::chrono::steady_clock;

Glib::RefPtr<Gtk::Application>& app() {
  static Glib::RefPtr<Gtk::Application> a;
  return a;
}

class HistoryBulkEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    app() = Gtk::Application::create("com.pursly.history.bulk.test", Gio::Application::Flags::NON_UNIQUE);
    ASSERT_TRUE(app()->register_application());
    adw_init();
    install_stylesheet(gdk_display_get_default());
    setup_themed_icons();
  }
  void TearDown() override { pump(); }
};
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new HistoryBulkEnvironment);

// Sends an unmodified key press to the capture-phase key handlers of `widget`, as a key press
// that reaches it does; true when one took it.
bool press_key(Gtk::Widget& widget, guint keyval) {
  GListModel* controllers = gtk_widget_observe_controllers(widget.gobj());
  bool handled = false;
  for (guint i = 0; i < g_list_model_get_n_items(controllers) && !handled; ++i) {
    auto* c = static_cast<GtkEventController*>(g_list_model_get_item(controllers, i));
    if (GTK_IS_EVENT_CONTROLLER_KEY(c) && gtk_event_controller_get_propagation_phase(c) == GTK_PHASE_CAPTURE) {
      gboolean done = FALSE;
      g_signal_emit_by_name(c, "key-pressed", keyval, 0u, static_cast<GdkModifierType>(0), &done);
      handled = done;
    }
    g_object_unref(c);
  }
  g_object_unref(controllers);
  return handled;
}

class HistoryBulkTest : public test::TempDb {
 protected:
  void SetUp() override {
    TempDb::SetUp();
    adw::set_color_scheme(adw::ColorScheme::ForceLight);
    adw::set_toast_listener([this](const std::string& t) { toasts.push_back(t); });
    food = category_id("Food and Dining");
    transport = category_id("Transport");
    groceries = category_id("Groceries");
  }
  void TearDown() override {
    for (auto* a : open_alerts()) gtk_window_destroy(GTK_WINDOW(a));
    if (view) wait_for_bulk_write();
    if (window) window->destroy();
    delete window;
    view.reset();
    pump();
    adw::set_toast_listener(nullptr);
    TempDb::TearDown();
  }
  // Five March rows over three days; today is the 10th.
  void seed_march() {
    coffee = add_transaction(4.5, TransactionType::Expense, food, "2026-03-10");
    bus = add_transaction(2.8, TransactionType::Expense, transport, "2026-03-10");
    train = add_transaction(12, TransactionType::Expense, transport, "2026-03-09");
    shop = add_transaction(56.2, TransactionType::Expense, groceries, "2026-03-05");
    lunch = add_transaction(9.9, TransactionType::Expense, food, "2026-03-05");
  }
  HistoryView& open() {
    view = std::make_unique<HistoryView>(db_);
    window = new Gtk::Window();
    window->set_default_size(900, 600);
    window->set_child(view->root());
    app()->add_window(*window);
    window->present();
    pump(100);
    EXPECT_TRUE(test::pump_reads());
    return *view;
  }
  void click(Gtk::Button& b) {
    g_signal_emit_by_name(b.gobj(), "clicked");
    pump();
  }
  void select_all_shown() {
    click(view->select_button());
    click(view->select_all_button());
  }
  void wait_for_bulk_write() {
    for (int i = 0; i < 2000 && view->bulk_writing(); ++i) pump(5);
    EXPECT_FALSE(view->bulk_writing());
    pump();
  }
  std::int64_t scalar(const std::string& sql) const {
    auto st = db_->prepare(sql);
    st.step();
    return st.get_int64(0);
  }

  ScopedClock clock_{make_date(2026, 3, 10)};
  Id food = 0, transport = 0, groceries = 0;
  Id coffee = 0, bus = 0, train = 0, shop = 0, lunch = 0;
  std::vector<std::string> toasts;
  std::unique_ptr<HistoryView> view;
  Gtk::Window* window = nullptr;
};

TEST_F(HistoryBulkTest, DeletingAMonthOf4000RowsHandsTheWindowBackAtOnceAndLeavesNoOrphans) {
  // 4,000 February rows, every tenth tagged and split; one March row stays.
  const Id tag = db_->get_or_create_tag("trip");
  db_->execute_raw("BEGIN");
  for (int i = 0; i < 4000; ++i) {
    const Id id = add_transaction(1.0 + i % 50, TransactionType::Expense, i % 2 ? food : transport,
                                  fmt::format("2026-02-{:02}", 1 + i % 28));
    if (i % 10 != 0) continue;
    db_->prepare("INSERT INTO transaction_tags (transaction_id, tag_id) VALUES (?1, ?2)").bind_all(id, tag).run();
    db_->prepare("INSERT INTO transaction_splits (transaction_id, category_id, amount) VALUES (?1, ?2, 0.5)")
        .bind_all(id, food)
        .run();
  }
  db_->execute_raw("COMMIT");
  const Id march = add_transaction(7, TransactionType::Expense, food, "2026-03-01");
  auto& v = open();
  click(v.prev_month_button());
  pump(100);
  ASSERT_EQ(v.state().shown_ids().size(), 4000u);
  select_all_shown();
  ASSERT_EQ(v.state().selected().size(), 4000u);
  click(v.bulk_delete_button());
  ASSERT_EQ(open_alerts().size(), 1u);

  const auto start = Clock::now();
  ASSERT_TRUE(adw::respond_to_open_alert("delete"));
  const auto held = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
  EXPECT_LT(held, 50) << "the confirmed delete held the main loop";
  // The list view lets go of the removed lines' widgets over the next turns of the main loop,
  // each a short slice (the write, on its worker, may or may not be in by then).
  EXPECT_TRUE(v.empty_label().get_visible());
  long longest = 0;
  for (int turns = 0; turns < 200 && g_main_context_pending(nullptr); ++turns) {
    const auto turn = Clock::now();
    g_main_context_iteration(nullptr, FALSE);
    longest = std::max<long>(longest, std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - turn).count());
  }
  EXPECT_LT(longest, 50) << "a turn of the main loop after the delete";
  EXPECT_TRUE(v.state().items().empty());
  EXPECT_TRUE(v.empty_label().get_visible());
  EXPECT_FALSE(v.no_match_page().get_visible());
  EXPECT_EQ(v.select_button().get_label(), "Select");
  EXPECT_FALSE(v.selection_bar().get_revealed());

  wait_for_bulk_write();
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM transactions WHERE date < '2026-03-01'"), 0);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM transactions WHERE id = " + std::to_string(march)), 1);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM transaction_tags WHERE transaction_id NOT IN (SELECT id FROM transactions)"),
            0);
  EXPECT_EQ(
      scalar("SELECT COUNT(*) FROM transaction_splits WHERE transaction_id NOT IN (SELECT id FROM transactions)"), 0);
  ASSERT_FALSE(toasts.empty());
  EXPECT_EQ(toasts.back(), "Deleted 4,000 transactions");
  // Title and cards follow once it is stored.
  EXPECT_EQ(v.month_label().get_text(), "February 2026");
  EXPECT_EQ(v.summary_expense_label().get_text(), "0.00 USD");
  EXPECT_FALSE(v.caption_label().get_visible());
  EXPECT_FALSE(v.progress_row().get_visible());
}

TEST_F(HistoryBulkTest, AWriteThatWaitsShowsItsProgressAndAFailurePutsTheRowsBack) {
  seed_march();
  auto& v = open();
  // Another connection holds the write lock: the worker waits for it.
  auto other = Database::open(db_path());
  other->execute_raw("BEGIN IMMEDIATE");
  click(v.select_button());
  v.activate_line(*v.line_position(coffee));
  v.activate_line(*v.line_position(bus));
  pump();
  click(v.bulk_delete_button());
  ASSERT_TRUE(adw::respond_to_open_alert("delete"));
  pump(50);
  EXPECT_EQ(v.state().shown_ids(), (std::vector<Id>{train, lunch, shop}));
  EXPECT_FALSE(v.progress_row().get_visible()) << "a moment's write shows no progress";
  pump(500);
  ASSERT_TRUE(v.bulk_writing());
  EXPECT_TRUE(v.progress_row().get_visible());
  EXPECT_EQ(v.progress_label().get_text(), "Deleting 2 transactions\u2026");
  EXPECT_FALSE(v.select_button().get_sensitive()) << "no second bulk action while one is written";
  other->execute_raw("COMMIT");
  wait_for_bulk_write();
  EXPECT_FALSE(v.progress_row().get_visible());
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM transactions"), 3);
  EXPECT_EQ(toasts.back(), "Deleted 2 transactions");
  EXPECT_EQ(v.month_label().get_text(), "March 2026 (3 transactions)");

  // A write that fails leaves every row, and the page puts back what it had taken out.
  db_->execute_raw("CREATE TRIGGER refuse BEFORE DELETE ON transactions WHEN OLD.id = " + std::to_string(shop) +
                   " BEGIN SELECT RAISE(ABORT, 'refused'); END;");
  click(v.select_button());
  v.activate_line(*v.line_position(train));
  v.activate_line(*v.line_position(shop));
  pump();
  click(v.bulk_delete_button());
  ASSERT_TRUE(adw::respond_to_open_alert("delete"));
  wait_for_bulk_write();
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM transactions"), 3);
  EXPECT_EQ(toasts.back(), "Error: refused");
  EXPECT_EQ(v.state().shown_ids(), (std::vector<Id>{train, lunch, shop}));
  EXPECT_EQ(v.selection_label().get_text(), "2 selected");
  EXPECT_EQ(v.select_button().get_label(), "Cancel");
}

// The chip that is on loses every row to a bulk action: the list falls back to all the month's
// rows with "All" lit, instead of no chip lit and "No matching transactions".
TEST_F(HistoryBulkTest, EmptyingTheChosenChipFallsBackToAll) {
  struct Case {
    const char* name;
    bool move;  // recategorise to Groceries, else delete
    std::size_t left;
  };
  for (const Case c : {Case{"delete", false, 3u}, Case{"recategorise", true, 5u}}) {
    SCOPED_TRACE(c.name);
    db_->execute_raw("DELETE FROM transactions");
    seed_march();
    auto& v = open();
    ASSERT_NE(chip(v, "Transport"), nullptr);
    chip(v, "Transport")->set_active(true);
    pump();
    ASSERT_EQ(v.state().shown_ids(), (std::vector<Id>{bus, train}));
    select_all_shown();
    if (c.move) {
      click(v.recategorize_button());
      ASSERT_EQ(open_alerts().size(), 1u);
      GtkWidget* groceries_row = nullptr;
      std::function<void(GtkWidget*)> find = [&](GtkWidget* w) {
        if (ADW_IS_ACTION_ROW(w) && adw_preferences_row_get_title(ADW_PREFERENCES_ROW(w)) == std::string("Groceries"))
          groceries_row = w;
        for (GtkWidget* ch = gtk_widget_get_first_child(w); ch; ch = gtk_widget_get_next_sibling(ch)) find(ch);
      };
      find(GTK_WIDGET(open_alerts()[0]));
      ASSERT_NE(groceries_row, nullptr);
      g_signal_emit_by_name(groceries_row, "activate");
    } else {
      click(v.bulk_delete_button());
      ASSERT_TRUE(adw::respond_to_open_alert("delete"));
    }
    pump();
    EXPECT_EQ(chip(v, "Transport"), nullptr);
    ASSERT_NE(chip(v, "All"), nullptr);
    EXPECT_TRUE(chip(v, "All")->get_active());
    EXPECT_EQ(v.state().shown_ids().size(), c.left);
    EXPECT_FALSE(v.no_match_page().get_visible());
    wait_for_bulk_write();
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM transactions WHERE category_id = " + std::to_string(transport)), 0);
    EXPECT_TRUE(chip(v, "All")->get_active());
    for (auto* a : open_alerts()) gtk_window_destroy(GTK_WINDOW(a));
    window->destroy();
    delete window;
    window = nullptr;
    view.reset();
    pump();
  }
}

// The footer under a day of mixed currencies, whole and under a tag chip.
TEST_F(HistoryBulkTest, ADayFooterNetsItsShownRowsConverted) {
  const Id hotel = add_transaction(100, TransactionType::Expense, transport, "2026-03-10", "EUR", 1.08);
  const Id taxi = add_transaction(20, TransactionType::Expense, transport, "2026-03-10", "EUR", 1.08);
  add_transaction(5, TransactionType::Expense, food, "2026-03-10");
  db_->set_transaction_tags(hotel, {db_->get_or_create_tag("trip")});
  db_->set_transaction_tags(taxi, {db_->get_or_create_tag("trip")});
  auto& v = open();
  auto footers = [&v] {
    std::vector<std::string> out;
    std::function<void(Gtk::Widget&)> walk = [&](Gtk::Widget& w) {
      if (auto* line = dynamic_cast<HistoryListItem*>(&w)) {
        if (line->kind() == history::Item::Kind::Footer)
          out.push_back(line->net_label().get_text() + " " + line->balance_label().get_text());
        return;
      }
      for (auto* c = w.get_first_child(); c; c = c->get_next_sibling()) walk(*c);
    };
    walk(v.list_view());
    return out;
  };
  // Added as stored the day would read -125.00.
  EXPECT_EQ(footers(), (std::vector<std::string>{"Net: -134.60 Balance: -134.60"}));
  ASSERT_NE(chip(v, "#trip"), nullptr);
  chip(v, "#trip")->set_active(true);
  pump(50);
  EXPECT_EQ(footers(), (std::vector<std::string>{"Net: -129.60 Balance: -134.60"}));
}

TEST_F(HistoryBulkTest, EscapeLeavesSelectionMode) {
  seed_march();
  auto& v = open();
  EXPECT_FALSE(press_key(v.root(), GDK_KEY_Escape)) << "outside selection mode Escape is not the page's";
  click(v.select_button());
  v.activate_line(*v.line_position(coffee));
  pump();
  ASSERT_TRUE(v.state().selection_mode());
  ASSERT_TRUE(v.selection_bar().get_revealed());
  EXPECT_TRUE(press_key(v.root(), GDK_KEY_Escape));
  pump();
  EXPECT_FALSE(v.state().selection_mode());
  EXPECT_TRUE(v.state().selected().empty());
  EXPECT_EQ(v.select_button().get_label(), "Select");
  EXPECT_FALSE(v.selection_bar().get_revealed());
}

TEST_F(HistoryBulkTest, PageUpAtTheFirstRowBringsThePagesTopBack) {
  db_->execute_raw("BEGIN");
  for (int i = 0; i < 120; ++i)
    add_transaction(1.0 + i, TransactionType::Expense, food, fmt::format("2026-02-{:02}", 28 - i * 28 / 120));
  db_->execute_raw("COMMIT");
  auto& v = open();
  click(v.prev_month_button());
  pump(100);
  auto adjustment = v.list_scroller().get_vadjustment();
  v.select_button().grab_focus();
  pump();
  ASSERT_TRUE(v.move_row_focus(1));
  pump(50);
  // Scrolled so that the first row is still in view but the cards and the month are not.
  adjustment->set_value(150);
  pump(50);
  ASSERT_GT(adjustment->get_value(), 0);
  EXPECT_TRUE(press_key(v.list_view(), GDK_KEY_Page_Up));
  pump(100);
  EXPECT_EQ(adjustment->get_value(), 0);
}

TEST_F(HistoryBulkTest, TheSearchFiltersWithinAShortPause) {
  seed_march();
  auto& v = open();
  // The entry's own pause is 150 ms: the page keeps well under the 100 ms a key may take.
  EXPECT_EQ(v.search_entry().get_search_delay(), HistoryView::kSearchDelayMs);
  EXPECT_LE(HistoryView::kSearchDelayMs, 50u);
  v.search_entry().set_text("transport");
  pump(HistoryView::kSearchDelayMs + 60);
  EXPECT_EQ(v.state().shown_ids(), (std::vector<Id>{bus, train}));
}

// A search that finds nothing among the month's rows says so where the rows would be; a month
// without rows still says it has none.
TEST_F(HistoryBulkTest, WhatAnEmptyListSays) {
  seed_march();
  auto& v = open();
  v.search_entry().set_text("nothing like this");
  pump(HistoryView::kSearchDelayMs + 60);
  EXPECT_TRUE(v.state().items().empty());
  EXPECT_TRUE(v.no_search_match_label().get_visible());
  EXPECT_EQ(v.no_search_match_label().get_text(), "No transactions match the search");
  EXPECT_FALSE(v.empty_label().get_visible());
  EXPECT_FALSE(v.no_match_page().get_visible());
  // Where the list starts at 900x600, not below the window's foot.
  graphene_point_t at{};
  ASSERT_TRUE(gtk_widget_compute_point(GTK_WIDGET(v.no_search_match_label().gobj()), GTK_WIDGET(window->gobj()),
                                       &at, &at));
  EXPECT_LT(at.y, 560.0f);

  click(v.next_month_button());
  pump(50);
  EXPECT_TRUE(v.empty_label().get_visible());
  EXPECT_FALSE(v.no_search_match_label().get_visible());
  v.search_entry().set_text("");
  pump(HistoryView::kSearchDelayMs + 60);
  EXPECT_TRUE(v.empty_label().get_visible());
  EXPECT_FALSE(v.no_search_match_label().get_visible());
  EXPECT_FALSE(v.no_match_page().get_visible());
}

}  // namespace
}  // namespace pursly
