#pragma once
// Numeric date patterns ("%Y-%m-%d", "%m/%d/%Y", "%Y%m%d") read the way strftime-style parsers
// read them, with their messages for what does not read.
#include <cstddef>
#include <optional>
#include <string_view>

#include "util/dates.hpp"

namespace pursly {

enum class DateOrder { YearMonthDay, MonthDayYear };

struct PatternDate {
  std::optional<Date> date;  // set when the text reads
  std::string_view error;    // one of the messages below otherwise
};

inline constexpr std::string_view kDateInvalid = "input contains invalid characters";
inline constexpr std::string_view kDateTooShort = "premature end of input";
inline constexpr std::string_view kDateTooLong = "trailing input";
inline constexpr std::string_view kDateOutOfRange = "input is out of range";

struct DatePatternOptions {
  DateOrder order = DateOrder::YearMonthDay;
  char separator = '-';  // '\0': the fields follow each other without one
  // A year written with one or two digits is a year of the 2000s.
  bool short_year_in_2000s = false;
  // A year written with fewer digits is invalid ("24-01-05" is no date, not the year 24).
  std::size_t min_year_digits = 1;
};

// Month and day take one or two digits, the year one to four; white space before a number is
// tolerated, nothing may follow the last field, and the date must exist.
PatternDate parse_date_pattern(std::string_view text, const DatePatternOptions& options);

}  // namespace pursly
