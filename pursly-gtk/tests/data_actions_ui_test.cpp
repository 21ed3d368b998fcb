// What the main window does after data changes beneath its pages: every import, "Reset All
// Data" and a restore run from Settings with no page built yet, with the pages built in idle time
// but never opened, and with every page opened; and a Quick Add save from the tray.
#include <adwaita.h>
#include <cairo-pdf.h>
#include <cairo.h>
#include <gtest/gtest.h>
#include <gtkmm.h>

#include <cctype>
#include <filesystem>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "compat/dialogs.hpp"
#include "compat/toast.hpp"
#include "page_ui_support.hpp"
#include "pages/log/log_view.hpp"
#include "pages/settings/data_flows.hpp"
#include "pages/settings/data_page_support.hpp"
#include "pages/settings/settings_view.hpp"
#include "shell/tray.hpp"
#include "shell/window.hpp"
#include "shell_ui_support.hpp"
#include "statement_pdf_support.hpp"
#include "support/temp_db.hpp"
#include "ui_env.hpp"
#include "util/clock.hpp"

namespace pursly {
namespace {

namespace fs = std::filesystem;
using data_flows::ExportFormat;
using data_flows::FileRequest;
using shelltest::app;

// Runs imports, a reset and a restore through the Settings page of a real main window, then
// compares every sidebar page with the same page in a second window opened on the changed ledger.
// The fixture seeds a small ledger for May 2026, answers the file chooser and the quit request
// through hooks, and collects the toasts that tell when an action is done. A separate test saves
// through Quick Add and follows the figures on the log cards. Slow steps are waited for by
// condition with a time limit, not by a fixed pause.
class DataActionsEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { ASSERT_TRUE(shelltest::start_app("com.pursly.app.dataactionstest")); }
};
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new DataActionsEnvironment);

using uitest::statement_pdf;

// Every label text shown under `root`, depth first.
void shown_texts(GtkWidget* root, std::vector<std::string>& out) {
  // Both flags are needed: the first is the widget's own, the second is set by its parent, as
  // GtkStack does for the pages it is not showing. Skipping the whole subtree keeps the text of
  // hidden pages out of the comparison.
  if (!gtk_widget_get_visible(root) || !gtk_widget_get_child_visible(root)) return;
  if (GTK_IS_LABEL(root)) out.emplace_back(gtk_label_get_text(GTK_LABEL(root)));
  for (GtkWidget* c = gtk_widget_get_first_child(root); c; c = gtk_widget_get_next_sibling(c)) shown_texts(c, out);
}

// Returns false when the reads have not finished within the limit, so callers have to check the
// result.
bool wait_for_reads() {
  return uitest::pump_until([] { return background_reads_in_flight() == 0; }, 20000);
}

class DataActions : public shelltest::WithMainWindow<test::TempDb> {
 protected:
  void SetUp() override {
    WithMainWindow::SetUp();
    // Dates in this month, so the log's cards and the month pages show them.
    adw::set_toast_listener([this](const std::string& t) { toasts.push_back(t); });
    // The hook reads `answer` at the moment of the call, so a test sets the path before it
    // activates the row.
    data_page::set_file_chooser_hook([this](const FileRequest&) -> std::optional<fs::path> { return answer; });
    // Counts the request instead of ending the process, so a restore can ask to quit and the test
    // goes on.
    data_page::set_quit_hook([this] { ++quits; });
    food = category_id("Food and Dining");
    // Expenses of 10, 11 and 12 and an income of 2000 make four rows, 33.00 spent and 1967.00 net.
    // The later counts and card figures are built on these.
    for (int i = 0; i < 3; ++i)
      add_transaction(10.0 + i, TransactionType::Expense, food, "2026-05-1" + std::to_string(i));
    add_transaction(2000, TransactionType::Income, category_id("Salary", TransactionType::Income), "2026-05-01");
    db_->execute_raw("INSERT INTO budgets (category_id, amount, month) VALUES (" + std::to_string(food) +
                     ", 300, '2026-05')");
  }
  // Dialogs go before the window they belong to. The idle-build switch is static and would carry
  // over into the next test, and the hooks capture this fixture, so all of them are reset here.
  void TearDown() override {
    pagetest::close_all_dialogs();
    MainWindow::set_idle_builds(true);
    WithMainWindow::TearDown();
    data_page::set_file_chooser_hook(nullptr);
    data_page::set_quit_hook(nullptr);
    adw::set_toast_listener(nullptr);
  }

