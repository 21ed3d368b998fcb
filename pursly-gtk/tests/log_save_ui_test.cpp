// Saving on the log page, receipts with OCR, the recent list with repeat, and the edit dialog, on
// a virtual display against a real database.
#include "log_ui_support.hpp"

#include "pages/edit_dialog/edit_dialog.hpp"

namespace pursly::logtest {
namespace {

// Registered while static variables are initialised, so it is in place before the tests run. The
// variable exists to make that call happen; GoogleTest owns the environment and deletes it.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new LogUiEnvironment);

class SaveTest : public LogPageTest {
 protected:
  // The signal runs the click handlers before it returns. The pumping afterwards lets the page
  // finish what it has put off to the main loop, such as toasts and redrawn lists.
  void save() {
    g_signal_emit_by_name(page_->parts().save_button->gobj(), "clicked");
    pump(30);
  }
  int thumbnails() const {
    return static_cast<int>(count(GTK_WIDGET(page_->parts().receipts->flow->gobj()), GTK_TYPE_FLOW_BOX_CHILD));
  }
  // Looks through the whole tree under root, and instances of derived types count as well.
  static std::size_t count(GtkWidget* root, GType type) {
    std::vector<GtkWidget*> found;
    uitest::collect(root, [type](GtkWidget* w) { return G_TYPE_CHECK_INSTANCE_TYPE(w, type); }, found);
    return found.size();
  }
  // The placeholder "No transactions yet" is an action row too, so an empty list gives one row and
  // not none. The pointers belong to the page, so fetch the rows again after anything that may
  // rebuild the list.
  std::vector<GtkWidget*> recent_rows() const {
    std::vector<GtkWidget*> rows;
    uitest::collect(GTK_WIDGET(page_->parts().recent_group->gobj()),
                    [](GtkWidget* w) { return ADW_IS_ACTION_ROW(w); }, rows);
    return rows;
  }
  static std::string title_of(GtkWidget* row) { return adw_preferences_row_get_title(ADW_PREFERENCES_ROW(row)); }

  // Gives nullptr both for an index past the end and for a dialog that did not open, so callers
  // need a single check.
  Gtk::Window* open_edit_dialog_for_row(std::size_t index) {
    auto rows = recent_rows();
    if (index >= rows.size()) return nullptr;
    g_signal_emit_by_name(rows[index], "activated");
    pump(100);
    return dialog("Edit Transaction");
  }

