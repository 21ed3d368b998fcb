#pragma once
// The full JSON document of the ledger: every transaction, category, budget and recurring rule
// under the records' own field names.
#include <cstddef>
#include <ostream>

#include "io/io_error.hpp"
#include "store/database.hpp"

namespace pursly {

// Writes {"transactions", "categories", "budgets", "recurring"} in that order, two-space
// indentation, no line feed after the closing brace, and returns the number of transactions.
// Throws IoError::database when a list cannot be read (nothing written yet) and IoError::json
// when the stream fails (what was written stays). A transaction record also carries its split
// lines and tags under "splits" and "tags" when it has any. Text that is not UTF-8 is written with
// U+FFFD in place of the bad bytes. With bounds, only the transactions dated within them
// (inclusive) are written; the other lists stay whole.
std::size_t export_json(const Database& db, std::ostream& out, std::optional<Date> from = std::nullopt,
                        std::optional<Date> to = std::nullopt);

}  // namespace pursly
