// Ledger rows, tags, split lines and receipts on real database files.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <map>
#include <random>

#include "support/temp_db.hpp"
#include "util/clock.hpp"
#include "util/text.hpp"

namespace pursly {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;

// Exercises the database store through its public calls, with each fixture test starting on a
// fresh file and most results read back through a second call instead of trusting the write. Rows
// that the store itself would not write are planted with plain SQL, so the row readers can be
// tested on their own. Many tests run a table of cases and name the failing case in the message.
// The failure tests share one pattern: make a call that must throw, then check that the rows are
// as they were before it. Where the file itself matters, the database is reopened before reading.
Date d(int y, unsigned m, unsigned day) { return make_date(y, m, day); }

// The standard fixes the output of mt19937 for a given seed, so the same arguments give the same
// bytes on every run and platform. Each byte is the low eight bits of one 32-bit draw.
std::vector<std::uint8_t> pseudo_random_bytes(std::size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::vector<std::uint8_t> out(n);
  for (auto& b : out) b = static_cast<std::uint8_t>(gen());
  return out;
}

class TransactionsTest : public test::TempDb {
 protected:
  // The base SetUp must run first because it creates the database that category_id then queries.
  // The three ids are looked up by name, so the tests do not depend on the order in which
  // categories are seeded.
  void SetUp() override {
    TempDb::SetUp();
    food = category_id("Food and Dining");
    transport = category_id("Transport");
    salary = category_id("Salary", TransactionType::Income);
  }

  // Builds an unsaved expense. A category of 0 means "use food", so a test that needs a bad
  // category has to pass some other id, such as 999999. Fields not set here keep the defaults of
  // NewTransaction.
  NewTransaction expense(double amount, Date date, Id category = 0) const {
    NewTransaction t;
    t.amount = amount;
    t.transaction_type = TransactionType::Expense;
    t.category_id = category ? category : food;
    t.date = date;
    return t;
  }

  // Keeps the order of the rows, so matching against the result checks the sort order of a listing
  // as well as its contents.
  std::vector<Id> ids_of(const std::vector<Transaction>& rows) const {
    std::vector<Id> out;
    for (const auto& r : rows) out.push_back(r.id);
    return out;
  }

  // Gives tests a real rule for recurring_id to point at. The row id belongs to the connection's
  // latest insert, so it has to be read before anything else is inserted.
  Id add_recurring_rule() const {
    db_->prepare(
           "INSERT INTO recurring_transactions (amount, type, category_id, frequency, start_date) "
           "VALUES (9.99, 'expense', ?1, 'monthly', '2026-01-01')")
        .bind_all(food)
        .run();
    return db_->last_insert_rowid();
  }

