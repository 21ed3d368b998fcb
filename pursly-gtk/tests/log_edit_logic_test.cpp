// The edit dialog's save and delete/undo against a real database: tags, split lines and receipts
// are kept, and nothing the dialog could not read is wiped.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "pages/edit_dialog/edit_dialog_logic.hpp"
#include "support/temp_db.hpp"

namespace pursly::edit_dialog_logic {
namespace {

// Each test starts from one stored EUR expense with two tags, two split lines and two receipts,
// and edits a form that matches it.
class EditLogicTest : public test::TempDb {
 protected:
  void SetUp() override {
    TempDb::SetUp();
    food_ = category_id("Food and Dining");
    travel_ = category_id("Travel");
    salary_ = category_id("Salary", TransactionType::Income);
    NewTransaction t;
    // Three decimals on purpose: the dialog shows 3.33, so a save that wrote the shown text back
    // would be noticed. The split lines below add up to the same 3.333.
    t.amount = 3.333;
    t.category_id = food_;
    t.currency = "EUR";
    t.exchange_rate = 1.1;
    t.note = "lunch";
    t.date = make_date(2026, 5, 2);
    t.payee = "Cafe";
    Database::TransactionExtras extras;
    extras.tag_names = {"work", "food"};
    extras.splits = {{food_, 2.0, std::string("main")}, {travel_, 1.333, std::nullopt}};
    extras.attachments = {{0, "till.png", "image/png", {1, 2, 3}}, {0, "odd.bin", "image/jpeg", {4}}};
    id_ = db_->insert_transaction_full(t, extras);
    // Read back rather than copied from the input, so the form starts from what the store holds,
    // id included.
    loaded_ = db_->get_transaction(id_);
  }

  // The form as the dialog would hand it back with nothing touched. The amount counts as untouched
  // while its text equals the shown text; a test that changes only amount_text is typing a new
  // amount.
  EditForm form() const {
    EditForm f;
    f.loaded = loaded_;
    f.shown_amount_text = "3.33";
    f.amount_text = "3.33";
    f.category_ids = {food_, travel_};
    // An index into category_ids, not an id: 0 is food, 1 is travel.
    f.category_position = 0;
    f.payee = "Cafe";
    f.note = "lunch";
    f.date = loaded_.date;
    f.tags_text = "food, work";
    f.splits = {{food_, "2.00", std::string("main")}, {travel_, "1.33", std::nullopt}};
    return f;
  }

  // Preparing gives either a refusal text or a save. On a refusal the text is reported first, then
  // std::get throws and ends the test, so callers can use the result directly.
  EditSave prepared(const EditForm& f) const {
    auto out = prepare_edit_save(f);
    if (auto* refusal = std::get_if<std::string>(&out)) ADD_FAILURE() << *refusal;
    return std::get<EditSave>(out);
  }

  // Reads the tags of whatever id_ points to, in the order the store returns them, which is by
  // name here and not the order of insertion.
  std::vector<std::string> tag_names() const {
    std::vector<std::string> out;
    for (const auto& t : db_->get_transaction_tags(id_)) out.push_back(t.name);
    return out;
  }

