// The Import / Export and Backup sub-pages of the settings page on a virtual display: the rows,
// the dialogs and their order, the work on the worker connection and what it leaves behind.
//
// PURSLY_SCREENSHOT_DIR=<folder> writes pictures of the sub-pages and dialogs there.
#include <adwaita.h>
#include <cairo-pdf.h>
#include <cairo.h>
#include <gtest/gtest.h>
#include <gtkmm.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "compat/dialogs.hpp"
#include "compat/toast.hpp"
#include "page_ui_support.hpp"
#include "pages/settings/data_flows.hpp"
#include "pages/settings/data_page_support.hpp"
#include "pages/settings/settings_view.hpp"
#include "settings_ui_support.hpp"
#include "shell/startup_jobs_logic.hpp"
#include "statement_pdf_support.hpp"
#include "store/statement.hpp"
#include "support/temp_db.hpp"
#include "ui_env.hpp"
#include "util/clock.hpp"

namespace pursly {
namespace {

using data_flows::FileRequest;
namespace fs = std::filesystem;

using uitest::statement_pdf;

// Drives the settings page through its rows while two hooks stand in for what a test can't do: the
// file chooser answers with answer_file and the quit only notes the time. A test usually sets
// answer_file, activates a row, answers the alert or dialog and then waits for toasts. SetUp
// leaves four expense transactions behind, and the totals the tests expect (4, 5, 64, 200,004) are
// counted from them.
class SettingsDataTest : public pagetest::SettingsPageTest {
 protected:
  // The base SetUp runs first because the category lookup and the inserts need its database.
  void SetUp() override {
    SettingsPageTest::SetUp();
    // Each request is recorded even when the answer is empty, so a cancelled dialog still shows up
    // in requests. answer_file is read at the moment the dialog would open, so a test can change
    // it between two activations.
    data_page::set_file_chooser_hook([this](const FileRequest& r) -> std::optional<fs::path> {
      requests.push_back(r);
      return answer_file;
    });
    // Storing the time instead of quitting lets the test go on and measure the delay.
    data_page::set_quit_hook([this] { quit_at.push_back(std::chrono::steady_clock::now()); });
    food = category_id("Food and Dining");
    // The digit is appended to "2025-03-1", giving 2025-03-10 to 2025-03-13 with amounts 10 to 13.
    // The scheme holds only while i stays a single digit.
    for (int i = 0; i < 4; ++i)
      add_transaction(10.0 + i, TransactionType::Expense, food, "2025-03-1" + std::to_string(i));
  }
  // Both hooks capture this fixture, so they are cleared before the base cleans up; left in place
  // they would point to a destroyed object.
  void restore() override {
    data_page::set_file_chooser_hook(nullptr);
    data_page::set_quit_hook(nullptr);
    SettingsPageTest::restore();
  }
  static void close_dialogs() { pagetest::close_all_dialogs(); }
  GtkWidget* page() { return GTK_WIDGET(view->root().gobj()); }
  // Searches the whole page unless a dialog's root is given. A missing row is recorded as a
  // failure but doesn't stop the test, and null is returned, so a caller that can't go on needs
  // its own ASSERT.
  GtkWidget* row(const std::string& title, GtkWidget* root = nullptr) {
    GtkWidget* r = uitest::find_row(root ? root : page(), title);
    EXPECT_NE(r, nullptr) << title;
    return r;
  }
  void activate(const std::string& title) {
    adw_action_row_activate(ADW_ACTION_ROW(row(title)));
    uitest::pump(20);
  }
  // Returns the first visible message dialog among all toplevel windows, or null. Tests use the
  // null both to wait for an alert and to prove that none opened.
  static AdwMessageDialog* open_alert() {
    for (auto* w : Gtk::Window::list_toplevels())
      if (ADW_IS_MESSAGE_DIALOG(w->gobj()) && w->get_visible()) return ADW_MESSAGE_DIALOG(w->gobj());
    return nullptr;
  }
  // Sends the response and then destroys whatever message dialogs remain, so the next open_alert()
  // can't pick up an old one. The return value is that of the response itself, taken before the
  // clean-up.
  bool answer(const char* response) {
    const bool answered = adw::respond_to_open_alert(response);
    for (auto* w : Gtk::Window::list_toplevels())
      if (ADW_IS_MESSAGE_DIALOG(w->gobj())) gtk_window_destroy(w->gobj());
    uitest::pump(20);
    return answered;
  }
  // Answers the confirmation only; the alerts the answer opens stay.
  bool answer_keeping_alerts(const char* response) {
    const bool answered = adw::respond_to_open_alert(response);
    uitest::pump(20);
    return answered;
  }
  // Matches the exact text and only mapped labels, so a label that exists but isn't on screen
  // doesn't count.
  GtkWidget* shown_label(const std::string& text) {
    return uitest::find(GTK_WIDGET(window->gobj()), [&](GtkWidget* w) {
      return GTK_IS_LABEL(w) && text == gtk_label_get_text(GTK_LABEL(w)) && gtk_widget_get_mapped(w);
    });
  }
  // The count is the total since the test began, not the number of new toasts: a second operation
  // waits for 2 where the first waited for 1.
  bool wait_for_toast(std::size_t count, int timeout_ms = 20000) {
    return uitest::pump_until([&] { return toasts.size() >= count; }, timeout_ms);
  }
  // Looks at the visible flag of the spinner's parent, since the spinner itself may stay in the
  // tree when the line is hidden. Null means that no work is shown.
  GtkWidget* busy_line() {
    return uitest::find(page(), [](GtkWidget* w) {
      return GTK_IS_SPINNER(w) && gtk_widget_get_visible(gtk_widget_get_parent(w));
    });
  }
  // Returns the first column of the first row, or -1 without a row, which no COUNT(*) can give. It
  // reads through the test's own connection, so work done on the worker connection is seen only
  // once committed.
  std::int64_t count(const std::string& sql) {
    Statement st(db_->handle(), sql);
    return st.step() ? st.get_int64(0) : -1;
  }
  // Does nothing without the environment variable. Otherwise it saves the window twice, the second
  // time in the dark theme under a "dark-" name, and leaves the theme at "system". The pumps give
  // the window time to redraw, and they also let running work move on.
  void screenshot(Gtk::Window& w, const std::string& name) {
    const char* dir = std::getenv("PURSLY_SCREENSHOT_DIR");
    if (!dir) return;
    uitest::pump(150);
    pagetest::save_png(w, std::string(dir) + "/" + name);
    SettingsView::apply_theme("dark");
    uitest::pump(150);
    pagetest::save_png(w, std::string(dir) + "/dark-" + name);
    SettingsView::apply_theme("system");
    uitest::pump(20);
  }
  void screenshot(const std::string& name) { screenshot(*window, name); }