  // These hold 0 until SetUp has run; after that they are ids of seeded rows.
  Id food = 0, transport = 0, salary = 0;
};

TEST_F(TransactionsTest, InsertedRowReadsBackWithEveryField) {
  Id rule = add_recurring_rule();
  NewTransaction t = expense(42.25, d(2026, 3, 5));
  t.currency = "EUR";
  t.exchange_rate = 1.08;
  t.note = "Dinner \"at\" Luigi's";
  t.payee = "Luigi";
  t.recurring_id = rule;
  Id id = db_->insert_transaction(t);

  auto got = db_->get_transaction(id);
  EXPECT_EQ(got.id, id);
  // Exact comparison is right here: a double is stored in full, so even 1.08, which has no exact
  // binary form, comes back as the same double that was written.
  EXPECT_EQ(got.amount, 42.25);
  EXPECT_EQ(got.transaction_type, TransactionType::Expense);
  EXPECT_EQ(got.category_id, food);
  EXPECT_EQ(got.currency, "EUR");
  EXPECT_EQ(got.exchange_rate, 1.08);
  EXPECT_EQ(got.note, t.note);
  EXPECT_EQ(got.payee, t.payee);
  EXPECT_EQ(got.date, d(2026, 3, 5));
  EXPECT_EQ(got.recurring_id, rule);

  // Optional fields left unset must come back as nullopt, which is different from an empty string
  // or an id of 0.
  auto absent = db_->get_transaction(db_->insert_transaction(expense(1, d(2026, 3, 5))));
  EXPECT_EQ(absent.note, std::nullopt);
  EXPECT_EQ(absent.payee, std::nullopt);
  EXPECT_EQ(absent.recurring_id, std::nullopt);
}

// Tokyo is nine hours ahead of UTC, so a stamp made from local time but labelled +00:00 would fall
// far outside the window between before and after.
TEST_F(TransactionsTest, CreatedAtIsUtcWhateverTheLocalZone) {
  const char* old_tz = std::getenv("TZ");
  // The text is copied because the pointer from getenv may stop being valid once setenv changes
  // the same variable. An unset TZ is remembered through the null pointer, so it can be unset
  // again instead of being left empty.
  std::string saved_tz = old_tz ? old_tz : "";
  setenv("TZ", "Asia/Tokyo", 1);
  tzset();

  auto before = std::chrono::system_clock::now();
  Id id = db_->insert_transaction(expense(5, d(2026, 3, 5)));
  auto after = std::chrono::system_clock::now();
  // The stamp is fetched while the Tokyo zone is still active, and the checks wait until the zone
  // is restored. A failing ASSERT returns from the test at once, so one placed earlier would leave
  // the changed zone to later tests.
  auto stamp = db_->get_transaction(id).created_at;

  if (old_tz) setenv("TZ", saved_tz.c_str(), 1);
  else unsetenv("TZ");
  tzset();

  // A stamp without a fraction has 19 characters of date and time plus 6 of offset, 25 in all. The
  // check also keeps the substr below from starting before the text.
  ASSERT_GE(stamp.size(), 25u);
  EXPECT_EQ(stamp.substr(stamp.size() - 6), "+00:00");
  auto parsed = parse_rfc3339(stamp);
  ASSERT_TRUE(parsed);
  // The lower bound is cut to whole seconds so that a stamp carrying less precision than the
  // system clock still passes.
  EXPECT_GE(*parsed, std::chrono::floor<std::chrono::seconds>(before));
  EXPECT_LE(*parsed, after);

  // With a fixed clock the stamp is exact, without a fraction when there is none.
  ScopedClock fixed(LocalDateTime{d(2026, 3, 5), 14, 3, 22});
  // The fixed time appears in the stamp unchanged: 14:03:22 stays 14:03:22 with a +00:00 offset
  // and no zone conversion.
  Id fixed_id = db_->insert_transaction(expense(5, d(2026, 3, 5)));
  EXPECT_EQ(db_->get_transaction(fixed_id).created_at, "2026-03-05T14:03:22+00:00");
}

// Reading is lenient for three columns. A type other than the exact text "income" reads as an
// expense, a date that cannot be parsed reads as 1970-01-01, and a NULL rate reads as 1.0. So
// "Income" with a capital letter becomes an expense, while "2026-3-5" is still a valid date.
TEST_F(TransactionsTest, RowReaderFallbacks) {
  struct Case {
    const char* type;
    const char* date;
    const char* rate_sql;  // SQL literal of exchange_rate
    TransactionType want_type;
    Date want_date;
    double want_rate;
  };
  const Case cases[] = {
      {"income", "2026-03-05", "1.5", TransactionType::Income, d(2026, 3, 5), 1.5},
      {"Income", "2026-03-05", "1.0", TransactionType::Expense, d(2026, 3, 5), 1.0},
      {"", "2026-03-05", "2", TransactionType::Expense, d(2026, 3, 5), 2.0},
      {"expense", "2026-02-30", "1.0", TransactionType::Expense, d(1970, 1, 1), 1.0},
      {"expense", "05/03/2026", "1.0", TransactionType::Expense, d(1970, 1, 1), 1.0},
      {"expense", "2026-3-5", "1.0", TransactionType::Expense, d(2026, 3, 5), 1.0},
      {"expense", "2026-03-05", "NULL", TransactionType::Expense, d(2026, 3, 5), 1.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.type) + " " + c.date + " " + c.rate_sql);
    // The rate is spliced in as SQL text so that NULL can be one of the cases, while the other
    // values are bound. The created_at of 'x' shows that a row can be read even when its stamp is
    // not a time.
    db_->prepare(std::string("INSERT INTO transactions (amount, type, category_id, exchange_rate, date, created_at) "
                             "VALUES (3.0, ?1, ?2, ") +
                 c.rate_sql + ", ?3, 'x')")
        .bind_all(c.type, food, c.date)
        .run();
    Id id = db_->last_insert_rowid();
    auto t = db_->get_transaction(id);
    EXPECT_EQ(t.transaction_type, c.want_type);
    EXPECT_EQ(t.date, c.want_date);
    EXPECT_EQ(t.exchange_rate, c.want_rate);
  }
  // Every fallback row is still listed.
  EXPECT_EQ(db_->list_all_transactions().size(), std::size(cases));
}

// An amount that is not a number has no fallback, unlike the type, date and rate. One such row
// makes the whole month's listing throw, even though the row of 1 March is fine, so the caller
// never gets a list that silently lacks a row.
TEST_F(TransactionsTest, UnreadableRowFailsTheWholeList) {
  add_transaction(1, TransactionType::Expense, food, "2026-03-01");
  // The engine keeps text it cannot turn into a number as text, even in a numeric column, which is
  // how 'abc' gets in. Category 1 has to exist, or the foreign key would refuse the insert.
  db_->execute_raw("INSERT INTO transactions (amount, type, category_id, date, created_at) "
                   "VALUES ('abc', 'expense', 1, '2026-03-02', 'x')");
  try {
    db_->list_transactions_by_month(2026, 3);
    // FAIL returns from the test, so a call that does not throw cannot pass unnoticed.
    FAIL() << "expected a wrong-type error";
  } catch (const DatabaseError& e) {
    EXPECT_EQ(e.kind(), DatabaseError::Kind::WrongType);
  }
}

