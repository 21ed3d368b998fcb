#pragma once
// Texts of the date row. No widgets here.
#include <optional>
#include <string>
#include <string_view>

#include "util/dates.hpp"

namespace pursly::date_picker {

// The day the calendar opens at for the row's text: the text's date when it reads as
// "%Y-%m-%d" and exists; nothing (the calendar's own default, today) otherwise.
std::optional<Date> initial_day(std::string_view text);

// The row's text for a picked day: "%Y-%m-%d".
std::string day_text(int year, unsigned month, unsigned day);

}  // namespace pursly::date_picker
