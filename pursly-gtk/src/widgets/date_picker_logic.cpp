/*
 * Converts between the row's text and a date through the shared date helpers.
 */
#include "widgets/date_picker_logic.hpp"

namespace pursly::date_picker {

std::optional<Date> initial_day(std::string_view text) {
  return parse_date(text);
}

std::string day_text(int year, unsigned month, unsigned day) {
  return format_date(make_date(year, month, day));
}

}  // namespace pursly::date_picker
