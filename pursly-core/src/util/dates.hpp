#pragma once
// Calendar dates without time, as the store and every page use them.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pursly {

using Date = std::chrono::year_month_day;

// A date from numbers; the result may be !ok() (for example 2026-02-30).
Date make_date(int year, unsigned month, unsigned day);
int year_of(Date d);
unsigned month_of(Date d);
unsigned day_of(Date d);

// "%Y-%m-%d", read leniently: one- or two-digit month and day, the day must exist.
std::optional<Date> parse_date(std::string_view text);
// Always four-digit year and zero-padded month and day.
std::string format_date(Date d);

Date add_days(Date d, std::int64_t days);
// Month and year steps clamp the day to the length of the target month (31 Jan + 1 month = 28/29 Feb).
Date add_months_clamped(Date d, int months);
Date add_years_clamped(Date d, int years);
// Whole days from `from` to `to` (negative when `to` is earlier).
std::int64_t days_between(Date from, Date to);
std::chrono::weekday weekday_of(Date d);

// Number of days of a month; 30 when the month cannot be formed.
unsigned days_in_month(int year, unsigned month);
// "YYYY-MM" made with "{:04}-{:02}".
std::string month_key(int year, unsigned month);
// The month before a "YYYY-MM" text; text without exactly one '-' comes back unchanged.
std::string prev_month(std::string_view month);
// (year, month) shifted by n months.
void shift_month(int& year, unsigned& month, int n);

// Half-open text range [first day, first day of next month) for indexed month queries.
struct MonthRange {
  std::string from;
  std::string until;
};
MonthRange month_range(int year, unsigned month);

// English names, independent of the process locale.
std::string_view month_name(unsigned month);        // "January"
std::string_view month_abbr(unsigned month);        // "Jan"
std::string_view weekday_name(std::chrono::weekday w);  // "Monday"
std::string_view weekday_abbr(std::chrono::weekday w);  // "Mon"

// strftime-style formatting with English names: %Y %m %d %e %B %b %A %a %j %y %%
// and the "-" flag of %-d / %-m. Unknown directives are copied as they stand.
std::string format_date_pattern(Date d, std::string_view pattern);

}  // namespace pursly
