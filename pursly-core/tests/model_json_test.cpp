/*
 * Pins the exact JSON text that ledger records are written as and the exact errors that faulty
 * text gives. The writing tests turn a record into an ordered_json and compare its dump; the
 * reading tests pass text through parse_json_document and then a reader for one value or a list.
 * Errors arrive as JsonError, with a line and column at the end of the message, and error_of turns
 * them into strings to compare. Two sample records with every optional field set are the starting
 * point, and tests clear fields in their own copies.
 */
#include "model/model_json.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pursly {
namespace {
using J = nlohmann::ordered_json;

// The note has quotes and a letter outside ASCII, so a round trip also covers escaping and UTF-8.
Transaction sample_transaction() {
  Transaction t;
  t.id = 7;
  t.amount = 12.5;
  t.transaction_type = TransactionType::Income;
  t.category_id = 3;
  t.currency = "EUR";
  t.exchange_rate = 0.85;
  t.note = "Lunch \"with\" Ana \u00e9";
  t.date = make_date(2024, 3, 5);
  t.created_at = "2024-03-05T10:00:00+00:00";
  t.recurring_id = 2;
  t.payee = "Caf\u00e9";
  return t;
}

RecurringTransaction sample_recurring() {
  RecurringTransaction r;
  r.id = 4;
  r.amount = 9.99;
  r.transaction_type = TransactionType::Expense;
  r.category_id = 5;
  r.currency = "USD";
  r.note = "Streaming";
  r.frequency = Frequency::Biweekly;
  r.start_date = make_date(2024, 1, 31);
  r.end_date = make_date(2025, 1, 31);
  r.last_generated = make_date(2024, 2, 28);
  r.active = false;
  r.resume_date = make_date(2024, 4, 1);
  r.is_bill = true;
  r.reminder_days = 5;
  r.subscription_id = 11;
  return r;
}

// A call that succeeds gives "(no error)", which matches no expected message, so a missing error
// fails the test. Exceptions of other types pass through and fail it as well.
std::string error_of(const std::function<void()>& f) {
  try {
    f();
  } catch (const JsonError& e) {
    return e.what();
  }
  return "(no error)";
}

std::string transaction_error(std::string_view text) {
  return error_of([&] { transaction_from_json(parse_json_document(text)); });
}

// Text is compared, not parsed values, because parsing would hide a changed key order or a lost
// ".0". Absent optionals are written as null instead of being left out, and 100.0 and 1.0 keep
// their decimal point.
TEST(ModelJsonWrite, TransactionHasEveryKeyInOrder) {
  Transaction t = sample_transaction();
  t.note.reset();
  t.recurring_id.reset();
  t.amount = 100.0;
  t.exchange_rate = 1.0;
  EXPECT_EQ(J(t).dump(),
            R"({"id":7,"amount":100.0,"transaction_type":"Income","category_id":3,"currency":"EUR",)"
            R"("exchange_rate":1.0,"note":null,"date":"2024-03-05","created_at":"2024-03-05T10:00:00+00:00",)"
            R"("recurring_id":null,"payee":"Café"})");
}

TEST(ModelJsonWrite, CategoryBudgetAndRecurring) {
  Category c{12, "Food & Drink", std::string("tabler-burger"), std::nullopt, TransactionType::Expense, true, -3, 1};
  EXPECT_EQ(J(c).dump(),
            R"({"id":12,"name":"Food & Drink","icon":"tabler-burger","color":null,"transaction_type":"Expense",)"
            R"("is_default":true,"sort_order":-3,"parent_id":1})");

  // 0.1 + 0.2 is not exactly 0.3 in binary, so the writer has to give 17 digits for the same
  // double to be read back.
  Budget b{1, 12, 0.1 + 0.2, "2024-03", false};
  EXPECT_EQ(J(b).dump(), R"({"id":1,"category_id":12,"amount":0.30000000000000004,"month":"2024-03","rollover":false})");

  RecurringTransaction r = sample_recurring();
  r.end_date.reset();
  r.note.reset();
  EXPECT_EQ(J(r).dump(),
            R"({"id":4,"amount":9.99,"transaction_type":"Expense","category_id":5,"currency":"USD","note":null,)"
            R"("frequency":"Biweekly","start_date":"2024-01-31","end_date":null,"last_generated":"2024-02-28",)"
            R"("active":false,"resume_date":"2024-04-01","is_bill":true,"reminder_days":5,"subscription_id":11})");
}

TEST(ModelJsonWrite, EnumsByValueNameAndIndentedLayout) {
  EXPECT_EQ(J(Frequency::Daily).dump(), "\"Daily\"");
  EXPECT_EQ(J(Frequency::Yearly).dump(), "\"Yearly\"");
  EXPECT_EQ(J(TransactionType::Expense).dump(), "\"Expense\"");
  Budget b{1, 2, 50.0, "2024-03", true};
  EXPECT_EQ(J(std::vector<Budget>{b}).dump(2),
            "[\n"
            "  {\n"
            "    \"id\": 1,\n"
            "    \"category_id\": 2,\n"
            "    \"amount\": 50.0,\n"
            "    \"month\": \"2024-03\",\n"
            "    \"rollover\": true\n"
            "  }\n"
            "]");
}

TEST(ModelJsonRoundTrip, WrittenRecordsReadBackEqual) {
  Transaction full = sample_transaction();
  Transaction bare = full;
  bare.note.reset();
  bare.recurring_id.reset();
  bare.payee.reset();
  bare.amount = 1e-7;  // written with an exponent, still a number
  // A full and a bare record share one list, so a value that leaked from the first into the second
  // would break the equality.
  EXPECT_EQ(transactions_from_json(parse_json_document(J(std::vector{full, bare}).dump(2))),
            (std::vector{full, bare}));

  Category cat{12, "Groceries", std::nullopt, std::string("#aabbcc"), TransactionType::Income, false, 4, std::nullopt};
  EXPECT_EQ(categories_from_json(parse_json_document(J(std::vector{cat}).dump(2))), std::vector{cat});

  Budget budget{3, 12, 250.75, "2025-12", true};
  EXPECT_EQ(budgets_from_json(parse_json_document(J(std::vector{budget}).dump())), std::vector{budget});

  RecurringTransaction rfull = sample_recurring();
  RecurringTransaction rbare = rfull;
  rbare.note.reset();
  rbare.end_date.reset();
  rbare.last_generated.reset();
  rbare.resume_date.reset();
  rbare.subscription_id.reset();
  rbare.frequency = Frequency::Yearly;
  EXPECT_EQ(recurring_list_from_json(parse_json_document(J(std::vector{rfull, rbare}).dump(2))),
            (std::vector{rfull, rbare}));
}

TEST(ModelJsonRead, OptionalKeysMayBeMissingOrNull) {
  // A fragment without its braces, so that optional keys can be appended. It has whole numbers for
  // `amount` and `exchange_rate` and an unpadded date, and all three are accepted: 100 reads as
  // 100.0 and 2024-1-5 as 5 January 2024.
  const char* base =
      R"("id":1,"amount":100,"transaction_type":"Expense","category_id":2,"currency":"USD",)"
      R"("exchange_rate":1,"date":"2024-1-5","created_at":"x")";
  Transaction missing = transaction_from_json(parse_json_document(std::string("{") + base + "}"));
  EXPECT_FALSE(missing.note);
  EXPECT_FALSE(missing.payee);
  EXPECT_FALSE(missing.recurring_id);
  EXPECT_EQ(missing.amount, 100.0);
  EXPECT_EQ(missing.exchange_rate, 1.0);
  EXPECT_EQ(missing.date, make_date(2024, 1, 5));

  Transaction nulls = transaction_from_json(
      parse_json_document(std::string("{") + base + R"(,"note":null,"payee":null,"recurring_id":null})"));
  EXPECT_EQ(nulls, missing);

  // Any key order; unknown keys are skipped with their values, even nested ones.
  Transaction reordered = transaction_from_json(parse_json_document(
      R"({"created_at":"x","tags":["a",{"b":[1]}],"date":"2024-01-05","exchange_rate":1.0,"currency":"USD",)"
      R"("category_id":2,"transaction_type":"Expense","amount":100.0,"id":1,"tags":null})"));
  // `tags` occurs twice and is still no error: a repeated key is a fault for known fields, not for
  // skipped ones.
  EXPECT_EQ(reordered, missing);
}

TEST(ModelJsonRead, MissingRequiredFieldNamesItWithItsPosition) {
  J doc = J::array();
  doc.push_back(J(sample_transaction()));
  J second = J(sample_transaction());
  second.erase("date");
  doc.push_back(second);
  // The second object closes on line 26, indented by two.
  EXPECT_EQ(error_of([&] { transactions_from_json(parse_json_document(doc.dump(2))); }),
            "missing field `date` at line 26 column 2");
  // Documents written by hand or by other programs may leave the creation time out.
  J undated = J(sample_transaction());
  undated.erase("created_at");
  EXPECT_EQ(transaction_from_json(parse_json_document(undated.dump())).created_at, "");

  EXPECT_EQ(error_of([] { budget_from_json(parse_json_document(R"({"id":1,"category_id":2,"amount":3,"month":"x"})")); }),
            "missing field `rollover` at line 1 column 46");
  // The first missing field in declared order is named.
  EXPECT_EQ(error_of([] { category_from_json(parse_json_document(R"({"sort_order":1})")); }),
            "missing field `id` at line 1 column 15");
}

// A wrong value is reported at its last character: in {"id":"x"} the string fills columns 7 to 9,
// so column 9. A repeated key is reported at the closing quote of its second name, which is column
// 12 in the first case.
TEST(ModelJsonRead, FaultsAreFoundInMemberOrder) {
  EXPECT_EQ(transaction_error(R"({"id":1,"id":2})"), "duplicate field `id` at line 1 column 12");
  EXPECT_EQ(transaction_error(R"({"note":null,"note":"a"})"), "duplicate field `note` at line 1 column 19");
  // A bad value before a missing key reports the value.
  EXPECT_EQ(transaction_error(R"({"id":"x"})"), "invalid type: string \"x\", expected i64 at line 1 column 9");
  // A number written with a decimal point is refused for an integer even if its value is whole;
  // the reverse, 100 for an f64, is accepted.
  EXPECT_EQ(transaction_error(R"({"id":3.0})"), "invalid type: floating point `3.0`, expected i64 at line 1 column 9");
  EXPECT_EQ(transaction_error(R"({"amount":"12"})"),
            "invalid type: string \"12\", expected f64 at line 1 column 14");
  EXPECT_EQ(transaction_error(R"({"note":5})"), "invalid type: integer `5`, expected a string at line 1 column 9");
  // The text has the form of a date, but 2023 is not a leap year and the day does not exist, hence
  // "out of range" and not a wrong type.
  EXPECT_EQ(transaction_error(R"({"date":"2023-02-29"})"), "input is out of range at line 1 column 20");
  EXPECT_EQ(transaction_error(R"({"recurring_id":1.5})"),
            "invalid type: floating point `1.5`, expected i64 at line 1 column 19");
  EXPECT_EQ(transaction_error(R"({"transaction_type":null})"),
            "invalid type: null, expected enum TransactionType at line 1 column 24");
  // The wrong kind of document is reported at column 0, not at a place inside it.
  EXPECT_EQ(transaction_error("[1]"), "invalid type: sequence, expected struct Transaction at line 1 column 0");

  EXPECT_EQ(error_of([] { category_from_json(parse_json_document(R"({"is_default":1})")); }),
            "invalid type: integer `1`, expected a boolean at line 1 column 15");
  // 4294967296 is 2 to the 32nd and would become 0 if cut to 32 bits. It is an integer, only too
  // large, so the message says "invalid value" and not "invalid type".
  EXPECT_EQ(error_of([] { category_from_json(parse_json_document(R"({"sort_order":4294967296})")); }),
            "invalid value: integer `4294967296`, expected i32 at line 1 column 24");
  EXPECT_EQ(error_of([] { recurring_from_json(parse_json_document(R"({"end_date":20240101})")); }),
            "invalid type: integer `20240101`, expected a formatted date string at line 1 column 20");
}

TEST(ModelJsonRead, EnumerationsMatchTheValueNamesExactly) {
  const char* category =
      R"({"id":1,"name":"Food","transaction_type":"%s","is_default":false,"sort_order":0})";
  auto with_type = [&](const char* type) {
    std::string text = category;
    text.replace(text.find("%s"), 2, type);
    return text;
  };
  EXPECT_EQ(category_from_json(parse_json_document(with_type("Expense"))).transaction_type, TransactionType::Expense);
  EXPECT_EQ(category_from_json(parse_json_document(with_type("Income"))).transaction_type, TransactionType::Income);
  // Names are case-sensitive. With two variants the message joins them with "or"; with five, as
  // for the frequency below, it lists them after "one of".
  EXPECT_EQ(error_of([&] { category_from_json(parse_json_document(with_type("expense"))); }),
            "unknown variant `expense`, expected `Expense` or `Income` at line 1 column 50");

  auto freq = [](const char* text) { return frequency_from_json(parse_json_document(text)); };
  EXPECT_EQ(freq("\"Daily\""), Frequency::Daily);
  EXPECT_EQ(freq("\"Weekly\""), Frequency::Weekly);
  EXPECT_EQ(freq("\"Biweekly\""), Frequency::Biweekly);
  EXPECT_EQ(freq("\"Monthly\""), Frequency::Monthly);
  EXPECT_EQ(freq("\"Yearly\""), Frequency::Yearly);
  EXPECT_EQ(error_of([&] { freq("\"monthly\""); }),
            "unknown variant `monthly`, expected one of `Daily`, `Weekly`, `Biweekly`, `Monthly`, `Yearly` "
            "at line 1 column 9");
}

TEST(ModelJsonRead, RecurringWithNullEndDate) {
  RecurringTransaction r = recurring_from_json(parse_json_document(
      R"({"id":1,"amount":20,"transaction_type":"Expense","category_id":2,"currency":"USD","frequency":"Monthly",)"
      R"("start_date":"2024-01-31","end_date":null,"active":true,"is_bill":false,"reminder_days":3})"));
  EXPECT_EQ(r.frequency, Frequency::Monthly);
  EXPECT_FALSE(r.end_date);
  EXPECT_FALSE(r.last_generated);
  EXPECT_FALSE(r.subscription_id);
  EXPECT_EQ(r.amount, 20.0);
  EXPECT_EQ(r.start_date, make_date(2024, 1, 31));
}

TEST(ModelJsonRead, ListsStopAtTheFirstFailingElement) {
  J doc = J::array();
  doc.push_back(J(Budget{1, 2, 10.0, "2024-01", false}));
  doc.push_back(J(Budget{2, 2, 10.0, "2024-02", false}));
  doc[1]["amount"] = "ten";
  EXPECT_EQ(error_of([&] { budgets_from_json(parse_json_document(doc.dump(2))); }),
            "invalid type: string \"ten\", expected f64 at line 12 column 19");
  EXPECT_EQ(error_of([] { budgets_from_json(parse_json_document(R"({"id":1})")); }),
            "invalid type: map, expected a sequence at line 1 column 0");
  EXPECT_TRUE(budgets_from_json(parse_json_document("[]")).empty());
}

}  // namespace
}  // namespace pursly