  // Another ledger of this month's rows, written in `format` by the app's own export.
  fs::path import_file(ExportFormat format, const char* extension) {
    // A separate database, so the exported rows are not in the ledger under test until they are
    // imported.
    const fs::path source = files / (std::string("source-") + extension + ".db");
    auto other = Database::open(source);
    const Id cat = other->list_categories(TransactionType::Expense).front().id;
    for (int i = 0; i < 4; ++i) {
      NewTransaction t;
      // Amounts from 43.21 to 46.21 on 2 to 5 May, so no row shares its date or amount with a
      // seeded one and a merge has to add all four.
      t.amount = 43.21 + i;
      t.transaction_type = TransactionType::Expense;
      t.category_id = cat;
      t.currency = "USD";
      t.note = "Imported lunch";
      t.date = make_date(2026, 5, 2 + i);
      other->insert_transaction(t);
    }
    const fs::path file = files / (std::string("in.") + extension);
    // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a value.
    EXPECT_TRUE(data_flows::run_export(*other, format, file).starts_with("Exported 4 transactions"));
    return file;
  }

  GtkWidget* settings_root() { return GTK_WIDGET(window_->settings_view()->root().gobj()); }
  void open_settings(const char* sub_page) {
    // Settings is entered by its shortcut before its stack is touched, which matters when no page
    // has been built yet.
    window_->handle_shortcut_key(GDK_KEY_comma, Gdk::ModifierType::CONTROL_MASK);
    window_->settings_view()->stack().set_visible_child(sub_page);
    test::pump(20);
  }
  void activate(const std::string& title) {
    GtkWidget* row = uitest::find_row(settings_root(), title);
    ASSERT_NE(row, nullptr) << title;
    adw_action_row_activate(ADW_ACTION_ROW(row));
    test::pump(20);
  }
  static bool answer_alert(const char* response) {
    // The alert may come only after some work in the main loop, so it is waited for. False means
    // that none came or that the response was not taken.
    if (!uitest::pump_until([] { return open_alert() != nullptr; }, 20000)) return false;
    const bool answered = adw::respond_to_open_alert(response);
    test::pump(20);
    return answered;
  }
  static GtkWindow* open_alert() {
    for (auto* w : Gtk::Window::list_toplevels())
      if (ADW_IS_MESSAGE_DIALOG(w->gobj()) && w->get_visible()) return w->gobj();
    return nullptr;
  }
  bool wait_for_toast(const std::string& start) {
    return uitest::pump_until(
        [&] {
          for (const auto& t : toasts)
            if (t.starts_with(start)) return true;
          return false;
        },
        30000);
  }

