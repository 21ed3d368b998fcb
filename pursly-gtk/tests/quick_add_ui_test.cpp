// The Quick Add window on a display, saving into a real database file.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "shell/quick_add.hpp"
#include "store/database.hpp"
#include "support/temp_db.hpp"
#include "util/clock.hpp"
#include "widgets_ui_support.hpp"

namespace pursly {
namespace {

using namespace uitest;

class QuickAddUi : public test::TempDb {
 protected:
  void SetUp() override {
    TempDb::SetUp();
    app();
    // A stand-in notify-send first on PATH writes its arguments, one a line.
    bin_ = dir_ / "bin";
    std::filesystem::create_directories(bin_);
    argv_file_ = dir_ / "notify-argv";
    const auto script = bin_ / "notify-send";
    // The script writes to a ".part" file and renames it at the end. A test waits for the final
    // name to exist and reads it at once, so without the rename it could read half the arguments.
    test::write_file_bytes(script, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"" +
                                       argv_file_.string() + ".part\" && mv \"" + argv_file_.string() +
                                       ".part\" \"" + argv_file_.string() + "\"\n");
    // A PATH search passes over a file without the execute bit, and a notify-send installed on the
    // machine would then run instead.
    chmod(script.c_str(), 0755);
    const char* path = std::getenv("PATH");
    // getenv returns null for an unset variable, which a std::string must not be built from. The
    // value is copied because the setenv below replaces it.
    old_path_ = path ? path : "";
    // The old PATH stays behind the new folder, since the script itself still needs to find mv.
    setenv("PATH", (bin_.string() + ":" + old_path_).c_str(), 1);
  }
  void TearDown() override {
    // popups() returns its own vector, so destroying a window does not disturb the loop, as
    // walking the application's live list would.
    for (GtkWidget* w : popups()) gtk_window_destroy(GTK_WINDOW(w));
    pump();
    setenv("PATH", old_path_.c_str(), 1);
    TempDb::TearDown();
  }