  // Written before the test body runs. The base class, with dir_ in it, is constructed before this
  // member, so the path is ready.
  std::filesystem::path png_ = write_png(dir_ / "till.png");
};

TEST_F(SaveTest, SaveStoresTheWholeFormShowsUndoAndKeepsTypeCategoryAndDate) {
  LogView& page = open_page();
  auto parts = page.parts();
  page.category_row().set_selected(1);  // Groceries
  type(page.amount_entry(), "12+3");
  // The ampersand and the tags would be read as markup if the text went into a label that parses
  // it. The note has to come back unchanged from the database and in the list below.
  type(*parts.note_row, "Food & <b>drink</b>");
  type(*parts.tags_row, "food, Weekly");
  page.attach_receipt_file(png_);
  pump(20);
  EXPECT_EQ(thumbnails(), 1);
  save();

  EXPECT_TRUE(saw_toast("Saved: 15.00 Groceries"));
  const auto stored = db_->list_recent_transactions(5);
  ASSERT_EQ(stored.size(), 1u);
  const Id id = stored[0].id;
  EXPECT_DOUBLE_EQ(stored[0].amount, 15.0);
  EXPECT_EQ(stored[0].note, std::string("Food & <b>drink</b>"));
  EXPECT_EQ(db_->get_transaction_tags(id).size(), 2u);
  ASSERT_EQ(db_->list_attachments(id).size(), 1u);
  EXPECT_EQ(db_->list_attachments(id)[0].mime_type, "image/png");

  // The form is empty again but for type, category, currency and date.
  EXPECT_EQ(page.amount_entry().get_text(), "");
  EXPECT_EQ(parts.note_row->get_text(), "");
  EXPECT_EQ(parts.tags_row->get_text(), "");
  EXPECT_EQ(thumbnails(), 0);
  EXPECT_TRUE(parts.receipts->attach_button->get_visible());
  EXPECT_EQ(page.category_row().get_selected(), 1u);
  EXPECT_TRUE(page.expense_toggle().get_active());
  // Cards and recent list show it; the note is shown as typed.
  EXPECT_EQ(parts.expense_label->get_text(), "-15.00 USD");
  EXPECT_EQ(parts.net_label->get_text(), "-15.00 USD");
  ASSERT_EQ(recent_rows().size(), 1u);
  EXPECT_EQ(title_of(recent_rows()[0]), "Groceries");
  EXPECT_EQ(adw_action_row_get_subtitle(ADW_ACTION_ROW(recent_rows()[0])),
            std::string("2026-05-17 - Food & <b>drink</b>"));
  snap("05-after-save-top");
  scroll_to(*parts.recent_group, 300);
  snap("05-after-save-toast");

  // Undo removes the stored transaction with its receipt. The card goes back to zero and the list
  // to its placeholder, which shows that the page refreshes after undo as it does after a save.
  click_toast_button("Undo");
  EXPECT_TRUE(db_->list_recent_transactions(5).empty());
  EXPECT_EQ(db_->list_attachments(id).size(), 0u);
  EXPECT_EQ(parts.expense_label->get_text(), "0.00 USD");
  ASSERT_EQ(recent_rows().size(), 1u);
  EXPECT_EQ(title_of(recent_rows()[0]), "No transactions yet");
}

TEST_F(SaveTest, SaveAndNextPutsTheCursorBackIntoTheAmount) {
  LogView& page = open_page();
  auto parts = page.parts();
  auto focus_in_amount = [&] {
    Gtk::Widget* focus = window_->get_focus();
    // In GTK 4 an entry passes the focus to a text widget inside it, so comparing with the entry
    // alone would miss the usual case.
    return focus && (focus == &page.amount_entry() || focus->is_ancestor(page.amount_entry()));
  };
  // A refused Save + Next does not leave its flag behind for the next plain Save.
  g_signal_emit_by_name(parts.save_next_button->gobj(), "clicked");
  pump(20);
  EXPECT_TRUE(saw_toast("Please enter a valid amount"));
  type(page.amount_entry(), "6");
  // Focus is moved away first. If it stayed in the amount, the check after the save could not tell
  // whether the page had put it there.
  parts.note_row->grab_focus();
  save();
  EXPECT_FALSE(focus_in_amount());

  // A different amount from the 6 just saved, because the same one would open the duplicate
  // question instead of saving.
  type(page.amount_entry(), "7");
  parts.note_row->grab_focus();
  g_signal_emit_by_name(parts.save_next_button->gobj(), "clicked");
  pump(20);
  EXPECT_EQ(db_->list_recent_transactions(5).size(), 2u);
  EXPECT_TRUE(focus_in_amount());
}

TEST_F(SaveTest, ComingBackToThePageShowsChangesMadeElsewhere) {
  LogView& page = open_page();
  NewTransaction t;
  t.amount = 40;
  t.category_id = category("Health");
  t.date = make_date(2026, 5, 9);
  db_->insert_transaction(t);  // as another page would
  type(page.amount_entry(), "5");
  // Hiding and showing the window stands in for leaving the page and coming back.
  window_->set_visible(false);
  pump(20);
  window_->set_visible(true);
  pump(50);
  EXPECT_EQ(title_of(recent_rows()[0]), "Health");
  EXPECT_EQ(page.parts().expense_label->get_text(), "-40.00 USD");
  EXPECT_EQ(page.amount_entry().get_text(), "5");  // what was typed stays
}

TEST_F(SaveTest, RefusedAndFailedSavesKeepTheForm) {
  LogView& page = open_page();
  auto parts = page.parts();
  save();
  EXPECT_TRUE(saw_toast("Please enter a valid amount"));

  type(page.amount_entry(), "10");
  parts.split_switch->set_active(true);
  pump(20);
  save();
  EXPECT_TRUE(saw_toast("Split total (0.00) does not match amount (10.00)"));

  // The first line takes the whole 10 and the second stays empty, so the total matches and the
  // form's own checks pass.
  type(*parts.split_editor->rows()[0].split_amount_entry, "10");
  page.attach_receipt_file(png_);
  // The database now refuses the split lines, so the save fails during storage and not in the
  // form's checks. The trigger's text is what the toast shows after "Error saving: ".
  db_->execute_raw("CREATE TRIGGER refuse BEFORE INSERT ON transaction_splits BEGIN SELECT RAISE(ABORT, 'no room'); END");
  save();
  EXPECT_TRUE(saw_toast("Error saving: no room"));
  EXPECT_TRUE(db_->list_recent_transactions(5).empty());
  EXPECT_EQ(page.amount_entry().get_text(), "10");
  // Amount, both lines and the receipt have to survive, or the second attempt below would save
  // less than was entered.
  EXPECT_EQ(parts.split_editor->rows().size(), 2u);
  EXPECT_EQ(parts.pending_receipts->size(), 1u);

  db_->execute_raw("DROP TRIGGER refuse");
  save();
  ASSERT_EQ(db_->list_recent_transactions(5).size(), 1u);
  // Two lines in the editor, one stored: the empty one is left out.
  EXPECT_EQ(db_->get_splits(db_->list_recent_transactions(1)[0].id).size(), 1u);
  EXPECT_FALSE(parts.split_switch->get_active());
  EXPECT_TRUE(parts.split_editor->rows().empty());
}

// While an import or a backup on a worker holds the write lock, a save says so at once instead of
// freezing the window, and the typed entry stays for another try.
TEST_F(SaveTest, ASaveDuringAnImportFailsAtOnceAndKeepsTheEntry) {
  db_->set_lock_wait(std::chrono::milliseconds(0));  // as the app opens the window's connection
  LogView& page = open_page();
  type(page.amount_entry(), "12.5");
  page.parts().note_row->set_text("lunch");
  // A second connection to the same file plays the worker, since SQLite's write lock is held
  // between connections.
  auto worker = Database::open(dir_ / "pursly.db");
  {
    // The transaction stays open until the end of this block, and the setting written in it makes
    // sure that the write lock is really held while Save is clicked.
    SqlTransaction import(*worker);
    worker->set_setting("import", "running");
    // Only the click is timed. Its handlers run inside the emit call, so a save that waited for
    // the lock would show up here, while save() would add its own 30 ms of pumping.
    const auto began = std::chrono::steady_clock::now();
    g_signal_emit_by_name(page.parts().save_button->gobj(), "clicked");
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::milliseconds(200));
    pump(30);
    EXPECT_TRUE(saw_toast("Error saving: An import or backup is running; try again in a moment"));
    EXPECT_TRUE(db_->list_recent_transactions(5).empty());
    EXPECT_EQ(page.amount_entry().get_text(), "12.5");
    EXPECT_EQ(page.parts().note_row->get_text(), "lunch");
  }
  // The worker's transaction has ended with the block above, so the same entry, never retyped, can
  // now be stored.
  save();
  ASSERT_EQ(db_->list_recent_transactions(5).size(), 1u);
  EXPECT_EQ(db_->list_recent_transactions(1)[0].amount, 12.5);
}

TEST_F(SaveTest, APossibleDuplicateIsOnlyStoredAfterSaveAnyway) {
  LogView& page = open_page();
  type(page.amount_entry(), "8.40");
  save();
  ASSERT_EQ(db_->list_recent_transactions(5).size(), 1u);

  type(page.amount_entry(), "8.40");
  // Amount, category, type and date are the same as before. The payee is new, and the question
  // still comes, so the payee plays no part in the match.
  type(*page.parts().payee_row, "Bakery");
  save();
  snap("06-duplicate-dialog");
  // Cancel has to leave the form as it was, because the second save() below uses it without typing
  // anything again.
  ASSERT_TRUE(adw::respond_to_open_alert("cancel"));
  pump(20);
  EXPECT_EQ(db_->list_recent_transactions(5).size(), 1u);
  EXPECT_EQ(page.amount_entry().get_text(), "8.40");

  save();
  ASSERT_TRUE(adw::respond_to_open_alert("save"));
  pump(20);
  const auto stored = db_->list_recent_transactions(5);
  ASSERT_EQ(stored.size(), 2u);
  EXPECT_EQ(stored[0].payee, std::string("Bakery"));
  EXPECT_EQ(page.amount_entry().get_text(), "");
}

TEST_F(SaveTest, BudgetThresholdsAreAnnouncedOnce) {
  const Id food = category("Food and Dining");
  db_->set_budget(food, "2026-05", 100.0, false);
  LogView& page = open_page();
  // No category is chosen here, so the first one, Food and Dining, takes the expense. 95 of 100
  // passes two thresholds at once.
  type(page.amount_entry(), "95");
  save();
  ASSERT_EQ(notifier_->sent.size(), 2u);
  EXPECT_EQ(notifier_->sent[0].title, "Budget Alert");
  EXPECT_EQ(notifier_->sent[0].body, "Food and Dining is at 95% of budget");
  EXPECT_EQ(notifier_->sent[1].body, "Food and Dining is at 95% of budget - almost at limit!");
  // 95 + 2 = 97 passes no further threshold, so nothing is sent. The next 10 brings it to 107 and
  // adds the one for going over.
  type(page.amount_entry(), "2");
  save();
  EXPECT_EQ(notifier_->sent.size(), 2u);
  type(page.amount_entry(), "10");
  save();
  ASSERT_EQ(notifier_->sent.size(), 3u);
  EXPECT_EQ(notifier_->sent[2].body, "Food and Dining is over budget at 107%!");
  EXPECT_EQ(notifier_->sent[2].urgency, "critical");
}

TEST_F(SaveTest, ReceiptsAreCheckedShownAndRemoved) {
  LogView& page = open_page();
  auto parts = page.parts();
  {
    std::ofstream big(dir_ / "big.png", std::ios::binary);
    big << std::string(5'242'881, 'x');
  }
  page.attach_receipt_file(dir_ / "big.png");
  EXPECT_TRUE(saw_toast("File too large (max 5MB)"));
  EXPECT_EQ(thumbnails(), 0);

  const auto second = write_png(dir_ / "second.png", 80, 80);
  page.attach_receipt_file(png_);
  page.attach_receipt_file(second);
  // The same file a second time counts as a receipt of its own, which makes three.
  page.attach_receipt_file(png_);
  pump(20);
  EXPECT_EQ(thumbnails(), 3);
  EXPECT_FALSE(parts.receipts->attach_button->get_visible());
  EXPECT_TRUE(parts.receipts->more_button->get_visible());
  EXPECT_EQ(count(GTK_WIDGET(parts.receipts->flow->gobj()), GTK_TYPE_PICTURE), 3u);
  scroll_to(*parts.receipts->box, 200);
  snap("08-log-receipts");

  // The large view of a receipt, titled with its file name.
  const auto& first = (*parts.pending_receipts)[0];
  receipts::show_image_preview(*parts.save_button, first.filename, receipts::decode_image(first.data),
                               std::make_shared<const std::vector<std::uint8_t>>(first.data));
  pump(50);
  Gtk::Window* preview = dialog("till.png");
  ASSERT_NE(preview, nullptr);
  EXPECT_EQ(count(GTK_WIDGET(preview->gobj()), GTK_TYPE_PICTURE), 1u);
  EXPECT_NE(uitest::find(GTK_WIDGET(preview->gobj()), [](GtkWidget* w) {
              return GTK_IS_BUTTON(w) && gtk_widget_get_tooltip_text(w) &&
                     std::string(gtk_widget_get_tooltip_text(w)) == "Save image as...";
            }),
            nullptr);
  preview->close();
  pump(20);

  // WebP receipts decode too (through the pixbuf loader).
  {
    const std::string webp = Glib::Base64::decode("UklGRhoAAABXRUJQVlA4TA0AAAAvAAAAEAcQERGIiP4HAA==");
    std::ofstream out(dir_ / "tiny.webp", std::ios::binary);
    out << webp;
  }
  page.attach_receipt_file(dir_ / "tiny.webp");
  pump(20);
  EXPECT_EQ(parts.pending_receipts->back().mime_type, "image/webp");
  EXPECT_EQ(count(GTK_WIDGET(parts.receipts->flow->gobj()), GTK_TYPE_PICTURE), 4u);

  // Removing the middle one keeps the first and the third.
  std::vector<GtkWidget*> removes;
  uitest::collect(GTK_WIDGET(parts.receipts->flow->gobj()), [](GtkWidget* w) {
    return GTK_IS_BUTTON(w) && gtk_widget_get_tooltip_text(w) &&
           std::string(gtk_widget_get_tooltip_text(w)) == "Remove attachment";
  }, removes);
  ASSERT_EQ(removes.size(), 4u);
  // The list holds till, second, till and tiny at this point, so index 1 is second.png. What
  // remains must be till, till and tiny, in that order.
  g_signal_emit_by_name(removes[1], "clicked");
  pump(30);
  ASSERT_EQ(parts.pending_receipts->size(), 3u);
  EXPECT_EQ((*parts.pending_receipts)[0].filename, "till.png");
  EXPECT_EQ((*parts.pending_receipts)[1].filename, "till.png");
  EXPECT_EQ((*parts.pending_receipts)[2].filename, "tiny.webp");
  EXPECT_EQ(thumbnails(), 3);
}

TEST_F(SaveTest, OneAmountOnTheReceiptIsTakenAtOnce) {
  FakeTesseract tesseract("TOTAL 12.50\n");
  LogView& page = open_page();
  // Set before the receipt is attached, since attaching is what starts the reading.
  page.set_receipt_reader(std::make_shared<ocr::TesseractReader>());
  // The 3 is there to be replaced: an amount found on the receipt wins over one already typed.
  type(page.amount_entry(), "3");
  page.attach_receipt_file(png_);
  // The result comes back some time after attaching, so the test waits for the toast instead of
  // pumping for a fixed time.
  ASSERT_TRUE(pump_until([&] { return saw_toast("Amount detected from receipt"); }, 5000));
  EXPECT_EQ(page.amount_entry().get_text(), "12.50");
}

TEST_F(SaveTest, SeveralAmountsOpenTheChooserTotalFirst) {
  FakeTesseract tesseract("Coffee 3.10\nSubtotal 10.00\nTOTAL 12.50\n");
  LogView& page = open_page();
  page.set_receipt_reader(std::make_shared<ocr::TesseractReader>());
  page.attach_receipt_file(png_);
  ASSERT_TRUE(pump_until([&] { return dialog("Detected amounts") != nullptr; }, 5000));
  Gtk::Window* chooser = dialog("Detected amounts");
  // Three amounts are found. The one from the TOTAL line comes first although it is last in the
  // text, with the subtotal's 10.00 next.
  std::vector<GtkWidget*> rows;
  uitest::collect(GTK_WIDGET(chooser->gobj()), [](GtkWidget* w) { return ADW_IS_ACTION_ROW(w); }, rows);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(title_of(rows[0]), "12.50");
  EXPECT_EQ(adw_action_row_get_subtitle(ADW_ACTION_ROW(rows[0])), std::string("TOTAL 12.50"));
  EXPECT_EQ(title_of(rows[1]), "10.00");
  // The second row is picked on purpose: taking the first would not show that the choice is
  // respected.
  g_signal_emit_by_name(rows[1], "activated");
  pump(30);
  EXPECT_EQ(page.amount_entry().get_text(), "10.00");
  EXPECT_TRUE(saw_toast("Amount applied from receipt"));
  EXPECT_EQ(dialog("Detected amounts"), nullptr);
}

TEST_F(SaveTest, AnOcrResultArrivingAfterSaveIsDropped) {
  FakeTesseract tesseract("TOTAL 99.99\n", 0.5);
  LogView& page = open_page();
  page.set_receipt_reader(std::make_shared<ocr::TesseractReader>());
  page.attach_receipt_file(png_);
  type(page.amount_entry(), "4.20");
  // Saved without waiting for the reader, so its result is still to come when the form is emptied.
  save();
  ASSERT_EQ(db_->list_recent_transactions(5).size(), 1u);
  // The receipt itself is stored with the transaction; what gets dropped is the amount read from
  // it.
  EXPECT_EQ(db_->list_attachments(db_->list_recent_transactions(1)[0].id).size(), 1u);
  // Long enough for the late result to arrive. Checked at once, the empty field would prove
  // nothing.
  pump(1500);
  EXPECT_EQ(page.amount_entry().get_text(), "");
  EXPECT_FALSE(saw_toast("Amount detected from receipt"));

  // Removing the receipt drops its result the same way.
  page.attach_receipt_file(png_);
  pump(20);
  std::vector<GtkWidget*> removes;
  uitest::collect(GTK_WIDGET(page.parts().receipts->flow->gobj()), [](GtkWidget* w) {
    return GTK_IS_BUTTON(w) && gtk_widget_get_tooltip_text(w) != nullptr;
  }, removes);
  ASSERT_FALSE(removes.empty());
  g_signal_emit_by_name(removes[0], "clicked");
  pump(1500);
  EXPECT_EQ(page.amount_entry().get_text(), "");
}

TEST_F(SaveTest, RecentListShowsTheFiveLatestAndRepeatFillsTheForm) {
  const Id food = category("Food and Dining");
  const Id salary = category("Salary", TransactionType::Income);
  // With the income added below there are six transactions for a list of five. The order is May 5,
  // May 4, the income of May 3, the expense of May 3, then May 2, so the oldest drops out.
  for (int day = 1; day <= 5; ++day) {
    NewTransaction t;
    t.amount = day;
    t.category_id = food;
    t.date = make_date(2026, 5, static_cast<unsigned>(day));
    db_->insert_transaction(t);
  }
  NewTransaction pay;
  pay.amount = 1200;
  pay.transaction_type = TransactionType::Income;
  pay.category_id = salary;
  // Lower case on purpose: the list shows the code as stored, "eur", while repeating has to find
  // "EUR" in the form's currency list.
  pay.currency = "eur";
  pay.exchange_rate = 1.1;
  pay.date = make_date(2026, 5, 3);
  db_->insert_transaction(pay);
  // With a rate in the cache, repeating can show it at once, without a request.
  db_->cache_rates("eur", {{"usd", 1.1}});

  LogView& page = open_page();
  auto rows = recent_rows();
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_EQ(adw_action_row_get_subtitle(ADW_ACTION_ROW(rows[0])), std::string("2026-05-05"));
  // Same date: the later id first.
  EXPECT_EQ(title_of(rows[2]), "Salary");
  EXPECT_EQ(title_of(rows[3]), "Food and Dining");
  GtkWidget* amount = uitest::find(rows[2], [](GtkWidget* w) {
    return GTK_IS_LABEL(w) && std::string(gtk_label_get_text(GTK_LABEL(w))) == "+1200.00 eur";
  });
  ASSERT_NE(amount, nullptr);
  EXPECT_TRUE(gtk_widget_has_css_class(amount, "amount-income"));

  GtkWidget* repeat = uitest::find(rows[2], [](GtkWidget* w) {
    return GTK_IS_BUTTON(w) && gtk_widget_get_tooltip_text(w) &&
           std::string(gtk_widget_get_tooltip_text(w)) == "Repeat this transaction";
  });
  ASSERT_NE(repeat, nullptr);
  // The second click meets a form that is already filled. It has to end in the same state, with
  // the income toggle still on and the currency and rate unchanged.
  for (int twice = 0; twice < 2; ++twice) {
    g_signal_emit_by_name(repeat, "clicked");
    pump(20);
    EXPECT_TRUE(page.income_toggle().get_active());
    EXPECT_EQ(page.amount_entry().get_text(), "1200.00");
    EXPECT_EQ(page.category_ids()->at(page.category_row().get_selected()), salary);
    EXPECT_EQ(page.currency_codes()[page.currency_row().get_selected()], "EUR");
    EXPECT_EQ(page.parts().rate_label->get_text(), "1 EUR = 1.1000 USD");
  }
}

TEST_F(SaveTest, EditDialogSavesAndKeepsTagsSplitsAndReceipts) {
  const Id food = category("Food and Dining");
  const Id groceries = category("Groceries");
  NewTransaction t;
  t.amount = 30;
  t.category_id = food;
  t.date = make_date(2026, 5, 10);
  t.note = "market";
  Database::TransactionExtras extras;
  extras.tag_names = {"weekly"};
  // The lines add up to the amount, 10 + 20 = 30. One has a note and the other has none, so both
  // forms go through the dialog.
  extras.splits = {{food, 10, std::string("bread")}, {groceries, 20, std::nullopt}};
  std::ifstream png(png_, std::ios::binary);
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(png)), std::istreambuf_iterator<char>());
  extras.attachments = {{0, "till.png", "image/png", bytes}};
  const Id id = db_->insert_transaction_full(t, extras);

  open_page();
  Gtk::Window* edit = open_edit_dialog_for_row(0);
  ASSERT_NE(edit, nullptr);
  GtkWidget* root = GTK_WIDGET(edit->gobj());
  EXPECT_EQ(count(root, GTK_TYPE_PICTURE), 1u);
  GtkWidget* tags = uitest::find_row(root, "Tags (comma-separated)");
  ASSERT_NE(tags, nullptr);
  EXPECT_EQ(uitest::text_of(tags), "weekly");
  GtkWidget* amount = uitest::find_row(root, "Amount");
  EXPECT_EQ(uitest::text_of(amount), "30.00");
  EXPECT_EQ(count(root, GTK_TYPE_DROP_DOWN), 2u);  // one per split line
  snap("07-edit-dialog-top");
  // Brings the lower end of the dialog, where the receipt is, into view for the second picture. A
  // missing scroller is skipped, not a failure.
  if (GtkWidget* scroller = uitest::find(root, [](GtkWidget* w) { return GTK_IS_SCROLLED_WINDOW(w); })) {
    GtkAdjustment* adj = gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(scroller));
    gtk_adjustment_set_value(adj, gtk_adjustment_get_upper(adj));
  }
  snap("07-edit-dialog-receipt");

  // 25+5 is still 30, so the split lines of 10 and 20 keep matching, while the field shows that it
  // accepts sums as the log page does.
  gtk_editable_set_text(GTK_EDITABLE(amount), "25+5");
  gtk_editable_set_text(GTK_EDITABLE(uitest::find_row(root, "Note (optional)")), "farmers market");
  g_signal_emit_by_name(uitest::find_button(root, "Save"), "clicked");
  pump(50);
  EXPECT_TRUE(saw_toast("Transaction updated"));
  EXPECT_EQ(dialog("Edit Transaction"), nullptr);
  const auto saved = db_->get_transaction(id);
  EXPECT_EQ(saved.note, std::string("farmers market"));
  EXPECT_DOUBLE_EQ(saved.amount, 30.0);
  // The tag, the splits and the receipt were not touched in the dialog. Saving has to keep them,
  // down to the note "bread" on the first line.
  EXPECT_EQ(db_->get_transaction_tags(id).size(), 1u);
  const auto splits = db_->get_splits(id);
  ASSERT_EQ(splits.size(), 2u);
  EXPECT_EQ(splits[0].note, std::string("bread"));
  EXPECT_EQ(db_->list_attachments(id).size(), 1u);
  EXPECT_EQ(adw_action_row_get_subtitle(ADW_ACTION_ROW(recent_rows()[0])), std::string("2026-05-10 - farmers market"));

  // A bad amount keeps the dialog open and changes nothing.
  edit = open_edit_dialog_for_row(0);
  ASSERT_NE(edit, nullptr);
  root = GTK_WIDGET(edit->gobj());
  gtk_editable_set_text(GTK_EDITABLE(uitest::find_row(root, "Amount")), "-3");
  g_signal_emit_by_name(uitest::find_button(root, "Save"), "clicked");
  pump(30);
  EXPECT_TRUE(saw_toast("Please enter a valid amount"));
  EXPECT_NE(dialog("Edit Transaction"), nullptr);
}

