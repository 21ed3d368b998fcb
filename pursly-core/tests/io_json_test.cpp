// JSON export document: layout, round trips through import in both modes, reader messages.
#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <sstream>
#include <streambuf>

#include "io/export_json.hpp"
#include "io/import_json.hpp"
#include "io_test_support.hpp"
#include "model/model_json.hpp"
#include "support/temp_db.hpp"

namespace pursly {
namespace {

using test::TempDb;
using test::TempDir;

// Takes year, month and day in that order, so d(2024, 2, 29) is the last day of February in a leap
// year.
Date d(int y, unsigned m, unsigned day) {
  return make_date(y, m, day);
}

// Exports into memory. The optional count receives what export_json returns, which is the number
// of transactions: with the data of populate() it is 3, although two budgets and two recurring
// rules are written as well.
std::string export_text(const Database& db, std::size_t* count = nullptr) {
  std::ostringstream out;
  std::size_t n = export_json(db, out);
  if (count) *count = n;
  return out.str();
}

// A transaction as the import keeps it: everything but ids, creation time and the category id,
// which is compared through the category's name.
struct Kept {
  double amount;
  TransactionType type;
  // The bare name without its parents, so two categories called "Coffee" under different parents
  // look equal here. Where that matters, LedgerView adds the whole path.
  std::string category;
  std::string currency;
  double rate;
  std::optional<std::string> note;
  Date date;
  std::optional<std::string> payee;
  // Doubles are compared exactly, with no tolerance: a rate of 1.0842 has to come back from the
  // JSON text as the very same value.
  bool operator==(const Kept&) const = default;
};

// Keeps the order of list_all_transactions, so comparing two of these vectors also compares the
// order of the ledger. Take the snapshot before a replace import, as that empties the table it
// reads.
std::vector<Kept> kept(const Database& db) {
  std::vector<Kept> out;
  for (const auto& t : db.list_all_transactions())
    out.push_back({t.amount, t.transaction_type, db.get_category(t.category_id).name, t.currency,
                   t.exchange_rate, t.note, t.date, t.payee});
  return out;
}

// Fixture for the tests below. A new store already holds 20 categories but no transactions; tests
// that need a ledger call populate() themselves, the others build their own rows or documents.
class JsonExportTest : public TempDb {
 protected:
  // A ledger with a user category under a parent, both kinds of transaction, a budget and two
  // recurring rules (one paused, one already booked once and linked to its transaction).
  void populate() {
    groceries = category_id("Groceries");
    salary = category_id("Salary", TransactionType::Income);
    // Icon, colour, sort order and parent are all set, so that the replace test notices if any one
    // of them gets lost on the way.
    NewCategory c;
    c.name = "Coffee & Tea";
    c.icon = "tabler-coffee";
    c.color = "#aa5500";
    c.sort_order = 40;
    c.parent_id = groceries;
    coffee = db_->insert_category(c);

    // A monthly rule that starts on the 31st and was last booked on 29 February, the end of that
    // month in 2024. It stays active, which puts it at index 0 of list_recurring(false), where the
    // tests look for it.
    NewRecurringTransaction rent;
    rent.amount = 950.0;
    rent.category_id = groceries;
    rent.currency = "EUR";
    rent.note = "Rent";
    rent.frequency = Frequency::Monthly;
    rent.start_date = d(2024, 1, 31);
    rent.is_bill = true;
    rent.reminder_days = 5;
    rent_id = db_->insert_recurring(rent);
    // The last booked date is set in a second step, on the stored rule. The replace test compares
    // whole rules, so this date has to survive the import too.
    db_->update_recurring_last_generated(rent_id, d(2024, 2, 29));

    // The rule that gets paused. It covers what the rent rule leaves out: income, an end date and
    // a resume date. As a paused rule it is listed after the active one.
    NewRecurringTransaction pay;
    pay.amount = 3000.0;
    pay.transaction_type = TransactionType::Income;
    pay.category_id = salary;
    pay.frequency = Frequency::Biweekly;
    pay.start_date = d(2024, 1, 5);
    pay.end_date = d(2025, 1, 5);
    Id pay_id = db_->insert_recurring(pay);
    db_->pause_recurring_with_resume(pay_id, d(2024, 6, 1));

    // The quotes and the accented letters make the writer escape and encode text, and the rate has
    // four decimals, so a rounded or shortened number would show.
    NewTransaction t;
    t.amount = 12.5;
    t.category_id = coffee;
    t.currency = "EUR";
    t.exchange_rate = 1.0842;
    t.note = "flat white \"large\"";
    t.payee = "Café Zoë";
    t.date = d(2024, 2, 3);
    db_->insert_transaction(t);

    // The booked occurrence of the rent rule, which must be stored first to have an id. No other
    // transaction here has the amount 950; the replace test finds the row by it and the rollback
    // test aims its trigger at it.
    NewTransaction r;
    r.amount = 950.0;
    r.category_id = groceries;
    r.currency = "EUR";
    r.date = d(2024, 2, 29);
    r.recurring_id = rent_id;
    db_->insert_transaction(r);

    // Inserted last but dated earliest. The layout test expects it as the first record, which
    // shows that the export goes by date and not by order of insertion.
    NewTransaction i;
    i.amount = 3000.0;
    i.transaction_type = TransactionType::Income;
    i.category_id = salary;
    i.date = d(2024, 1, 19);
    db_->insert_transaction(i);

    // The later month is set first, yet the export is expected to start its budgets with 2024-01,
    // so the list cannot simply follow the order of insertion.
    db_->set_budget(coffee, "2024-02", 60.0, true);
    db_->set_budget(groceries, "2024-01", 400.25, false);
  }

