// What a full backup writes, its restore takes back whole: every kind of value the ledger may hold,
// and rows that refer to nothing are left out and counted instead of refusing the archive.
#include <gtest/gtest.h>

#include "io/backup.hpp"
#include "io_test_support.hpp"
#include "support/temp_db.hpp"

namespace pursly {
namespace {

using test::make_tx;

struct Ledger {
  std::vector<Transaction> transactions;
  std::vector<Split> splits;
  std::vector<Category> categories;
  bool operator==(const Ledger&) const = default;
};

Ledger ledger_of(const Database& db) {
  Ledger l{db.list_all_transactions(), db.list_all_splits(), db.list_categories(TransactionType::Expense)};
  for (auto& c : db.list_categories(TransactionType::Income)) l.categories.push_back(std::move(c));
  return l;
}

class BackupValues : public test::TempDb {
 protected:
  // Every kind of value the importers take, and what an earlier version could have stored.
  void fill_hard_ledger() {
    const Id groceries = category_id("Groceries");
    const Id travel = category_id("Travel");
    NewCategory coffee;
    coffee.name = "Coffee";
    coffee.transaction_type = TransactionType::Expense;
    coffee.parent_id = category_id("Food and Dining");
    const Id coffee_id = db_->insert_category(coffee);
    const auto E = TransactionType::Expense;
    Database::TransactionExtras thirds;
    thirds.splits = {
        {groceries, 3.335, std::nullopt}, {travel, 3.335, "train"}, {coffee_id, 3.33, std::nullopt}};
    thirds.tag_names = {"shared"};
    db_->insert_transaction_full(make_tx(10, E, groceries, make_date(2024, 3, 1), "thirds"), thirds);
    db_->insert_transaction(make_tx(0.004, E, groceries, make_date(2024, 3, 2)));
    db_->insert_transaction(
        make_tx(12.345, E, travel, make_date(2024, 3, 3), std::nullopt, std::nullopt, "KWD", 3.25));
    db_->insert_transaction(make_tx(0.1 + 0.2, E, coffee_id, make_date(2024, 3, 4)));
    db_->insert_transaction(make_tx(12.499, E, groceries, make_date(2024, 3, 5)));
    db_->insert_transaction(make_tx(1e12, TransactionType::Income,
                                    category_id("Salary", TransactionType::Income), make_date(1900, 1, 1)));
    db_->insert_transaction(make_tx(1, E, groceries, make_date(2100, 12, 31)));
    // Stored by the importers of an earlier version.
    db_->insert_transaction(make_tx(2, E, groceries, make_date(1850, 6, 1)));
    db_->insert_transaction(make_tx(3, E, groceries, make_date(24, 1, 5)));
    db_->set_budget(groceries, "2024-03", 250.125, true);
  }
};

TEST_F(BackupValues, TheHardLedgerComesBackWhole) {
  fill_hard_ledger();
  const Ledger before = ledger_of(*db_);
  const auto archive = dir_ / "b.pursly";
  const BackupMeta made = create_backup(*db_, archive);
  EXPECT_EQ(made.transaction_count, 9);
  EXPECT_EQ(preview_backup(archive).left_out, 0);
  restore_backup(archive, *db_);
  reopen();
  EXPECT_EQ(ledger_of(*db_), before);
  EXPECT_EQ(db_->get_budget(category_id("Groceries"), "2024-03")->amount, 250.125);
}

TEST_F(BackupValues, RowsThatReferToNothingAreLeftOutAndCounted) {
  fill_hard_ledger();
  // Deleted outside the program, with the references off: three split lines and a tag link are
  // left without their transaction.
  Id thirds = 0;
  for (const auto& t : db_->list_all_transactions())
    if (t.note == "thirds") thirds = t.id;
  ASSERT_EQ(db_->get_splits(thirds).size(), 3u);
  db_->execute_raw("PRAGMA foreign_keys=OFF;");
  db_->prepare("DELETE FROM transactions WHERE id = ?1").bind_all(thirds).run();
  db_->execute_raw("PRAGMA foreign_keys=ON;");
  Ledger want = ledger_of(*db_);
  want.splits.clear();

  const auto archive = dir_ / "b.pursly";
  const BackupMeta made = create_backup(*db_, archive);
  EXPECT_EQ(made.transaction_count, 8);
  const BackupMeta shown = preview_backup(archive);
  EXPECT_EQ(shown.left_out, 4);  // three split lines and a tag link
  EXPECT_EQ(shown.transaction_count, 8);
  const RestoreResult restored = restore_backup(archive, *db_);
  EXPECT_EQ(restored.meta.left_out, 4);
  reopen();
  EXPECT_EQ(ledger_of(*db_), want);
  EXPECT_EQ(count_rows("transaction_tags"), 0);
}

}  // namespace
}  // namespace pursly
