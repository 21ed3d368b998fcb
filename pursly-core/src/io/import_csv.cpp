#include "io/import_csv.hpp"

#include <fmt/format.h>

#include <iterator>
#include <optional>
#include <vector>

#include "io/charset.hpp"
#include "io/csv_codec.hpp"
#include "io/date_pattern.hpp"
#include "io/file_io.hpp"
#include "io/import_categories.hpp"
#include "model/value_rules.hpp"
#include "util/numbers.hpp"
#include "util/text.hpp"

namespace pursly {
namespace {

std::optional<TransactionType> read_type(std::string_view text) {
  std::string lower = to_lower(text);
  if (lower == "income") return TransactionType::Income;
  if (lower == "expense") return TransactionType::Expense;
  return std::nullopt;
}

std::optional<std::string> optional_column(const CsvRecord& r, std::size_t index) {
  if (r.fields.size() <= index || r.fields[index].empty()) return std::nullopt;
  return csv_text_value(r.fields[index]);
}

DatePatternOptions date_pattern() {
  DatePatternOptions pattern{DateOrder::YearMonthDay, '-'};
  pattern.min_year_digits = 4;
  return pattern;
}

// The first line is a header whatever it holds, unless it reads as a record: a file written
// without one loses nothing.
bool reads_as_record(const CsvRecord& first) {
  const auto& f = first.fields;
  if (f.size() < 6 || !parse_finite_f64(f[3]) || !read_type(f[1])) return false;
  if (!parse_date_pattern(f[0], date_pattern()).date) return false;
  // The reader checks the encoding of the records after the first one only.
  for (const auto& field : f)
    if (!is_valid_utf8(field)) return false;
  return true;
}

// Takes one record; throws for a date that does not read in an otherwise usable record.
void take_record(ImportSession& session, const CsvRecord& r) {
  const auto& f = r.fields;
  auto amount = f.size() < 6 ? std::nullopt : parse_finite_f64(f[3]);
  if (!amount) {
    session.skip_unreadable_amount();
    return;
  }
  double rate = parse_finite_f64(f[5]).value_or(1.0);
  auto type = read_type(f[1]);
  if (!type) {
    session.skip_not_transaction();  // neither an expense nor an income
    return;
  }
  // Replace mode takes the file's categories as they are named; merging files them only under
  // categories the store already has.
  const std::string name = csv_text_value(f[2]);
  auto category = session.category_named(*type, name);
  if (!category && !session.merge() && !name.empty())
    category = file_category(session, *type, std::nullopt, name);
  if (!category) {
    session.skip_unknown_category();
    return;
  }
  auto date = parse_date_pattern(f[0], date_pattern());
  if (!date.date) {
    const char* what = date.error == kDateOutOfRange ? "does not exist" : "is not YYYY-MM-DD";
    throw IoError::date(fmt::format("line {}: the date '{}' {}", r.line, f[0], what));
  }
  if (!input_date_ok(*date.date))
    throw IoError::date(fmt::format("line {}: the date '{}' {}", r.line, f[0], kDateRangeText));
  if (!input_amount_ok(*amount))
    throw IoError::csv_layout(fmt::format("line {}: the amount '{}' {}", r.line, f[3], kAmountRangeText));

  NewTransaction t;
  t.amount = *amount;
  t.transaction_type = *type;
  t.category_id = *category;
  t.currency = f[4];
  t.exchange_rate = rate;
  t.note = optional_column(r, 6);
  t.date = *date.date;
  t.payee = optional_column(r, 7);
  session.add(t);
}

}  // namespace

ImportResult import_csv_content(const Database& db, std::string_view content, bool merge) {
  std::string decoded, decoded_from;
  content = decode_line_file(content, decoded, decoded_from);
  // Read phase: every record the reader accepts, and its first error, before the store changes.
  std::vector<CsvRecord> records;
  std::optional<IoError> reader_error;
  try {
    CsvReader reader(content);
    CsvRecord r;
    if (reader.next(r) && reads_as_record(r)) records.push_back(std::move(r));
    while (reader.next(r)) records.push_back(std::move(r));
  } catch (const IoError& e) {
    reader_error = e;
  }

  return with_store_errors([&] {
    ImportSession session(db, merge);
    session.expect(records.size());
    for (const auto& r : records) take_record(session, r);
    // The reader stopped at a record after the ones taken: that ends the import.
    if (reader_error) throw *reader_error;
    ImportResult result = session.commit();
    result.decoded_from = decoded_from;
    return result;
  });
}

ImportResult import_csv(const Database& db, const std::filesystem::path& path, bool merge) {
  return import_csv_content(db, read_file(path), merge);
}

}  // namespace pursly
