/*
 * Does the calendar arithmetic, parsing and formatting for dates without a time. Day steps and
 * differences go through sys_days, a plain count of days, while month and year steps go through
 * shift_month and then clamp the day. Dates and months are written zero-padded, so for four-digit
 * years their text sorts in calendar order, which the ranges from month_range rely on.
 */
#include "util/dates.hpp"

#include <array>
#include <fmt/format.h>

#include "util/numbers.hpp"

namespace pursly {
namespace {
using namespace std::chrono;

constexpr std::array<std::string_view, 12> kMonthNames = {
    "January", "February", "March",     "April",   "May",      "June",
    "July",    "August",   "September", "October", "November", "December"};
constexpr std::array<std::string_view, 7> kWeekdayNames = {
    "Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};

// Accepts digits only, so signs and blanks are refused; the callers' small max_len keeps the sum
// from overflowing.
std::optional<unsigned> parse_part(std::string_view s, std::size_t min_len, std::size_t max_len) {
  if (s.size() < min_len || s.size() > max_len) return std::nullopt;
  unsigned v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + static_cast<unsigned>(c - '0');
  }
  return v;
}
}  // namespace

Date make_date(int y, unsigned m, unsigned d) { return Date{year{y}, month{m}, day{d}}; }
int year_of(Date d) { return static_cast<int>(d.year()); }
unsigned month_of(Date d) { return static_cast<unsigned>(d.month()); }
unsigned day_of(Date d) { return static_cast<unsigned>(d.day()); }

std::optional<Date> parse_date(std::string_view text) {
  auto first = text.find('-');
  if (first == std::string_view::npos) return std::nullopt;
  auto second = text.find('-', first + 1);
  if (second == std::string_view::npos) return std::nullopt;
  auto y = parse_part(text.substr(0, first), 4, 4);
  auto m = parse_part(text.substr(first + 1, second - first - 1), 1, 2);
  // The last part runs to the end of the text, so "2026-01-02-03" fails because "02-03" is longer
  // than two characters.
  auto d = parse_part(text.substr(second + 1), 1, 2);
  if (!y || !m || !d) return std::nullopt;
  Date date = make_date(static_cast<int>(*y), *m, *d);
  // Each part may be well formed and still name no day, such as 2026-02-30.
  if (!date.ok()) return std::nullopt;
  return date;
}

std::string format_date(Date d) {
  return fmt::format("{:04}-{:02}-{:02}", year_of(d), month_of(d), day_of(d));
}

Date add_days(Date d, std::int64_t days) {
  return Date{sys_days{d} + std::chrono::days{days}};
}

Date add_months_clamped(Date d, int months) {
  int y = year_of(d);
  unsigned m = month_of(d);
  // The month is moved first, because the clamp needs the length of the target month. Clamping
  // loses the original day: 31 January plus two months is 31 March, but two single steps pass
  // through 28 February and end on 28 March.
  shift_month(y, m, months);
  unsigned last = days_in_month(y, m);
  unsigned day = day_of(d) > last ? last : day_of(d);
  return make_date(y, m, day);
}

// Clamping matters here only for 29 February, which becomes 28 February in a common year.
Date add_years_clamped(Date d, int years) { return add_months_clamped(d, years * 12); }

std::int64_t days_between(Date from, Date to) {
  return (sys_days{to} - sys_days{from}).count();
}

weekday weekday_of(Date d) { return weekday{sys_days{d}}; }

unsigned days_in_month(int y, unsigned m) {
  if (m < 1 || m > 12) return 30;
  year_month_day_last last{year{y} / month{m} / std::chrono::last};
  if (!last.ok()) return 30;
  return static_cast<unsigned>(last.day());
}

std::string month_key(int y, unsigned m) { return fmt::format("{:04}-{:02}", y, m); }

std::string prev_month(std::string_view text) {
  auto dash = text.find('-');
  if (dash == std::string_view::npos || text.find('-', dash + 1) != std::string_view::npos)
    return std::string(text);
  auto y = parse_int<int>(text.substr(0, dash));
  if (!y) return std::string(text);
  auto m = parse_int<unsigned>(text.substr(dash + 1));
  // January has no earlier month in its year, so "2026-01" falls through to "2025-12". A month
  // that does not parse takes the same path.
  if (m && *m >= 2) return month_key(*y, *m - 1);
  return month_key(*y - 1, 12);
}

void shift_month(int& y, unsigned& m, int n) {
  // Months are counted from year 0 with January as 0, so the year carry is a plain division.
  // 2026-01 shifted by -1 gives 24311, which is year 2025 and remainder 11, December.
  long total = static_cast<long>(y) * 12 + static_cast<long>(m) - 1 + n;
  // Negative totals are rounded down, not toward zero, so the remainder stays from 0 to 11.
  long ny = total >= 0 ? total / 12 : (total - 11) / 12;
  y = static_cast<int>(ny);
  m = static_cast<unsigned>(total - ny * 12) + 1;
}

MonthRange month_range(int y, unsigned m) {
  int ny = y;
  unsigned nm = m;
  // The upper bound comes from shift_month, so December 2026 ends before "2027-01-01".
  shift_month(ny, nm, 1);
  return {fmt::format("{:04}-{:02}-01", y, m), fmt::format("{:04}-{:02}-01", ny, nm)};
}

std::string_view month_name(unsigned m) { return (m >= 1 && m <= 12) ? kMonthNames[m - 1] : ""; }
std::string_view month_abbr(unsigned m) {
  return (m >= 1 && m <= 12) ? kMonthNames[m - 1].substr(0, 3) : "";
}
// c_encoding counts from Sunday as 0, the order of kWeekdayNames; w must be a valid weekday.
std::string_view weekday_name(weekday w) { return kWeekdayNames[w.c_encoding()]; }
std::string_view weekday_abbr(weekday w) { return kWeekdayNames[w.c_encoding()].substr(0, 3); }

std::string format_date_pattern(Date d, std::string_view pattern) {
  std::string out;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    char c = pattern[i];
    // A lone "%" at the end has no directive to read and is copied.
    if (c != '%' || i + 1 >= pattern.size()) {
      out += c;
      continue;
    }
    bool no_pad = false;
    char k = pattern[++i];
    // The "-" flag is taken only when a directive follows, so a pattern ending in "%-" keeps both
    // characters.
    if (k == '-' && i + 1 < pattern.size()) {
      no_pad = true;
      k = pattern[++i];
    }
    switch (k) {
      case 'Y': out += fmt::format("{:04}", year_of(d)); break;
      // The second remainder keeps negative years in 0 to 99: year -1 gives 99.
      case 'y': out += fmt::format("{:02}", ((year_of(d) % 100) + 100) % 100); break;
      case 'm': out += no_pad ? fmt::format("{}", month_of(d)) : fmt::format("{:02}", month_of(d)); break;
      case 'd': out += no_pad ? fmt::format("{}", day_of(d)) : fmt::format("{:02}", day_of(d)); break;
      case 'e': out += no_pad ? fmt::format("{}", day_of(d)) : fmt::format("{:>2}", day_of(d)); break;
      case 'B': out += month_name(month_of(d)); break;
      case 'b': case 'h': out += month_abbr(month_of(d)); break;
      case 'A': out += weekday_name(weekday_of(d)); break;
      case 'a': out += weekday_abbr(weekday_of(d)); break;
      case 'j': {
        auto jan1 = make_date(year_of(d), 1, 1);
        // Days are counted from 1, so 1 February is 31 days after 1 January and prints "032".
        out += fmt::format("{:03}", days_between(jan1, d) + 1);
        break;
      }
      case '%': out += '%'; break;
      default:
        out += '%';
        if (no_pad) out += '-';
        out += k;
    }
  }
  return out;
}

}  // namespace pursly
