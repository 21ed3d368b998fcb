// Categories, templates and categorisation rules on real database files.
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include "support/temp_db.hpp"

namespace pursly {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Shared ground for the tests below: a temporary database file whose seeded categories are already
// in place, with the ids of three of them looked up by name so that tests need not rely on fixed
// numbers.
class CategoriesTest : public test::TempDb {
 protected:
  // The base set-up has to run first, because the lookups read the seeded rows. Salary is looked
  // up with its type because it is an income category, while the other two use the default of the
  // helper.
  void SetUp() override {
    TempDb::SetUp();
    food = category_id("Food and Dining");
    transport = category_id("Transport");
    salary = category_id("Salary", TransactionType::Income);
  }

  // The default sort order of 100 lies above every seeded one (expense seeds run from 0 to 13), so
  // a category added without an explicit order lists last within its type. Returns the id of the
  // new row.
  Id add_category(const std::string& name, TransactionType type = TransactionType::Expense, int sort_order = 100,
                  std::optional<Id> parent = std::nullopt) const {
    NewCategory c;
    c.name = name;
    c.icon = "tabler-star";
    c.color = "#123abc";
    c.transaction_type = type;
    c.sort_order = sort_order;
    c.parent_id = parent;
    return db_->insert_category(c);
  }

  // Keeps the order of the input, so a matcher such as ElementsAre checks the listing order as
  // well as the names.
  std::vector<std::string> names(const std::vector<Category>& cats) const {
    std::vector<std::string> out;
    for (const auto& c : cats) out.push_back(c.name);
    return out;
  }

