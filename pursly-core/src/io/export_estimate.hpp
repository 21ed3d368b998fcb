#pragma once
// How large an export of the whole ledger will be, told before it is written: a sample of rows
// is written by the format's own writer and scaled up to the number of transactions.
#include <cstddef>
#include <functional>
#include <optional>
#include <ostream>

#include "model/analytics_records.hpp"
#include "util/dates.hpp"

namespace pursly {

// Writes the export with only the transactions dated within the inclusive bounds (everything
// else the format holds in full) and returns how many transactions it wrote.
using BoundedExportWriter = std::function<std::size_t(std::ostream&, std::optional<Date>, std::optional<Date>)>;

// Bytes of the whole export: what the writer puts around the rows (header, the other records),
// plus the bytes a sampled row takes times the transaction count. A ledger of up to
// `sample_rows` transactions is written whole, so its figure is exact. Rows are sampled from a
// run of dates in the middle of the ledger, widened until it holds about `sample_rows`. 0 for an
// empty ledger; throws what the writer throws.
double estimate_export_bytes(const ExportStats& stats, const BoundedExportWriter& write,
                             std::size_t sample_rows = 400);

}  // namespace pursly