  // Filled by populate() and 0 before it. After a replace import they may no longer match the
  // stored rows, so look categories up by name again.
  Id groceries = 0, salary = 0, coffee = 0, rent_id = 0;
};

TEST_F(JsonExportTest, DocumentHasTheFourListsInOrderAndStandardLayout) {
  populate();
  std::size_t count = 0;
  std::string text = export_text(*db_, &count);
  EXPECT_EQ(count, 3u);

  // The same lists as one ordered document, pretty-printed in one go, give the same bytes.
  nlohmann::ordered_json doc;
  // ordered_json keeps keys in the order they are assigned. A plain nlohmann::json sorts them by
  // name and would put "budgets" first.
  doc["transactions"] = db_->list_all_transactions();
  doc["categories"] = db_->list_categories();
  doc["budgets"] = db_->list_all_budgets();
  // The argument false asks for paused rules as well; with the active ones alone the salary rule
  // would be missing from the comparison.
  doc["recurring"] = db_->list_recurring(false);
  EXPECT_EQ(text, doc.dump(2));
  // The text ends at the closing brace, with no newline after it.
  EXPECT_EQ(text.back(), '}');

  // Parsed as ordered_json for the same reason: a sorted document would hide a wrong order of the
  // four lists.
  auto parsed = nlohmann::ordered_json::parse(text);
  std::vector<std::string> keys;
  for (auto it = parsed.begin(); it != parsed.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"transactions", "categories", "budgets", "recurring"}));

  // Oldest first; doubles in their shortest exact form, whole ones with ".0".
  const auto& first = parsed["transactions"][0];
  EXPECT_EQ(first["date"], "2024-01-19");
  EXPECT_EQ(first["transaction_type"], "Income");
  EXPECT_TRUE(first["note"].is_null());
  // These look at the raw text because a parsed 3000 and 3000.0 compare equal. The comma in the
  // pattern marks the end of the number, so "3000.00" would not match.
  EXPECT_NE(text.find("\"amount\": 3000.0,"), std::string::npos);
  EXPECT_NE(text.find("\"exchange_rate\": 1.0842,"), std::string::npos);
  EXPECT_NE(text.find("\"amount\": 400.25,"), std::string::npos);
  // Expense categories before income ones; the recurring list has active rules first.
  EXPECT_EQ(parsed["categories"].front()["transaction_type"], "Expense");
  EXPECT_EQ(parsed["categories"].back()["transaction_type"], "Income");
  EXPECT_EQ(parsed["recurring"][0]["active"], true);
  EXPECT_EQ(parsed["recurring"][1]["frequency"], "Biweekly");
  EXPECT_EQ(parsed["recurring"][1]["resume_date"], "2024-06-01");
  EXPECT_EQ(parsed["budgets"][0]["month"], "2024-01");
}

TEST_F(JsonExportTest, EmptyStoreWritesFourEmptyArrays) {
  // A new store comes with its default categories, so they have to go before all four lists are
  // empty.
  db_->execute_raw("DELETE FROM categories");
  // Starts at 7 so that the zero checked below must have been written by the export.
  std::size_t count = 7;
  EXPECT_EQ(export_text(*db_, &count),
            "{\n  \"transactions\": [],\n  \"categories\": [],\n  \"budgets\": [],\n  \"recurring\": []\n}");
  EXPECT_EQ(count, 0u);
}

