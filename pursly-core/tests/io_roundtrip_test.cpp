// One small ledger of rows that are hard to carry through a file, exported in each format, read into
// an empty store with the same categories (field by field as far as the format carries it) and
// merged back into the ledger it came from (nothing added).
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <functional>
#include <sstream>

#include "io/export_csv.hpp"
#include "io/export_json.hpp"
#include "io/export_ofx.hpp"
#include "io/export_qif.hpp"
#include "io/file_io.hpp"
#include "io/import_csv.hpp"
#include "io/import_json.hpp"
#include "io/import_ofx.hpp"
#include "io/import_qif.hpp"
#include "io_test_support.hpp"
#include "util/numbers.hpp"

namespace pursly {
namespace {

using test::category_paths;
using test::ledger_rows;
using test::make_tx;
using test::Row;

struct SplitRow {
  std::string category;
  double amount;
  std::optional<std::string> note;
  bool operator==(const SplitRow&) const = default;
};

std::ostream& operator<<(std::ostream& os, const SplitRow& s) {
  return os << "{" << s.category << ", " << s.amount << ", " << s.note.value_or("none") << "}";
}

// Every stored split line, in transaction order.
std::vector<std::vector<SplitRow>> ledger_splits(const Database& db) {
  std::vector<std::vector<SplitRow>> out;
  for (const auto& t : db.list_all_transactions()) {
    std::vector<SplitRow> lines;
    for (const auto& s : db.get_splits(t.id))
      lines.push_back({db.get_category(s.category_id).name, s.amount, s.note});
    out.push_back(std::move(lines));
  }
  return out;
}

// The user categories of the ledger, made the same way in every store.
void add_categories(const Database& db) {
  for (const char* parent : {"Food and Dining", "Entertainment"}) {
    Id parent_id = 0;
    for (const auto& c : db.list_categories(TransactionType::Expense))
      if (c.name == parent) parent_id = c.id;
    NewCategory coffee;
    coffee.name = "Coffee";
    coffee.transaction_type = TransactionType::Expense;
    coffee.sort_order = 90;
    coffee.parent_id = parent_id;
    db.insert_category(coffee);
  }
}

Id category(const Database& db, const std::string& name, TransactionType type, std::size_t nth = 0) {
  for (const auto& c : db.list_categories(type))
    if (c.name == name && nth-- == 0) return c.id;
  throw std::runtime_error("no category " + name);
}

void fill_hard_ledger(const Database& db) {
  add_categories(db);
  const auto E = TransactionType::Expense, I = TransactionType::Income;
  db.insert_transaction(
      make_tx(0.1 + 0.2, E, category(db, "Groceries", E), make_date(2024, 1, 5), "0.1 + 0.2"));
  Id split = db.insert_transaction(make_tx(30, E, category(db, "Transport", E), make_date(2024, 1, 6),
                                           "bus, then food", "Station & <Co>"));
  db.insert_splits(split, {NewSplit{category(db, "Transport", E), 20.5, "ticket"},
                           NewSplit{category(db, "Groceries", E), 9.5, std::nullopt}});
  db.insert_transaction(make_tx(3.2, E, category(db, "Coffee", E, 0), make_date(2024, 1, 7), "flat white"));
  db.insert_transaction(
      make_tx(4.8, E, category(db, "Coffee", E, 1), make_date(2024, 1, 7), "at the cinema"));
  db.insert_transaction(make_tx(12, E, category(db, "Shopping", E), make_date(2024, 1, 8),
                                "commas, \"quotes\", a line\nbreak and emoji \U0001F600",
                                "Caf\u00e9 \"Zur Post\""));
  db.insert_transaction(make_tx(45.9, E, category(db, "Travel", E), make_date(2024, 1, 9), "hotel",
                                std::nullopt, "EUR", 1.085));
  db.insert_transaction(make_tx(2500, E, category(db, "Travel", E), make_date(2024, 1, 9), std::nullopt,
                                "Ryokan", "JPY", 0.0067));
  db.insert_transaction(
      make_tx(1234.56, I, category(db, "Salary", I), make_date(2024, 1, 31), "=pay", "ACME"));
  db.insert_transaction(
      make_tx(0.3, E, category(db, "Groceries", E), make_date(2024, 1, 5)));  // a second 0.30
  // Amounts no two-decimal file carries: a sub-cent expense, three decimals of a dinar, and 12.499
  // beside a 12.50 of the same day and category (not a copy of it).
  db.insert_transaction(make_tx(0.004, E, category(db, "Shopping", E), make_date(2024, 2, 1), "fee"));
  db.insert_transaction(make_tx(12.345, E, category(db, "Travel", E), make_date(2024, 2, 2), std::nullopt,
                                std::nullopt, "KWD", 3.25));
  db.insert_transaction(make_tx(12.5, E, category(db, "Groceries", E), make_date(2024, 2, 3)));
  db.insert_transaction(make_tx(12.499, E, category(db, "Groceries", E), make_date(2024, 2, 3)));
  // Three lines of a third each, which add up to 10.00 only as stored.
  Id thirds =
      db.insert_transaction(make_tx(10, E, category(db, "Groceries", E), make_date(2024, 2, 4), "thirds"));
  db.insert_splits(thirds, {NewSplit{category(db, "Groceries", E), 3.335, std::nullopt},
                            NewSplit{category(db, "Transport", E), 3.335, std::nullopt},
                            NewSplit{category(db, "Shopping", E), 3.33, std::nullopt}});
}

struct Format {
  const char* name;
  std::function<void(const Database&, std::ostream&)> write;
  std::function<ImportResult(const Database&, std::string_view, bool)> read;
  // What a source row comes back as through the format.
  std::function<Row(Row)> carried;
  bool carries_splits;
  bool carries_parents = false;  // "Parent:Child" category paths
};

const Format kFormats[] = {
    {"csv", [](const Database& db, std::ostream& out) { export_transactions_csv(db, out); },
     import_csv_content, [](Row r) { return r; }, false},
    {"qif", [](const Database& db, std::ostream& out) { export_qif(db, out); }, import_qif_content,
     [](Row r) {
       r.currency = "USD";  // QIF has no currency
       r.rate = 1.0;
       if (r.note) r.note = one_line(*r.note);
       if (r.payee) r.payee = one_line(*r.payee);
       return r;
     },
     true, true},
    {"ofx", [](const Database& db, std::ostream& out) { export_ofx(db, out); }, import_ofx_content,
     [](Row r) {
       // no category: the first of the type, and a missing payee comes back as the category's name
       if (!r.payee) r.payee = r.category;
       r.category = r.type == TransactionType::Income ? "Salary" : "Food and Dining";
       if (r.note) r.note = one_line(*r.note);
       if (r.payee) r.payee = one_line(*r.payee);
       return r;
     },
     false},
    {"json", [](const Database& db, std::ostream& out) { export_json(db, out); }, import_json_content,
     [](Row r) { return r; }, true},
};

class RoundTrip : public test::TempDb {};

TEST_F(RoundTrip, EveryFormatCarriesTheHardRowsAndMergesBackToNothing) {
  fill_hard_ledger(*db_);
  const auto source = ledger_rows(*db_);
  const auto source_splits = ledger_splits(*db_);
  ASSERT_EQ(source.at(0).amount, 0.1 + 0.2);
  for (const auto& f : kFormats) {
    std::ostringstream out;
    f.write(*db_, out);
    const std::string file = out.str();

    // a fresh store with the same categories and no transactions
    test::TempDir dir;
    auto fresh = Database::open(dir / "fresh.db");
    add_categories(*fresh);
    EXPECT_EQ(f.read(*fresh, file, true).inserted, source.size()) << f.name;
    std::vector<Row> want;
    for (const auto& r : source) want.push_back(f.carried(r));
    auto got = ledger_rows(*fresh);
    // the two "Coffee" rows come back under one of the two, by name
    EXPECT_EQ(got, want) << f.name;
    if (f.carries_splits) {
      EXPECT_EQ(ledger_splits(*fresh), source_splits) << f.name;
    }
    if (f.carries_parents) {
      EXPECT_EQ(category_paths(*fresh), category_paths(*db_)) << f.name;
    }

    // merged back into the ledger it came from: every record finds its own row
    auto merged = f.read(*db_, file, true);
    EXPECT_EQ(merged.inserted, 0u) << f.name;
    EXPECT_EQ(merged.skipped_duplicate, source.size()) << f.name;
    EXPECT_EQ(ledger_rows(*db_), source) << f.name;
  }
}

}  // namespace
}  // namespace pursly