  // Filled in order and not cleared within a test, so indexes count from the test's start.
  std::vector<FileRequest> requests;
  // Empty means that the user cancels the file dialog.
  std::optional<fs::path> answer_file;
  std::vector<std::chrono::steady_clock::time_point> quit_at;
  test::TempDir files;
  Id food = 0;
};

TEST_F(SettingsDataTest, ImportExportRowsAndNoStatusPageLeft) {
  show("import_export");
  const std::pair<const char*, const char*> rows[] = {
      {"Export CSV", "Export all transactions as CSV file"},
      {"Export JSON", "Export all data as JSON file"},
      {"Export QIF", "Quicken interchange format"},
      {"Export OFX", "Open financial exchange format"},
      {"Export PDF Report", "Generate a monthly PDF report"},
      {"Import CSV", "Import transactions from a CSV file"},
      {"Import JSON", "Import data from a JSON export"},
      {"Import QIF", "Import from Quicken interchange format"},
      {"Import OFX", "Import from open financial exchange format"},
      {"Import PDF Statement", "Parse transactions from a bank/credit card PDF statement"},
  };
  for (const auto& [title, subtitle] : rows) {
    GtkWidget* r = row(title);
    ASSERT_NE(r, nullptr);
    EXPECT_STREQ(adw_action_row_get_subtitle(ADW_ACTION_ROW(r)), subtitle);
    EXPECT_TRUE(gtk_list_box_row_get_activatable(GTK_LIST_BOX_ROW(r))) << title;
  }
  // The stack children are fetched by name, so the backup sub-page is checked too although only
  // the import and export one is shown.
  for (const char* name : {"import_export", "backup"}) {
    auto* sub_page = GTK_WIDGET(view->stack().get_child_by_name(name)->gobj());
    EXPECT_EQ(uitest::find(sub_page, [](GtkWidget* w) { return ADW_IS_STATUS_PAGE(w); }), nullptr) << name;
  }
  screenshot("settings-import-export.png");
  EXPECT_TRUE(toasts.empty());
}

TEST_F(SettingsDataTest, CsvExportPreviewThenSaveOnTheWorker) {
  show("import_export");
  answer_file = files / "out.csv";
  activate("Export CSV");
  AdwMessageDialog* preview = open_alert();
  ASSERT_NE(preview, nullptr);
  EXPECT_STREQ(adw_message_dialog_get_heading(preview), "Export preview");
  // The figures follow from SetUp: four rows from the 10th to the 13th, all in one category, and
  // too little data to reach 1 KB in the estimate.
  EXPECT_STREQ(adw_message_dialog_get_body(preview),
               "Date range: 2025-03-10 to 2025-03-13\nTransactions: 4\nCategories: 1\nEstimated size: ~0 KB");
  EXPECT_STREQ(adw_message_dialog_get_default_response(preview), "export");
  EXPECT_STREQ(adw_message_dialog_get_close_response(preview), "cancel");
  EXPECT_EQ(adw_message_dialog_get_response_appearance(preview, "export"), ADW_RESPONSE_SUGGESTED);
  screenshot(*Glib::wrap(GTK_WINDOW(preview)), "settings-export-preview.png");
  ASSERT_TRUE(answer("cancel"));
  // The preview comes before the file dialog, so cancelling it must leave no file request.
  EXPECT_TRUE(requests.empty());

  activate("Export CSV");
  ASSERT_TRUE(answer("export"));
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].suggested_name, "pursly-export.csv");
  ASSERT_TRUE(wait_for_toast(1));
  EXPECT_EQ(toasts.back(), "Exported 4 transactions to " + answer_file->string());
  EXPECT_TRUE(fs::exists(*answer_file));
  // The row is usable again only after the worker has finished, which is why the line is checked
  // after the toast and not right after the answer.
  EXPECT_EQ(busy_line(), nullptr) << "the busy line goes once the export is done";
}

