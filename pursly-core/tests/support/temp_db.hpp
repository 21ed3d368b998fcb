#pragma once
// Test fixtures: a private temp folder and a real database file inside it.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "store/database.hpp"

namespace pursly::test {

// A unique folder under the system temp dir, removed with everything in it.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// Fixture with a freshly created database (version 11, seeded defaults).
class TempDb : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Closes and reopens the same file.
  void reopen();
  std::filesystem::path db_path() const { return dir_ / "pursly.db"; }

  // First category id of a type with the given name (seeded categories).
  Id category_id(const std::string& name, TransactionType type = TransactionType::Expense) const;
  // Plain-SQL insert of a transaction, for tests that do not test the insert itself.
  Id add_transaction(double amount, TransactionType type, Id category, const std::string& date,
                     const std::string& currency = "USD", double rate = 1.0) const;
  std::int64_t count_rows(const std::string& table) const;
  // Sets a transaction's amount with plain SQL, past the store.
  void set_stored_amount(Id transaction_id, double amount) const;

  TempDir dir_;
  std::shared_ptr<Database> db_;
};

// Opens (or creates) the database file and adds `rows` expenses of 1, 2, 3... under the first
// category, all dated `date`, in one transaction; the file is closed cleanly after.
void add_expense_rows(const std::filesystem::path& file, int rows, const std::string& date);

// Writes a file's bytes, read back byte-exact.
std::string read_file_bytes(const std::filesystem::path& p);
void write_file_bytes(const std::filesystem::path& p, const std::string& bytes);

}  // namespace pursly::test