// Reading a missing id throws NoRow, but updating or deleting one does nothing and reports
// nothing. Callers that need to know whether a row was there must read it first.
TEST_F(TransactionsTest, MissingRowIsAnErrorAndWritesByMissingIdAreNot) {
  Id id = db_->insert_transaction(expense(5, d(2026, 3, 5)));
  db_->delete_transaction(id);
  try {
    db_->get_transaction(id);
    FAIL() << "expected no-row error";
  } catch (const DatabaseError& e) {
    EXPECT_EQ(e.kind(), DatabaseError::Kind::NoRow);
  }
  // The ghost gets a real category so that its missing id is the only thing out of place. The
  // final count of 0 shows that an update never turns into an insert.
  Transaction ghost;
  ghost.id = id;
  ghost.category_id = food;
  EXPECT_NO_THROW(db_->update_transaction(ghost));
  EXPECT_NO_THROW(db_->delete_transaction(id));
  EXPECT_EQ(count_rows("transactions"), 0);
}

// An update writes the editable fields but ignores created_at and recurring_id in the object it is
// given. Both are changed below, one to another time and one to nullopt, and neither change may
// reach the row.
TEST_F(TransactionsTest, UpdateKeepsCreatedAtAndRecurringId) {
  Id rule = add_recurring_rule();
  NewTransaction n = expense(10, d(2026, 3, 5));
  n.recurring_id = rule;
  Id id = db_->insert_transaction(n);
  auto before = db_->get_transaction(id);

  Transaction changed = before;
  changed.amount = 20;
  changed.transaction_type = TransactionType::Income;
  changed.category_id = salary;
  changed.currency = "GBP";
  changed.exchange_rate = 1.27;
  changed.note = "bonus";
  changed.date = d(2026, 4, 1);
  changed.payee = "ACME";
  changed.created_at = "1999-01-01T00:00:00+00:00";
  changed.recurring_id = std::nullopt;
  db_->update_transaction(changed);

  auto after = db_->get_transaction(id);
  // The expected row is the edited one with the two protected fields put back. Comparing whole
  // objects means a field that the update forgets to write also fails the test.
  Transaction want = changed;
  want.created_at = before.created_at;
  want.recurring_id = rule;
  EXPECT_EQ(after, want);
}

TEST_F(TransactionsTest, UnknownCategoryIsRefusedAndNothingWritten) {
  try {
    db_->insert_transaction(expense(5, d(2026, 3, 5), 999999));
    FAIL() << "expected a foreign-key error";
  } catch (const DatabaseError& e) {
    // A refused constraint arrives as the general Engine kind, so only the message tells a
    // foreign-key failure from other engine errors.
    EXPECT_EQ(e.kind(), DatabaseError::Kind::Engine);
    EXPECT_THAT(e.what(), HasSubstr("FOREIGN KEY constraint failed"));
  }
  EXPECT_EQ(count_rows("transactions"), 0);
  Id id = db_->insert_transaction(expense(5, d(2026, 3, 5)));
  // Changing the category of an existing row goes through the same foreign key as an insert, and
  // the old category stays after the refusal.
  EXPECT_THROW(db_->update_transaction_category(id, 999999), DatabaseError);
  EXPECT_EQ(db_->get_transaction(id).category_id, food);
}

