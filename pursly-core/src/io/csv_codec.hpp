#pragma once
// Comma-separated values: the writer's quoting and a reader for RFC 4180 text with LF, CR or
// CRLF record ends.
#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace pursly {

// Appends the field, in double quotes (inner quotes doubled) only when it holds a comma, a
// double quote, a carriage return or a line feed.
void append_csv_field(std::string& out, std::string_view field);
// Appends the fields separated by commas and a line feed.
void append_csv_record(std::string& out, std::initializer_list<std::string_view> fields);

// A text field a spreadsheet would run as a formula (it begins with "=", "+", "-", "@", a tab or
// a carriage return) gets a leading apostrophe; so does one that already begins with apostrophes
// before such a character, so that csv_text_value gives back exactly the text written.
std::string csv_text_field(std::string_view text);
// The text of a field written by csv_text_field: that one apostrophe dropped again.
std::string csv_text_value(std::string_view field);

struct CsvRecord {
  std::vector<std::string> fields;
  std::size_t index = 0;  // 0 for the first record (the header)
  std::size_t line = 1;   // line where the record starts, from 1
  std::size_t byte = 0;   // byte offset where the record starts
};

// Reads records one by one from text held by the caller. Empty lines are no records; a quote
// opens a quoted field only at the start of a field; the text after a closing quote up to the
// next comma joins the field; a quote still open at the end of the text throws IoError::csv
// naming the line where it opened. Every record must have
// as many fields as the first one, and with `check_utf8` every field after the first record
// must be UTF-8; a record that breaks either rule throws IoError::csv.
class CsvReader {
 public:
  explicit CsvReader(std::string_view text, bool check_utf8 = true);
  // False at the end of the text.
  bool next(CsvRecord& record);

 private:
  void parse_record(CsvRecord& record);
  void end_of_line();

  std::string_view text_;
  std::size_t pos_ = 0;
  std::size_t line_ = 1;
  std::size_t records_ = 0;
  std::size_t expected_fields_ = 0;
  bool check_utf8_;
};

}  // namespace pursly