TEST_F(JsonExportTest, TextThatIsNotUtf8IsWrittenWithReplacementCharacters) {
  add_transaction(5, TransactionType::Expense, category_id("Groceries"), "2024-03-01");
  // SQLite's cast from a blob to TEXT keeps the bytes as they are, which gets a lone FF, a byte
  // UTF-8 never uses, into the note between "ab" and "c".
  db_->execute_raw("UPDATE transactions SET note = CAST(X'6162FF63' AS TEXT)");
  std::string text = export_text(*db_);
  // The FF byte becomes U+FFFD, three bytes in UTF-8. The literal is split before the "c" because
  // a hex escape takes in all hex digits that follow, and "c" is one of them.
  EXPECT_NE(text.find("\"note\": \"ab\xEF\xBF\xBD"
                      "c\""),
            std::string::npos);
  // The reader refuses text that is not UTF-8, so an export that passed the byte through could not
  // be imported again.
  EXPECT_NO_THROW(parse_export_document(text));
}

// A stream that accepts a few bytes, then fails.
class FailingBuf : public std::streambuf {
 protected:
  // Adds up the sizes of all block writes and refuses from the one that takes the total past 64:
  // of two writes of 40 bytes the first passes and the second, at 80, returns 0. The stream sees a
  // short write and goes bad. Refused bytes count too, so later blocks fail as well.
  std::streamsize xsputn(const char*, std::streamsize n) override { return (written_ += n) > 64 ? 0 : n; }
  // Single characters are accepted and not counted. The inherited version reports end of file,
  // which would make the stream fail at the very first character.
  int overflow(int c) override { return c; }

 private:
  std::streamsize written_ = 0;
};

TEST_F(JsonExportTest, StreamFailureIsAJsonError) {
  {
    // One transaction around the 400 inserts saves a commit for each row. The rows make the export
    // far longer than the 64 bytes the buffer takes.
    SqlTransaction tx(*db_);
    for (int i = 0; i < 400; ++i)
      add_transaction(i + 1, TransactionType::Expense, category_id("Groceries"), "2024-03-01");
    tx.commit();
  }
  FailingBuf buf;
  std::ostream out(&buf);
  try {
    // By default an ostream only sets a flag when a write fails and throws nothing, so the
    // exporter has to check its stream to report this.
    export_json(*db_, out);
    FAIL() << "no error";
  } catch (const IoError& e) {
    EXPECT_EQ(e.kind(), IoError::Kind::Json);
    // rfind with position 0 only tests the start of the text, so the wording after the prefix is
    // left open.
    EXPECT_EQ(std::string(e.what()).rfind("JSON error: ", 0), 0u) << e.what();
  }
}

