// "Replace all data" with each format: a ledger with user categories replaced by its own export
// comes back with the same rows under the same categories; files cut short are refused whole;
// a QIF without its last "^" and a zero expense read as written; files in UTF-16 and
// Windows-1252 are read.
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <sstream>

#include "io/export_csv.hpp"
#include "io/export_json.hpp"
#include "io/export_ofx.hpp"
#include "io/export_qif.hpp"
#include "io/import_csv.hpp"
#include "io/import_json.hpp"
#include "io/import_ofx.hpp"
#include "io/import_qif.hpp"
#include "io/import_summary.hpp"
#include "io_test_support.hpp"
#include "util/clock.hpp"

namespace pursly {
namespace {

using test::category_paths;
using test::ledger_rows;
using test::make_tx;
using test::Row;

using TextImporter = std::function<ImportResult(const Database&, std::string_view, bool)>;
using Writer = std::function<void(const Database&, std::ostream&)>;

constexpr auto E = TransactionType::Expense;
constexpr auto I = TransactionType::Income;

// With no parent given this finds top-level categories alone, and a sub-category of the same name
// is passed over. Coffee exists under two parents in fill_ledger(), so its parent has to be named
// to get the right one. A name that is not there throws, which fails the test.
Id find_category(const Database& db, const std::string& name, TransactionType type,
                 std::optional<std::string> parent = std::nullopt) {
  for (const auto& c : db.list_categories(type)) {
    if (c.name != name) continue;
    const std::optional<std::string> p =
        c.parent_id ? std::optional<std::string>(db.get_category(*c.parent_id).name) : std::nullopt;
    if (p == parent) return c.id;
  }
  throw std::runtime_error("no category " + name);
}

Id add_category(const Database& db, const std::string& name, TransactionType type,
                std::optional<std::string> parent = std::nullopt) {
  NewCategory c;
  c.name = name;
  c.transaction_type = type;
  c.sort_order = 40;
  if (parent) c.parent_id = find_category(db, *parent, type);
  return db.insert_category(c);
}

// A ledger whose rows sit in user categories: two sub-categories of one name under different
// parents, a top-level one of each type, a sub-category of income, and a zero expense.
void fill_ledger(const Database& db) {
  // The tests below count on the seven rows and on their order, which the lists of expected paths
  // repeat. Groceries is the one row under a default category, and that decides what a merge can
  // file by name. The parents named here must come with the store.
  add_category(db, "Coffee", E, "Food and Dining");
  add_category(db, "Coffee", E, "Entertainment");
  add_category(db, "Pets", E);
  add_category(db, "Bonus", I, "Salary");
  add_category(db, "Side gigs", I);
  db.insert_transaction(make_tx(3.2, E, find_category(db, "Coffee", E, "Food and Dining"), make_date(2024, 1, 5),
                                "flat white"));
  db.insert_transaction(make_tx(4.8, E, find_category(db, "Coffee", E, "Entertainment"), make_date(2024, 1, 6),
                                std::nullopt, "Cinema"));
  db.insert_transaction(make_tx(25, E, find_category(db, "Pets", E), make_date(2024, 1, 7)));
  db.insert_transaction(make_tx(0, E, find_category(db, "Pets", E), make_date(2024, 1, 8), "free check-up"));
  db.insert_transaction(make_tx(12.5, E, find_category(db, "Groceries", E), make_date(2024, 1, 9)));
  db.insert_transaction(make_tx(500, I, find_category(db, "Bonus", I, "Salary"), make_date(2024, 1, 31)));
  db.insert_transaction(make_tx(80, I, find_category(db, "Side gigs", I), make_date(2024, 1, 31), "logo"));
}

// The store's categories as "type parent:name", sorted.
std::set<std::string> category_tree(const Database& db) {
  // This covers categories without rows, which category_paths() does not show, as it gives one
  // path for each row. Being a set, it would show two categories of the same type, parent and name
  // as one.
  std::set<std::string> tree;
  for (const auto& c : db.list_categories()) {
    tree.insert(std::string(to_db_str(c.transaction_type)) + " " +
                (c.parent_id ? db.get_category(*c.parent_id).name : std::string()) + ":" + c.name);
  }
  return tree;
}

struct Format {
  const char* name;
  Writer write;
  TextImporter read;
  bool carries_parents;  // false: sub-categories come back as top-level ones of their name
};

// Other tests pick entries by index: 0 is CSV, 1 is QIF and 2 is JSON. OFX is not in this list and
// is covered by tests further down.
const Format kOwnExports[] = {
    {"csv", [](const Database& db, std::ostream& out) { export_transactions_csv(db, out); }, import_csv_content,
     false},
    {"qif", [](const Database& db, std::ostream& out) { export_qif(db, out); }, import_qif_content, true},
    {"json", [](const Database& db, std::ostream& out) { export_json(db, out); }, import_json_content, true},
};

class ReplaceImport : public test::TempDb {
 protected:
  std::string exported(const Format& f) {
    std::ostringstream out;
    f.write(*db_, out);
    return out.str();
  }
  // IoError is the one type turned into text. Another exception passes through and fails the test,
  // and a read that succeeds gives "no error", which matches none of the expected beginnings.
  std::string error_of(const TextImporter& read, const std::string& text, bool merge) {
    try {
      read(*db_, text, merge);
    } catch (const IoError& e) {
      return e.what();
    }
    return "no error";
  }
};

TEST_F(ReplaceImport, OwnExportsComeBackWithTheirRowsAndCategories) {
  fill_ledger(*db_);
  const auto rows = ledger_rows(*db_);
  const auto paths = category_paths(*db_);
  const auto tree = category_tree(*db_);
  for (const auto& f : kOwnExports) {
    const std::string file = exported(f);
    const auto result = f.read(*db_, file, false);
    EXPECT_EQ(result.inserted, rows.size()) << f.name;
    EXPECT_EQ(result.skipped_total(), 0u) << f.name;
    EXPECT_EQ(ledger_rows(*db_), rows) << f.name;  // also the zero expense, as an expense in Pets
    // The rows name a category without its parent, so they compare equal for CSV as well; the lost
    // parents show up in the paths alone.
    if (f.carries_parents) {
      EXPECT_EQ(category_paths(*db_), paths) << f.name;
      EXPECT_EQ(category_tree(*db_), tree) << f.name;
    } else {
      // by name: both kinds of coffee in one top-level "Coffee", Bonus at the top
      EXPECT_EQ(category_paths(*db_),
                (std::vector<std::string>{":Coffee", ":Coffee", ":Pets", ":Pets", ":Groceries", ":Bonus",
                                          ":Side gigs"}))
          << f.name;
    }
    // replaced again from a fresh copy of the original ledger for the next format
    db_->reset_all_data();
    fill_ledger(*db_);
  }
}

TEST_F(ReplaceImport, MergeStillFilesRecordsOnlyUnderStoredCategories) {
  fill_ledger(*db_);
  const std::string csv = exported(kOwnExports[0]);
  const std::string qif = exported(kOwnExports[1]);
  db_->reset_all_data();
  // the user categories are not there: CSV leaves those rows out, QIF puts them in the default
  EXPECT_EQ(import_csv_content(*db_, csv, true),
            (ImportResult{.inserted = 1, .skipped_unknown_category = 6}));
  EXPECT_EQ(count_rows("categories"), 20);
  db_->execute_raw("DELETE FROM transactions");
  EXPECT_EQ(import_qif_content(*db_, qif, true).inserted, 7u);
  EXPECT_EQ(count_rows("categories"), 20);
  // QIF falls back by type: the two Coffee and two Pets expenses land in Food and Dining, Bonus
  // and Side gigs in Salary, while Groceries is found by its name.
  EXPECT_EQ(category_paths(*db_),
            (std::vector<std::string>{":Food and Dining", ":Food and Dining", ":Food and Dining", ":Food and Dining",
                                      ":Groceries", ":Salary", ":Salary"}));
}

TEST_F(ReplaceImport, QifCategoryTextsOfOtherProgramsAreCreatedAsWritten) {
  struct Case {
    const char* what;
    std::string block;
    std::string path;  // "parent:name" of the row's category
  };
  // An expected path is the parent, a colon and the name, so it is read from the left:
  // Car:Fuel:Diesel is the child "Fuel:Diesel" of Car, and ::Misc is a top-level category named
  // ":Misc", with nothing before the first colon.
  const Case cases[] = {
      {"a new top-level category", "LHobbies", ":Hobbies"},
      {"a new child under a default parent", "LTransport:Fuel", "Transport:Fuel"},
      {"a new child under a new parent", "LCar:Fuel", "Car:Fuel"},
      {"the rest after the first colon is the child's name", "LCar:Fuel:Diesel", "Car:Fuel:Diesel"},
      {"a colon at either end is part of the name", "L:Misc", "::Misc"},
      {"a default category by its exact name", "LGroceries", ":Groceries"},
      {"names are taken byte for byte", "Lgroceries", ":groceries"},
      {"a transfer names an account, not a category", "L[Savings]", ":Food and Dining"},
      {"no L line: the first category of the type", "", ":Food and Dining"},
  };
  for (const auto& c : cases) {
    const std::string text = "!Type:Bank\nD01/05/2024\nT-4.00\n" + (c.block.empty() ? "" : c.block + "\n") + "^\n";
    // Each case replaces the one before it together with the categories that one created, so the
    // list of paths has a single entry.
    EXPECT_EQ(import_qif_content(*db_, text, false).inserted, 1u) << c.what;
    EXPECT_EQ(category_paths(*db_), std::vector<std::string>{c.path}) << c.what;
  }
  // split lines name categories the same way
  import_qif_content(*db_, "!Type:Bank\nD01/05/2024\nT-30\nLCar:Fuel\nSCar:Fuel\n$-20\nSCar:Repairs\n$-10\n^\n",
                     false);
  const auto t = db_->list_all_transactions().at(0);
  const auto splits = db_->get_splits(t.id);
  ASSERT_EQ(splits.size(), 2u);
  // The first split names the same category as the L line and has to get the same id, not a second
  // Car:Fuel. The second one creates Repairs under Car. Their amounts, 20 and 10, add up to the 30
  // of the T line.
  EXPECT_EQ(splits[0].category_id, t.category_id);
  EXPECT_EQ(db_->get_category(splits[1].category_id).name, "Repairs");
  EXPECT_EQ(db_->get_category(*db_->get_category(splits[1].category_id).parent_id).name, "Car");
  // a category created by the file is a user category after the defaults of its type
  const auto car = db_->get_category(*db_->get_category(t.category_id).parent_id);
  EXPECT_FALSE(car.is_default);
  // The replace starts from the defaults again, so categories created by the cases above do not
  // push this number up. A change to the expense defaults can.
  EXPECT_EQ(car.sort_order, 14);
}

TEST_F(ReplaceImport, FilesCutShortAreRefusedWhole) {
  fill_ledger(*db_);
  std::ostringstream ofx, json, csv;
  export_ofx(*db_, ofx);
  export_json(*db_, json);
  export_transactions_csv(*db_, csv);
  const std::string before = test::dump_database(*db_);
  // For a marker that is not in the text, find() gives npos and substr() returns the text whole.
  // Such a case would then fail, as the read meets no cut.
  auto cut_at = [](const std::string& text, const std::string& marker) {
    return text.substr(0, text.find(marker));
  };
  const std::string cut_ofx_error =
      "IO error: the file ends before its closing </OFX> tag: it looks cut short, so nothing was imported";
  struct Case {
    const char* what;
    TextImporter read;
    std::string text;
    std::string error;  // its start
  };
  // The first two OFX texts lack the closing OFX tag, the second although its transaction list is
  // complete. The third has the outer end tags put back after the cut, so the list's own missing
  // end is what has to be noticed. Taking twelve characters off the CSV leaves its last record
  // short.
  const Case cases[] = {
      {"an OFX cut inside its transaction list", import_ofx_content, ofx.str().substr(0, ofx.str().size() / 2),
       cut_ofx_error},
      {"an OFX cut after its transaction list", import_ofx_content, cut_at(ofx.str(), "</STMTTRNRS>"),
       cut_ofx_error},
      {"an OFX whose transaction list is not closed", import_ofx_content,
       cut_at(ofx.str(), "</BANKTRANLIST>") + "</STMTRS></STMTTRNRS></BANKMSGSRSV1></OFX>\n",
       "IO error: the file ends before its closing </BANKTRANLIST> tag: it looks cut short, so nothing was "
       "imported"},
      {"a JSON document cut short", import_json_content, json.str().substr(0, json.str().size() / 2),
       "JSON error: "},
      {"a CSV cut inside a record", import_csv_content, csv.str().substr(0, csv.str().size() - 12), "CSV error: "},
  };
  for (const auto& c : cases) {
    // A merge has to refuse the file as well, and the equal dumps show for both modes that nothing
    // was emptied or written before the error.
    for (bool merge : {false, true}) {
      const std::string error = error_of(c.read, c.text, merge);
      EXPECT_EQ(error.substr(0, c.error.size()), c.error) << c.what << ": " << error;
      EXPECT_EQ(test::dump_database(*db_), before) << c.what;
    }
  }
  // the whole statement is read as before
  EXPECT_EQ(import_ofx_content(*db_, ofx.str(), false).inserted, 7u);
}

TEST_F(ReplaceImport, AQifWithoutItsLastCaretKeepsItsLastRecord) {
  const std::string text = "!Type:Bank\nD01/05/2024\nT-12.50\nPShop\n^\nD01/06/2024\nT-3.00\nLTransport\nMbus";
  for (const std::string& ending : {std::string(), std::string("\n"), std::string("\r\n")}) {
    EXPECT_EQ(import_qif_content(*db_, text + ending, false).inserted, 2u);
    // The note has to be "bus" with each of the three endings, without a stray carriage return.
    // The file says -3.00; the stored amount is 3, and the minus sign has become the Expense type.
    EXPECT_EQ(ledger_rows(*db_).at(1),
              (Row{3, TransactionType::Expense, "Transport", "USD", 1, "bus", "2024-01-06", std::nullopt}));
  }
}

TEST_F(ReplaceImport, AZeroAmountKeepsItsSignAsItsType) {
  struct Case {
    std::string amount;
    TransactionType type;
    std::string category;
  };
  // In floating point -0.0 equals 0, so a test for an amount below zero cannot tell "-0.00" from
  // "0.00"; the minus sign itself has to count. Without one the row is income, and Pets is then
  // created as an income category.
  const Case cases[] = {
      {"-0.00", E, "Pets"}, {"-0", E, "Pets"}, {"0.00", I, "Pets"}, {"+0.00", I, "Pets"},
  };
  for (const auto& c : cases) {
    import_qif_content(*db_, "!Type:Bank\nD01/05/2024\nT" + c.amount + "\nLPets\n^\n", false);
    const auto rows = ledger_rows(*db_);
    ASSERT_EQ(rows.size(), 1u) << c.amount;
    EXPECT_EQ(rows[0].type, c.type) << c.amount;
    EXPECT_EQ(rows[0].category, c.category) << c.amount;
  }
}

// UTF-8 text as UTF-16 with its byte-order mark, encoded here by hand.
std::string utf16_with_bom(std::string_view utf8, bool big_endian) {
  std::string out = big_endian ? "\xFE\xFF" : "\xFF\xFE";
  // Appends one 16-bit unit in the chosen byte order. The braces build the string from two chars,
  // so the zero high byte of an ASCII letter is kept: "D" becomes 44 00 in little-endian order.
  auto unit = [&](unsigned u) {
    const char hi = static_cast<char>(u >> 8), lo = static_cast<char>(u & 0xFF);
    out += big_endian ? std::string{hi, lo} : std::string{lo, hi};
  };
  // The lead byte gives the length and the first bits, and each byte after it adds six more. For
  // é, bytes C3 A9, C3 & 1F is 3, and 3 << 6 with 29 added is E9. The text has to be valid UTF-8
  // that ends on a whole character, because the length comes from the lead byte alone.
  for (std::size_t i = 0; i < utf8.size();) {
    const auto b = static_cast<unsigned char>(utf8[i]);
    unsigned cp = b;
    std::size_t len = 1;
    if (b >= 0xF0) cp = b & 0x07, len = 4;
    else if (b >= 0xE0) cp = b & 0x0F, len = 3;
    else if (b >= 0xC0) cp = b & 0x1F, len = 2;
    for (std::size_t k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
    i += len;
    // Code points above FFFF need a surrogate pair. U+1F436 less 10000 is F436; its upper bits,
    // 3D, give D83D and its lower ten bits, 36, give DC36.
    if (cp >= 0x10000) {
      cp -= 0x10000;
      unit(0xD800 + (cp >> 10));
      unit(0xDC00 + (cp & 0x3FF));
    } else {
      unit(cp);
    }
  }
  return out;
}

TEST_F(ReplaceImport, Utf16FilesWithAByteOrderMarkAreReadInEveryFormat) {
  fill_ledger(*db_);
  // a payee beyond Latin-1 and beyond the BMP
  db_->insert_transaction(make_tx(9, E, find_category(*db_, "Pets", E), make_date(2024, 2, 1), "Tierarzt Müller",
                                  "Zoo \u20AC \U0001F436"));
  struct Case {
    const char* name;
    Writer write;
    TextImporter read;
  };
  const Case cases[] = {
      {"csv", kOwnExports[0].write, import_csv_content},
      {"qif", kOwnExports[1].write, import_qif_content},
      {"json", kOwnExports[2].write, import_json_content},
      {"ofx", [](const Database& db, std::ostream& out) { export_ofx(db, out); }, import_ofx_content},
  };
  for (const auto& c : cases) {
    std::ostringstream out;
    c.write(*db_, out);
    const std::string utf8 = out.str();
    // The yardstick is the UTF-8 reading of the same text, not the ledger filled above: a format
    // can lose something, as CSV does with parents, and each later case exports what the case
    // before it left in the store.
    const auto from_utf8 = c.read(*db_, utf8, false);
    const auto rows = ledger_rows(*db_);
    for (bool big_endian : {false, true}) {
      const auto result = c.read(*db_, utf16_with_bom(utf8, big_endian), false);
      EXPECT_EQ(result.inserted, from_utf8.inserted) << c.name << big_endian;
      EXPECT_EQ(result.decoded_from, big_endian ? "UTF-16BE" : "UTF-16LE") << c.name;
      EXPECT_EQ(ledger_rows(*db_), rows) << c.name << big_endian;
    }
    EXPECT_EQ(from_utf8.decoded_from, "") << c.name;
  }
}

TEST_F(ReplaceImport, ByteOrderMarksOfOtherFormsAndCutUtf16) {
  const std::string qif = "!Type:Bank\nD01/05/2024\nT-4.00\nPCaf\u00e9\n^\n";
  // a UTF-16 file cut in the middle of its last character: that character is lost, not the file
  const auto cut = import_qif_content(*db_, utf16_with_bom(qif + "\u00e9", false) + "x", false);
  // After the last caret the bytes hold one whole é and then a single odd byte, half a UTF-16
  // unit. What stands there must not count as a second record.
  EXPECT_EQ(cut.inserted, 1u);
  EXPECT_EQ(cut.decoded_from, "UTF-16LE");
  EXPECT_EQ(ledger_rows(*db_).at(0).payee, "Caf\u00e9");
  // a UTF-8 byte-order mark before a JSON document
  const std::string doc =
      R"({"transactions":[{"id":1,"amount":5,"transaction_type":"Expense","category_id":7,"currency":"USD",)"
      R"("exchange_rate":1,"date":"2024-01-05"}],"categories":[{"id":7,"name":"Pets","transaction_type":"Expense",)"
      R"("is_default":false,"sort_order":3}],"budgets":[],"recurring":[]})";
  EXPECT_EQ(import_json_content(*db_, "\xEF\xBB\xBF" + doc, false).inserted, 1u);
}

TEST_F(ReplaceImport, ACsvThatIsNotUtf8IsReadAsWindows1252AndSaysSo) {
  const std::string header = "Date,Type,Category,Amount,Currency,Exchange Rate,Note,Payee\n";
  // 0xE9 is é, 0x80 the euro sign and 0x9F a Y with diaeresis in Windows-1252
  for (bool merge : {false, true}) {
    // "\x9F" and "es" are separate literals because a hex escape takes in every hex digit that
    // follows, and the e is one. In "Caf\xE9s" the s is not a hex digit, so no split is needed
    // there.
    const auto result = import_csv_content(
        *db_, header + "2024-01-05,expense,Groceries,4.50,EUR,1,caf\xE9 \x80,Supermarch\xE9\n"
                       "2024-01-06,expense,Caf\xE9s,2.00,EUR,1,,\x9F" "es\n",
        merge);
    EXPECT_EQ(result.decoded_from, "Windows-1252");
    EXPECT_NE(import_result_text(result, "f.csv").find("; the file was not UTF-8 and was read as Windows-1252"),
              std::string::npos);
  }
  const auto rows = ledger_rows(*db_);
  // At least two, not exactly two: the merge reads the same records again, and the test leaves
  // open whether they are added or skipped.
  ASSERT_GE(rows.size(), 2u);
  EXPECT_EQ(rows[0].note, "caf\u00e9 \u20ac");
  EXPECT_EQ(rows[0].payee, "Supermarch\u00e9");
  EXPECT_EQ(rows[1].category, "Caf\u00e9s");  // created by the replace, found by the merge
  EXPECT_EQ(rows[1].payee, "\u0178es");
  EXPECT_EQ(import_csv_content(*db_, header + "2024-01-07,expense,Groceries,1,EUR,1,caf\u00e9,\n", true).decoded_from,
            "");
}

TEST_F(ReplaceImport, QifSaysWhatItCouldNotCarryOfCurrencies) {
  db_->set_setting("base_currency", "EUR");
  const Id groceries = find_category(*db_, "Groceries", E);
  db_->insert_transaction(make_tx(10, E, groceries, make_date(2024, 1, 5), std::nullopt, std::nullopt, "EUR"));
  db_->insert_transaction(make_tx(20, E, groceries, make_date(2024, 1, 6), std::nullopt, std::nullopt, "eur"));
  db_->insert_transaction(make_tx(30, E, groceries, make_date(2024, 1, 7), std::nullopt, std::nullopt, "USD", 0.9));
  db_->insert_transaction(make_tx(4000, E, groceries, make_date(2024, 1, 8), std::nullopt, std::nullopt, "JPY", 0.006));
  std::ostringstream out;
  const auto exported = export_qif(*db_, out);
  // "eur" counts as the base currency EUR, so letter case does not matter here; the two others are
  // the USD and the JPY row.
  EXPECT_EQ(exported, (QifExportResult{.written = 4, .other_currency = 2}));
  EXPECT_EQ(qif_export_notes_text(exported),
            "; 2 row(s) in other currencies were written in their own amounts; QIF carries no currency");
  EXPECT_EQ(qif_export_notes_text(QifExportResult{.written = 4}), "");

  const auto imported = import_qif_content(*db_, out.str(), false);
  EXPECT_EQ(imported.stored_currency, "EUR");
  EXPECT_EQ(import_result_text(imported, "f.qif"),
            "Imported 4 transaction(s) from f.qif; the file names no currency, so its amounts were stored in EUR");
  // The JPY row comes back as 4000 EUR at rate 1. The number is kept, while the currency and the
  // rate of 0.006 are lost on the way through QIF.
  EXPECT_EQ(ledger_rows(*db_).at(3), (Row{4000, E, "Groceries", "EUR", 1, std::nullopt, "2024-01-08", std::nullopt}));
}

TEST_F(ReplaceImport, JsonKeepsEachRowsCreationTime) {
  fill_ledger(*db_);
  // id % 9 + 1 stays within 1 to 9, so the single digit after the 0 is a valid day: id 7 gives
  // 2020-02-08 and id 9 gives 2020-02-01. The parentheses are needed because || binds more tightly
  // than % and + in SQLite. Neighbouring ids get different stamps, so times given to the wrong
  // rows would show.
  db_->execute_raw("UPDATE transactions SET created_at = '2020-02-0' || (id % 9 + 1) || 'T08:00:00+00:00'");
  std::vector<std::string> stamps;
  for (const auto& t : db_->list_all_transactions()) stamps.push_back(t.created_at);
  std::ostringstream out;
  export_json(*db_, out);
  import_json_content(*db_, out.str(), false);
  std::vector<std::string> kept;
  for (const auto& t : db_->list_all_transactions()) kept.push_back(t.created_at);
  EXPECT_EQ(kept, stamps);

  // a record without one gets the time of the import
  ScopedClock clock(LocalDateTime{make_date(2025, 3, 4), 10, 0, 0});
  const std::string doc =
      R"({"transactions":[{"id":1,"amount":5,"transaction_type":"Expense","category_id":7,"currency":"USD",)"
      R"("exchange_rate":1,"date":"2024-01-05"}],"categories":[{"id":7,"name":"Pets","transaction_type":"Expense",)"
      R"("is_default":false,"sort_order":3}],"budgets":[],"recurring":[]})";
  import_json_content(*db_, doc, false);
  const auto rows = db_->list_all_transactions();
  ASSERT_EQ(rows.size(), 1u);
  // The expected text is the 10:00 of the fixed clock, followed by a +00:00 offset. The clock has
  // to be set before the import, as the time is taken while the record is stored.
  EXPECT_EQ(rows[0].created_at, "2025-03-04T10:00:00+00:00");
}

}  // namespace
}  // namespace pursly
