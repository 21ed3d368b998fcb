#pragma once
// Candidate transactions read from a bank statement in PDF form: from its text, or, when it has
// none that gives a row, from the amounts the OCR program finds on its rendered pages.
// Everything here blocks (PDF parsing, page rendering, OCR): run it off the UI thread.
#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "io/io_error.hpp"
#include "model/models.hpp"
#include "store/database.hpp"

namespace pursly {

struct PdfParsedRow {
  std::string description;   // the words between date and amount; on the OCR path the line's text
  double amount = 0.0;       // never negative
  std::optional<Date> date;  // none without a leading date, always none on the OCR path
  TransactionType transaction_type = TransactionType::Expense;
  bool operator==(const PdfParsedRow&) const = default;
};

// Why a statement gave no rows; what() is one of the two texts below.
class PdfStatementError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
inline constexpr std::string_view kPdfNoTextNoOcr = "No text found in PDF and OCR is not available";
inline constexpr std::string_view kPdfOcrNoResults = "OCR extraction returned no results";

// The rows of the statement (the whole PDF file's bytes), in line order; never empty.
// An unreadable or encrypted PDF goes the OCR way like one without text. Throws PdfStatementError.
std::vector<PdfParsedRow> extract_transactions_from_pdf(std::string_view pdf_bytes);

// The rows of extracted statement text: one per line with an amount at its end and at least one
// word between the (optional) leading date and that amount. Lines end at line feeds and at the
// form feeds that end pages.
std::vector<PdfParsedRow> parse_statement_text(std::string_view text);

// "%Y-%m-%d", "%m/%d/%Y", "%d/%m/%Y", "%m-%d-%Y", "%d %b %Y", "%b %d %Y", the first that reads
// the whole text. Day and month take one or two digits, the year one to four, and a year of one
// or two digits is a year of the 2000s; "%b" is an English month name, short or full, in any case.
std::optional<Date> parse_date_flexible(std::string_view text);

// One chosen statement row and the category the user gave it.
struct StatementImportRow {
  PdfParsedRow row;
  Id category_id = 0;
};

struct StatementImportResult {
  std::size_t imported = 0;
  std::size_t skipped = 0;  // merge-mode duplicates
  bool operator==(const StatementImportResult&) const = default;
};

// Inserts the rows in order, in the base currency at rate 1.0, the description as note and
// today's date for a row without one. With `merge`, a row whose amount, type, category and date
// match a stored transaction is skipped; without it every row is inserted (nothing is deleted).
// One SQL transaction: on failure (IoError::database) nothing is written.
StatementImportResult import_statement_rows(const Database& db, const std::vector<StatementImportRow>& rows,
                                            bool merge);

}  // namespace pursly