TEST_F(SettingsDataTest, EmptyLedgerExportsOnlyWhatNeedsNoPreview) {
  // With no transactions JSON stops at a toast before any preview or file dialog, while QIF has no
  // preview and writes a file holding 0 transactions.
  db_->execute_raw("DELETE FROM transactions");
  show("import_export");
  activate("Export JSON");
  EXPECT_EQ(open_alert(), nullptr);
  EXPECT_EQ(toasts, std::vector<std::string>{"No transactions to export"});
  answer_file = files / "empty.qif";
  activate("Export QIF");
  ASSERT_TRUE(wait_for_toast(2));
  EXPECT_EQ(toasts.back(), "Exported 0 transactions to " + answer_file->string());
}

TEST_F(SettingsDataTest, PdfReportMonthDialog) {
  show("import_export");
  // Fixes today at 15 January 2025, so the dialog opens on a known month and one step back crosses
  // the year.
  ScopedClock at(make_date(2025, 1, 15));
  activate("Export PDF Report");
  auto* dialog = pagetest::open_dialog();
  ASSERT_NE(dialog, nullptr);
  GtkWidget* root = GTK_WIDGET(dialog->gobj());
  // Looks the label up again on each call, so it gives the month shown at that moment and not the
  // one from when the dialog opened.
  auto title = [&] {
    GtkWidget* l = uitest::find(
        root, [](GtkWidget* w) { return GTK_IS_LABEL(w) && gtk_widget_has_css_class(w, "title-3"); });
    return std::string(l ? gtk_label_get_text(GTK_LABEL(l)) : "");
  };
  auto arrow = [&](const char* tip) {
    return uitest::find(root, [tip](GtkWidget* w) {
      const char* t = gtk_widget_get_tooltip_text(w);
      return GTK_IS_BUTTON(w) && t && std::string(t) == tip;
    });
  };
  EXPECT_EQ(title(), "January 2025");
  uitest::click(arrow("Previous month"));
  EXPECT_EQ(title(), "December 2024");
  // From December 2024 three steps pass January and February and end at March 2025, crossing the
  // year forwards as well.
  for (int i = 0; i < 3; ++i) uitest::click(arrow("Next month"));
  EXPECT_EQ(title(), "March 2025");
  answer_file = std::nullopt;  // the save dialog is cancelled
  uitest::click(uitest::find_button(root, "Export"));
  uitest::pump(30);
  // The suggested name carries the month picked in the dialog, not the clock's month. The request
  // is recorded although the chooser is cancelled, and the cancel leaves neither dialog nor toast.
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].suggested_name, "pursly-report-2025-03.pdf");
  EXPECT_EQ(requests[0].filter_name, "PDF files");
  EXPECT_EQ(pagetest::open_dialog(), nullptr);
  EXPECT_TRUE(toasts.empty());
}

