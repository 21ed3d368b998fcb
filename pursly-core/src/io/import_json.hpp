#pragma once
// Reads the document that export_json writes back into the store.
#include <filesystem>
#include <string_view>
#include <vector>

#include "io/import_session.hpp"
#include "model/model_json.hpp"
#include "model/models.hpp"

namespace pursly {

// The document as read: all four lists, every record checked.
struct ExportData {
  std::vector<Transaction> transactions;
  std::vector<TransactionLinks> links;  // the split lines and tags of each transaction, by index
  std::vector<Category> categories;
  std::vector<Budget> budgets;
  std::vector<RecurringTransaction> recurring;
};

// Parses the whole document record by record; JsonError ("missing field `budgets` at line L column C", ...)
// on the first fault.
ExportData parse_export_document(std::string_view text);

// The file is read and parsed completely before the store changes; then, in one SQL
// transaction: the replace-mode reset, the document's categories that the store lacks (user
// categories, each under the category its exported parent became: a category is matched by type,
// name and parent), in replace mode also its budgets and recurring rules, and its transactions
// with their split lines and tags, each under the store category its exported category became
// (of another type: the category of the transaction's type with that name; skipped and counted
// when there is none; merge mode skips duplicates), each with the creation time the document
// gives it (the time of the import without one). UTF-16 with a byte-order mark is converted.
// Throws IoError (IO, JSON, database, or a replace that would store nothing); nothing is changed
// when it throws.
ImportResult import_json(const Database& db, const std::filesystem::path& path, bool merge);
ImportResult import_json_content(const Database& db, std::string_view content, bool merge);

}  // namespace pursly
