#pragma once
// Reads the CSV file that export_transactions_csv writes (Date, Type, Category, Amount,
// Currency, Exchange Rate, Note, Payee, by position; the header line is skipped). UTF-16 with a
// byte-order mark is converted; other text that is not UTF-8 is read as Windows-1252. Merge mode
// leaves out the records whose category the store lacks; replace mode creates it, by name.
#include <filesystem>
#include <string_view>

#include "io/import_session.hpp"

namespace pursly {

// Throws IoError: the file's IO error, the CSV reader's error, the date parser's message for a
// date that does not read, a store failure. Nothing is changed when it throws.
ImportResult import_csv(const Database& db, const std::filesystem::path& path, bool merge);
// The same over text already read.
ImportResult import_csv_content(const Database& db, std::string_view content, bool merge);

}  // namespace pursly