TEST_F(SettingsDataTest, ReplaceImportAsksBeforeAnythingIsReadThenReloads) {
  const auto csv = files / "in.csv";
  // The file is written while the ledger holds four rows and a fifth is added afterwards. The
  // count then tells the outcomes apart: 5 means nothing was replaced, 4 means the file took over.
  ASSERT_EQ(data_flows::run_export(*db_, data_flows::ExportFormat::Csv, csv),
            "Exported 4 transactions to " + csv.string());
  add_transaction(99, TransactionType::Expense, food, "2025-04-01");
  show("import_export");
  int reloads = 0;
  SettingsView::set_on_data_imported(view->state(), [&reloads] { ++reloads; });
  answer_file = csv;

  activate("Import CSV");
  auto* dialog = pagetest::open_dialog();
  ASSERT_NE(dialog, nullptr);
  GtkWidget* root = GTK_WIDGET(dialog->gobj());
  // Captures root by reference, so after root is set to the second dialog below, the same lambda
  // searches that one.
  auto check = [&](const std::string& label) {
    return GTK_CHECK_BUTTON(uitest::find(root, [&](GtkWidget* w) {
      const char* l = GTK_IS_CHECK_BUTTON(w) ? gtk_check_button_get_label(GTK_CHECK_BUTTON(w)) : nullptr;
      return l && label == l;
    }));
  };
  ASSERT_NE(check("Merge (skip duplicates)"), nullptr);
  EXPECT_TRUE(gtk_check_button_get_active(check("Merge (skip duplicates)")));
  // The two choices form a group: setting one must clear the other.
  gtk_check_button_set_active(check("Replace all data"), TRUE);
  EXPECT_FALSE(gtk_check_button_get_active(check("Merge (skip duplicates)")));
  screenshot(*dialog, "settings-import-dialog.png");
  uitest::click(uitest::find_button(root, "Choose File"));
  uitest::pump(30);

  AdwMessageDialog* confirm = open_alert();
  ASSERT_NE(confirm, nullptr);
  EXPECT_STREQ(adw_message_dialog_get_heading(confirm), "Replace All Data?");
  // The expected body comes from the same function the page uses, because it depends on the
  // database path and the home folder of the machine running the test.
  EXPECT_EQ(adw_message_dialog_get_body(confirm),
            data_flows::replace_confirm_body("CSV", db_path(), g_get_home_dir()));
  EXPECT_EQ(adw_message_dialog_get_response_appearance(confirm, "replace"), ADW_RESPONSE_DESTRUCTIVE);
  EXPECT_STREQ(adw_message_dialog_get_default_response(confirm), "cancel");
  EXPECT_STREQ(adw_message_dialog_get_close_response(confirm), "cancel");
  // The order is mode dialog, confirmation, file dialog. A refusal at the confirmation therefore
  // comes before a file is even picked.
  EXPECT_TRUE(requests.empty()) << "no file is chosen or read before the answer";
  screenshot(*Glib::wrap(GTK_WINDOW(confirm)), "settings-import-confirm.png");
  ASSERT_TRUE(answer("cancel"));
  EXPECT_TRUE(requests.empty());
  EXPECT_EQ(count("SELECT COUNT(*) FROM transactions"), 5);

  activate("Import CSV");
  root = GTK_WIDGET(pagetest::open_dialog()->gobj());
  gtk_check_button_set_active(check("Replace all data"), TRUE);
  uitest::click(uitest::find_button(root, "Choose File"));
  uitest::pump(30);
  ASSERT_TRUE(answer_keeping_alerts("replace"));
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].title, "Select CSV File");
  // The outcome names the copy kept of the replaced data: too long for a toast, so a dialog.
  ASSERT_TRUE(uitest::pump_until([&] { return reloads == 1; }, 20000));
  // The only toast is the one announcing the start. The reload counter is awaited instead of a
  // toast because this outcome arrives as an alert.
  ASSERT_EQ(toasts.size(), 1u);
  EXPECT_EQ(toasts[0], "Importing CSV...");
  AdwMessageDialog* outcome = open_alert();
  ASSERT_NE(outcome, nullptr);
  EXPECT_STREQ(adw_message_dialog_get_heading(outcome), "Import Finished");
  const std::string body = adw_message_dialog_get_body(outcome);
  // Ends at the fixed start of the kept copy's name; what follows in the name varies, so only this
  // much of the body is compared.
  const std::string lead = "Imported 4 transaction(s) from " + csv.string() +
                           ". The data it replaced was kept in " +
                           (db_path().parent_path() / "pursly-before-import-").string();
  EXPECT_EQ(body.substr(0, lead.size()), lead);
  // " kept in " is 9 characters long, so the rest of the body from there is the path. This needs
  // the path to be the last thing in the text.
  EXPECT_TRUE(fs::is_regular_file(body.substr(body.find(" kept in ") + 9))) << body;
  screenshot(*Glib::wrap(GTK_WINDOW(outcome)), "settings-import-outcome.png");
  ASSERT_TRUE(answer("close"));
  // The row of 2025-04-01 is gone and the four from the file are in.
  EXPECT_EQ(count("SELECT COUNT(*) FROM transactions"), 4);
  // The busy toast went with the work.
  uitest::pump(600);
  // toasts keeps every text ever shown, so only the label on screen can tell that the busy toast
  // was dismissed. The pump before gives it time to leave.
  EXPECT_EQ(shown_label("Importing CSV..."), nullptr);

  // Merge: no confirmation, duplicates stay out, every page reloads again; a short outcome is a toast.
  activate("Import CSV");
  // Merge is the preselected mode, so no choice is set here.
  uitest::click(uitest::find_button(GTK_WIDGET(pagetest::open_dialog()->gobj()), "Choose File"));
  EXPECT_EQ(open_alert(), nullptr);
  ASSERT_TRUE(wait_for_toast(3));
  // After the replace the ledger holds exactly the rows of the file, so all 4 are duplicates and 0
  // are added. The reload callback still runs, which takes reloads to 2.
  EXPECT_EQ(toasts[2], "Imported 0 transaction(s), skipped 4 duplicate(s) from " + csv.string());
  EXPECT_EQ(reloads, 2);
  screenshot("settings-import-merge-toast.png");
}

