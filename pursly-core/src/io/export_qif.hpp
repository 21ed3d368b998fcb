#pragma once
// QIF bank register: "!Type:Bank", then one block of coded lines per transaction.
#include <cstddef>
#include <ostream>
#include <string>

#include "store/database.hpp"

namespace pursly {

struct QifExportResult {
  std::size_t written = 0;
  // Rows in a currency other than the base one: QIF has no place for a currency, so their
  // amounts were written as they are, in their own currency.
  std::size_t other_currency = 0;
  bool operator==(const QifExportResult&) const = default;
};

// Writes every transaction, oldest first, with split lines and category paths; returns how many,
// and how many of them are not in the base currency. Throws IoError::database when they cannot
// be listed and IoError::io when the stream fails.
QifExportResult export_qif(const Database& db, std::ostream& out);

// What the export flow adds to its message for rows in other currencies: "; 3 row(s) in other
// currencies were written in their own amounts; QIF carries no currency". Empty for none.
std::string qif_export_notes_text(const QifExportResult& result);

// "{parent}:{child}" for a category with a parent, its name otherwise; "Unknown" when the
// category cannot be read, its own name when only the parent cannot.
std::string category_path(const Database& db, Id category_id);

}  // namespace pursly
