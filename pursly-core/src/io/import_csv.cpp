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

constexpr std::string_view kColumns[] = {"Date",     "Type",          "Category", "Amount",
                                         "Currency", "Exchange Rate", "Note",     "Payee"};

// The writer's header, or its first six columns and more (note and payee may be left out); names
// are compared ignoring case and surrounding blanks.
bool is_own_header(const CsvRecord& header) {
  const auto& f = header.fields;
  if (f.size() < 6 || f.size() > std::size(kColumns)) return false;
  for (std::size_t i = 0; i < f.size(); ++i)
    if (to_lower(trim_ws(f[i])) != to_lower(kColumns[i])) return false;
  return true;
}

std::string layout_error_text() {
  std::string text = "This file is not a Pursly CSV export: expected the columns ";
  for (std::size_t i = 0; i < std::size(kColumns); ++i) text += (i ? ", " : "") + std::string(kColumns[i]);
  return text;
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
  DatePatternOptions pattern{DateOrder::YearMonthDay, '-'};
  pattern.min_year_digits = 4;
  auto date = parse_date_pattern(f[0], pattern);
  if (!date.date) {
    const char* what = date.error == kDateOutOfRange ? "does not exist" : "is not YYYY-MM-DD";
    throw IoError::date(fmt::format("line {}: the date '{}' {}", r.line, f[0], what));
  }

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
  // UTF-16 with its byte-order mark is converted; other text that is not UTF-8 was most likely
  // saved by a spreadsheet in Windows-1252.
  std::string decoded, decoded_from;
  if (!utf16_bom_charset(content).empty()) {
    decoded = std::string(content);
    decode_utf16_bom(decoded, decoded_from);
    content = decoded;
  } else if (!is_valid_utf8(content)) {
    if (auto text = decode_to_utf8(content, kWindows1252)) {
      decoded = std::move(*text);
      decoded_from = "Windows-1252";
      content = decoded;
    }
  }
  // Read phase: every record the reader accepts, and its first error, before the store changes.
  std::vector<CsvRecord> records;
  std::optional<IoError> reader_error;
  bool own_layout = true;
  try {
    CsvReader reader(content);
    CsvRecord header;
    if (reader.next(header)) {
      // A bank's own CSV would fail on its field counts or be misread: refused by its header.
      own_layout = is_own_header(header);
      CsvRecord r;
      while (own_layout && reader.next(r)) records.push_back(std::move(r));
    }
  } catch (const IoError& e) {
    reader_error = e;
  }
  if (!own_layout) throw IoError::csv_layout(layout_error_text());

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
