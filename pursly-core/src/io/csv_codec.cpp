/*
 * Quotes and joins fields for writing, and splits text back into records. CsvReader moves a single
 * position through the text, which must outlive it: next skips blank lines, notes where the record
 * starts, has parse_record fill the fields and then checks their number. The formula guard is a
 * separate layer, applied to a field before quoting and undone after reading.
 */
#include "io/csv_codec.hpp"

#include <fmt/format.h>

#include "io/file_io.hpp"
#include "io/io_error.hpp"

namespace pursly {

void append_csv_field(std::string& out, std::string_view field) {
  if (field.find_first_of(",\"\r\n") == std::string_view::npos) {
    out.append(field);
    return;
  }
  out.push_back('"');
  for (char c : field) {
    if (c == '"') out.push_back('"');
    out.push_back(c);
  }
  out.push_back('"');
}

void append_csv_record(std::string& out, std::initializer_list<std::string_view> fields) {
  bool first = true;
  for (auto f : fields) {
    if (!first) out.push_back(',');
    first = false;
    append_csv_field(out, f);
  }
  out.push_back('\n');
}

namespace {

bool runs_as_formula(std::string_view text) {
  // Leading apostrophes are skipped so that guarding stays reversible: "'=1" is written as "''=1"
  // and loses one apostrophe on reading. Text made only of apostrophes is left alone both ways.
  std::size_t at = text.find_first_not_of('\'');
  if (at == std::string_view::npos) return false;
  const char c = text[at];
  return c == '=' || c == '+' || c == '-' || c == '@' || c == '\t' || c == '\r';
}

}  // namespace

std::string csv_text_field(std::string_view text) {
  if (!runs_as_formula(text)) return std::string(text);
  return "'" + std::string(text);
}

std::string csv_text_value(std::string_view field) {
  // The second test keeps apostrophes that belong to the text, as in "'tis".
  if (!field.empty() && field.front() == '\'' && runs_as_formula(field)) field.remove_prefix(1);
  return std::string(field);
}

CsvReader::CsvReader(std::string_view text, bool check_utf8) : text_(text), check_utf8_(check_utf8) {
  if (text_.substr(0, 3) == "\xEF\xBB\xBF") pos_ = 3;  // a byte-order mark is no part of the first field
}

// Reads text_[pos_] without a bounds check, so pos_ must be inside the text.
void CsvReader::end_of_line() {
  // At a CR or LF: consumes one record end (CRLF counts once).
  if (text_[pos_] == '\r' && pos_ + 1 < text_.size() && text_[pos_ + 1] == '\n') ++pos_;
  ++pos_;
  ++line_;
}

bool CsvReader::next(CsvRecord& record) {
  while (pos_ < text_.size() && (text_[pos_] == '\n' || text_[pos_] == '\r')) end_of_line();
  if (pos_ >= text_.size()) return false;

  // Clearing the fields lets a caller pass the same record to each call.
  record.fields.clear();
  record.index = records_;
  record.line = line_;
  record.byte = pos_;
  parse_record(record);

  // The first record sets the field count for the rest and is exempt from the UTF-8 check.
  if (records_ == 0) {
    expected_fields_ = record.fields.size();
  } else {
    if (record.fields.size() != expected_fields_)
      throw IoError::csv(fmt::format(
          "record {} (line: {}, byte: {}): found record with {} fields, but the previous record has {} fields",
          record.index, record.line, record.byte, record.fields.size(), expected_fields_));
    if (check_utf8_) {
      for (std::size_t i = 0; i < record.fields.size(); ++i) {
        auto bad = invalid_utf8_offset(record.fields[i]);
        if (bad != std::string_view::npos)
          throw IoError::csv(fmt::format("record {} (line: {}, byte: {}): invalid UTF-8 in field {} near byte index {}",
                                         record.index, record.line, record.byte, i, bad));
      }
    }
  }
  ++records_;
  return true;
}

void CsvReader::parse_record(CsvRecord& record) {
  std::string field;
  const std::size_t n = text_.size();
  for (;;) {
    field.clear();
    if (pos_ < n && text_[pos_] == '"') {
      const std::size_t open_line = line_;
      ++pos_;
      for (;;) {
        auto q = text_.find('"', pos_);
        if (q == std::string_view::npos)  // it would take every following line into one field
          throw IoError::csv(
              fmt::format("line {}: a quoted field starts here and is never closed", open_line));
        // Line ends inside quotes count too, so later line numbers stay right. In a CRLF only the
        // LF is counted; a CR counts when no LF follows it before the quote.
        for (std::size_t i = pos_; i < q; ++i)
          if (text_[i] == '\n' || (text_[i] == '\r' && !(i + 1 < q && text_[i + 1] == '\n'))) ++line_;
        field.append(text_.substr(pos_, q - pos_));
        pos_ = q + 1;
        // A doubled quote is one literal quote: "a""b" is gathered as a, then the quote, then b.
        if (pos_ < n && text_[pos_] == '"') {
          field.push_back('"');
          ++pos_;
          continue;
        }
        break;
      }
    }
    // Unquoted text, or what follows a closing quote, up to the next comma or record end.
    auto stop = text_.find_first_of(",\r\n", pos_);
    if (stop == std::string_view::npos) stop = n;
    field.append(text_.substr(pos_, stop - pos_));
    pos_ = stop;
    record.fields.push_back(field);
    if (pos_ >= n) return;
    if (text_[pos_] == ',') {
      ++pos_;
      // The loop runs again even when the comma was the last character, so "a," gives two fields,
      // the second one empty.
      continue;
    }
    end_of_line();
    return;
  }
}

}  // namespace pursly
