#include "io/export_qif.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "io/category_names.hpp"
#include "io/file_io.hpp"
#include "io/io_error.hpp"
#include "util/numbers.hpp"

namespace pursly {
namespace {

bool same_code(std::string_view a, std::string_view b) {
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) {
           return lower(x) == lower(y);
         });
}

// The sign carries the type: a zero expense is written "-0.00" so that it reads back as one.
std::string qif_amount(double amount, bool expense) {
  if (expense && amount == 0) return "-0.00";
  return format_amount(expense ? -amount : amount);
}

}  // namespace

std::string category_path(const Database& db, Id category_id) {
  CategoryNames names(db);
  return names.path(category_id);
}

std::string qif_export_notes_text(const QifExportResult& result) {
  if (result.other_currency == 0) return {};
  return fmt::format("; {} row(s) in other currencies were written in their own amounts; QIF carries no currency",
                     result.other_currency);
}

QifExportResult export_qif(const Database& db, std::ostream& out) {
  auto transactions = with_store_errors([&] { return db.list_all_transactions(); });
  const std::string base = db.base_currency();
  QifExportResult result;
  result.written = transactions.size();
  CategoryNames categories(db);
  OutputSink sink(out, IoError::Kind::Io);
  sink.line("!Type:Bank");
  for (const auto& t : transactions) {
    const bool expense = t.transaction_type == TransactionType::Expense;
    if (!same_code(t.currency, base)) ++result.other_currency;
    auto& b = sink.buffer();
    fmt::format_to(std::back_inserter(b), "D{:02}/{:02}/{:04}\n", month_of(t.date), day_of(t.date), year_of(t.date));
    sink.line("T", qif_amount(t.amount, expense));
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
      sink.line("$", qif_amount(s.amount, expense));
      if (s.note && !s.note->empty()) sink.line("E", one_line(*s.note));
    }
    // The category line stands beside split lines too, so readers that ignore splits keep it.
    sink.line("L", one_line(categories.path(t.category_id)));
    if (t.note && !t.note->empty()) sink.line("M", one_line(*t.note));
    sink.line("^");
  }
  sink.flush();
  return result;
}

}  // namespace pursly
