/*
 * Gives the store tests a database file in a folder of their own, plus helpers that write rows
 * with plain SQL. SetUp opens the file, TearDown drops the handle, and the folder goes when the
 * fixture is destroyed, after the database is closed. The SQL helpers skip the store's own write
 * methods, so a test can set up rows without relying on what it checks.
 */
#include "support/temp_db.hpp"

#include <fstream>
#include <random>
#include <sstream>

namespace pursly::test {

TempDir::TempDir() {
  auto base = std::filesystem::temp_directory_path();
  std::random_device rd;
  for (int attempt = 0; attempt < 100; ++attempt) {
    auto candidate = base / ("pursly-test-" + std::to_string(rd()) + std::to_string(attempt));
    // create_directory returns false if the name is already taken, so a collision leads to another
    // try and an existing folder is never adopted.
    if (std::filesystem::create_directory(candidate)) {
      path_ = candidate;
      return;
    }
  }
  throw std::runtime_error("could not create a temp folder");
}

TempDir::~TempDir() {
  // The error_code overloads keep a failed cleanup from throwing out of the destructor.
  std::error_code ec;
  // Read-only folders made by a test must become writable before removal.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
  std::filesystem::remove_all(path_, ec);
}

void TempDb::SetUp() { db_ = Database::open(db_path()); }
void TempDb::TearDown() { db_.reset(); }

void TempDb::reopen() {
  // The old handle is dropped first, so the new one reads what reached the file.
  db_.reset();
  db_ = Database::open(db_path());
}

Id TempDb::category_id(const std::string& name, TransactionType type) const {
  auto st = db_->prepare("SELECT id FROM categories WHERE name = ?1 AND type = ?2 ORDER BY id LIMIT 1");
  st.bind_all(name, to_db_str(type));
  if (!st.step()) throw std::runtime_error("no category " + name);
  return st.get_int64(0);
}

Id TempDb::add_transaction(double amount, TransactionType type, Id category, const std::string& date,
                           const std::string& currency, double rate) const {
  db_->prepare(
         "INSERT INTO transactions (amount, type, category_id, currency, exchange_rate, date, created_at) "
         "VALUES (?1, ?2, ?3, ?4, ?5, ?6, '2026-01-01T00:00:00+00:00')")
      .bind_all(amount, to_db_str(type), category, currency, rate, date)
      .run();
  return db_->last_insert_rowid();
}

std::int64_t TempDb::count_rows(const std::string& table) const {
  // A table name cannot be a bound parameter, so it is joined into the text. COUNT(*) yields one
  // row even for an empty table.
  auto st = db_->prepare("SELECT COUNT(*) FROM " + table);
  st.step();
  return st.get_int64(0);
}

void TempDb::set_stored_amount(Id transaction_id, double amount) const {
  db_->prepare("UPDATE transactions SET amount = ?1 WHERE id = ?2").bind_all(amount, transaction_id).run();
}

void add_expense_rows(const std::filesystem::path& file, int rows, const std::string& date) {
  auto db = Database::open(file);
  db->execute_raw("BEGIN");
  auto st = db->prepare(
      "INSERT INTO transactions (amount, type, category_id, date, created_at) SELECT ?1, 'expense', MIN(id), "
      "?2, ?3 FROM categories");
  for (int i = 0; i < rows; ++i) {
    st.bind(1, 1.0 + i).bind(2, date).bind(3, date + "T10:00:00+00:00").run();
    // SQLite needs a statement reset before its parameters can be bound again for the next row.
    st.reset();
  }
  db->execute_raw("COMMIT");
}

std::string read_file_bytes(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void write_file_bytes(const std::filesystem::path& p, const std::string& bytes) {
  std::ofstream out(p, std::ios::binary);
  out << bytes;
}

}  // namespace pursly::test
