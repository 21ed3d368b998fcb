#include "io/export_qif.hpp"

#include <fmt/format.h>

#include "io/category_names.hpp"
#include "io/file_io.hpp"
#include "io/io_error.hpp"
#include "util/numbers.hpp"

namespace pursly {

std::string category_path(const Database& db, Id category_id) {
  CategoryNames names(db);
  return names.path(category_id);
}

std::size_t export_qif(const Database& db, std::ostream& out) {
  auto transactions = with_store_errors([&] { return db.list_all_transactions(); });
  CategoryNames categories(db);
  OutputSink sink(out, IoError::Kind::Io);
  sink.line("!Type:Bank");
  for (const auto& t : transactions) {
    const bool expense = t.transaction_type == TransactionType::Expense;
    auto& b = sink.buffer();
    fmt::format_to(std::back_inserter(b), "D{:02}/{:02}/{:04}\n", month_of(t.date), day_of(t.date), year_of(t.date));
    sink.line("T", format_amount(expense ? -t.amount : t.amount));
    // A line break inside a value would start a line of another code: values stay on one line.
    if (t.payee && !t.payee->empty()) sink.line("P", one_line(*t.payee));
    std::vector<Split> splits;
    try {
      splits = db.get_splits(t.id);
    } catch (const DatabaseError&) {
      // unreadable split lines are left out
    }
    for (const auto& s : splits) {
      sink.line("S", one_line(categories.path(s.category_id)));
      sink.line("$", format_amount(expense ? -s.amount : s.amount));
      if (s.note && !s.note->empty()) sink.line("E", one_line(*s.note));
    }
    // The category line stands beside split lines too, so readers that ignore splits keep it.
    sink.line("L", one_line(categories.path(t.category_id)));
    if (t.note && !t.note->empty()) sink.line("M", one_line(*t.note));
    sink.line("^");
  }
  sink.flush();
  return transactions.size();
}

}  // namespace pursly
