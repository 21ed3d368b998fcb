// The history page's loaded month, filters and selection with its bulk actions, against a real
// database file.
#include <gtest/gtest.h>

#include "pages/history/history_state.hpp"
#include "support/temp_db.hpp"

namespace pursly::history {
namespace {

// Each test starts from a fresh set of five transactions, four in March 2026 and one in April,
// with March already loaded into the state. Tests then narrow the rows by search or chips, select
// some, and run a bulk action, checking both the state and the database. Bulk calls that take the
// database write to it, while remove_selected, move_selected and undo change only what the state
// holds. Selecting comes after filtering, because a filter change drops the selection.
class HistoryStateTest : public test::TempDb {
 protected:
  void SetUp() override {
    TempDb::SetUp();
    food = category_id("Food and Dining");
    transport = category_id("Transport");
    salary = category_id("Salary", TransactionType::Income);
    // Insertion order matters: coffee and bus share a date, so the one stored later, bus, is
    // expected first in the list.
    coffee = add_transaction(4.5, TransactionType::Expense, food, "2026-03-09");
    bus = add_transaction(2.8, TransactionType::Expense, transport, "2026-03-09");
    lunch = add_transaction(12, TransactionType::Expense, food, "2026-03-02");
    pay = add_transaction(2000, TransactionType::Income, salary, "2026-03-01");
    april = add_transaction(9, TransactionType::Expense, food, "2026-04-03");
    // Three links in all, one for coffee and two for lunch. "food" and "foodstuff" share a prefix
    // so that a tag filter matching on part of a name would be caught.
    db_->set_transaction_tags(coffee, {db_->get_or_create_tag("food")});
    db_->set_transaction_tags(lunch, {db_->get_or_create_tag("foodstuff"), db_->get_or_create_tag("work")});
    state.load(*db_, 2026, 3);
  }
  // A missing row shows as a DatabaseError from get_transaction. Any other DatabaseError also
  // counts as missing here.
  bool exists(Id id) const {
    try {
      db_->get_transaction(id);
      return true;
    } catch (const DatabaseError&) {
      return false;
    }
  }
  // Makes SQLite abort a statement that touches the bus row, while other rows are still accepted.
  // It takes "DELETE" or "UPDATE", since the condition reads OLD, which an insert does not have.
  // SetUp must have stored bus first, because its id is written into the trigger.
  void refuse(const std::string& when) const {
    db_->execute_raw("CREATE TRIGGER refuse BEFORE " + when +
                     " ON transactions WHEN OLD.id = " + std::to_string(bus) +
                     " BEGIN SELECT RAISE(ABORT, 'refused by test'); END;");
  }
  // Lets a set be written inside an EXPECT macro: the commas of a bare braced list would be taken
  // as separators between macro arguments.
  std::set<Id> ids(std::initializer_list<Id> list) const { return std::set<Id>(list); }