TEST_F(SaveTest, EditDialogDeleteAndUndoBringEverythingBack) {
  const Id food = category("Food and Dining");
  NewTransaction t;
  t.amount = 18.75;
  t.category_id = food;
  t.currency = "EUR";
  t.exchange_rate = 1.1;
  t.date = make_date(2026, 5, 11);
  t.payee = "Trattoria";
  Database::TransactionExtras extras;
  extras.tag_names = {"dinner", "friends"};
  // A single line for the full amount, so the split total matches. Its note has to survive
  // deleting and restoring.
  extras.splits = {{food, 18.75, std::string("pasta")}};
  extras.attachments = {{0, "bill.jpg", "image/jpeg", {1, 2, 3, 4}}};
  db_->insert_transaction_full(t, extras);

  LogView& page = open_page();
  Gtk::Window* edit = open_edit_dialog_for_row(0);
  ASSERT_NE(edit, nullptr);
  // Bytes that are no image show the file name instead of a picture.
  EXPECT_NE(uitest::find(GTK_WIDGET(edit->gobj()),
                         [](GtkWidget* w) {
                           return GTK_IS_LABEL(w) && std::string(gtk_label_get_text(GTK_LABEL(w))) == "bill.jpg";
                         }),
            nullptr);
  g_signal_emit_by_name(uitest::find_button(GTK_WIDGET(edit->gobj()), "Delete"), "clicked");
  pump(50);
  EXPECT_TRUE(db_->list_recent_transactions(5).empty());
  EXPECT_TRUE(saw_toast("Transaction deleted"));
  EXPECT_EQ(title_of(recent_rows()[0]), "No transactions yet");

  click_toast_button("Undo");
  EXPECT_TRUE(saw_toast("Transaction restored"));
  const auto restored = db_->list_recent_transactions(5);
  ASSERT_EQ(restored.size(), 1u);
  // The id is read from the restored transaction and not remembered from the insert, so the test
  // does not depend on undo giving the same id again.
  const Id id = restored[0].id;
  EXPECT_EQ(restored[0].payee, std::string("Trattoria"));
  EXPECT_EQ(restored[0].currency, "EUR");
  EXPECT_EQ(db_->get_transaction_tags(id).size(), 2u);
  ASSERT_EQ(db_->get_splits(id).size(), 1u);
  EXPECT_EQ(db_->get_splits(id)[0].note, std::string("pasta"));
  ASSERT_EQ(db_->list_attachments(id).size(), 1u);
  // Compared byte for byte: restoring must bring back the file itself and not just its name.
  EXPECT_EQ(db_->list_attachments(id)[0].data, (std::vector<std::uint8_t>{1, 2, 3, 4}));
  EXPECT_EQ(title_of(recent_rows()[0]), "Food and Dining");
  (void)page;
}