// A save made while a replace runs is refused with the busy text, never reported as saved and then
// deleted; the busy line counts the records as they are checked; a cancelled file dialog lifts
// the refusal at once.
TEST_F(SettingsDataTest, ASaveDuringAReplaceIsRefusedAndTheBusyLineCountsTheRecords) {
  // Enough records for the import to last over many turns of the loop below, so that saves can be
  // tried while it runs.
  constexpr int kRows = 30'000;
  std::string text = "Date,Type,Category,Amount,Currency,Exchange Rate,Note,Payee\n";
  // Amounts run from 1.25 (i = 0) to 500.25 (i = 499) and then start again at 1.25.
  for (int i = 0; i < kRows; ++i)
    text += "2025-05-01,expense,Groceries," + std::to_string(i % 500 + 1) + ".25,USD,1,,\n";
  const auto csv = files / "big.csv";
  {
    // The inner scope closes the stream, so the whole file is on disk before the import reads it.
    std::ofstream out(csv, std::ios::binary);
    out << text;
  }
  show("import_export");
  NewTransaction save;
  save.amount = 4.5;
  save.category_id = food;
  save.date = make_date(2025, 6, 1);
  // Goes from the row to the confirmed replace and returns whether there was an alert to confirm.
  // The file dialog follows the confirmation, so answer_file must be set before the call.
  auto start_replace = [&] {
    activate("Import CSV");
    GtkWidget* root = GTK_WIDGET(pagetest::open_dialog()->gobj());
    GtkWidget* replace = uitest::find(root, [](GtkWidget* w) {
      const char* l = GTK_IS_CHECK_BUTTON(w) ? gtk_check_button_get_label(GTK_CHECK_BUTTON(w)) : nullptr;
      return l && std::string(l) == "Replace all data";
    });
    gtk_check_button_set_active(GTK_CHECK_BUTTON(replace), TRUE);
    uitest::click(uitest::find_button(root, "Choose File"));
    uitest::pump(30);
    return answer_keeping_alerts("replace");
  };

  // Cancelled at the file dialog: nothing runs and saves go through again.
  answer_file.reset();
  ASSERT_TRUE(start_replace());
  // A refusal that outlived the cancelled file dialog would throw here. The save brings the ledger
  // from 4 to 5 rows.
  EXPECT_NO_THROW(db_->insert_transaction(save));
  EXPECT_EQ(count("SELECT COUNT(*) FROM transactions"), 5);

  answer_file = csv;
  std::vector<std::string> busy_texts;
  GtkWidget* busy_label = nullptr;
  int reloads = 0;
  // Set before the import starts: the loop below ends only through this counter, so a finish that
  // came before it was set would be missed.
  SettingsView::set_on_data_imported(view->state(), [&reloads] { ++reloads; });
  ASSERT_TRUE(start_replace());
  // The label is found by its first text and the pointer is kept, since the text changes to
  // "Checking..." later and this search would no longer match.
  busy_label = uitest::find(page(), [](GtkWidget* w) {
    return GTK_IS_LABEL(w) && gtk_widget_get_mapped(w) &&
           std::string(gtk_label_get_text(GTK_LABEL(w))).starts_with("Importing big.csv");
  });
  ASSERT_NE(busy_label, nullptr) << "the busy line shows the import";
  // Records every change of the text, including those that come and go within one pump and that
  // polling would miss. A C callback can't capture, so the vector travels as the data pointer.
  g_signal_connect(busy_label, "notify::label", G_CALLBACK(+[](GtkLabel* l, GParamSpec*, gpointer seen) {
                     static_cast<std::vector<std::string>*>(seen)->push_back(gtk_label_get_text(l));
                   }),
                   &busy_texts);
  std::vector<std::string> outcomes;  // of each save while the import runs
  std::size_t saved = 0;
  bool shot = false;
  // reloads changes only while the main loop is pumped, so each save is tried before the end of
  // the import has been reported.
  while (reloads == 0) {
    try {
      db_->insert_transaction(save);
      ++saved;
      outcomes.push_back("saved");
    } catch (const DatabaseError& e) {
      outcomes.push_back(e.what());
    }
    uitest::pump(20);
    if (!shot && !busy_texts.empty() && busy_texts.back().starts_with("Checking")) {
      shot = true;
      screenshot("settings-import-progress.png");
    }
    // Each round pumps for 20 ms, so 2000 rounds give the import some 40 seconds before the test
    // stops instead of hanging.
    ASSERT_LT(outcomes.size(), 2000u) << "the import never ended";
  }
  // Found by its data pointer alone. Later changes of the label must not write to busy_texts once
  // it is out of scope.
  g_signal_handlers_disconnect_matched(busy_label, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, &busy_texts);
  ASSERT_FALSE(outcomes.empty());
  EXPECT_EQ(outcomes.front(), DatabaseError::kBusyText);
  for (const auto& o : outcomes) EXPECT_EQ(o, DatabaseError::kBusyText) << "the hold lasts until the end";
  // Whatever was saved is still there (nothing is saved before the replace has committed).
  EXPECT_EQ(count("SELECT COUNT(*) FROM transactions"), kRows + static_cast<std::int64_t>(saved));
  EXPECT_NO_THROW(db_->insert_transaction(save)) << "saves go through once the replace has committed";
  // One progress text is enough, whatever number it had reached. The total is written with a
  // thousands separator.
  const bool counted = std::any_of(busy_texts.begin(), busy_texts.end(), [](const std::string& t) {
    return t.starts_with("Checking big.csv: ") && t.ends_with(" of 30,000 records");
  });
  EXPECT_TRUE(counted) << (busy_texts.empty() ? std::string("no text") : busy_texts.back());
  // The outcome alert of the replace was never answered, so it is closed here.
  close_dialogs();
}

TEST_F(SettingsDataTest, StatementPreviewImportsTickedRowsWithTheirCategories) {
  const auto pdf = files / "statement.pdf";
  test::write_file_bytes(pdf,
                         statement_pdf({"2026-02-03 Coffee shop -4.50", "2026-02-04 Grocery market -23.10",
                                        "2026-02-05 Salary payment 1500.00"}));
  show("import_export");
  answer_file = pdf;
  activate("Import PDF Statement");
  // The statement is parsed before the preview can open, hence the wait. On a timeout the toasts
  // are printed, since they may hold the reason.
  ASSERT_TRUE(uitest::pump_until([] { return pagetest::open_dialog() != nullptr; }, 20000))
      << testing::PrintToString(toasts);
  auto* dialog = pagetest::open_dialog();
  GtkWidget* root = GTK_WIDGET(dialog->gobj());
  EXPECT_EQ(requests.at(0).title, "Select PDF Statement");
  ASSERT_NE(row("Coffee shop", root), nullptr);
  // The sign of -4.50 becomes the type: the row reads Expense with the plain amount 4.50.
  EXPECT_STREQ(adw_action_row_get_subtitle(ADW_ACTION_ROW(row("Coffee shop", root))),
               "2026-02-03 - Expense 4.50");
  ASSERT_NE(uitest::find(root,
                         [](GtkWidget* w) {
                           return GTK_IS_CHECK_BUTTON(w) && gtk_check_button_get_label(GTK_CHECK_BUTTON(w)) &&
                                  std::string(gtk_check_button_get_label(GTK_CHECK_BUTTON(w))) ==
                                      "Import all (keep duplicates)";
                         }),
            nullptr);
  screenshot(*dialog, "settings-statement-preview.png");

  // Clearing all ticks first makes the result independent of which rows the preview ticked by
  // itself.
  uitest::click(uitest::find_button(root, "Deselect All"));
  // Only the grocery line, under the second expense category.
  GtkWidget* grocery = row("Grocery market", root);
  gtk_check_button_set_active(
      GTK_CHECK_BUTTON(uitest::find(grocery, [](GtkWidget* w) { return GTK_IS_CHECK_BUTTON(w); })), TRUE);
  // Index 1 is the second entry. The check below compares it with expense.at(1), so the drop-down
  // must list the categories in the same order as list_categories().
  gtk_drop_down_set_selected(
      GTK_DROP_DOWN(uitest::find(grocery, [](GtkWidget* w) { return GTK_IS_DROP_DOWN(w); })), 1);
  const auto expense = db_->list_categories(TransactionType::Expense);
  uitest::click(uitest::find_button(root, "Import Selected"));
  ASSERT_TRUE(wait_for_toast(1));
  EXPECT_EQ(toasts.back(), "Imported 1 transaction(s) from PDF");
  // Four from SetUp plus the one ticked row; the two unticked lines stay out.
  EXPECT_EQ(count("SELECT COUNT(*) FROM transactions"), 5);
  // count() serves here to read an id, not a number of rows.
  EXPECT_EQ(count("SELECT category_id FROM transactions WHERE note = 'Grocery market'"), expense.at(1).id);
  EXPECT_TRUE(uitest::pump_until([] { return pagetest::open_dialog() == nullptr; }));
}