  Id food = 0, transport = 0, salary = 0;
  Id coffee = 0, bus = 0, lunch = 0, pay = 0, april = 0;
  HistoryState state;
};

TEST_F(HistoryStateTest, LoadsTheMonthWithItsTagsInOrder) {
  const auto& data = state.data();
  // Has to stop the test on failure, since the lines below index rows 0 to 3.
  ASSERT_EQ(data.rows.size(), 4u);
  // Newest date first, then the most recently stored.
  EXPECT_EQ(data.rows[0].id, bus);
  EXPECT_EQ(data.rows[1].id, coffee);
  EXPECT_EQ(data.rows[2].id, lunch);
  EXPECT_EQ(data.rows[3].id, pay);
  EXPECT_EQ(data.rows[1].title, "Food and Dining");
  EXPECT_EQ(data.rows[1].description, "#food");
  EXPECT_EQ(data.rows[2].tags, (std::vector<std::string>{"foodstuff", "work"}));
  EXPECT_EQ(data.tags, (std::vector<std::string>{"food", "foodstuff", "work"}));
  // Groups are days, not categories: bus and coffee share 9 March, lunch has the 2nd and pay the
  // 1st.
  EXPECT_EQ(data.groups.size(), 3u);
  EXPECT_FALSE(data.read_failed);

  std::vector<std::string> labels;
  for (const auto& chip : state.chips()) labels.push_back(chip.label);
  // The categories stand in the order the rows first bring them: bus, then coffee, then pay. Lunch
  // adds no second Food and Dining chip.
  EXPECT_EQ(labels, (std::vector<std::string>{"All", "Transport", "Food and Dining", "Salary", "#food", "#foodstuff",
                                               "#work"}));

  HistoryState empty;
  empty.load(*db_, 2025, 1);
  EXPECT_TRUE(empty.data().rows.empty());
  EXPECT_TRUE(empty.items().empty());
  // Without rows even the "All" chip is left out.
  EXPECT_TRUE(empty.chips().empty());
}

TEST_F(HistoryStateTest, AFailedReadShowsNothing) {
  // With the table renamed the query fails, although the database itself stays open. March was
  // loaded in SetUp, so the checks below also prove that the old rows do not linger.
  db_->execute_raw("ALTER TABLE transactions RENAME TO gone");
  state.load(*db_, 2026, 3);
  EXPECT_TRUE(state.data().read_failed);
  EXPECT_TRUE(state.items().empty());
  EXPECT_TRUE(state.chips().empty());
}

TEST_F(HistoryStateTest, BulkDeleteRemovesExactlyTheSelection) {
  state.set_selection_mode(true);
  state.set_selected(coffee, true);
  state.set_selected(lunch, true);
  state.set_selected(pay, true);
  const auto outcome = state.delete_selected(*db_);
  EXPECT_EQ(outcome.count, 3u);
  EXPECT_FALSE(outcome.error);
  EXPECT_FALSE(exists(coffee));
  EXPECT_FALSE(exists(lunch));
  EXPECT_FALSE(exists(pay));
  // The two rows left alone are close neighbours of the deleted ones: bus has coffee's date, april
  // has coffee's category.
  EXPECT_TRUE(exists(bus));
  EXPECT_TRUE(exists(april));
  EXPECT_EQ(count_rows("transaction_tags"), 0);  // links go with their transactions
  EXPECT_TRUE(state.selected().empty());
  EXPECT_FALSE(state.selection_mode());
}

TEST_F(HistoryStateTest, BulkDeleteIsAllOrNothing) {
  refuse("DELETE");
  state.set_selection_mode(true);
  state.set_selected(coffee, true);
  state.set_selected(bus, true);
  state.set_selected(lunch, true);
  const auto outcome = state.delete_selected(*db_);
  EXPECT_EQ(outcome.count, 0u);
  // Stops the test when there is no error, as the next line dereferences it.
  ASSERT_TRUE(outcome.error);
  EXPECT_NE(outcome.error->find("refused by test"), std::string::npos);
  // The deletes before the refused one were rolled back with it.
  EXPECT_TRUE(exists(coffee));
  EXPECT_TRUE(exists(bus));
  EXPECT_TRUE(exists(lunch));
  // The tag links removed along with coffee or lunch must come back too: 1 + 2 = 3.
  EXPECT_EQ(count_rows("transaction_tags"), 3);
  // Nothing changed, so the user can try again.
  EXPECT_TRUE(state.selection_mode());
  EXPECT_EQ(state.selected(), ids({coffee, bus, lunch}));
}

TEST_F(HistoryStateTest, RecategorizeMovesTheSelectionAndKeepsTypes) {
  state.set_selection_mode(true);
  state.set_selected(coffee, true);
  state.set_selected(lunch, true);
  EXPECT_EQ(state.selected_type(), TransactionType::Expense);
  const auto outcome = state.recategorize_selected(*db_, transport);
  EXPECT_EQ(outcome.count, 2u);
  EXPECT_FALSE(outcome.error);
  EXPECT_EQ(db_->get_transaction(coffee).category_id, transport);
  EXPECT_EQ(db_->get_transaction(lunch).category_id, transport);
  EXPECT_EQ(db_->get_transaction(lunch).transaction_type, TransactionType::Expense);
  // Same old category as the moved rows but never selected, so it must stay.
  EXPECT_EQ(db_->get_transaction(april).category_id, food);
  EXPECT_FALSE(state.selection_mode());

  // The successful move ended selection mode, and set_selected has no effect until it is on again.
  state.set_selection_mode(true);
  state.set_selected(pay, true);
  EXPECT_EQ(state.selected_type(), TransactionType::Income);
  state.set_selected(bus, true);
  EXPECT_EQ(state.selected_type(), std::nullopt);  // mixed types
}

TEST_F(HistoryStateTest, RecategorizeIsAllOrNothing) {
  refuse("UPDATE");
  state.set_selection_mode(true);
  state.set_selected(coffee, true);
  state.set_selected(bus, true);
  const auto outcome = state.recategorize_selected(*db_, salary);
  EXPECT_EQ(outcome.count, 0u);
  EXPECT_TRUE(outcome.error);
  EXPECT_EQ(db_->get_transaction(coffee).category_id, food);
  EXPECT_EQ(db_->get_transaction(bus).category_id, transport);
  // A refused move keeps the selection, as a refused delete does.
  EXPECT_EQ(state.selected().size(), 2u);
}

// What the page shows at once, before the write lands elsewhere, and what undo puts back.
TEST_F(HistoryStateTest, TakingTheSelectionOutShowsTheOutcomeAndUndoPutsItBack) {
  state.set_tag_chosen("food", true);
  state.set_selection_mode(true);
  state.select_all_shown();
  ASSERT_EQ(state.selected(), ids({coffee}));
  // The returned change carries the ids taken out and is what undo later needs to restore the
  // rows, filter and selection.
  auto change = state.remove_selected();
  EXPECT_EQ(change.ids, (std::vector<Id>{coffee}));
  EXPECT_TRUE(exists(coffee)) << "nothing is written here";
  // The tag chip had only that row: the filter falls back to every row, and the chip goes.
  EXPECT_FALSE(state.filter().active());
  EXPECT_EQ(state.shown_ids(), (std::vector<Id>{bus, lunch, pay}));
  EXPECT_EQ(state.data().tags, (std::vector<std::string>{"foodstuff", "work"}));
  EXPECT_FALSE(state.selection_mode());
  EXPECT_TRUE(state.selected().empty());
  const auto labels = [this] {
    std::vector<std::string> out;
    for (const auto& c : state.chips()) out.push_back(c.label);
    return out;
  };
  EXPECT_EQ(labels(), (std::vector<std::string>{"All", "Transport", "Food and Dining", "Salary", "#foodstuff", "#work"}));

  state.undo(std::move(change));
  // Only coffee shows because the "food" tag filter is back as well, not because the other rows
  // are gone.
  EXPECT_EQ(state.shown_ids(), (std::vector<Id>{coffee}));
  EXPECT_EQ(state.filter().tags, (std::set<std::string>{"food"}));
  EXPECT_TRUE(state.selection_mode());
  EXPECT_EQ(state.selected(), ids({coffee}));

  // Moving both food rows: the chosen category has no row left; the moved rows take the new
  // category's name and are found by it.
  state.clear_chip_filters();
  state.set_category_chosen(food, true);
  state.set_selection_mode(true);
  state.select_all_shown();
  Category moved_to;
  moved_to.id = transport;
  moved_to.name = "Transport";
  state.move_selected(moved_to);
  EXPECT_FALSE(state.filter().active());
  // Still three day groups, since a move changes no dates, even though only two categories remain.
  EXPECT_EQ(state.data().groups.size(), 3u);
  EXPECT_EQ(labels(), (std::vector<std::string>{"All", "Transport", "Salary", "#food", "#foodstuff", "#work"}));
  state.set_search("transport");
  EXPECT_EQ(state.shown_ids(), (std::vector<Id>{bus, coffee, lunch}));
  EXPECT_EQ(db_->get_transaction(coffee).category_id, food) << "nothing is written here";
}

TEST_F(HistoryStateTest, SelectionNeverHoldsHiddenRows) {
  state.set_selection_mode(true);
  state.set_search("FOOD");  // lower-cased: the food rows and the row tagged #foodstuff
  EXPECT_EQ(state.shown_ids(), (std::vector<Id>{coffee, lunch}));
  state.select_all_shown();
  EXPECT_EQ(state.selected(), ids({coffee, lunch}));
  state.set_selected(pay, true);  // hidden by the search
  EXPECT_EQ(state.selected(), ids({coffee, lunch}));

  // Any filter change empties the selection.
  state.set_search("");
  EXPECT_TRUE(state.selected().empty());
  // Selecting again before each filter change gives the following emptiness check something to
  // prove.
  state.select_all_shown();
  EXPECT_EQ(state.selected().size(), 4u);
  state.set_tag_chosen("food", true);
  EXPECT_TRUE(state.selected().empty());
  EXPECT_EQ(state.shown_ids(), (std::vector<Id>{coffee}));  // whole tags only
  state.select_all_shown();
  state.set_category_chosen(food, true);
  EXPECT_TRUE(state.selected().empty());
  state.select_all_shown();
  state.clear_chip_filters();
  EXPECT_TRUE(state.selected().empty());
  state.select_all_shown();
  // Replaces the chips chosen so far rather than adding to them.
  state.show_only_category(salary);
  EXPECT_TRUE(state.selected().empty());
  EXPECT_EQ(state.shown_ids(), (std::vector<Id>{pay}));

  // Outside selection mode nothing is selected.
  state.set_selection_mode(false);
  state.select_all_shown();
  state.set_selected(pay, true);
  EXPECT_TRUE(state.selected().empty());
}

TEST_F(HistoryStateTest, MonthChangeClearsSelectionAndChipsButKeepsSearch) {
  state.set_selection_mode(true);
  state.set_search("dining");
  state.set_tag_chosen("food", true);
  state.set_category_chosen(food, true);
  state.select_all_shown();
  // The search and the category both leave coffee and lunch; the tag narrows that to coffee.
  ASSERT_EQ(state.selected(), ids({coffee}));

  state.load(*db_, 2026, 4);
  EXPECT_TRUE(state.selected().empty());
  EXPECT_TRUE(state.selection_mode());  // the mode itself stays
  EXPECT_TRUE(state.filter().categories.empty());
  EXPECT_TRUE(state.filter().tags.empty());
  EXPECT_EQ(state.filter().search, "dining");
  // "dining" matches through the category name, Food and Dining, which april shares with coffee.
  EXPECT_EQ(state.shown_ids(), (std::vector<Id>{april}));  // the search applies to the new month

  // A bulk delete after the month change touches nothing of the month left.
  state.select_all_shown();
  EXPECT_EQ(state.delete_selected(*db_).count, 1u);
  EXPECT_TRUE(exists(coffee));
  EXPECT_FALSE(exists(april));
}

TEST_F(HistoryStateTest, ReloadingTheSameMonthKeepsFiltersAndPrunesTheSelection) {
  state.set_selection_mode(true);
  state.set_category_chosen(food, true);
  state.select_all_shown();
  ASSERT_EQ(state.selected(), ids({coffee, lunch}));
  db_->delete_transaction(lunch);  // elsewhere, e.g. in the edit dialog
  // Loading the month already shown counts as a refresh, so the category chip survives, and only
  // ids that no longer have a row leave the selection.
  state.load(*db_, 2026, 3);
  EXPECT_EQ(state.filter().categories, std::set<Id>{food});
  EXPECT_EQ(state.selected(), ids({coffee}));
  EXPECT_EQ(state.shown_ids(), (std::vector<Id>{coffee}));
}

}  // namespace
}  // namespace pursly::history