  // Open Quick Add windows, oldest first.
  std::vector<GtkWidget*> popups() const {
    std::vector<GtkWidget*> out;
    // GTK puts the most recently focused window first, so inserting at the front turns the order
    // round. open() relies on this when it takes the last entry as the new window.
    for (GList* l = gtk_application_get_windows(app()->gobj()); l; l = l->next) {
      const char* title = gtk_window_get_title(GTK_WINDOW(l->data));
      if (title && std::string(title) == "Quick Add") out.insert(out.begin(), GTK_WIDGET(l->data));
    }
    return out;
  }
  // Counts the windows before and after, so a call that opens none or two is reported. The check
  // does not stop the test, because a helper that returns a value cannot use ASSERT; callers
  // therefore test the result for null.
  GtkWidget* open() {
    const auto before = popups().size();
    show_quick_add_popup(db_, *app());
    pump();
    const auto now = popups();
    EXPECT_EQ(now.size(), before + 1);
    return now.empty() ? nullptr : now.back();
  }
  static GtkWidget* amount(GtkWidget* w) { return find_row(w, "Amount"); }
  static GtkWidget* combo(GtkWidget* w) { return find_row(w, "Category"); }
  static GtkWidget* note(GtkWidget* w) { return find_row(w, "Note (optional)"); }
  static void press(GtkWidget* w, const char* label) {
    click(find_button(w, label));
    pump(20);
  }
  // Compares addresses only and never reads through w, so it can be asked about a window that has
  // already been destroyed.
  bool is_open(GtkWidget* w) const {
    for (GtkWidget* p : popups())
      if (p == w) return true;
    return false;
  }
  // Gives an empty list when the file does not exist, because the first getline on an unopened
  // stream fails.
  std::vector<std::string> notify_argv() const {
    std::vector<std::string> lines;
    std::ifstream in(argv_file_);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  // Returns the raw strings of the combo's model, including what stands before the tab; names_in()
  // takes that part off.
  std::vector<std::string> choice_strings(GtkWidget* w) const {
    GListModel* model = adw_combo_row_get_model(ADW_COMBO_ROW(combo(w)));
    std::vector<std::string> out;
    for (guint i = 0; model && i < g_list_model_get_n_items(model); ++i)
      out.push_back(gtk_string_list_get_string(GTK_STRING_LIST(model), i));
    return out;
  }
  // The message shown under Save, or "" while none is shown.
  static std::string message(GtkWidget* w) {
    // The label is recognised by its "error" style class. A hidden label counts as no message,
    // whatever text it still holds.
    GtkWidget* label =
        find(w, [](GtkWidget* x) { return GTK_IS_LABEL(x) && gtk_widget_has_css_class(x, "error"); });
    if (!label || !gtk_widget_get_visible(label)) return "";
    return gtk_label_get_text(GTK_LABEL(label));
  }
  static guint selected(GtkWidget* w) { return adw_combo_row_get_selected(ADW_COMBO_ROW(combo(w))); }
  // Keeps what follows the first tab. Without a tab, find gives npos, and npos + 1 wraps to 0, so
  // the whole string is kept.
  static std::vector<std::string> names_in(const std::vector<std::string>& items) {
    std::vector<std::string> out;
    for (const auto& s : items) out.push_back(s.substr(s.find('\t') + 1));
    return out;
  }
  // Keeps the order of list_categories, so comparing it with the combo checks the order as well as
  // the names.
  std::vector<std::string> names_of(TransactionType type) const {
    std::vector<std::string> out;
    for (const auto& c : db_->list_categories(type)) out.push_back(c.name);
    return out;
  }

  std::filesystem::path bin_, argv_file_;
  std::string old_path_;
};

TEST_F(QuickAddUi, SavesAnExpressionAsTodaysExpenseAndNotifies) {
  ScopedClock today(make_date(2026, 3, 14));
  GtkWidget* w = open();
  ASSERT_NE(w, nullptr);
  EXPECT_FALSE(gtk_window_get_resizable(GTK_WINDOW(w)));
  EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(w)), nullptr);
  // The focus sits on a widget inside the row, not on the row itself, hence the ancestor check. It
  // may arrive only after the window is up, hence the wait.
  EXPECT_TRUE(pump_until([&] {
    return gtk_widget_has_focus(gtk_root_get_focus(GTK_ROOT(w))) &&
           gtk_widget_is_ancestor(gtk_root_get_focus(GTK_ROOT(w)), amount(w));
  })) << "the Amount row takes the focus";

  // Typed on the number pad of the Amount row.
  GtkWidget* pad = find_popover(amount(w));
  ASSERT_NE(pad, nullptr);
  for (const char* key : {"1", "2", ".", "5", "0", "+", "3"}) press(pad, key);
  // The row keeps the expression as typed; the sum 12.50 + 3 = 15.5 appears only in the stored
  // row.
  ASSERT_EQ(text_of(amount(w)), "12.50+3");
  press(w, "Save");

  ASSERT_TRUE(pump_until([&] { return !is_open(w); })) << "a successful save closes the window";
  const auto rows = db_->list_all_transactions();
  ASSERT_EQ(rows.size(), 1u);
  const auto& t = rows.front();
  EXPECT_DOUBLE_EQ(t.amount, 15.5);
  EXPECT_EQ(t.transaction_type, TransactionType::Expense);
  // Nothing was chosen in the combo, so the first expense category is the expected default.
  EXPECT_EQ(t.category_id, db_->list_categories(TransactionType::Expense).front().id);
  EXPECT_EQ(t.currency, "USD");
  EXPECT_DOUBLE_EQ(t.exchange_rate, 1.0);
  EXPECT_EQ(t.note, std::nullopt);
  EXPECT_EQ(t.date, make_date(2026, 3, 14));
  EXPECT_EQ(t.recurring_id, std::nullopt);
  EXPECT_EQ(t.payee, std::nullopt);