TEST_F(JsonExportTest, ReplaceImportRestoresLedgerBudgetsAndRules) {
  populate();
  std::string text = export_text(*db_);
  auto before = kept(*db_);
  auto rules_before = db_->list_recurring(false);

  // Something the document does not hold goes with the reset.
  db_->insert_rule("note", "coffee", coffee, 1);
  auto result = import_json_content(*db_, text, false);
  EXPECT_EQ(result.inserted, 3u);
  EXPECT_EQ(result.skipped_unknown_category, 0u);
  EXPECT_EQ(kept(*db_), before);
  EXPECT_TRUE(db_->list_rules().empty());

  // Categories come back by name under their parents; imported ones are user categories.
  auto cats = db_->list_categories(TransactionType::Expense);
  auto it =
      std::find_if(cats.begin(), cats.end(), [](const Category& c) { return c.name == "Coffee & Tea"; });
  ASSERT_NE(it, cats.end());
  EXPECT_FALSE(it->is_default);
  // Looked up afresh, since the reset may have given "Groceries" another id than the one the
  // fixture holds.
  EXPECT_EQ(it->parent_id, category_id("Groceries"));
  EXPECT_EQ(it->icon, "tabler-coffee");
  EXPECT_EQ(it->color, "#aa5500");
  EXPECT_EQ(it->sort_order, 40);
  // The 20 default categories plus "Coffee & Tea". Defaults in the document are matched with those
  // the reset put back and not added a second time.
  EXPECT_EQ(db_->list_categories().size(), 21u);

  // Budgets and rules are kept, pointing at the restored categories.
  auto budget = db_->get_budget(it->id, "2024-02");
  ASSERT_TRUE(budget);
  EXPECT_EQ(budget->amount, 60.0);
  EXPECT_TRUE(budget->rollover);
  EXPECT_EQ(db_->list_all_budgets().size(), 2u);

  auto rules = db_->list_recurring(false);
  ASSERT_EQ(rules.size(), rules_before.size());
  // Pairs the rules by position, which works because both lists have the active rule first. Only
  // the two ids are taken from the imported rule; all other fields, among them the last booked,
  // end and resume dates, must equal the old ones.
  for (std::size_t i = 0; i < rules.size(); ++i) {
    RecurringTransaction expected = rules_before[i];
    expected.id = rules[i].id;
    expected.category_id = rules[i].category_id;
    EXPECT_EQ(rules[i], expected);
  }
  EXPECT_EQ(db_->get_category(rules[0].category_id).name, "Groceries");
  EXPECT_EQ(db_->get_category(rules[1].category_id).name, "Salary");
  // The booked occurrence still belongs to its rule.
  auto rows = db_->list_all_transactions();
  auto booked =
      std::find_if(rows.begin(), rows.end(), [](const Transaction& t) { return t.amount == 950.0; });
  ASSERT_NE(booked, rows.end());
  // Rule ids can change in the import, so the link has to be translated to the new id. Index 0 is
  // the rent rule, the only active one.
  EXPECT_EQ(booked->recurring_id, rules[0].id);
}

TEST_F(JsonExportTest, ReplaceImportIntoAnotherStoreMapsCategoriesByName) {
  populate();
  std::string text = export_text(*db_);
  auto before = kept(*db_);

  // Declared before the database that lives in it, so it is destroyed after it.
  TempDir other_dir;
  auto other = Database::open(other_dir / "pursly.db");
  // Different ids on the other side.
  NewCategory filler;
  filler.name = "Filler";
  other->insert_category(filler);
  auto result = import_json_content(*other, text, false);
  EXPECT_EQ(result.inserted, 3u);
  EXPECT_EQ(kept(*other), before);
  EXPECT_EQ(other->list_all_budgets().size(), 2u);
  for (const auto& b : other->list_all_budgets())
    EXPECT_EQ(other->get_category(b.category_id).name, b.month == "2024-02" ? "Coffee & Tea" : "Groceries");
}

// The whole ledger as a reader sees it, with every id replaced by what it names: categories by
// their path ("Groceries/Coffee"), so two stores compare field by field.
struct LedgerView {
  struct Line {
    Kept kept;
    std::string category_path;
    // Path of the split's category, amount and note, compared in the order get_splits returns
    // them.
    std::vector<std::tuple<std::string, double, std::optional<std::string>>> splits;
    std::vector<std::string> tags;
    bool operator==(const Line&) const = default;
  };
  std::vector<Line> lines;
  // Type, path, icon, colour, default flag and sort order. A tuple has a ready-made ordering,
  // which ledger_view needs for sorting.
  std::vector<std::tuple<TransactionType, std::string, std::optional<std::string>, std::optional<std::string>,
                         bool, int>>
      categories;
  bool operator==(const LedgerView&) const = default;
};

// Climbs from the category to its root, one lookup a level, and joins the names with slashes: the
// deepest one in the round trip test gives "Food and Dining/Coffee/Espresso". It ends only if the
// parent links form no loop.
std::string category_path(const Database& db, Id id) {
  Category c = db.get_category(id);
  return c.parent_id ? category_path(db, *c.parent_id) + "/" + c.name : c.name;
}

// rows and kept() read the same list, so index i means the same transaction in both as long as
// nothing writes in between.
LedgerView ledger_view(const Database& db) {
  LedgerView v;
  auto rows = db.list_all_transactions();
  auto k = kept(db);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    LedgerView::Line line{k[i], category_path(db, rows[i].category_id), {}, {}};
    for (const auto& s : db.get_splits(rows[i].id))
      line.splits.emplace_back(category_path(db, s.category_id), s.amount, s.note);
    for (const auto& t : db.get_transaction_tags(rows[i].id)) line.tags.push_back(t.name);
    v.lines.push_back(std::move(line));
  }
  for (const auto& c : db.list_categories())
    v.categories.emplace_back(c.transaction_type, category_path(db, c.id), c.icon, c.color, c.is_default,
                              c.sort_order);
  // Sorted because the stored order of categories may differ between two stores. The lines stay
  // unsorted, so the order of transactions is part of the comparison.
  std::sort(v.categories.begin(), v.categories.end());
  return v;
}