  // Runs one action through the Settings page, as a user would, until its result is shown.
  void run(const std::string& action) {
    // wait_for_toast looks through the whole list, so a toast left from earlier could end a wait
    // too soon.
    toasts.clear();
    if (action == "Reset All Data") {
      open_settings("backup");
      activate("Reset All Data");
      ASSERT_TRUE(answer_alert("reset"));
      ASSERT_TRUE(wait_for_toast("All data has been reset"));
      return;
    }
    if (action == "Restore from Backup") {
      // Builds a second ledger with one row and backs it up with the app's own function, so the
      // restore gets a real backup file.
      auto other = Database::open(files / "restored.db");
      NewTransaction t;
      t.amount = 77;
      t.transaction_type = TransactionType::Expense;
      t.category_id = other->list_categories(TransactionType::Expense).front().id;
      t.note = "Restored row";
      t.date = make_date(2026, 5, 3);
      other->insert_transaction(t);
      answer = files / "b.pursly";
      ASSERT_TRUE(data_flows::run_full_backup(*other, *answer).starts_with("Backup created (1 transactions)"));
      open_settings("backup");
      activate("Restore from Backup");
      ASSERT_TRUE(answer_alert("restore"));
      ASSERT_TRUE(wait_for_toast("Backup restored."));
      // The restore has to ask the app to quit; the hook only counts it, and any count above zero
      // will do.
      ASSERT_TRUE(uitest::pump_until([&] { return quits > 0; }, 5000));
      return;
    }
    open_settings("import_export");
    if (action == "Import PDF Statement") {
      answer = files / "statement.pdf";
      test::write_file_bytes(*answer, statement_pdf({"2026-05-03 Imported lunch -4.50",
                                                     "2026-05-04 Imported lunch -23.10"}));
      activate(action);
      // The dialog appears once the statement has been read, hence the wait. The selection is left
      // as offered, and both lines of the statement are expected to be imported.
      ASSERT_TRUE(uitest::pump_until([] { return pagetest::open_dialog() != nullptr; }, 20000));
      uitest::click(uitest::find_button(GTK_WIDGET(pagetest::open_dialog()->gobj()), "Import Selected"));
      ASSERT_TRUE(wait_for_toast("Imported 2 transaction(s) from PDF")) << testing::PrintToString(toasts);
      return;
    }
    struct Import {
      const char* row;
      ExportFormat format;
      const char* extension;
    };
    const Import imports[] = {{"Import CSV", ExportFormat::Csv, "csv"},
                              {"Import JSON", ExportFormat::Json, "json"},
                              {"Import QIF", ExportFormat::Qif, "qif"},
                              {"Import OFX", ExportFormat::Ofx, "ofx"}};
    for (const Import& i : imports) {
      // Only the entry whose title matches is run; an action that matches none falls through to
      // FAIL below, which catches a misspelt parameter.
      if (action != i.row) continue;
      answer = import_file(i.format, i.extension);
      activate(action);
      auto* dialog = pagetest::open_dialog();
      ASSERT_NE(dialog, nullptr) << action;
      uitest::click(uitest::find_button(GTK_WIDGET(dialog->gobj()), "Choose File"));  // merge
      // The result may come as a toast or, when it is long, in a dialog of its own.
      ASSERT_TRUE(uitest::pump_until(
          [&] {
            for (const auto& t : toasts)
              if (t.starts_with("Imported")) return true;
            return open_alert() != nullptr;
          },
          30000))
          << action;
      pagetest::close_all_dialogs();
      // Four seeded rows plus four imported ones: the merge must neither replace nor drop what was
      // there.
      EXPECT_EQ(count_rows("transactions"), 4 + 4) << action;
      return;
    }
    FAIL() << "no such action: " << action;
  }

  // What the page of sidebar row `number` shows once entered and its late cards are in.
  static std::vector<std::string> page_texts(MainWindow& w, std::size_t number) {
    // Selecting the row enters the page. The first pump lets its reads start, the wait lets them
    // finish and the last pump lets the results reach the labels; gathering the texts earlier
    // could compare half-filled pages.
    w.sidebar().select_row(*w.sidebar().get_row_at_index(static_cast<int>(number)));
    test::pump(20);
    EXPECT_TRUE(wait_for_reads());
    test::pump(50);
    std::vector<std::string> texts;
    shown_texts(GTK_WIDGET(w.stack().get_visible_child()->gobj()), texts);
    return texts;
  }

  // Fixed inside the seeded month, so pages that show the current month have rows to show.
  ScopedClock today_{make_date(2026, 5, 17)};
  std::vector<std::string> toasts;
  std::optional<fs::path> answer;
  int quits = 0;
  test::TempDir files;
  Id food = 0;
};

// How far the window's pages have come when the action runs. A page built earlier may hold old
// figures, while one built later reads the new ones.
enum class Before { NothingBuilt, BuiltInIdle, EveryPageOpened };

class EveryAction : public DataActions, public testing::WithParamInterface<std::tuple<const char*, Before>> {};

TEST_P(EveryAction, ReachesEveryPageAndTheWindowStaysUp) {
  const auto [action, before] = GetParam();
  // Set before the window opens, so that no page gets built in idle time in the first case.
  MainWindow::set_idle_builds(before != Before::NothingBuilt);
  auto& w = open_window();
  if (before == Before::BuiltInIdle) {
    // Settings being built is taken as the sign that the idle builds have run; the test itself has
    // not entered a page.
    ASSERT_TRUE(uitest::pump_until([&] { return w.is_page_built("settings"); }, 20000));
  }
  if (before == Before::EveryPageOpened)
    for (std::size_t row = 0; row < kSidebarRowCount; ++row) page_texts(w, row);
  if (before == Before::NothingBuilt) {
    // Confirms that the case really starts without this page, or it would test the same thing as
    // the idle one.
    EXPECT_FALSE(w.is_page_built("budgets"));
  }

  run(action);
  // An ASSERT that fails inside run() leaves only run(), so the test has to stop itself here
  // instead of comparing pages after a half-done action.
  if (HasFatalFailure()) return;
  EXPECT_TRUE(w.window().get_visible());
  EXPECT_EQ(w.stack().get_visible_child_name(), "settings");

  // Each page, entered after the action, shows what a window opened on the changed ledger shows.
  auto fresh = MainWindow::create(app(), db_);
  // Created after the action, this window has read only the changed ledger, which makes it the
  // reference for the older one.
  fresh->window().present();
  test::pump(50);
  for (std::size_t row = 0; row < kSidebarRowCount; ++row) {
    SCOPED_TRACE(std::string(sidebar_row(row)->page));
    const auto after = page_texts(w, row);
    EXPECT_EQ(after, page_texts(*fresh, row));
  }
  fresh->window().destroy();
  test::pump();
}

