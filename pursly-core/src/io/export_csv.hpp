#pragma once
// The flat CSV form of the ledger: a header and one line per transaction.
#include <cstddef>
#include <optional>
#include <ostream>

#include "store/database.hpp"

namespace pursly {

// Writes the transactions dated within the inclusive bounds, oldest first, and returns how many.
// Throws IoError::database when they cannot be listed (nothing written) and IoError::csv when
// the stream fails (what was written stays).
std::size_t export_transactions_csv(const Database& db, std::ostream& out, std::optional<Date> from = std::nullopt,
                                    std::optional<Date> to = std::nullopt);

}  // namespace pursly