TEST_F(JsonExportTest, TreeSplitsAndTagsSurviveTheRoundTrip) {
  populate();
  // Two sub-categories of one name under different parents, and one a level deeper.
  const Id food = category_id("Food and Dining");
  // One object is reused for all three inserts, and fields not set again carry over: "Espresso"
  // also gets sort order 2. An import that went by name alone would fold the two "Coffee"
  // categories into one.
  NewCategory c;
  c.name = "Coffee";
  c.parent_id = groceries;
  const Id beans = db_->insert_category(c);
  c.parent_id = food;
  c.sort_order = 2;
  const Id cafe = db_->insert_category(c);
  c.name = "Espresso";
  c.parent_id = cafe;
  const Id espresso = db_->insert_category(c);

  NewTransaction t;
  t.amount = 20.0;
  t.category_id = cafe;
  t.date = d(2024, 3, 1);
  Database::TransactionExtras extras;
  extras.tag_names = {"work", "trip"};
  // The split lines add up to the amount, 7.5 + 12.5 = 20, and lie in other categories than the
  // transaction itself, so a mix-up of the two would show.
  extras.splits = {{beans, 7.5, std::string("beans")}, {espresso, 12.5, std::nullopt}};
  db_->insert_transaction_full(t, extras);
  t.category_id = beans;
  t.amount = 4.0;
  db_->insert_transaction_full(t, {.tag_names = {"trip"}, .splits = {}, .attachments = {}});
  const LedgerView source = ledger_view(*db_);
  ASSERT_EQ(source.lines.size(), 5u);
  const std::string text = export_text(*db_);
  // Only transactions with split lines or tags carry the extra keys.
  const auto written = nlohmann::json::parse(text);
  for (const auto& record : written["transactions"])
    EXPECT_EQ(record.size(), record.contains("tags") ? (record.contains("splits") ? 13u : 12u) : 11u);

  // A fresh store gets the same ledger: tree, split lines and tags included.
  TempDir other_dir;
  auto fresh = Database::open(other_dir / "pursly.db");
  EXPECT_EQ(import_json_content(*fresh, text, false).inserted, 5u);
  EXPECT_EQ(ledger_view(*fresh), source);
  // Comparing lengths works only while ids have the same number of digits in both stores; an id
  // going from 9 to 10 would add a character.
  EXPECT_EQ(export_text(*fresh).size(), text.size());  // same document up to ids and stamps

  // Merged back into its source it adds nothing, not even a category.
  auto merged = import_json_content(*db_, text, true);
  EXPECT_EQ(merged.inserted, 0u);
  EXPECT_EQ(ledger_view(*db_), source);
  // The text also holds ids and creation times, so equal text means that no row was deleted and
  // written anew.
  EXPECT_EQ(export_text(*db_), text);

  // A document from before the extra keys still reads, without split lines or tags.
  auto old = nlohmann::ordered_json::parse(text);
  // Erasing a key that a record does not have does nothing, so the plain records need no check.
  for (auto& record : old["transactions"]) record.erase("splits"), record.erase("tags");
  TempDir old_dir;
  auto from_old = Database::open(old_dir / "pursly.db");
  EXPECT_EQ(import_json_content(*from_old, old.dump(2), false).inserted, 5u);
  EXPECT_EQ(from_old->list_all_splits().size(), 0u);
  EXPECT_EQ(from_old->list_all_transaction_tags().size(), 0u);
  // Only the categories are compared, as the lines must differ once split lines and tags are gone.
  EXPECT_EQ(ledger_view(*from_old).categories, source.categories);
}

TEST_F(JsonExportTest, MergeImportOfUnchangedStoreAddsNothing) {
  populate();
  std::string text = export_text(*db_);
  auto result = import_json_content(*db_, text, true);
  EXPECT_EQ(result.inserted, 0u);
  EXPECT_EQ(export_text(*db_), text);
}