  Id food_ = 0, travel_ = 0, salary_ = 0, id_ = 0;
  Transaction loaded_;
};

TEST_F(EditLogicTest, AmountChecksAndAnUntouchedAmountKeepsItsDecimals) {
  // Zero, negative, unreadable and empty input all share one message; an amount over the limit,
  // further down, has its own.
  for (const char* bad : {"0", "-3", "abc", ""}) {
    auto f = form();
    f.amount_text = bad;
    auto out = prepare_edit_save(f);
    ASSERT_TRUE(std::holds_alternative<std::string>(out)) << bad;
    EXPECT_EQ(std::get<std::string>(out), "Please enter a valid amount");
  }
  auto huge = form();
  huge.amount_text = "99999999999999999999";
  auto refused = prepare_edit_save(huge);
  ASSERT_TRUE(std::holds_alternative<std::string>(refused));
  EXPECT_EQ(std::get<std::string>(refused), "Amounts above 1,000,000,000,000 are not accepted");
  // Both texts are 3.33, so the stored 3.333 is kept.
  EXPECT_DOUBLE_EQ(prepared(form()).transaction.amount, 3.333);
  auto sum = form();
  sum.amount_text = "10+5";
  // The amount field accepts a sum, 10+5 = 15. The line is replaced to match, as the form's own
  // 2.00 + 1.33 would be refused against 15.
  sum.splits = {{food_, "15", std::nullopt}};
  EXPECT_DOUBLE_EQ(prepared(sum).transaction.amount, 15.0);
}

// Three stored lines of 3.335 + 3.335 + 3.33 on 10.00 are shown with two decimals; saved as shown
// they keep what is stored, and a line typed anew is taken in the currency's unit.
TEST_F(EditLogicTest, StoredLinesLeftAsShownKeepTheirDecimals) {
  db_->delete_splits(id_);
  db_->insert_splits(
      id_, {{food_, 3.335, std::nullopt}, {travel_, 3.335, std::nullopt}, {food_, 3.33, std::nullopt}});
  auto f = form();
  // Only the form's copy is changed here; the stored amount is still 3.333 until the save below
  // writes 10.0.
  f.loaded.amount = 10.0;
  f.shown_amount_text = f.amount_text = "10.00";
  f.splits.clear();
  for (const auto& s : db_->get_splits(id_)) {
    const std::string shown = fmt::format("{:.2f}", s.amount);
    // The last two fields carry the stored amount and the text shown for it. While the typed text
    // equals the shown one, the stored amount is used, so 3.335 is not cut to two decimals.
    f.splits.push_back({s.category_id, shown, s.note, s.amount, shown});
  }
  store_edit(*db_, prepared(f));
  auto lines = db_->get_splits(id_);
  ASSERT_EQ(lines.size(), 3u);
  // Compared exactly, since even a small rounding difference would mean the shown text had been
  // parsed.
  EXPECT_EQ(lines[0].amount, 3.335);
  EXPECT_EQ(lines[1].amount, 3.335);
  EXPECT_EQ(lines[2].amount, 3.33);
  EXPECT_EQ(db_->get_transaction(id_).amount, 10.0);

  // Typed again: rounded to cents (EUR), and the lines must add up as the log form wants.
  f.loaded = db_->get_transaction(id_);
  f.splits[0].amount_text = "3.3351";
  f.splits[1].amount_text = "3.345";
  // The typed lines round to 3.34 and 3.35, the untouched third stays 3.33: 10.02 in all, two
  // cents off.
  EXPECT_EQ(std::get<std::string>(prepare_edit_save(f)), "Split total (10.02) does not match amount (10.00)");
  // Now 3.3349 rounds to 3.33, and 3.34 + 3.33 + 3.33 = 10.00 is accepted.
  f.splits[1].amount_text = "3.3349";
  store_edit(*db_, prepared(f));
  lines = db_->get_splits(id_);
  EXPECT_EQ(lines[0].amount, 3.34);
  EXPECT_EQ(lines[1].amount, 3.33);
  EXPECT_EQ(lines[2].amount, 3.33);

  // An amount typed in a dinar keeps its three decimals.
  f.loaded.currency = "KWD";
  f.amount_text = "12.345";
  // Without lines there is no total to match, so the amount can be tested alone.
  f.splits.clear();
  EXPECT_EQ(prepared(f).transaction.amount, 12.345);
  f.amount_text = "0.1+0.2";
  f.loaded.currency = "USD";
  // In doubles 0.1 + 0.2 is slightly more than 0.3; the exact comparison holds because the result
  // is rounded to cents.
  EXPECT_EQ(prepared(f).transaction.amount, 0.3);
}

TEST_F(EditLogicTest, SaveReplacesTagsAndLinesInOneGoAndKeepsSplitNotes) {
  auto f = form();
  f.amount_text = "1.50";
  f.payee = "";
  f.note = "team lunch";
  f.category_position = 1;
  // Pieces are trimmed and blank ones dropped, which leaves a and b.
  f.tags_text = " , a, ,b";
  // Only the first line is kept: the second has no amount and the third no category. They are left
  // out of the total too, or 1.5 + 3 would not match 1.50.
  f.splits = {{travel_, "1.5", std::string("main")}, {food_, "0", std::nullopt}, {0, "3", std::nullopt}};
  store_edit(*db_, prepared(f));

  const auto t = db_->get_transaction(id_);
  EXPECT_EQ(t.category_id, travel_);
  // An emptied payee is stored as no value, not as an empty string.
  EXPECT_EQ(t.payee, std::nullopt);
  EXPECT_EQ(t.note, std::string("team lunch"));
  // The form has no field of its own for currency or rate; both are carried over from the loaded
  // transaction.
  EXPECT_EQ(t.currency, "EUR");
  EXPECT_DOUBLE_EQ(t.exchange_rate, 1.1);
  EXPECT_EQ(tag_names(), (std::vector<std::string>{"a", "b"}));
  const auto lines = db_->get_splits(id_);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].category_id, travel_);
  EXPECT_EQ(lines[0].note, std::string("main"));
  // The save does not touch receipts.
  EXPECT_EQ(db_->list_attachments(id_).size(), 2u);