TEST_F(SettingsDataTest, FullBackupKeepsTheStartupReminderQuiet) {
  // Together with SetUp this makes 64 transactions, the number the toast reports.
  for (int i = 0; i < 60; ++i) add_transaction(1.0 + i, TransactionType::Expense, food, "2025-02-01");
  show("backup");
  // The name is used exactly as chosen: the suggested ".pursly" isn't added when it is missing.
  answer_file = files / "typed-without-extension";
  activate("Full Backup");
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].suggested_name, "pursly-backup-" + format_date(clock().today()) + ".pursly");
  ASSERT_TRUE(wait_for_toast(1));
  EXPECT_EQ(toasts.back(), "Backup created (64 transactions) at " + answer_file->string());
  EXPECT_TRUE(fs::exists(*answer_file));

  // The next start: no backup reminder among its toasts.
  std::vector<std::string> startup;
  // The seam collects the titles in a vector instead of showing them.
  startup::NoticeSeams seams;
  seams.toast = [&startup](const startup::Toast& t) { startup.push_back(t.title); };
  startup::run_notices_after_window(*db_, 0, seams);
  for (const auto& t : startup) EXPECT_NE(t, startup::kBackupReminderText);
  // The counter-check: with the same ledger and only the date moved far back, the reminder must
  // appear. Without it the first half would also pass if the reminder never came at all.
  db_->set_setting("last_backup_date", "2000-01-01");
  startup.clear();
  startup::run_notices_after_window(*db_, 0, seams);
  EXPECT_NE(std::find(startup.begin(), startup.end(), startup::kBackupReminderText), startup.end())
      << "the same start-up check does remind without a recent backup";
}

TEST_F(SettingsDataTest, RestoreAsksThenQuitsTwoSecondsLaterWithTheArchiveInPlace) {
  const auto archive = files / "b.pursly";
  // The archive holds 4 transactions and the ledger gets a fifth afterwards, so a count of 5 means
  // untouched and 4 means restored.
  ASSERT_TRUE(data_flows::run_full_backup(*db_, archive).starts_with("Backup created (4 transactions)"));
  add_transaction(99, TransactionType::Expense, food, "2025-04-01");
  show("backup");

  test::write_file_bytes(files / "not.pursly", "plain");
  answer_file = files / "not.pursly";
  activate("Restore from Backup");
  // The archive is checked off the UI thread; the answer comes back to it.
  ASSERT_TRUE(wait_for_toast(1));
  // A file that fails the check ends in a toast, before the user is asked to confirm anything.
  EXPECT_EQ(open_alert(), nullptr);
  ASSERT_EQ(toasts.size(), 1u);
  EXPECT_TRUE(toasts[0].starts_with("Invalid backup file: ZIP error: ")) << toasts[0];

  answer_file = archive;
  activate("Restore from Backup");
  // The alert opens only after the archive has been checked, so it must be waited for and not just
  // looked up.
  ASSERT_TRUE(uitest::pump_until([&] { return open_alert() != nullptr; }, 20000));
  AdwMessageDialog* confirm = open_alert();
  ASSERT_NE(confirm, nullptr);
  EXPECT_STREQ(adw_message_dialog_get_heading(confirm), "Restore from Backup?");
  // Counted in the archive's database.
  EXPECT_TRUE(std::string(adw_message_dialog_get_body(confirm))
                  .starts_with("This backup contains 4 transactions and 20 categories."))
      << adw_message_dialog_get_body(confirm);
  EXPECT_EQ(adw_message_dialog_get_response_appearance(confirm, "restore"), ADW_RESPONSE_DESTRUCTIVE);
  ASSERT_TRUE(answer("cancel"));
  uitest::pump(50);
  EXPECT_EQ(count("SELECT COUNT(*) FROM transactions"), 5);

  activate("Restore from Backup");
  ASSERT_TRUE(uitest::pump_until([&] { return open_alert() != nullptr; }, 20000));
  ASSERT_TRUE(answer("restore"));
  // The first toast was the refused file; the cancelled restore in between added none.
  ASSERT_TRUE(wait_for_toast(2));
  // Taken when the test notices the toast, which can be slightly after it was shown. The measured
  // wait may thus fall just short of two seconds, hence the lower bound of 1900 ms; the upper one
  // leaves room for a slow main loop.
  const auto restored_at = std::chrono::steady_clock::now();
  EXPECT_EQ(toasts.back(), "Backup restored. Please restart the app.");
  EXPECT_FALSE(window->get_sensitive()) << "nothing more can be changed before the quit";
  uitest::pump(1500);
  // After 1.5 seconds the quit must not have come yet, so the user has time to read the toast.
  EXPECT_TRUE(quit_at.empty());
  ASSERT_TRUE(uitest::pump_until([&] { return !quit_at.empty(); }, 3000));
  const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(quit_at[0] - restored_at).count();
  EXPECT_GE(waited, 1900);
  EXPECT_LE(waited, 2600);
  // Comes before the count, in the way of the restart the toast asks for, so that the count is of
  // the restored data.
  reopen();
  EXPECT_EQ(count("SELECT COUNT(*) FROM transactions"), 4);
}