TEST_F(TransactionsTest, MonthBoundaries) {
  const char* dates[] = {"2026-02-28", "2026-03-01", "2026-03-31", "2026-03-31", "2026-04-01",
                         "2024-02-28", "2024-02-29", "2024-03-01", "2025-12-31", "2026-01-01"};
  std::map<std::string, std::vector<Id>> by_date;
  // Each date keeps a list because 2026-03-31 occurs twice. Within a list, index 0 is the row
  // inserted first and so has the lower id.
  for (const char* day : dates) by_date[day].push_back(add_transaction(1, TransactionType::Expense, food, day));

  struct Case {
    int year;
    unsigned month;
    std::vector<Id> want;  // newest first
  };
  // Rows of the same day come newest id first, so for March 2026 the second row of the 31st
  // precedes the first. Months 13 and 0 give an empty list, not an error and not a neighbouring
  // month: month 0 of 2026 must not pick up the row of 2025-12-31.
  const Case cases[] = {
      {2026, 3, {by_date["2026-03-31"][1], by_date["2026-03-31"][0], by_date["2026-03-01"][0]}},
      {2026, 2, {by_date["2026-02-28"][0]}},
      {2024, 2, {by_date["2024-02-29"][0], by_date["2024-02-28"][0]}},
      {2025, 12, {by_date["2025-12-31"][0]}},
      {2026, 1, {by_date["2026-01-01"][0]}},
      {2026, 5, {}},
      {2026, 13, {}},
      {2026, 0, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(month_key(c.year, c.month));
    EXPECT_THAT(ids_of(db_->list_transactions_by_month(c.year, c.month)), ElementsAreArray(c.want));
    // The count has to agree with the listing for every case, the months that do not exist
    // included.
    EXPECT_EQ(db_->get_transaction_count_for_month(c.year, c.month), static_cast<std::int64_t>(c.want.size()));
  }
}

// The two listings sort in opposite ways. Recent rows go from the latest date down, with the
// higher id first on a tie, while the full listing goes from the earliest date up, with the lower
// id first. Rows a and c share 2 March, so they appear as c, a in one and a, c in the other.
TEST_F(TransactionsTest, RecentAndAllListings) {
  Id a = add_transaction(1, TransactionType::Expense, food, "2026-03-02");
  Id b = add_transaction(2, TransactionType::Expense, food, "2026-03-01");
  Id c = add_transaction(3, TransactionType::Expense, food, "2026-03-02");
  Id e = add_transaction(4, TransactionType::Expense, food, "2026-03-03");

  EXPECT_THAT(ids_of(db_->list_recent_transactions(3)), ElementsAre(e, c, a));
  EXPECT_THAT(ids_of(db_->list_recent_transactions(10)), ElementsAre(e, c, a, b));

  struct Case {
    std::optional<Date> from, to;
    std::vector<Id> want;
  };
  // Both bounds are inclusive and either may be left out. With from and to both on 2 March, the
  // two rows of that day are returned.
  const Case cases[] = {
      {std::nullopt, std::nullopt, {b, a, c, e}},
      {d(2026, 3, 2), d(2026, 3, 2), {a, c}},
      {d(2026, 3, 2), std::nullopt, {a, c, e}},
      {std::nullopt, d(2026, 3, 2), {b, a, c}},
      {d(2026, 3, 4), d(2026, 3, 9), {}},
  };
  for (const auto& k : cases) {
    EXPECT_THAT(ids_of(db_->list_all_transactions(k.from, k.to)), ElementsAreArray(k.want));
  }
}

TEST_F(TransactionsTest, DuplicateTest) {
  NewTransaction base = expense(12.5, d(2026, 3, 5));
  // Currency and note are set on the stored row but are not arguments of the lookup. The first
  // case still matches, so neither takes part in deciding what is a duplicate.
  base.currency = "EUR";
  base.note = "lunch";
  db_->insert_transaction(base);
  db_->insert_transaction(expense(0.3, d(2026, 3, 6)));

  struct Case {
    const char* what;
    TransactionType type;
    Id category;
    Date date;
    double amount;
    bool want;
  };
  // Amounts match only as equal doubles, with no tolerance. 0.1 + 0.2 is 0.30000000000000004 and
  // does not match the stored 0.3, although both display as 0.30.
  const Case cases[] = {
      {"same four fields", TransactionType::Expense, food, d(2026, 3, 5), 12.50, true},
      {"other type", TransactionType::Income, food, d(2026, 3, 5), 12.5, false},
      {"other category", TransactionType::Expense, transport, d(2026, 3, 5), 12.5, false},
      {"other date", TransactionType::Expense, food, d(2026, 3, 4), 12.5, false},
      {"other amount", TransactionType::Expense, food, d(2026, 3, 5), 12.51, false},
      {"exact doubles only", TransactionType::Expense, food, d(2026, 3, 6), 0.1 + 0.2, false},
      {"exact double", TransactionType::Expense, food, d(2026, 3, 6), 0.3, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(db_->find_duplicate_transaction(c.type, c.category, c.date, c.amount), c.want) << c.what;
  }
}

// The store keeps every amount as it is given, in every amount column: rounding what is typed is
// the forms' work, and an imported 12.499 or 0.004 stays what the file says.
TEST_F(TransactionsTest, AmountsAreStoredAsGiven) {
  const double typed = 0.1 + 0.2;
  Database::TransactionExtras extras;
  // The lines add up to 10.0 only if their third decimal survives. Rounded to cents they would be
  // 3.34 + 3.34 + 3.33 = 10.01 and no longer match their transaction.
  extras.splits = {{food, 3.335, std::nullopt}, {transport, 3.335, std::nullopt}, {food, 3.33, std::nullopt}};
  Id id = db_->insert_transaction_full(expense(10.0, d(2026, 3, 1)), extras);
  Id tiny = db_->insert_transaction(expense(0.004, d(2026, 3, 2)));
  Id template_id = db_->insert_template("Coffee", typed, TransactionType::Expense, food, "USD", std::nullopt,
                                        std::nullopt, std::nullopt);
  db_->insert_template("Any", std::nullopt, TransactionType::Expense, food, "USD", std::nullopt, std::nullopt,
                       std::nullopt);
  NewRecurringTransaction rule;
  rule.amount = 12.499;
  rule.category_id = food;
  rule.frequency = Frequency::Monthly;
  rule.start_date = d(2026, 1, 1);
  Id rule_id = db_->insert_recurring(rule);
  // Reopening makes the values below come from the file and not from anything the old connection
  // still held.
  reopen();

  EXPECT_EQ(db_->get_transaction(id).amount, 10.0);
  EXPECT_EQ(db_->get_transaction(tiny).amount, 0.004);
  auto splits = db_->get_splits(id);
  ASSERT_EQ(splits.size(), 3u);
  double sum = 0;
  for (const auto& s : splits) sum += s.amount;
  EXPECT_EQ(splits[0].amount, 3.335);
  EXPECT_NEAR(sum, 10.0, 1e-9);  // the lines still add up to their transaction
  // A template without an amount must stay without one; reading it as 0 would turn "not set" into
  // a real amount.
  for (const auto& t : db_->list_templates()) {
    if (t.id == template_id)
      EXPECT_EQ(t.amount, typed);
    else
      EXPECT_EQ(t.amount, std::nullopt);
  }
  EXPECT_EQ(db_->get_recurring(rule_id).amount, 12.499);

  // Updates keep them the same way.
  Transaction tx = db_->get_transaction(id);
  tx.amount = 12.345;
  tx.currency = "KWD";
  Database::TransactionExtras edited;
  // This sum is 0.7999999999999999, so storing it as 0.8 would fail the check below. The single
  // line also replaces the three that the insert wrote.
  edited.splits = {{food, 0.7 + 0.1, std::nullopt}};
  db_->update_transaction_full(tx, edited);
  RecurringTransaction r = db_->get_recurring(rule_id);
  // A negative amount is kept as well: the store neither refuses it nor drops its sign.
  r.amount = -3.14159;
  db_->update_recurring(r);
  reopen();
  EXPECT_EQ(db_->get_transaction(id).amount, 12.345);
  EXPECT_EQ(db_->get_splits(id).at(0).amount, 0.7 + 0.1);
  EXPECT_EQ(db_->get_recurring(rule_id).amount, -3.14159);
  // Asks the engine for its own text of the column, so this check does not go through the row
  // reader that the lines above rely on.
  auto raw = db_->prepare("SELECT CAST(amount AS TEXT) FROM transactions WHERE id = ?1");
  raw.bind_all(id);
  ASSERT_TRUE(raw.step());
  EXPECT_EQ(raw.get_text(0), "12.345");
}

TEST(TagNames, Normalisation) {
  struct Case {
    const char* in;
    const char* want;
  };
  // The steps run in a fixed order: trim white space, drop the leading '#' signs, lower the case.
  // "  #Food  " becomes "#Food", then "Food", then "food". Nothing is trimmed after the '#' goes,
  // which is why "# food" keeps its inner space. In the last case, the same capital letter lowers
  // differently at the end of the word.
  const Case cases[] = {
      {"  #Food  ", "food"},
      {"##food", "food"},
      {"FOOD", "food"},
      {"# food", " food"},
      {"#", ""},
      {"", ""},
      {"\u00A0\u2003#Stra\u00DFe\u3000", "stra\u00DFe"},  // Unicode white space at both ends
      {"#tag#1", "tag#1"},                                   // only leading '#' go
      {"\u00C9T\u00C9", "\u00E9t\u00E9"},
      {"\u0130", "i\u0307"},  // full mapping: one letter becomes two code points
      {"\u03A3\u039F\u03A6\u039F\u03A3", "\u03C3\u03BF\u03C6\u03BF\u03C2"},
  };
  for (const auto& c : cases) EXPECT_EQ(Database::normalize_tag_name(c.in), c.want) << c.in;
}

// Lookup happens on the normalised name, so different spellings share one row. The calls leave
// three tags: "food", " food" with its leading space, and the empty name, which is a tag like the
// others.
TEST_F(TransactionsTest, SameNormalisedNameGivesSameTag) {
  Id food_tag = db_->get_or_create_tag("  #Food ");
  EXPECT_EQ(db_->get_or_create_tag("##food"), food_tag);
  EXPECT_EQ(db_->get_or_create_tag("FOOD"), food_tag);
  EXPECT_NE(db_->get_or_create_tag("# food"), food_tag);
  EXPECT_EQ(db_->get_or_create_tag("#"), db_->get_or_create_tag(""));
  EXPECT_EQ(count_rows("tags"), 3);
}

// The given ids replace the links the transaction had; they are not added to them. Tags come back
// sorted by name, so apple precedes zoo although it was created and passed second.
TEST_F(TransactionsTest, SetTransactionTags) {
  Id t = db_->insert_transaction(expense(5, d(2026, 3, 5)));
  Id zoo = db_->get_or_create_tag("zoo"), apple = db_->get_or_create_tag("apple");

  db_->set_transaction_tags(t, {zoo, apple});
  EXPECT_THAT(db_->get_transaction_tags(t), ElementsAre(Tag{apple, "apple"}, Tag{zoo, "zoo"}));

  // The same id twice is linked once.
  db_->set_transaction_tags(t, {zoo, zoo});
  EXPECT_THAT(db_->get_transaction_tags(t), ElementsAre(Tag{zoo, "zoo"}));

  // A tag that does not exist refuses the whole change: the old links stay.
  EXPECT_THROW(db_->set_transaction_tags(t, {apple, 999999}), DatabaseError);
  EXPECT_THAT(db_->get_transaction_tags(t), ElementsAre(Tag{zoo, "zoo"}));

  // An empty list unlinks everything, but the tag rows remain, since other transactions may use
  // them.
  db_->set_transaction_tags(t, {});
  EXPECT_TRUE(db_->get_transaction_tags(t).empty());
  EXPECT_EQ(count_rows("tags"), 2);
}

TEST_F(TransactionsTest, FullInsertStoresEverythingOnce) {
  auto receipt = pseudo_random_bytes(1000, 7);
  Database::TransactionExtras x;
  // The four names normalise to "food", "food", "travel" and "food", so two tags are linked.
  // Without removing repeats, the same tag would be linked three times.
  x.tag_names = {"Food", "#food", "  travel ", "FOOD"};
  // Split lines come back in the order given here, which the checks by index below depend on.
  x.splits = {{food, 30.0, "pizza"}, {transport, 12.0, std::nullopt}};
  x.attachments = {{0, "bill.png", "image/png", receipt}, {0, "bill2.jpg", "image/jpeg", {}}};
  Id id = db_->insert_transaction_full(expense(42, d(2026, 3, 5)), x);

  auto tags = db_->get_transaction_tags(id);
  ASSERT_EQ(tags.size(), 2u);
  EXPECT_EQ(tags[0].name, "food");
  EXPECT_EQ(tags[1].name, "travel");

  auto splits = db_->get_splits(id);
  ASSERT_EQ(splits.size(), 2u);
  EXPECT_EQ(splits[0].category_id, food);
  EXPECT_EQ(splits[0].amount, 30.0);
  EXPECT_EQ(splits[0].note, "pizza");
  EXPECT_EQ(splits[1].category_id, transport);
  EXPECT_EQ(splits[1].note, std::nullopt);
  EXPECT_TRUE(db_->has_splits(id));

  auto files = db_->list_attachments(id);
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files[0].filename, "bill.png");
  EXPECT_EQ(files[0].data, receipt);
  EXPECT_EQ(files[1].mime_type, "image/jpeg");
  EXPECT_TRUE(files[1].data.empty());
}

TEST_F(TransactionsTest, FullInsertIsAllOrNothing) {
  // Counts the five tables that a full insert can write to, so a leftover in any of them shows up
  // when the counts are compared.
  auto counts = [&] {
    return std::vector<std::int64_t>{count_rows("transactions"), count_rows("tags"), count_rows("transaction_tags"),
                                     count_rows("transaction_splits"), count_rows("attachments")};
  };
  const auto empty = counts();

  struct Case {
    const char* what;
    Database::TransactionExtras extras;
    bool rejected_before_writing;  // AttachmentRejected rather than an engine error
  };
  const std::vector<std::uint8_t> too_big(Database::kMaxAttachmentBytes + 1, 0xAB);
  // The first case mixes a tag and a good split with a bad one, so whatever was written before the
  // failure has to be rolled back. The receipt cases are refused by size or type; the type is
  // compared with case, so "IMAGE/PNG" is not accepted.
  const Case cases[] = {
      {"split of a category that does not exist", {{"food"}, {{food, 1, {}}, {999999, 2, {}}}, {}}, false},
      {"receipt one byte above the limit", {{"food"}, {}, {{0, "a.png", "image/png", too_big}}}, true},
      {"receipt of another type", {{"food"}, {}, {{0, "a.gif", "image/gif", {1, 2, 3}}}}, true},
      {"receipt type in other case", {{}, {}, {{0, "a.PNG", "IMAGE/PNG", {1}}}}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.rejected_before_writing) {
      EXPECT_THROW(db_->insert_transaction_full(expense(3, d(2026, 3, 5)), c.extras), Database::AttachmentRejected);
    } else {
      EXPECT_THROW(db_->insert_transaction_full(expense(3, d(2026, 3, 5)), c.extras), DatabaseError);
    }
    EXPECT_EQ(counts(), empty);
  }
  // The store is usable afterwards (no transaction left open).
  EXPECT_NO_THROW(db_->insert_transaction(expense(3, d(2026, 3, 5))));
  EXPECT_EQ(count_rows("transactions"), 1);
}

TEST_F(TransactionsTest, FullUpdateReplacesTagsAndSplitsAtomically) {
  Database::TransactionExtras first;
  first.tag_names = {"old"};
  first.splits = {{food, 5, {}}};
  Id id = db_->insert_transaction_full(expense(10, d(2026, 3, 5)), first);

  // The update writes the whole row, so the stored one is read and edited instead of being built
  // from scratch.
  auto t = db_->get_transaction(id);
  t.amount = 12;
  Database::TransactionExtras next;
  next.tag_names = {"new", "#New"};
  next.splits = {{transport, 7, "bus"}, {food, 5, {}}};
  db_->update_transaction_full(t, next);
  EXPECT_EQ(db_->get_transaction(id).amount, 12);
  ASSERT_EQ(db_->get_transaction_tags(id).size(), 1u);
  EXPECT_EQ(db_->get_transaction_tags(id)[0].name, "new");
  EXPECT_EQ(db_->get_splits(id).size(), 2u);

  // The amount, the tag and the split all change, but only the split is invalid. If the parts were
  // saved one by one, the new amount of 99 or the tag "other" could remain after the error.
  auto broken = t;
  broken.amount = 99;
  Database::TransactionExtras bad;
  bad.tag_names = {"other"};
  bad.splits = {{999999, 1, {}}};
  EXPECT_THROW(db_->update_transaction_full(broken, bad), DatabaseError);
  EXPECT_EQ(db_->get_transaction(id).amount, 12);
  EXPECT_EQ(db_->get_transaction_tags(id)[0].name, "new");
  EXPECT_EQ(db_->get_splits(id).size(), 2u);
}

// An empty list is accepted and writes nothing. One bad category discards the good line before it,
// and lines for a transaction that does not exist are refused by the foreign key.
TEST_F(TransactionsTest, InsertSplitsIsAllOrNothing) {
  Id id = db_->insert_transaction(expense(10, d(2026, 3, 5)));
  EXPECT_NO_THROW(db_->insert_splits(id, {}));
  EXPECT_FALSE(db_->has_splits(id));
  EXPECT_THROW(db_->insert_splits(id, {{food, 1, {}}, {999999, 2, {}}}), DatabaseError);
  EXPECT_FALSE(db_->has_splits(id));
  EXPECT_THROW(db_->insert_splits(999999, {{food, 1, {}}}), DatabaseError);
  db_->insert_splits(id, {{food, 4, {}}, {transport, 6, {}}});
  db_->delete_splits(id);
  EXPECT_TRUE(db_->get_splits(id).empty());
}

// Both transactions own one split and one attachment and share a tag, so a count of 1 in each
// table proves that the delete removed its own rows and left the neighbour's alone.
TEST_F(TransactionsTest, DeleteCascadesOverTagsSplitsAndAttachments) {
  Database::TransactionExtras x;
  x.tag_names = {"only-here", "shared"};
  x.splits = {{food, 1, {}}};
  x.attachments = {{0, "r.webp", "image/webp", {1, 2, 3}}};
  Id gone = db_->insert_transaction_full(expense(1, d(2026, 3, 5)), x);
  Database::TransactionExtras y;
  y.tag_names = {"shared"};
  y.splits = {{food, 2, {}}};
  y.attachments = {{0, "s.png", "image/png", {4}}};
  Id kept = db_->insert_transaction_full(expense(2, d(2026, 3, 6)), y);

  db_->delete_transaction(gone);

  EXPECT_EQ(count_rows("transaction_tags"), 1);
  EXPECT_EQ(count_rows("transaction_splits"), 1);
  EXPECT_EQ(count_rows("attachments"), 1);
  EXPECT_EQ(count_rows("tags"), 2);  // the tags themselves stay
  // The month's tags are found through its transactions. "only-here" still exists as a tag but is
  // linked to nothing now, so it is not listed.
  auto month_tags = db_->list_tags_for_month(2026, 3);
  ASSERT_EQ(month_tags.size(), 1u);
  EXPECT_EQ(month_tags[0].name, "shared");
  EXPECT_EQ(db_->get_splits(kept).size(), 1u);
  EXPECT_EQ(db_->list_attachments(kept).size(), 1u);
}

TEST_F(TransactionsTest, BulkDeleteAndRecategoriseAreAllOrNothing) {
  Id a = db_->insert_transaction(expense(1, d(2026, 3, 5)));
  Id b = db_->insert_transaction(expense(2, d(2026, 3, 6)));
  Id c = db_->insert_transaction(expense(3, d(2026, 3, 7)));

  // Both rows exist and only the category is wrong, so neither may move.
  EXPECT_THROW(db_->update_transactions_category({a, b}, 999999), DatabaseError);
  EXPECT_EQ(db_->get_transaction(a).category_id, food);
  db_->update_transactions_category({a, b}, transport);
  EXPECT_EQ(db_->get_transaction(a).category_id, transport);
  EXPECT_EQ(db_->get_transaction(b).category_id, transport);
  EXPECT_EQ(db_->get_transaction(c).category_id, food);

  // An id without a row is passed over: a and c are still deleted, and the call does not throw.
  db_->delete_transactions({a, c, 424242});
  EXPECT_THAT(ids_of(db_->list_all_transactions()), ElementsAre(b));
}

TEST_F(TransactionsTest, MonthWideTagAndSplitLookups) {
  // The rows sit on the first, last and a middle day of March, and a fourth on 1 April checks the
  // upper edge. The first gets its tags as b, a to show that they are returned by name.
  Id t1 = db_->insert_transaction_full(expense(1, d(2026, 3, 1)), {{"b", "a"}, {{food, 1, {}}}, {}});
  Id t2 = db_->insert_transaction_full(expense(2, d(2026, 3, 31)), {{"c"}, {}, {}});
  Id t3 = db_->insert_transaction_full(expense(3, d(2026, 3, 15)), {{}, {{food, 1, {}}, {food, 2, {}}}, {}});
  db_->insert_transaction_full(expense(4, d(2026, 4, 1)), {{"outside"}, {{food, 4, {}}}, {}});
  Id ta = db_->get_or_create_tag("a"), tb = db_->get_or_create_tag("b"), tc = db_->get_or_create_tag("c");

  using TT = Database::TransactionTag;
  EXPECT_THAT(db_->list_transaction_tags_for_month(2026, 3),
              ElementsAre(TT{t1, {ta, "a"}}, TT{t1, {tb, "b"}}, TT{t2, {tc, "c"}}));
  // Each transaction appears once however many lines it has: t3 has two splits and is listed a
  // single time, while t2 has none and is left out.
  EXPECT_THAT(db_->list_split_transaction_ids_for_month(2026, 3), ElementsAre(t1, t3));
  EXPECT_THAT(db_->list_tags_for_month(2026, 3), ElementsAre(Tag{ta, "a"}, Tag{tb, "b"}, Tag{tc, "c"}));
  EXPECT_TRUE(db_->list_transaction_tags_for_month(2026, 5).empty());
  EXPECT_TRUE(db_->list_split_transaction_ids_for_month(2026, 5).empty());
}

TEST_F(TransactionsTest, FiveMegabyteReceiptRoundTripsByteExact) {
  Id id = db_->insert_transaction(expense(9, d(2026, 3, 5)));
  // The size is exactly the limit, which is the largest receipt that must still be accepted.
  auto bytes = pseudo_random_bytes(Database::kMaxAttachmentBytes, 42);
  bytes[0] = 0;  // embedded NULs must survive
  bytes[bytes.size() / 2] = 0;
  Id att = db_->insert_attachment(id, "scan.jpg", "image/jpeg", bytes);

  // A full insert accepts exactly the limit too.
  Database::TransactionExtras x;
  x.attachments = {{0, "same.jpg", "image/jpeg", bytes}};
  Id second = db_->insert_transaction_full(expense(9, d(2026, 3, 5)), x);

  // The receipts are compared after a reopen, so the bytes have really made the trip through the
  // file, both for the single insert and for the full one.
  reopen();
  auto files = db_->list_attachments(id);
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].id, att);
  EXPECT_EQ(files[0].filename, "scan.jpg");
  EXPECT_EQ(files[0].mime_type, "image/jpeg");
  EXPECT_TRUE(files[0].data == bytes);
  EXPECT_TRUE(db_->list_attachments(second).at(0).data == bytes);

  db_->delete_attachment(att);
  EXPECT_TRUE(db_->list_attachments(id).empty());
}