  // Clearing the tags and removing every line leaves none.
  auto cleared = form();
  cleared.tags_text = "";
  cleared.splits.clear();
  store_edit(*db_, prepared(cleared));
  EXPECT_TRUE(tag_names().empty());
  EXPECT_FALSE(db_->has_splits(id_));
}

TEST_F(EditLogicTest, LinesThatDoNotAddUpAreRefusedLikeTheLogForm) {
  struct Case {
    const char* amount;
    std::vector<SplitLine> lines;
    const char* refusal;  // nullptr: saved
  } cases[] = {
      {"55.00",
       {{food_, "30", std::nullopt}, {travel_, "12.50", std::nullopt}},
       "Split total (42.50) does not match amount (55.00)"},
      {"10", {{food_, "12", std::nullopt}}, "Split total (12.00) does not match amount (10.00)"},
      {"42.50", {{food_, "30", std::nullopt}, {travel_, "12.50", std::nullopt}}, nullptr},
      {"42.50", {{food_, "30", std::nullopt}, {travel_, "12.495", std::nullopt}}, nullptr},  // within a cent
      {"42.50", {}, nullptr},                                                                // no lines
  };
  for (const auto& c : cases) {
    auto f = form();
    f.amount_text = c.amount;
    f.splits = c.lines;
    // Preparing gets only the form and no database, so a refusal comes before any write. The
    // accepted cases are not stored here either.
    auto out = prepare_edit_save(f);
    if (c.refusal) {
      ASSERT_TRUE(std::holds_alternative<std::string>(out)) << c.amount;
      EXPECT_EQ(std::get<std::string>(out), c.refusal);
    } else {
      EXPECT_TRUE(std::holds_alternative<EditSave>(out)) << c.amount;
    }
  }
  // Nothing was written by the refused saves.
  EXPECT_DOUBLE_EQ(db_->get_transaction(id_).amount, 3.333);
  EXPECT_EQ(db_->get_splits(id_).size(), 2u);
}

TEST_F(EditLogicTest, WhatCouldNotBeReadIsLeftAsStored) {
  auto f = form();
  // These flags separate a field that could not be read from one the user emptied. The same empty
  // tags and lines delete what is stored when the flags are left at their default.
  f.tags_loaded = false;
  f.splits_loaded = false;
  f.tags_text = "";
  f.splits.clear();
  f.note = "changed";
  store_edit(*db_, prepared(f));
  EXPECT_EQ(db_->get_transaction(id_).note, std::string("changed"));
  EXPECT_EQ(tag_names(), (std::vector<std::string>{"food", "work"}));
  EXPECT_EQ(db_->get_splits(id_).size(), 2u);
}

// The trigger makes the insert of a split line fail partway through the save. The new note, the
// new tags and the removal of the old lines must all be rolled back with it.
TEST_F(EditLogicTest, AFailedPartOfASaveChangesNothing) {
  db_->execute_raw(
      "CREATE TRIGGER refuse BEFORE INSERT ON transaction_splits BEGIN SELECT RAISE(ABORT, 'refused'); END");
  auto f = form();
  f.note = "changed";
  f.tags_text = "other";
  EXPECT_ANY_THROW(store_edit(*db_, prepared(f)));
  EXPECT_EQ(db_->get_transaction(id_).note, std::string("lunch"));
  EXPECT_EQ(tag_names(), (std::vector<std::string>{"food", "work"}));
  EXPECT_EQ(db_->get_splits(id_).size(), 2u);
}