// A sub-cent row is found by its own export, and a fresh import keeps it as it is.
TEST_F(JsonExportTest, MergeFindsSubCentRowsByTheirExactAmount) {
  populate();
  // The front row is the salary of 3000.0. The change is less than half a cent, so a comparison by
  // rounded cents could not tell the two amounts apart.
  set_stored_amount(db_->list_all_transactions().front().id, 3000.004);
  const std::string text = export_text(*db_);
  EXPECT_EQ(import_json_content(*db_, text, true).inserted, 0u);
  EXPECT_EQ(export_text(*db_), text);

  TempDir other_dir;
  auto fresh = Database::open(other_dir / "pursly.db");
  EXPECT_EQ(import_json_content(*fresh, text, false).inserted, 3u);
  EXPECT_EQ(fresh->list_all_transactions().front().amount, 3000.004);
  EXPECT_EQ(import_json_content(*fresh, text, true).inserted, 0u);
}

TEST_F(JsonExportTest, MergeImportAddsNewCategoriesAndTransactionsOnly) {
  // Category 70 matches the stored expense category, 71 has no match and is created, and 99 is not
  // in the document, so its transaction is skipped. The records also leave out optional keys,
  // write a date without leading zeros, give whole numbers for amounts and carry keys the reader
  // has to ignore.
  const std::string doc = R"({
  "transactions": [
    {"id": 9, "amount": -4.25, "transaction_type": "Expense", "category_id": 70, "currency": "GBP",
     "exchange_rate": 1.17, "date": "2024-05-02", "created_at": "x"},
    {"id": 10, "amount": 8, "transaction_type": "Income", "category_id": 71, "currency": "USD",
     "exchange_rate": 1, "note": "n", "date": "2024-5-3", "created_at": "x", "recurring_id": 4, "payee": "p"},
    {"id": 11, "amount": 1, "transaction_type": "Expense", "category_id": 99, "currency": "USD",
     "exchange_rate": 1, "date": "2024-05-04", "created_at": "x"}
  ],
  "categories": [
    {"id": 70, "name": "Groceries", "transaction_type": "Expense", "is_default": true, "sort_order": 0},
    {"id": 71, "name": "Groceries", "transaction_type": "Income", "is_default": false, "sort_order": 3,
     "parent_id": 70, "extra": [1, 2]},
    {"id": 72, "name": "Groceries", "transaction_type": "Income", "is_default": false, "sort_order": 4}
  ],
  "budgets": [{"id": 1, "category_id": 70, "amount": 5, "month": "2024-05", "rollover": false}],
  "recurring": [],
  "version": 3
})";
  auto before_income = db_->list_categories(TransactionType::Income).size();
  auto result = import_json_content(*db_, doc, true);
  EXPECT_EQ(result.inserted, 2u);
  EXPECT_EQ(result.skipped_unknown_category, 1u);
  // The income "Groceries" is new; the second record of the same name and type adds nothing.
  auto income = db_->list_categories(TransactionType::Income);
  EXPECT_EQ(income.size(), before_income + 1);
  auto added =
      std::find_if(income.begin(), income.end(), [](const Category& c) { return c.name == "Groceries"; });
  ASSERT_NE(added, income.end());
  // Sort order 3 belongs to record 71, so the first of the two was stored; 72 has 4. Its parent,
  // 70, is an expense category, and the new one is expected without a parent.
  EXPECT_EQ(added->sort_order, 3);
  EXPECT_FALSE(added->parent_id);

  auto rows = db_->list_all_transactions();
  ASSERT_EQ(rows.size(), 2u);
  // The sign is kept as the document gives it.
  EXPECT_EQ(rows[0].amount, -4.25);
  EXPECT_EQ(rows[0].category_id, category_id("Groceries"));
  EXPECT_FALSE(rows[0].note);
  EXPECT_FALSE(rows[0].payee);
  EXPECT_EQ(rows[1].category_id, added->id);
  EXPECT_EQ(rows[1].date, d(2024, 5, 3));
  // The record names rule 4, but the document lists no rules, so the link is dropped.
  EXPECT_FALSE(rows[1].recurring_id);
  // Merge mode stores no budget.
  EXPECT_TRUE(db_->list_all_budgets().empty());
}