  // The notification is written by a separate process, which may finish after the window has
  // closed.
  ASSERT_TRUE(pump_until([&] { return std::filesystem::exists(argv_file_); }));
  // The "--" ends the options, so a title or body that starts with a dash is still read as text.
  EXPECT_EQ(notify_argv(), (std::vector<std::string>{"--urgency", "normal", "--app-name=Pursly", "--",
                                                     "Transaction Saved", "Expense: 15.50 USD"}));
}

TEST_F(QuickAddUi, IncomeInTheBaseCurrencyWithANoteOfOneSpace) {
  db_->set_setting("base_currency", "EUR");
  GtkWidget* w = open();
  ASSERT_NE(w, nullptr);
  press(w, "Income");
  // Has to come after the press on Income, because switching the type puts the selection back to
  // 0.
  adw_combo_row_set_selected(ADW_COMBO_ROW(combo(w)), 1);
  gtk_editable_set_text(GTK_EDITABLE(amount(w)), "1200");
  gtk_editable_set_text(GTK_EDITABLE(note(w)), " ");
  press(w, "Save");
  ASSERT_TRUE(pump_until([&] { return !is_open(w); }));
  const auto rows = db_->list_all_transactions();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].transaction_type, TransactionType::Income);
  EXPECT_EQ(rows[0].category_id, db_->list_categories(TransactionType::Income).at(1).id);
  EXPECT_EQ(rows[0].currency, "EUR");
  // A single space is stored as typed, neither trimmed nor turned into no note; an untouched note
  // row is stored as nullopt.
  EXPECT_EQ(rows[0].note, std::optional<std::string>(" "));
  ASSERT_TRUE(pump_until([&] { return std::filesystem::exists(argv_file_); }));
  EXPECT_EQ(notify_argv().back(), "Income: 1200.00 EUR");
}

TEST_F(QuickAddUi, TypeSwitchResetsTheCategoryChoice) {
  GtkWidget* w = open();
  ASSERT_NE(w, nullptr);
  const auto expense = names_of(TransactionType::Expense);
  const auto income = names_of(TransactionType::Income);
  ASSERT_GE(expense.size(), 3u);
  ASSERT_GE(income.size(), 2u);
  EXPECT_EQ(names_in(choice_strings(w)), expense);
  EXPECT_EQ(selected(w), 0u);

  // Moves off the first entry, since a reset to 0 could not be noticed from there. Index 2 is why
  // three expense categories are required above.
  adw_combo_row_set_selected(ADW_COMBO_ROW(combo(w)), 2);
  press(w, "Income");
  EXPECT_EQ(names_in(choice_strings(w)), income);
  EXPECT_EQ(selected(w), 0u);

  adw_combo_row_set_selected(ADW_COMBO_ROW(combo(w)), 1);
  press(w, "Expense");
  EXPECT_EQ(names_in(choice_strings(w)), expense);
  EXPECT_EQ(selected(w), 0u);
}

TEST_F(QuickAddUi, AmountsThatAreNotAboveZeroDoNothing) {
  GtkWidget* w = open();
  ASSERT_NE(w, nullptr);
  // "5-9" reads as -4, "12+*3" is no complete expression, and "nan" and "inf" are words that
  // common number parsers accept.
  for (const char* text : {"", "0", "abc", "5-9", "nan", "inf", "12+*3"}) {
    SCOPED_TRACE(text);
    gtk_editable_set_text(GTK_EDITABLE(amount(w)), text);
    press(w, "Save");
    pump(50);
    EXPECT_TRUE(is_open(w));
    EXPECT_EQ(text_of(amount(w)), text);
  }
  // A late notification needs time to appear before its absence means anything.
  pump(200);
  EXPECT_EQ(count_rows("transactions"), 0);
  EXPECT_FALSE(std::filesystem::exists(argv_file_));
  EXPECT_EQ(message(w), "");
}

TEST_F(QuickAddUi, RefusesASaveWithNoCategoryToSaveUnder) {
  // Runs before the window opens; the expense categories stay, so the window still starts with
  // choices.
  db_->execute_raw("DELETE FROM categories WHERE type = 'income'");
  GtkWidget* w = open();
  ASSERT_NE(w, nullptr);
  press(w, "Income");
  EXPECT_TRUE(choice_strings(w).empty());
  gtk_editable_set_text(GTK_EDITABLE(amount(w)), "40");
  press(w, "Save");
  pump(100);
  EXPECT_TRUE(is_open(w));
  EXPECT_EQ(count_rows("transactions"), 0) << "never saved under some other category";
  EXPECT_EQ(message(w), "No income categories yet: add one in Settings");
  EXPECT_EQ(text_of(amount(w)), "40");
  // The message belongs to the type that had no categories, so switching to the other type has to
  // clear it.
  press(w, "Expense");
  EXPECT_EQ(message(w), "");
}