TEST_F(EditLogicTest, CategoryOfTheTransactionIsNeverSwappedSilently) {
  // An expense filed under an income category: the chooser offers it too, so Save keeps it.
  db_->update_transaction_category(id_, salary_);
  const auto of_type = db_->list_categories(TransactionType::Expense);
  const auto offered = offered_categories(of_type, db_->get_category(salary_));
  // The transaction's own category is appended when the list for the type lacks it; food, already
  // in the list, is not added twice.
  ASSERT_EQ(offered.size(), of_type.size() + 1);
  EXPECT_EQ(offered.back().id, salary_);
  EXPECT_EQ(offered_categories(of_type, db_->get_category(food_)).size(), of_type.size());

  auto f = form();
  f.loaded = db_->get_transaction(id_);
  f.category_ids.clear();
  // The largest size_t stands for no selection. With no valid position the save falls back to the
  // loaded category.
  f.category_position = static_cast<std::size_t>(-1);
  EXPECT_EQ(prepared(f).transaction.category_id, salary_);
}

TEST_F(EditLogicTest, DeleteAndUndoBringBackTagsLinesAndReceipts) {
  const auto before_splits = db_->get_splits(id_);
  const auto before_receipts = db_->list_attachments(id_);
  // The returned value must hold everything needed for the undo, because the delete takes the
  // receipts out of the database along with the transaction.
  const auto deleted = delete_for_undo(*db_, loaded_);
  EXPECT_EQ(count_rows("transactions"), 0);
  EXPECT_EQ(count_rows("attachments"), 0);

  // Later reads go through the returned id, as nothing here relies on the restored transaction
  // getting its old one back.
  const Id restored = restore_deleted(*db_, deleted);
  auto t = db_->get_transaction(restored);
  EXPECT_EQ(t.amount, 3.333);  // written again through the store, as it was
  EXPECT_EQ(t.currency, "EUR");
  EXPECT_DOUBLE_EQ(t.exchange_rate, 1.1);
  EXPECT_EQ(t.payee, std::string("Cafe"));
  EXPECT_EQ(t.date, loaded_.date);
  // tag_names() reads through id_, so it has to point at the restored transaction first.
  id_ = restored;
  EXPECT_EQ(tag_names(), (std::vector<std::string>{"food", "work"}));
  const auto splits = db_->get_splits(restored);
  ASSERT_EQ(splits.size(), before_splits.size());
  for (std::size_t i = 0; i < splits.size(); ++i) {
    EXPECT_EQ(splits[i].category_id, before_splits[i].category_id);
    EXPECT_DOUBLE_EQ(splits[i].amount, before_splits[i].amount);
    EXPECT_EQ(splits[i].note, before_splits[i].note);
  }
  const auto receipts = db_->list_attachments(restored);
  ASSERT_EQ(receipts.size(), before_receipts.size());
  for (std::size_t i = 0; i < receipts.size(); ++i) {
    EXPECT_EQ(receipts[i].filename, before_receipts[i].filename);
    EXPECT_EQ(receipts[i].data, before_receipts[i].data);
  }
  // The same text the dialog shows in its tags field, as in form().
  EXPECT_EQ(tags_text(db_->get_transaction_tags(restored)), "food, work");
}

// The refused receipt makes the whole undo throw. Neither the transaction nor its tags may stay
// behind, or the user would get back an entry without its receipts.
TEST_F(EditLogicTest, UndoFailsWholeWhenTheTransactionCannotComeBack) {
  const auto deleted = delete_for_undo(*db_, loaded_);
  db_->execute_raw("CREATE TRIGGER refuse BEFORE INSERT ON attachments BEGIN SELECT RAISE(ABORT, 'refused'); END");
  EXPECT_ANY_THROW(restore_deleted(*db_, deleted));
  EXPECT_EQ(count_rows("transactions"), 0);
  EXPECT_EQ(count_rows("transaction_tags"), 0);
}

}  // namespace
}  // namespace pursly::edit_dialog_logic