// GoogleTest allows only letters, digits and underscores in such names, so spaces are dropped:
// "Import CSV" gives ImportCSV_BuiltInIdle. The cast is needed because isalnum is undefined for
// negative values.
std::string case_name(const testing::TestParamInfo<EveryAction::ParamType>& info) {
  std::string name;
  for (const char* c = std::get<0>(info.param); *c; ++c)
    if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
  // Indexed by the enum's value, so the order must match that of Before.
  static const char* const kBefores[] = {"NothingBuilt", "BuiltInIdle", "EveryPageOpened"};
  return name + "_" + kBefores[static_cast<int>(std::get<1>(info.param))];
}

// Seven actions times three states make 21 cases, each with a fixture and ledger of its own.
INSTANTIATE_TEST_SUITE_P(
    FromSettings, EveryAction,
    testing::Combine(testing::Values("Import CSV", "Import JSON", "Import QIF", "Import OFX", "Import PDF Statement",
                                     "Reset All Data", "Restore from Backup"),
                     testing::Values(Before::NothingBuilt, Before::BuiltInIdle, Before::EveryPageOpened)),
    case_name);

TEST_F(DataActions, TheLogCardsShowAQuickAddSaveAtOnceAndAfterTheWindowComesBack) {
  auto& w = open_window();
  // Fetched once and used to the end, so the page has to update these same labels in place.
  auto parts = w.log_view()->parts();
  EXPECT_EQ(parts.expense_label->get_text(), "-33.00 USD");
  EXPECT_EQ(parts.net_label->get_text(), "+1967.00 USD");

  carry_out_tray_command(TrayCommand::QuickAdd, w, db_, *app());
  test::pump(20);
  GtkWindow* popup = nullptr;
  for (auto* t : Gtk::Window::list_toplevels())
    if (t->get_title() == "Quick Add") popup = t->gobj();
  // The tray command returns no window, so the popup is found by its title among the toplevels.
  ASSERT_NE(popup, nullptr);
  gtk_editable_set_text(GTK_EDITABLE(uitest::find_row(GTK_WIDGET(popup), "Amount")), "12.50");
  uitest::click(uitest::find_button(GTK_WIDGET(popup), "Save"));
  test::pump(20);
  EXPECT_EQ(count_rows("transactions"), 5);
  // 33.00 + 12.50 = 45.50, and the net drops by the same 12.50 from 1967.00 to 1954.50.
  EXPECT_EQ(parts.expense_label->get_text(), "-45.50 USD");
  EXPECT_EQ(parts.net_label->get_text(), "+1954.50 USD");

  // Hidden to the tray, a second save; shown again, the cards have it too.
  w.window().set_visible(false);
  test::pump(20);
  carry_out_tray_command(TrayCommand::QuickAdd, w, db_, *app());
  test::pump(20);
  for (auto* t : Gtk::Window::list_toplevels())
    if (t->get_title() == "Quick Add") popup = t->gobj();
  gtk_editable_set_text(GTK_EDITABLE(uitest::find_row(GTK_WIDGET(popup), "Amount")), "7.50");
  uitest::click(uitest::find_button(GTK_WIDGET(popup), "Save"));
  test::pump(20);
  carry_out_tray_command(TrayCommand::Show, w, db_, *app());
  test::pump(50);
  EXPECT_TRUE(w.window().get_visible());
  // The save made while the window was hidden is included: 45.50 + 7.50 = 53.00. The income stays
  // at 2000.00, since both saves are expenses.
  EXPECT_EQ(parts.expense_label->get_text(), "-53.00 USD");
  EXPECT_EQ(parts.income_label->get_text(), "+2000.00 USD");
}

}  // namespace
}  // namespace pursly