TEST_F(JsonExportTest, ReplaceImportKeepsOnlyBudgetsItCanPlace) {
  // Only the first budget can be placed: month 13 does not exist, "March" is not in year-month
  // form, and category 6 is not in the document.
  const std::string doc = R"({"transactions": [], "recurring": [],
  "categories": [{"id": 5, "name": "Rent", "transaction_type": "Expense", "is_default": false, "sort_order": 0}],
  "budgets": [
    {"id": 1, "category_id": 5, "amount": 800, "month": "2024-03", "rollover": true},
    {"id": 2, "category_id": 5, "amount": 1, "month": "2024-13", "rollover": false},
    {"id": 3, "category_id": 5, "amount": 1, "month": "March", "rollover": false},
    {"id": 4, "category_id": 6, "amount": 1, "month": "2024-03", "rollover": false}
  ]})";
  // Zero transactions are no error here, because the document still brings a category and a
  // budget. A replace is refused only when there is nothing at all to store.
  EXPECT_EQ(import_json_content(*db_, doc, false).inserted, 0u);
  auto budgets = db_->list_all_budgets();
  ASSERT_EQ(budgets.size(), 1u);
  EXPECT_EQ(db_->get_category(budgets[0].category_id).name, "Rent");
  EXPECT_EQ(budgets[0].month, "2024-03");
  EXPECT_EQ(budgets[0].amount, 800.0);
  EXPECT_TRUE(budgets[0].rollover);
}

// Returns the message of an IoError, or "no error" if the import went through. Exceptions of other
// types are not caught and fail the test. The default is replace mode.
std::string import_error(const Database& db, const std::string& text, bool merge = false) {
  try {
    import_json_content(db, text, merge);
  } catch (const IoError& e) {
    return e.what();
  }
  return "no error";
}

TEST_F(JsonExportTest, EqualTransactionsOfOneDocumentAreAllKept) {
  const std::string doc = R"({"budgets": [], "recurring": [],
  "categories": [{"id": 5, "name": "Groceries", "transaction_type": "Expense", "is_default": true, "sort_order": 0}],
  "transactions": [
    {"id": 1, "amount": 3.2, "transaction_type": "Expense", "category_id": 5, "currency": "USD",
     "exchange_rate": 1, "date": "2024-02-03", "created_at": "x"},
    {"id": 2, "amount": 3.2, "transaction_type": "Expense", "category_id": 5, "currency": "USD",
     "exchange_rate": 1, "date": "2024-02-03", "created_at": "x"}
  ]})";
  // Duplicates are looked for among the rows stored before the import, so the equal pair goes in
  // whole. The second time each record needs a stored copy of its own, and there are two.
  // Comparing the whole result also checks that the other counters are zero.
  EXPECT_EQ(import_json_content(*db_, doc, true), (ImportResult{.inserted = 2}));
  EXPECT_EQ(import_json_content(*db_, doc, true), (ImportResult{.skipped_duplicate = 2}));
  EXPECT_EQ(count_rows("transactions"), 2);
}

TEST_F(JsonExportTest, ReplaceWithNothingToStoreChangesNothing) {
  populate();
  const std::string before = test::dump_database(*db_);
  // its one transaction names a category the document does not hold
  const std::string doc = R"({"budgets": [], "recurring": [], "categories": [],
  "transactions": [{"id": 1, "amount": 1, "transaction_type": "Expense", "category_id": 5, "currency": "USD",
     "exchange_rate": 1, "date": "2024-02-03", "created_at": "x"}]})";
  // Category 5 is looked up in the document's own list, which is empty, so a stored category that
  // happens to have this id does not help.
  EXPECT_EQ(import_error(*db_, doc),
            "IO error: the file holds nothing that can be imported (skipped 1 record(s) with an unknown category); "
            "the stored data was left as it was");
  // With nothing skipped there is no reason to give, so the part in brackets is left out.
  EXPECT_EQ(import_error(*db_, R"({"transactions": [], "categories": [], "budgets": [], "recurring": []})"),
            "IO error: the file holds nothing that can be imported; the stored data was left as it was");
  EXPECT_EQ(test::dump_database(*db_), before);
}


