#pragma once
// Helpers for the import and export tests: store dumps, transaction rows without ids, sample paths.
#include <sqlite3.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "store/database.hpp"
#include "support/temp_db.hpp"

namespace pursly::test {

// Every row of every table, with typed values, in a stable order: two dumps are equal exactly
// when the stored data is.
inline std::string dump_database(const Database& db) {
  std::ostringstream out;
  std::vector<std::string> tables;
  {
    auto st = db.prepare("SELECT name, sql FROM sqlite_master WHERE type IN ('table', 'index', 'trigger') ORDER BY name");
    while (st.step()) {
      out << "schema " << st.get_text(0) << ": " << st.get_opt_text(1).value_or("") << "\n";
    }
    auto names = db.prepare("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name");
    while (names.step()) tables.push_back(names.get_text(0));
  }
  for (const auto& t : tables) {
    out << "table " << t << "\n";
    auto st = db.prepare("SELECT * FROM \"" + t + "\" ORDER BY rowid");
    while (st.step()) {
      int n = sqlite3_column_count(st.raw());
      for (int i = 0; i < n; ++i) {
        int type = sqlite3_column_type(st.raw(), i);
        out << (i ? " | " : "  ") << type << ":";
        if (type == SQLITE_FLOAT) {
          out.precision(17);
          out << sqlite3_column_double(st.raw(), i);
        } else if (type != SQLITE_NULL) {
          out << reinterpret_cast<const char*>(sqlite3_column_text(st.raw(), i));
        }
      }
      out << "\n";
    }
  }
  return out.str();
}

// A transaction's stored content without its id and creation time.
struct Row {
  double amount;
  TransactionType type;
  std::string category;
  std::string currency;
  double rate;
  std::optional<std::string> note;
  std::string date;
  std::optional<std::string> payee;
  bool operator==(const Row&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const Row& r) {
  os.precision(17);
  return os << "{" << r.amount << ", " << to_db_str(r.type) << ", " << r.category << ", " << r.currency << ", "
            << r.rate << ", " << (r.note ? "\"" + *r.note + "\"" : "none") << ", " << r.date << ", "
            << (r.payee ? "\"" + *r.payee + "\"" : "none") << "}";
}

// Rows oldest first, equal dates by id.
inline std::vector<Row> ledger_rows(const Database& db) {
  std::vector<Row> rows;
  for (const auto& t : db.list_all_transactions()) {
    rows.push_back(Row{t.amount, t.transaction_type, db.get_category(t.category_id).name, t.currency,
                       t.exchange_rate, t.note, format_date(t.date), t.payee});
  }
  return rows;
}

// Each transaction's category as "parent:name" (":name" at the top), oldest first.
inline std::vector<std::string> category_paths(const Database& db) {
  std::vector<std::string> paths;
  for (const auto& t : db.list_all_transactions()) {
    const auto c = db.get_category(t.category_id);
    paths.push_back((c.parent_id ? db.get_category(*c.parent_id).name : std::string()) + ":" + c.name);
  }
  return paths;
}

// Real bank files from other tools' test suites, kept beside the repository, not in it.
inline std::filesystem::path shared_samples_dir() {
  return std::filesystem::path(PURSLY_SHARED_DIR) / "import-samples";
}
inline std::filesystem::path shared_sample(const std::string& name) { return shared_samples_dir() / name; }
inline bool shared_samples_present() { return std::filesystem::is_directory(shared_samples_dir()); }

inline NewTransaction make_tx(double amount, TransactionType type, Id category, Date date,
                              std::optional<std::string> note = std::nullopt,
                              std::optional<std::string> payee = std::nullopt, std::string currency = "USD",
                              double rate = 1.0) {
  NewTransaction t;
  t.amount = amount;
  t.transaction_type = type;
  t.category_id = category;
  t.date = date;
  t.note = std::move(note);
  t.payee = std::move(payee);
  t.currency = std::move(currency);
  t.exchange_rate = rate;
  return t;
}

// A stream whose every write fails.
class FailingBuf : public std::streambuf {
 protected:
  int_type overflow(int_type) override { return traits_type::eof(); }
  std::streamsize xsputn(const char*, std::streamsize) override { return 0; }
};

}  // namespace pursly::test
