/*
 * Reads three numbers, with or without separators, by moving one cursor along the text. The
 * helpers return an empty view on success or a message otherwise, and the first message ends the
 * parse. The year rules and the calendar check come only after the whole text has been consumed.
 */
#include "io/date_pattern.hpp"

#include "util/text.hpp"

namespace pursly {
namespace {

struct Cursor {
  std::string_view text;
  std::size_t pos = 0;

  bool at_end() const { return pos >= text.size(); }
  void skip_white_space() {
    while (!at_end()) {
      std::size_t next = pos;
      char32_t c = next_code_point(text, next);
      if (!is_white_space(c)) return;
      // The position moves only past white space, so the cursor stops on the first other
      // character.
      pos = next;
    }
  }
};

// One number of one to `width` digits; its digit count goes to `digits`.
std::string_view read_number(Cursor& cur, std::size_t width, unsigned& value, std::size_t& digits) {
  cur.skip_white_space();
  if (cur.at_end()) return kDateTooShort;
  value = 0;
  digits = 0;
  // The width limit is what divides text without separators: "20240105" with widths 4, 2 and 2
  // gives 2024, 1 and 5.
  while (digits < width && !cur.at_end() && cur.text[cur.pos] >= '0' && cur.text[cur.pos] <= '9') {
    value = value * 10 + static_cast<unsigned>(cur.text[cur.pos] - '0');
    ++cur.pos;
    ++digits;
  }
  return digits == 0 ? kDateInvalid : std::string_view{};
}

std::string_view read_separator(Cursor& cur, char sep) {
  if (sep == '\0') return {};
  if (cur.at_end()) return kDateTooShort;
  if (cur.text[cur.pos] != sep) return kDateInvalid;
  ++cur.pos;
  return {};
}

}  // namespace

PatternDate parse_date_pattern(std::string_view text, const DatePatternOptions& options) {
  Cursor cur{text};
  unsigned fields[3] = {0, 0, 0};
  std::size_t digits[3] = {0, 0, 0};
  const bool ymd = options.order == DateOrder::YearMonthDay;
  const std::size_t widths[3] = {ymd ? 4u : 2u, 2, ymd ? 2u : 4u};
  for (int i = 0; i < 3; ++i) {
    if (i > 0) {
      if (auto err = read_separator(cur, options.separator); !err.empty()) return {std::nullopt, err};
    }
    if (auto err = read_number(cur, widths[i], fields[i], digits[i]); !err.empty()) return {std::nullopt, err};
  }
  if (!cur.at_end()) return {std::nullopt, kDateTooLong};

  int year_index = ymd ? 0 : 2;
  if (digits[year_index] < options.min_year_digits) return {std::nullopt, kDateInvalid};
  int year = static_cast<int>(fields[year_index]);
  // The digit count decides, not the value: "24" becomes 2024, while "024" stays the year 24.
  if (options.short_year_in_2000s && digits[year_index] <= 2) year += 2000;
  unsigned month = ymd ? fields[1] : fields[0];
  unsigned day = ymd ? fields[2] : fields[1];
  Date date = make_date(year, month, day);
  // Month 13 or 30 February gets this far, since the number reader limits only the digit count.
  if (!date.ok()) return {std::nullopt, kDateOutOfRange};
  return {date, {}};
}

}  // namespace pursly