TEST_F(SaveTest, EditDialogRemovesReceiptsAtOnceAndOpensNothingForAMissingTransaction) {
  NewTransaction t;
  t.amount = 5;
  t.category_id = category("Transport");
  t.date = make_date(2026, 5, 12);
  const Id id = db_->insert_transaction(t);
  std::ifstream png(png_, std::ios::binary);
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(png)), std::istreambuf_iterator<char>());
  db_->insert_attachment(id, "till.png", "image/png", bytes);
  open_page();
  Gtk::Window* edit = open_edit_dialog_for_row(0);
  ASSERT_NE(edit, nullptr);
  GtkWidget* root = GTK_WIDGET(edit->gobj());
  // One picture before the removal, so the zero below shows that the open dialog updates as well
  // as the database.
  EXPECT_EQ(count(root, GTK_TYPE_PICTURE), 1u);
  GtkWidget* remove = uitest::find(root, [](GtkWidget* w) {
    return GTK_IS_BUTTON(w) && gtk_widget_get_tooltip_text(w) &&
           std::string(gtk_widget_get_tooltip_text(w)) == "Remove attachment";
  });
  ASSERT_NE(remove, nullptr);
  // Save is not pressed after this. The receipt is gone from the database right away, unlike the
  // fields, which wait for Save.
  g_signal_emit_by_name(remove, "clicked");
  pump(30);
  EXPECT_TRUE(db_->list_attachments(id).empty());
  EXPECT_EQ(count(root, GTK_TYPE_PICTURE), 0u);
  // Closing without Save keeps the removal; the transaction itself is unchanged.
  edit->close();
  pump(30);
  EXPECT_TRUE(db_->list_attachments(id).empty());
  EXPECT_DOUBLE_EQ(db_->get_transaction(id).amount, 5.0);

  bool called = false;
  // No transaction has this id. The call returns without opening a window, and the callback is not
  // run, since nothing has changed.
  show_edit_dialog(*page_->parts().save_button, 999999, db_, page_->toast_overlay(), [&] { called = true; });
  pump(30);
  EXPECT_EQ(dialog("Edit Transaction"), nullptr);
  EXPECT_FALSE(called);
}

}  // namespace
}  // namespace pursly::logtest
