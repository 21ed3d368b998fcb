#include "io/export_csv.hpp"

#include <fmt/format.h>

#include "io/category_names.hpp"
#include "io/csv_codec.hpp"
#include "io/file_io.hpp"
#include "io/io_error.hpp"
#include "util/numbers.hpp"

namespace pursly {

std::size_t export_transactions_csv(const Database& db, std::ostream& out, std::optional<Date> from,
                                    std::optional<Date> to) {
  auto transactions = with_store_errors([&] { return db.list_all_transactions(from, to); });
  CategoryNames categories(db);
  OutputSink sink(out, IoError::Kind::Csv);
  append_csv_record(sink.buffer(), {"Date", "Type", "Category", "Amount", "Currency", "Exchange Rate", "Note", "Payee"});
  for (const auto& t : transactions) {
    // The rate is written with as many digits as it takes to read back the same value; text that
    // a spreadsheet would run as a formula is guarded.
    append_csv_record(
        sink.buffer(),
        {format_date(t.date), to_db_str(t.transaction_type), csv_text_field(categories.name(t.category_id)),
         format_amount(t.amount), t.currency, format_float(t.exchange_rate),
         csv_text_field(t.note.value_or("")), csv_text_field(t.payee.value_or(""))});
    sink.spill();
  }
  sink.flush();
  return transactions.size();
}

}  // namespace pursly