TEST(AttachmentCheck, LimitsAndTypes) {
  struct Case {
    const char* mime;
    std::size_t size;
    bool ok;
  };
  // The limit itself is allowed and one byte more is not, and an empty file passes. Types must
  // match exactly: a trailing space is enough to refuse "image/png ".
  const Case cases[] = {
      {"image/png", 0, true},
      {"image/jpeg", Database::kMaxAttachmentBytes, true},
      {"image/webp", 1, true},
      {"image/png", Database::kMaxAttachmentBytes + 1, false},
      {"image/gif", 10, false},
      {"application/pdf", 10, false},
      {"", 10, false},
      {"image/png ", 10, false},
  };
  for (const auto& c : cases) {
    if (c.ok) EXPECT_NO_THROW(Database::check_attachment(c.mime, c.size)) << c.mime << " " << c.size;
    else EXPECT_THROW(Database::check_attachment(c.mime, c.size), Database::AttachmentRejected) << c.mime;
  }
  // The table already proves that this call throws, so only its message is checked here. Changing
  // the wording means changing this text too.
  try {
    Database::check_attachment("image/png", Database::kMaxAttachmentBytes + 1);
  } catch (const Database::AttachmentRejected& e) {
    EXPECT_STREQ(e.what(), "File too large (max 5MB)");
  }
}