// Split lines whose transaction was deleted outside the program: the backup is made, and the
// confirmation says that the restore leaves them out.
TEST_F(SettingsDataTest, TheConfirmationCountsRowsThatReferToNothing) {
  const Id kept = db_->list_all_transactions().front().id;
  db_->insert_splits(kept, {{food, 4.0, std::nullopt}, {food, 6.0, std::nullopt}});
  // With enforcement on, the delete could be refused or take the split lines along. Switching it
  // off for this one statement leaves two splits that point to no transaction.
  db_->execute_raw("PRAGMA foreign_keys=OFF;");
  db_->prepare("DELETE FROM transactions WHERE id = ?1").bind_all(kept).run();
  db_->execute_raw("PRAGMA foreign_keys=ON;");
  const auto archive = files / "b.pursly";
  // Four minus the deleted one. The two orphaned splits don't stop the backup; they are reported
  // only when it is to be restored.
  ASSERT_TRUE(data_flows::run_full_backup(*db_, archive).starts_with("Backup created (3 transactions)"));
  show("backup");
  answer_file = archive;
  activate("Restore from Backup");
  ASSERT_TRUE(uitest::pump_until([&] { return open_alert() != nullptr; }, 20000));
  const std::string body = adw_message_dialog_get_body(open_alert());
  EXPECT_TRUE(body.starts_with("This backup contains 3 transactions and 20 categories.")) << body;
  // The body must end with this sentence, and its 2 stands for the two split lines inserted above.
  EXPECT_TRUE(body.ends_with(".\n\n2 row(s) that refer to nothing (such as split lines of a deleted transaction) "
                             "will be left out."))
      << body;
  if (const char* shots = std::getenv("PURSLY_SCREENSHOT_DIR")) {
    uitest::pump(200);
    pagetest::save_png(*Glib::wrap(GTK_WIDGET(open_alert())), std::string(shots) + "/restore-confirm.png");
  }
  ASSERT_TRUE(answer("cancel"));
}