TEST_F(QuickAddUi, ShowsAndPrintsAFailedSaveAndKeepsTheForm) {
  GtkWidget* w = open();
  ASSERT_NE(w, nullptr);
  // The chosen category goes away while the window is open.
  const Id first = db_->list_categories(TransactionType::Expense).front().id;
  db_->execute_raw("DELETE FROM categories WHERE id = " + std::to_string(first));
  gtk_editable_set_text(GTK_EDITABLE(amount(w)), "9.99");
  gtk_editable_set_text(GTK_EDITABLE(note(w)), "keep me");

  // The capture covers just the save and ends before the checks, so it has to include the pumping
  // in which the error is printed.
  testing::internal::CaptureStderr();
  press(w, "Save");
  pump(100);
  const std::string err = testing::internal::GetCapturedStderr();

  EXPECT_TRUE(is_open(w));
  EXPECT_EQ(count_rows("transactions"), 0);
  EXPECT_NE(err.find("Quick-add save error: FOREIGN KEY constraint failed\n"), std::string::npos) << err;
  // The window and stderr carry the same SQLite text behind different prefixes.
  EXPECT_EQ(message(w), "Error: FOREIGN KEY constraint failed");
  EXPECT_EQ(text_of(amount(w)), "9.99");
  EXPECT_EQ(text_of(note(w)), "keep me");
  pump(200);
  EXPECT_FALSE(std::filesystem::exists(argv_file_));
}

TEST_F(QuickAddUi, EscapeClosesTheWindowWithoutSaving) {
  GtkWidget* w = open();
  ASSERT_NE(w, nullptr);
  gtk_editable_set_text(GTK_EDITABLE(amount(w)), "12.50");
  ASSERT_TRUE(press_key(w, GDK_KEY_Escape));
  ASSERT_TRUE(pump_until([&] { return !is_open(w); }));
  EXPECT_TRUE(db_->list_all_transactions().empty());
}

TEST_F(QuickAddUi, ASaveTellsWhoAskedAndAFailedOneDoesNot) {
  // Counts the calls of the callback: still 0 after the refused amount, 1 after the stored one,
  // both from the same window.
  int saved = 0;
  show_quick_add_popup(db_, *app(), [&saved] { ++saved; });
  pump();
  GtkWidget* w = popups().back();
  gtk_editable_set_text(GTK_EDITABLE(amount(w)), "0");
  press(w, "Save");
  EXPECT_EQ(saved, 0) << "nothing above zero, nothing stored";
  gtk_editable_set_text(GTK_EDITABLE(amount(w)), "12.50");
  press(w, "Save");
  ASSERT_TRUE(pump_until([&] { return !is_open(w); }));
  EXPECT_EQ(saved, 1);
  EXPECT_EQ(db_->list_all_transactions().size(), 1u);
}

TEST_F(QuickAddUi, TwoPopupsAreIndependent) {
  GtkWidget* first = open();
  GtkWidget* second = open();
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  ASSERT_NE(first, second);
  gtk_editable_set_text(GTK_EDITABLE(amount(first)), "3");
  gtk_editable_set_text(GTK_EDITABLE(amount(second)), "4");
  // Only the second window changes its type; the first must keep its expense list, its text and
  // its place on screen when the second one saves and closes.
  press(second, "Income");
  press(second, "Save");
  ASSERT_TRUE(pump_until([&] { return !is_open(second); }));
  EXPECT_TRUE(is_open(first));
  EXPECT_EQ(text_of(amount(first)), "3");
  EXPECT_EQ(names_in(choice_strings(first)), names_of(TransactionType::Expense));
  const auto rows = db_->list_all_transactions();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].transaction_type, TransactionType::Income);
  EXPECT_DOUBLE_EQ(rows[0].amount, 4.0);
}

}  // namespace
}  // namespace pursly