TEST_F(TransactionsTest, UserTextIsStoredAndKeptLiterally) {
  // The texts hold characters with a meaning in SQL: quotes, the LIKE wildcards % and _, a
  // backslash and a whole statement. Bound as values they are plain data, so each must come back
  // byte for byte.
  const std::vector<std::string> texts = {
      "50%", "50_", "it's \"quoted\"", "a%b_c\\d", "\xF0\x9F\x8D\x95 pizza", "\u05E7\u05E4\u05D4 \u0645\u0642\u0647\u0649",
      "'; DROP TABLE transactions; --",
  };
  std::vector<Id> ids;
  for (const auto& s : texts) {
    NewTransaction t = expense(1, d(2026, 3, 5));
    t.note = s;
    t.payee = s;
    ids.push_back(db_->insert_transaction_full(t, {{s}, {}, {}}));
  }
  for (std::size_t i = 0; i < texts.size(); ++i) {
    auto t = db_->get_transaction(ids[i]);
    EXPECT_EQ(t.note, texts[i]);
    EXPECT_EQ(t.payee, texts[i]);
    auto tags = db_->get_transaction_tags(ids[i]);
    ASSERT_EQ(tags.size(), 1u);
    // None of the texts starts with '#' or has white space at its ends, so lowering the case is
    // all that normalising does to them as tag names.
    EXPECT_EQ(tags[0].name, to_lower(texts[i]));
  }
  // "50%" and "50_" are distinct tags, not patterns of each other.
  EXPECT_EQ(count_rows("tags"), static_cast<std::int64_t>(texts.size()));
  EXPECT_EQ(count_rows("transactions"), static_cast<std::int64_t>(texts.size()));
}

}  // namespace
}  // namespace pursly