  Id food = 0, transport = 0, salary = 0;
};

// A fresh file holds 14 expense and 6 income categories; with the one added here that makes 15 and
// 6, or 21 in all.
TEST_F(CategoriesTest, ListingOrder) {
  Id mine = add_category("Pets");
  auto all = db_->list_categories();
  // An assertion that stops the test, since index 14 is read further down.
  ASSERT_EQ(all.size(), 21u);
  // Every expense category (by sort order, the new one last) before every income one.
  for (std::size_t i = 0; i < all.size(); ++i) {
    // Indexes 0 to 14 must be expense and 15 to 20 income.
    auto want = i < 15 ? TransactionType::Expense : TransactionType::Income;
    EXPECT_EQ(all[i].transaction_type, want) << i;
    // Sort orders are compared within one type. At index 15 the type changes and the numbering
    // starts again, from 100 for the new category down to 0 for the first income one, so that pair
    // is skipped.
    if (i > 0 && all[i].transaction_type == all[i - 1].transaction_type) {
      EXPECT_LE(all[i - 1].sort_order, all[i].sort_order) << i;
    }
  }
  EXPECT_EQ(all[14].id, mine);

  auto income = db_->list_categories(TransactionType::Income);
  EXPECT_THAT(names(income), ElementsAre("Salary", "Freelance", "Investment", "Gift", "Refund", "Other"));
  auto expense = db_->list_categories(TransactionType::Expense);
  ASSERT_EQ(expense.size(), 15u);
  EXPECT_EQ(expense.front().name, "Food and Dining");
  EXPECT_EQ(expense.back().name, "Pets");
  EXPECT_TRUE(expense.front().is_default);
  EXPECT_FALSE(expense.back().is_default);
}

// Covers a round trip of one row, the fields an update may touch, and the errors for an unknown id
// and an unknown parent.
TEST_F(CategoriesTest, InsertGetAndUpdate) {
  Id parent = add_category("Car");
  Id child = add_category("Fuel", TransactionType::Expense, 100, parent);
  auto got = db_->get_category(child);
  // Comparing the whole struct also catches a column that is read into the wrong field, and shows
  // that an inserted category is not marked as a default.
  EXPECT_EQ(got, (Category{child, "Fuel", "tabler-star", "#123abc", TransactionType::Expense, false, 100, parent}));

  // Update writes name, icon, colour and order only.
  Category seeded = db_->get_category(salary);
  // The edit changes every field except the id. Type, default flag and parent are changed too, so
  // that the comparison below proves the update leaves them alone.
  Category edit = seeded;
  edit.name = "Wages";
  edit.icon = std::nullopt;
  edit.color = "#00ff00";
  edit.sort_order = 7;
  edit.transaction_type = TransactionType::Expense;
  edit.is_default = false;
  edit.parent_id = parent;
  db_->update_category(edit);
  // Starting from the seeded row means the three ignored fields are expected to keep their stored
  // values.
  Category want = seeded;
  want.name = "Wages";
  want.icon = std::nullopt;
  want.color = "#00ff00";
  want.sort_order = 7;
  EXPECT_EQ(db_->get_category(salary), want);

  try {
    db_->get_category(999999);
    // FAIL returns from the test without throwing, so the handler below cannot mistake it for the
    // expected error.
    FAIL() << "expected no-row error";
  } catch (const DatabaseError& e) {
    EXPECT_EQ(e.kind(), DatabaseError::Kind::NoRow);
  }
  // The parent column references categories, so a parent id without a row is refused on insert.
  EXPECT_THROW(add_category("Orphan", TransactionType::Expense, 100, 999999), DatabaseError);
}

// The struct read before the delete still carries the old id, as a page left open would. Updating
// it must report the missing row and not pass silently.
TEST_F(CategoriesTest, UpdateOfACategoryThatIsGoneIsRefused) {
  Id gone = add_category("Gone");
  Category stale = db_->get_category(gone);
  db_->delete_category(gone);
  stale.name = "Back";
  // An update that fell back to inserting would bring the category back, which the row count would
  // show.
  const auto before = count_rows("categories");
  try {
    db_->update_category(stale);
    FAIL() << "expected no-row error";
  } catch (const DatabaseError& e) {
    EXPECT_EQ(e.kind(), DatabaseError::Kind::NoRow);
  }
  EXPECT_EQ(count_rows("categories"), before);
  // Writing the same values again still counts as a change of that row.
  Category same = db_->get_category(salary);
  EXPECT_NO_THROW(db_->update_category(same));
}

// Runs one cycle for each kind of reference: no uses, add one, count one, delete refused with
// nothing changed, remove it, delete accepted. A new table that references categories needs an
// entry here.
TEST_F(CategoriesTest, DeleteOfCategoryInUseIsRefusedWhole) {
  // Each way a category can be referred to, with the SQL that adds and removes the reference.
  struct Referrer {
    const char* what;
    std::function<void(Id)> add;
    std::function<void()> remove;
  };
  // The statement takes the category id as its one parameter, ?1.
  auto exec = [this](const std::string& sql, Id cat) { db_->prepare(sql).bind_all(cat).run(); };
  // The split line needs a transaction that does not itself use the category under test, so this
  // one is booked on food. Its amount of 1 keeps it clear of the clean-up that deletes
  // transactions with amount 5.
  Id tx_for_split = add_transaction(1, TransactionType::Expense, food, "2026-03-05");
  const Referrer referrers[] = {
      {"transaction", [&](Id c) { add_transaction(5, TransactionType::Expense, c, "2026-03-05"); },
       [&] { db_->execute_raw("DELETE FROM transactions WHERE amount = 5"); }},
      {"split line", [&](Id c) { db_->insert_splits(tx_for_split, {{c, 1, {}}}); },
       [&] { db_->delete_splits(tx_for_split); }},
      {"budget", [&](Id c) { exec("INSERT INTO budgets (category_id, amount, month) VALUES (?1, 10, '2026-03')", c); },
       [&] { db_->execute_raw("DELETE FROM budgets"); }},
      {"recurring rule",
       [&](Id c) {
         exec("INSERT INTO recurring_transactions (amount, type, category_id, frequency, start_date) "
              "VALUES (1, 'expense', ?1, 'monthly', '2026-01-01')",
              c);
       },
       [&] { db_->execute_raw("DELETE FROM recurring_transactions"); }},
      {"template", [&](Id c) { db_->insert_template("T", 1.0, TransactionType::Expense, c, "USD", {}, {}, {}); },
       [&] { db_->execute_raw("DELETE FROM transaction_templates"); }},
      {"rule", [&](Id c) { db_->insert_rule("note", "x", c, 0); },
       [&] { db_->execute_raw("DELETE FROM categorization_rules"); }},
      {"wishlist item", [&](Id c) { db_->insert_wishlist_item("Bike", 300, c, {}, {}, 1); },
       [&] { db_->execute_raw("DELETE FROM wishlist_items"); }},
      {"child category", [&](Id c) { add_category("Child", TransactionType::Expense, 100, c); },
       [&] { db_->execute_raw("DELETE FROM categories WHERE name = 'Child'"); }},
  };
  for (const auto& r : referrers) {
    SCOPED_TRACE(r.what);
    // Each pass creates its own category and deletes it at the end, so every cycle starts from
    // zero uses.
    Id victim = add_category("Victim");
    EXPECT_EQ(db_->count_category_uses(victim).total(), 0);
    r.add(victim);
    // Every reference the engine refuses on is counted, so the page can say so before trying.
    EXPECT_EQ(db_->count_category_uses(victim).total(), 1);
    auto before = count_rows("categories");
    try {
      db_->delete_category(victim);
      FAIL() << "delete should be refused";
    } catch (const DatabaseError& e) {
      EXPECT_EQ(e.kind(), DatabaseError::Kind::Engine);
      EXPECT_STREQ(e.what(), "FOREIGN KEY constraint failed");
    }
    EXPECT_EQ(count_rows("categories"), before);
    EXPECT_EQ(db_->get_category(victim).name, "Victim");
    r.remove();
    // Comparing with an empty struct checks each counter, where the total alone would check their
    // sum.
    EXPECT_EQ(db_->count_category_uses(victim), Database::CategoryUses{});
    EXPECT_NO_THROW(db_->delete_category(victim));
    EXPECT_THROW(db_->get_category(victim), DatabaseError);
  }
}

// Feeds the expense ids back in reverse, so each position has to be rewritten: the category listed
// last gets 0, the one before it 1, and so on.
TEST_F(CategoriesTest, ReorderRenumbersInGivenOrder) {
  auto expense = db_->list_categories(TransactionType::Expense);
  std::vector<Id> order;
  for (auto it = expense.rbegin(); it != expense.rend(); ++it) order.push_back(it->id);
  db_->reorder_categories(order);
  auto after = db_->list_categories(TransactionType::Expense);
  ASSERT_EQ(after.size(), order.size());
  for (std::size_t i = 0; i < after.size(); ++i) {
    EXPECT_EQ(after[i].id, order[i]);
    EXPECT_EQ(after[i].sort_order, static_cast<int>(i));
  }
}

TEST_F(CategoriesTest, ReorderThatFailsPartWayChangesNothing) {
  auto expense = db_->list_categories(TransactionType::Expense);
  // The trigger below is aimed at the third id, so the list must have at least that many.
  ASSERT_GE(expense.size(), 3u);
  std::vector<Id> order;
  for (auto it = expense.rbegin(); it != expense.rend(); ++it) order.push_back(it->id);
  // The engine refuses the renumbering of one category in the middle of the list.
  db_->execute_raw(fmt::format(
      "CREATE TRIGGER refuse BEFORE UPDATE OF sort_order ON categories WHEN NEW.id = {} "
      "BEGIN SELECT RAISE(ABORT, 'refused'); END",
      order[2]));
  // By the time the third id is refused, two categories may already carry new numbers. ABORT
  // undoes just the failing statement, so the earlier ones come back only if the whole reordering
  // is one transaction.
  EXPECT_THROW(db_->reorder_categories(order), DatabaseError);
  EXPECT_EQ(db_->list_categories(TransactionType::Expense), expense);
}

// Templates round-trip with and without their optional fields, list by name, and refuse an unknown
// category.
TEST_F(CategoriesTest, Templates) {
  Id rent = db_->insert_template("Rent", 950.0, TransactionType::Expense, food, "EUR", "Landlord", "monthly",
                                 "home, #fixed");
  Id groceries = db_->insert_template("groceries", std::nullopt, TransactionType::Income, salary, "USD",
                                      std::nullopt, std::nullopt, std::nullopt);
  Id apples = db_->insert_template("Apples", 3.0, TransactionType::Expense, food, "USD", {}, {}, {});
  auto list = db_->list_templates();
  ASSERT_EQ(list.size(), 3u);
  // Byte order: capitals first.
  EXPECT_EQ(list[0].id, apples);
  EXPECT_EQ(list[1].id, rent);
  // Lower-case "g" (byte 103) sorts after "R" (byte 82). Ignoring case would put groceries in
  // second place.
  EXPECT_EQ(list[2].id, groceries);
  EXPECT_EQ(list[1], (TransactionTemplate{rent, "Rent", 950.0, TransactionType::Expense, food, "EUR", "Landlord",
                                          "monthly", "home, #fixed", 0}));
  EXPECT_EQ(list[2].amount, std::nullopt);
  EXPECT_EQ(list[2].tags, std::nullopt);
  EXPECT_EQ(list[2].transaction_type, TransactionType::Income);

  EXPECT_THROW(db_->insert_template("Bad", 1.0, TransactionType::Expense, 999999, "USD", {}, {}, {}), DatabaseError);
  db_->delete_template(rent);
  EXPECT_EQ(db_->list_templates().size(), 2u);
}

// Higher priority comes first and equal priorities fall back to the lower id: 5, then the two
// rules at 0 in the order they were added, then -1.
TEST_F(CategoriesTest, RulesListInPriorityThenIdOrder) {
  Id a = db_->insert_rule("note", "a", food, 0);
  Id b = db_->insert_rule("payee", "b", food, 5);
  Id c = db_->insert_rule("note", "c", food, 0);
  Id e = db_->insert_rule("note", "e", food, -1);
  auto rules = db_->list_rules();
  ASSERT_EQ(rules.size(), 4u);
  EXPECT_EQ(rules[0], (CategorizeRule{b, "payee", "b", food, 5}));
  EXPECT_EQ(rules[1].id, a);
  EXPECT_EQ(rules[2].id, c);
  EXPECT_EQ(rules[3].id, e);
  db_->delete_rule(a);
  EXPECT_EQ(db_->list_rules().size(), 3u);
  EXPECT_THROW(db_->insert_rule("note", "x", 999999, 0), DatabaseError);
}

// One set of rules is shared by all cases, so each text is tried against every pattern. A pattern
// matches anywhere in its own field, ignoring case.
TEST_F(CategoriesTest, MatchCategory) {
  Id coffee = add_category("Coffee");
  Id percent = add_category("Percent");
  Id under = add_category("Under");
  Id quoted = add_category("Quoted");
  Id emoji = add_category("Emoji");
  Id rtl = add_category("RTL");
  Id accent = add_category("Accent");
  db_->insert_rule("note", "Coffee", coffee, 0);
  db_->insert_rule("Note", "Morning", food, 9);  // wrong case of the field: never used
  db_->insert_rule("payee", "Uber", transport, 0);
  db_->insert_rule("payee", "uber eats", food, 1);  // higher priority wins over the older rule
  // Percent and underscore are wildcards in SQL LIKE but must be taken literally here. Otherwise
  // "Paid 500 upfront" would match "50%" and "aXb" would match "a_b".
  db_->insert_rule("note", "50%", percent, 0);
  db_->insert_rule("note", "a_b", under, 0);
  db_->insert_rule("note", "O'Brien \"Pub\"", quoted, 0);
  db_->insert_rule("note", "\xF0\x9F\x8D\x95", emoji, 0);
  db_->insert_rule("payee", "\u05E7\u05E4\u05D4", rtl, 0);
  // An upper-case accented letter has to match its lower-case form. The built-in LIKE of SQLite
  // folds ASCII letters alone, so it would miss this one.
  db_->insert_rule("note", "CAF\u00C9", accent, 0);

  using Opt = std::optional<std::string>;
  struct Case {
    Opt note, payee;
    std::optional<Id> want;
  };
  const Case cases[] = {
      {"Morning COFFEE at the station", {}, coffee},
      {{}, "Coffee House", std::nullopt},  // note absent: the note rule does not look at the payee
      {"morning walk", {}, std::nullopt},
      {{}, "UBER trip", transport},
      {{}, "Uber Eats order", food},
      {"Paid 50% upfront", {}, percent},
      {"Paid 500 upfront", {}, std::nullopt},
      {"a_b", {}, under},
      {"aXb", {}, std::nullopt},
      {"at o'brien \"pub\" tonight", {}, quoted},
      {"O'Brien Pub", {}, std::nullopt},
      {"\xF0\x9F\x8D\x95 night", {}, emoji},
      {{}, "\u05D1\u05D9\u05EA \u05E7\u05E4\u05D4", rtl},
      {"le caf\u00E9", {}, accent},
      {"", "", std::nullopt},
      {{}, {}, std::nullopt},
  };
  for (const auto& c : cases) {
    // Absent and empty fields are different inputs, so the trace prints them differently.
    SCOPED_TRACE(c.note.value_or("<none>") + " / " + c.payee.value_or("<none>"));
    EXPECT_EQ(db_->match_category(c.note, c.payee), c.want);
  }
}

// Steps through matching as rules are added: none, two that tie, one that outranks them, and one
// with an empty pattern.
TEST_F(CategoriesTest, RuleTiesAndEmptyPattern) {
  EXPECT_EQ(db_->match_category("anything", "anyone"), std::nullopt);  // no rules

  Id first = add_category("First");
  Id second = add_category("Second");
  Id top = add_category("Top");
  db_->insert_rule("note", "lunch", first, 0);
  db_->insert_rule("note", "LUNCH", second, 0);
  EXPECT_EQ(db_->match_category("Team lunch", {}), first);  // equal priority: lower id
  db_->insert_rule("note", "team", top, 1);
  EXPECT_EQ(db_->match_category("Team lunch", {}), top);

  Id any = add_category("Any payee");
  db_->insert_rule("payee", "", any, 0);
  EXPECT_EQ(db_->match_category({}, ""), any);  // an empty pattern matches any present field
  // Even the empty pattern needs a field to look at, so an absent payee gives no match.
  EXPECT_EQ(db_->match_category({}, std::nullopt), std::nullopt);
}

}  // namespace
}  // namespace pursly