TEST_F(SettingsDataTest, AutomaticBackupRowsAndBackUpNow) {
  // Not a number, to see what the page does with a setting it can't use: the spin button shows 5
  // and the stored text stays as it is.
  db_->set_setting("auto_backup_retention", "abc");
  show("backup");
  // Reads the row's own flag, not that of its parents.
  auto sensitive = [&](const char* title) { return gtk_widget_get_sensitive(row(title)); };
  // An empty combo has no selected item, so the null becomes "" and the comparison fails instead
  // of crashing.
  EXPECT_STREQ(adw_combo_row_get_selected_item(ADW_COMBO_ROW(row("Backup Frequency")))
                   ? gtk_string_object_get_string(GTK_STRING_OBJECT(
                         adw_combo_row_get_selected_item(ADW_COMBO_ROW(row("Backup Frequency")))))
                   : "",
               "Weekly");
  EXPECT_FALSE(sensitive("Backup Frequency"));
  EXPECT_FALSE(sensitive("Keep Last N Backups"));
  // The folder really used: under the data folder the environment names, not a fixed text.
  const std::string want_folder = data_flows::default_backup_folder_text(
      fs::path(g_get_user_data_dir()) / "pursly" / "backups", g_get_home_dir());
  EXPECT_EQ(adw_action_row_get_subtitle(ADW_ACTION_ROW(row("Backup Directory"))), want_folder);
  EXPECT_TRUE(want_folder.ends_with("/pursly/backups")) << want_folder;
  EXPECT_STREQ(adw_action_row_get_subtitle(ADW_ACTION_ROW(row("Last Automatic Backup"))), "Never");
  // The start-up copy finishes on its worker after the page was built: shown again, the row says so.
  Database::open(db_path())->set_setting("auto_backup_last", "2026-03-05 07:00");
  // Switching away and back is what makes the sub-page show again; setting the child that is
  // already visible would change nothing.
  view->stack().set_visible_child("import_export");
  uitest::pump(20);
  view->stack().set_visible_child("backup");
  uitest::pump(20);
  EXPECT_STREQ(adw_action_row_get_subtitle(ADW_ACTION_ROW(row("Last Automatic Backup"))), "2026-03-05 07:00");
  // Removed so that the value found after reopen() at the end must have been written later than
  // this.
  db_->execute_raw("DELETE FROM settings WHERE key = 'auto_backup_last'");
  auto* spin = GTK_SPIN_BUTTON(
      uitest::find(row("Keep Last N Backups"), [](GtkWidget* w) { return GTK_IS_SPIN_BUTTON(w); }));
  EXPECT_EQ(gtk_spin_button_get_value(spin), 5);
  EXPECT_EQ(db_->get_setting("auto_backup_retention"), "abc") << "building writes nothing";

  auto* on = GTK_SWITCH(
      uitest::find(row("Enable Automatic Backups"), [](GtkWidget* w) { return GTK_IS_SWITCH(w); }));
  gtk_switch_set_active(on, TRUE);
  uitest::pump(10);
  EXPECT_EQ(db_->get_setting("auto_backup_enabled"), "1");
  EXPECT_TRUE(sensitive("Backup Frequency"));
  EXPECT_TRUE(sensitive("Keep Last N Backups"));
  // Position 0 is stored as the word "daily", not as the index.
  adw_combo_row_set_selected(ADW_COMBO_ROW(row("Backup Frequency")), 0);
  gtk_spin_button_set_value(spin, 3);
  uitest::pump(10);
  EXPECT_EQ(db_->get_setting("auto_backup_frequency"), "daily");
  EXPECT_EQ(db_->get_setting("auto_backup_retention"), "3");

  answer_file = files / "copies";
  fs::create_directories(*answer_file);
  activate("Backup Directory");
  ASSERT_EQ(requests.back().kind, FileRequest::Kind::Folder);
  EXPECT_EQ(db_->get_setting("auto_backup_dir"), answer_file->string());
  EXPECT_STREQ(adw_action_row_get_subtitle(ADW_ACTION_ROW(row("Backup Directory"))), answer_file->c_str());
  screenshot("settings-backup.png");

  uitest::click(uitest::find_button(page(), "Back Up Now"));
  ASSERT_TRUE(wait_for_toast(2));
  // Only the folder and the fixed start of the name are compared, as the rest of the text varies.
  EXPECT_TRUE(toasts.back().starts_with("Backup saved to " + (*answer_file / "pursly-auto-").string()))
      << toasts.back();
  EXPECT_STRNE(adw_action_row_get_subtitle(ADW_ACTION_ROW(row("Last Automatic Backup"))), "Never");
  reopen();
  EXPECT_TRUE(db_->get_setting("auto_backup_last"));
}

TEST_F(SettingsDataTest, WindowKeepsDrawingWhileALargeBackupRuns) {
  // One recursive statement makes the 200,000 rows, far quicker than single inserts. Amounts run
  // from 0.25 to 499.25, and i % 28 + 1 keeps the day between 1 and 28: i = 27 gives the 28th, i =
  // 28 the 1st again.
  db_->execute_raw(
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 200000) "
      "INSERT INTO transactions (amount, type, category_id, currency, exchange_rate, note, date, created_at) "
      "SELECT i % 500 + 0.25, 'expense', " +
      std::to_string(food) +
      ", 'USD', 1.0, 'row ' || i, '2025-01-' || printf('%02d', i % 28 + 1), '2025-01-01 00:00:00' FROM n");
  show("backup");
  guint ticks = 0;
  // Called once per frame of the window. The counter is passed as the data pointer because the C
  // callback can't capture, and the callback must be removed before ticks goes out of scope.
  const guint id = gtk_widget_add_tick_callback(
      GTK_WIDGET(window->gobj()),
      [](GtkWidget*, GdkFrameClock*, gpointer data) -> gboolean {
        ++*static_cast<guint*>(data);
        return G_SOURCE_CONTINUE;
      },
      &ticks, nullptr);
  answer_file = files / "large.pursly";
  activate("Full Backup");
  // activate() has pumped for only a moment, so the ledger must be large enough for the backup to
  // be still running here.
  ASSERT_NE(busy_line(), nullptr) << "a busy line shows the running backup";
  // No second flow can start on either sub-page, the reset included.
  for (const char* title : {"Full Backup", "Back Up Now", "Reset All Data", "Export CSV", "Import JSON"}) {
    GtkWidget* w = std::string(title) == "Back Up Now" ? uitest::find_button(page(), title) : row(title);
    // Takes the parents into account, so it holds whether the row itself or a group around it was
    // disabled.
    EXPECT_FALSE(gtk_widget_is_sensitive(w)) << title;
  }
  screenshot("settings-backup-running.png");
  // Taken after the screenshot, whose own pumps draw frames that would otherwise be counted.
  const guint before = ticks;
  // Two minutes instead of the usual 20 seconds, since the backup covers 200,004 rows.
  ASSERT_TRUE(wait_for_toast(1, 120000));
  gtk_widget_remove_tick_callback(GTK_WIDGET(window->gobj()), id);
  EXPECT_EQ(toasts.back(), "Backup created (200,004 transactions) at " + answer_file->string());
  // If the backup blocked the main loop, hardly a frame would be drawn before the toast. The low
  // bound keeps slow machines from failing.
  EXPECT_GT(ticks - before, 5u) << "frames were drawn while the backup ran";
  // Once the work is over the rows of both sub-pages must be usable again, not just the one that
  // started it.
  EXPECT_TRUE(gtk_widget_is_sensitive(row("Full Backup")));
  EXPECT_TRUE(gtk_widget_is_sensitive(row("Export CSV")));
}

}  // namespace
}  // namespace pursly