TEST_F(JsonExportTest, ReaderFaultsAreReportedAndChangeNothing) {
  populate();
  std::string good = export_text(*db_);
  // A record with all required keys and none of the optional ones. One case below cuts off its
  // closing brace to append a payee of the wrong type.
  const std::string tx =
      R"({"id":1,"amount":2,"transaction_type":"Expense","category_id":1,"currency":"USD","exchange_rate":1,)"
      R"("date":"2024-01-01","created_at":"c"})";
  struct Case {
    std::string doc;
    std::string error;
  };
  // The columns are part of the contract. A repeated key or unknown variant is reported at its
  // last character: the second "categories" ends at column 75. A missing field is reported just
  // before the closing brace, at 49 when the brace is the 50th character. A document that is no
  // object gives column 0.
  const Case cases[] = {
      {R"({"transactions":[],"categories":[],"recurring":[]})",
       "JSON error: missing field `budgets` at line 1 column 49"},
      {R"({"transactions":[],"categories":[],"budgets":[],"recurring":[],"categories":[]})",
       "JSON error: duplicate field `categories` at line 1 column 75"},
      {"[]", "JSON error: invalid type: sequence, expected struct ExportData at line 1 column 0"},
      {R"({"transactions":{},"categories":[],"budgets":[],"recurring":[]})",
       "JSON error: invalid type: map, expected a sequence at line 1 column 16"},
      {R"({"transactions":[{"id":1}],"categories":[],"budgets":[],"recurring":[]})",
       "JSON error: missing field `amount` at line 1 column 24"},
      {R"({"transactions":[)" + tx.substr(0, tx.size() - 1) +
           R"(,"payee":1}],"categories":[],"budgets":[],"recurring":[]})",
       "JSON error: invalid type: integer `1`, expected a string at line 1 column 162"},
      {R"({"transactions":[],"categories":[{"id":1,"name":"x","transaction_type":"expense","is_default":false,"sort_order":1}],"budgets":[],"recurring":[]})",
       "JSON error: unknown variant `expense`, expected `Expense` or `Income` at line 1 column 80"},
      {R"({"transactions":[],"categories":[],"budgets":[],"recurring":[{"frequency":"Fortnightly"}]})",
       "JSON error: unknown variant `Fortnightly`, expected one of `Daily`, `Weekly`, `Biweekly`, `Monthly`, "
       "`Yearly` at line 1 column 87"},
      {R"({"transactions":[],"categories":[],"budgets":[{"id":1,"category_id":1,"amount":1,"month":"2024-01"}],"recurring":[]})",
       "JSON error: missing field `rollover` at line 1 column 98"},
      {"{\"transactions\":[]", "JSON error: EOF while parsing an object at line 1 column 18"},
      {"{\"transactions\":[\"\xC3\"]}", "IO error: stream did not contain valid UTF-8"},
  };
  // Both modes must fail alike and leave the export unchanged. The last document also lacks
  // fields, but the UTF-8 error is the one expected, so the encoding has to be checked first.
  for (const auto& c : cases) {
    for (bool merge : {false, true}) {
      EXPECT_EQ(import_error(*db_, c.doc, merge), c.error) << c.doc;
      EXPECT_EQ(export_text(*db_), good) << c.doc;
    }
  }
}

TEST_F(JsonExportTest, FileErrorsAreIoErrors) {
  try {
    import_json(*db_, dir_ / "missing.json", false);
    FAIL();
  } catch (const IoError& e) {
    EXPECT_EQ(std::string(e.what()), "IO error: No such file or directory");
  }
  // The 20 default categories alone would also be there after a reset; the error text above is
  // what shows that the read failed.
  EXPECT_EQ(count_rows("categories"), 20);
}

TEST_F(JsonExportTest, AStoreFailureRollsTheWholeImportBack) {
  populate();
  std::string text = export_text(*db_);
  // The third transaction of the document cannot be stored.
  db_->execute_raw(
      "CREATE TRIGGER refuse BEFORE INSERT ON transactions WHEN NEW.amount = 950 "
      "BEGIN SELECT RAISE(ABORT, 'refused'); END;");
  // The deletion gives merge mode something to insert. A 950 row still in the store would count as
  // a duplicate and never reach the trigger. Now 3000 goes in first, 12.5 is there already, and
  // 950 fails with one insert to undo.
  db_->execute_raw("DELETE FROM transactions WHERE amount IN (950, 3000)");
  std::string before = export_text(*db_);
  // The second round relies on the first having restored the store completely.
  for (bool merge : {false, true}) {
    EXPECT_EQ(import_error(*db_, text, merge), "Database error: refused");
    EXPECT_EQ(export_text(*db_), before);
  }
}

TEST_F(JsonExportTest, ImportReadsTheFileItWasGiven) {
  populate();
  auto path = dir_ / "pursly-export.json";
  // Written as raw bytes, so the file holds exactly the exported text.
  test::write_file_bytes(path, export_text(*db_));
  auto before = kept(*db_);
  EXPECT_EQ(import_json(*db_, path, false).inserted, 3u);
  EXPECT_EQ(kept(*db_), before);
}

}  // namespace
}  // namespace pursly
