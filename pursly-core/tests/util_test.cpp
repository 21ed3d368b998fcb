// Dates, numbers, text and time stamps: the helpers every module leans on.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdint>
#include <ctime>
#include <utility>

#include "util/clock.hpp"
#include "util/dates.hpp"
#include "util/numbers.hpp"
#include "util/text.hpp"

namespace pursly {
namespace {

// Checks the helper functions for dates, numbers, text and time stamps with fixed inputs and exact
// results, without a database. Most tests walk a table of cases, and the edge cases in it define
// what callers may rely on: what is refused, what is clamped and what is passed through. Several
// tests check pairs of functions against each other, such as formatting and parsing back. The
// clock tests change process-wide state, the time zone or the current clock, and put it back
// before they end.
TEST(Dates, ParseIsLenientButDateMustExist) {
  struct Case { const char* text; std::optional<std::string> want; };
  // The year needs four digits, while month and day take one or two, and nothing may follow the
  // day. "2026-3-7" is accepted but "2026-003-07" is not. The day must also exist: 29 February
  // passes for 2024 and fails for 2025.
  const Case cases[] = {
      {"2026-03-07", "2026-03-07"}, {"2026-3-7", "2026-03-07"},  {"2024-02-29", "2024-02-29"},
      {"2025-02-29", std::nullopt}, {"2026-02-30", std::nullopt}, {"05/03/2026", std::nullopt},
      {"", std::nullopt},           {"2026-13-01", std::nullopt}, {"2026-03-07x", std::nullopt},
      {"26-03-07", std::nullopt},   {"2026-003-07", std::nullopt}, {"2026-00-10", std::nullopt},
  };
  for (const auto& c : cases) {
    auto d = parse_date(c.text);
    if (c.want) {
      ASSERT_TRUE(d) << c.text;
      EXPECT_EQ(format_date(*d), *c.want) << c.text;
    } else {
      EXPECT_FALSE(d) << c.text;
    }
  }
  EXPECT_EQ(format_date(make_date(33, 1, 5)), "0033-01-05");
}

TEST(Dates, MonthAndYearStepsClampTheDay) {
  // When the target month is shorter, the day drops to its last one and does not spill over: 31
  // January plus one month is 28 February, not 3 March.
  EXPECT_EQ(format_date(add_months_clamped(make_date(2025, 1, 31), 1)), "2025-02-28");
  EXPECT_EQ(format_date(add_months_clamped(make_date(2024, 1, 31), 1)), "2024-02-29");
  EXPECT_EQ(format_date(add_months_clamped(make_date(2025, 12, 15), 1)), "2026-01-15");
  EXPECT_EQ(format_date(add_months_clamped(make_date(2025, 1, 15), -1)), "2024-12-15");
  EXPECT_EQ(format_date(add_years_clamped(make_date(2024, 2, 29), 1)), "2025-02-28");
  EXPECT_EQ(format_date(add_days(make_date(2024, 12, 31), 1)), "2025-01-01");
  // The result is the second date minus the first, so swapping them flips the sign.
  EXPECT_EQ(days_between(make_date(2026, 3, 1), make_date(2026, 4, 1)), 31);
  EXPECT_EQ(days_between(make_date(2026, 4, 1), make_date(2026, 3, 1)), -31);
}

TEST(Dates, DaysInMonthAndPrevMonth) {
  EXPECT_EQ(days_in_month(2024, 2), 29u);
  EXPECT_EQ(days_in_month(2025, 2), 28u);
  EXPECT_EQ(days_in_month(2025, 12), 31u);
  // A month outside the calendar gives 30 instead of an error, so callers cannot use this function
  // to validate a month.
  EXPECT_EQ(days_in_month(2025, 13), 30u);
  EXPECT_EQ(prev_month("2025-03"), "2025-02");
  EXPECT_EQ(prev_month("2025-01"), "2024-12");
  EXPECT_EQ(prev_month("0001-01"), "0000-12");
  EXPECT_EQ(prev_month("2025-10"), "2025-09");
  // Text that is not shaped like a year and a month comes back unchanged. With the right shape but
  // an unreadable month, as in "2025-xx", the result is the same as for January.
  EXPECT_EQ(prev_month("202503"), "202503");
  EXPECT_EQ(prev_month("2025-03-01"), "2025-03-01");
  EXPECT_EQ(prev_month("2025-xx"), "2024-12");
  EXPECT_EQ(month_key(2026, 3), "2026-03");
  auto r = month_range(2025, 12);
  // The range is half open: until is the first day of the next month and does not belong to it, so
  // no caller needs the length of the month.
  EXPECT_EQ(r.from, "2025-12-01");
  EXPECT_EQ(r.until, "2026-01-01");
}

TEST(Dates, PatternsUseEnglishNames) {
  Date d = make_date(2026, 3, 7);
  EXPECT_EQ(format_date_pattern(d, "%B %Y"), "March 2026");
  // %-d drops the padding that %d adds, and %e pads with a space, which explains the two spaces
  // before the 7 below.
  EXPECT_EQ(format_date_pattern(d, "%a %b %-d"), "Sat Mar 7");
  EXPECT_EQ(format_date_pattern(d, "%d/%m/%Y"), "07/03/2026");
  EXPECT_EQ(format_date_pattern(d, "%A, %e %%"), "Saturday,  7 %");
  // Day of the year in three digits: 31 + 28 + 7 = 66.
  EXPECT_EQ(format_date_pattern(d, "%j"), "066");
}

TEST(Numbers, ParseF64FollowsTheStandardGrammar) {
  struct Case { const char* text; std::optional<double> want; };
  const Case cases[] = {
      {"-12.5", -12.5}, {"1e3", 1000}, {".5", 0.5}, {"5.", 5}, {"+3", 3}, {"1E-2", 0.01},
      {"", std::nullopt}, {".", std::nullopt}, {"1.2.3", std::nullopt}, {"1e", std::nullopt},
      {" 1", std::nullopt}, {"1,5", std::nullopt}, {"0x10", std::nullopt}, {"--1", std::nullopt},
      {"e5", std::nullopt}, {"1e+", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_f64(c.text), c.want) << c.text;
  EXPECT_TRUE(std::isinf(*parse_f64("inf")));
  EXPECT_TRUE(std::isinf(*parse_f64("-Infinity")));
  EXPECT_TRUE(std::isnan(*parse_f64("NaN")));
  // A number too large for a double parses as infinity and one too small as 0. The finite variant
  // turns infinities and NaN into nullopt, so it suits input that must be a usable number.
  EXPECT_TRUE(std::isinf(*parse_f64("1e400")));
  EXPECT_EQ(*parse_f64("1e-400"), 0.0);
  EXPECT_EQ(parse_finite_f64("inf"), std::nullopt);
  EXPECT_EQ(parse_finite_f64("nan"), std::nullopt);
  EXPECT_EQ(parse_finite_f64("1e400"), std::nullopt);
  EXPECT_EQ(parse_finite_f64("2.5"), 2.5);
}

TEST(Numbers, ParseIntAndSaturatingCast) {
  EXPECT_EQ(parse_int<int>("42"), 42);
  EXPECT_EQ(parse_int<int>("+42"), 42);
  EXPECT_EQ(parse_int<int>("-42"), -42);
  EXPECT_EQ(parse_int<unsigned>("-1"), std::nullopt);
  EXPECT_EQ(parse_int<int>("4 2"), std::nullopt);
  EXPECT_EQ(parse_int<int>(""), std::nullopt);
  // Parsing refuses a number that does not fit, whereas the cast below clamps it. A plain cast of
  // such a double to int would be undefined behaviour.
  EXPECT_EQ(parse_int<int>("99999999999"), std::nullopt);
  EXPECT_EQ(saturating_cast<int>(NAN), 0);
  EXPECT_EQ(saturating_cast<int>(1e20), std::numeric_limits<int>::max());
  EXPECT_EQ(saturating_cast<int>(-1e20), std::numeric_limits<int>::min());
  // The fraction is cut towards zero, so -2.7 gives -2 and not -3.
  EXPECT_EQ(saturating_cast<int>(-2.7), -2);
}

TEST(Numbers, FormatsLikeTheOtherSideExpects) {
  EXPECT_EQ(format_float(1.0), "1");
  EXPECT_EQ(format_float(12.5), "12.5");
  // Prints the fewest digits that read back as the same double, and never an exponent, as the next
  // check shows.
  EXPECT_EQ(format_float(0.1 + 0.2), "0.30000000000000004");
  EXPECT_EQ(format_float(1e21), "1000000000000000000000");
  EXPECT_EQ(format_float(NAN), "NaN");
  EXPECT_EQ(format_money(12.5, "USD"), "12.50 USD");
  EXPECT_EQ(format_money(2.675, "EUR"), "2.67 EUR");  // binary value is just below .675
  EXPECT_EQ(format_2dp(-0.001), "0.00");
}

// INT64_MIN is the hard case: its positive counterpart does not fit in 64 signed bits, so simply
// negating the number before grouping would overflow.
TEST(Numbers, CountsAreGroupedInThousands) {
  const std::pair<std::int64_t, const char*> cases[] = {
      {0, "0"},           {7, "7"},
      {999, "999"},       {1000, "1,000"},
      {100000, "100,000"}, {1234567, "1,234,567"},
      {-1234, "-1,234"},  {-999, "-999"},
      {INT64_MIN, "-9,223,372,036,854,775,808"},
  };
  for (const auto& [n, want] : cases) EXPECT_EQ(format_count(n), want) << n;
  EXPECT_EQ(format_count(std::size_t{500000}), "500,000");
}

TEST(Numbers, ZeroMoneyIsNeverSigned) {
  struct Case {
    char sign;
    double value;
    const char* want;
  };
  const Case cases[] = {
      {'+', 0.0, "0.00 USD"},    {'-', 0.0, "0.00 USD"},     {'-', -0.0, "0.00 USD"},
      {'-', 0.004, "0.00 USD"},  {'+', -0.001, "0.00 USD"},  {'-', 12.5, "-12.50 USD"},
      {'+', 12.5, "+12.50 USD"}, {'-', -12.5, "-12.50 USD"}, {'+', 0.005001, "+0.01 USD"},
  };
  // The sign character decides what is printed, and the value's own sign is not added to it: '-'
  // with -12.5 gives one minus. The sign goes only when the rounded amount is zero, so 0.004 loses
  // it and 0.005001, shown as 0.01, keeps it.
  for (const auto& c : cases) EXPECT_EQ(format_signed_money(c.sign, c.value, "USD"), c.want) << c.value;
  EXPECT_EQ(format_money(-0.0, "USD"), "0.00 USD");
  EXPECT_EQ(format_money(-0.004, "EUR"), "0.00 EUR");
  EXPECT_EQ(format_money(-3.0, "EUR"), "-3.00 EUR");
}

TEST(Text, PreviewIsTheFirstLineCutWithAnEllipsis) {
  struct Case {
    std::string text;
    std::size_t max;
    std::string want;
  };
  // The limit counts the text before the ellipsis, so ten characters fit uncut and an eleventh is
  // replaced. A second line also causes an ellipsis, even when the first is short or empty. Spaces
  // and a carriage return before the cut are dropped.
  const Case cases[] = {
      {"", 10, ""},
      {"Lunch", 10, "Lunch"},
      {"0123456789", 10, "0123456789"},
      {"0123456789A", 10, "0123456789\u2026"},
      {"first\nsecond", 10, "first\u2026"},
      {"first\r\nsecond", 10, "first\u2026"},
      {"\nsecond", 10, "\u2026"},
      {"ab   \ncd", 10, "ab\u2026"},
      {"€€€€€€", 3, "€€€\u2026"},  // counts code points, never cuts one in half
      {"caf\xc3", 10, "caf\ufffd"},
  };
  for (const auto& c : cases) EXPECT_EQ(preview_line(c.text, c.max), c.want) << c.text;
  // The default bound keeps a huge one-line note short.
  const std::string huge(4 * 1024 * 1024, 'x');
  const std::string shown = preview_line(huge);
  // One more than the limit, because the ellipsis is a code point of its own.
  EXPECT_EQ(utf8_length(shown), kPreviewChars + 1);
  EXPECT_TRUE(shown.ends_with("\u2026"));
}

TEST(Text, NaturalOrderReadsDigitRunsAsNumbers) {
  std::vector<std::string> names = {"tag10", "Tag2",  "tag1", "tag0", "tag01",
                                    "beta",  "Alpha", "tag",  "x9y",  "x10y"};
  // Digit runs compare by value, so Tag2 sorts before tag10, and case counts only when all else is
  // equal. For equal values the one with the leading zero goes first: tag01, then tag1.
  std::sort(names.begin(), names.end(), [](const auto& a, const auto& b) { return natural_less(a, b); });
  EXPECT_EQ(names, (std::vector<std::string>{"Alpha", "beta", "tag", "tag0", "tag01", "tag1", "Tag2", "tag10",
                                             "x9y", "x10y"}));
  // std::sort requires that nothing is less than itself; a comparison that broke this would make
  // the sort undefined.
  EXPECT_FALSE(natural_less("a", "a"));
  EXPECT_TRUE(natural_less("A", "a"));  // equal but for case: a fixed order still
  EXPECT_FALSE(natural_less("a", "A"));
}

TEST(Numbers, RoundingToCentsRoundsTheDecimalTheValueReadsAs) {
  struct Case {
    double in, want;
  };
  // 1.005 is stored as a binary value slightly below it, yet gives 1.01, because rounding works on
  // the decimal digits. format_money rounds the binary value instead and shows 2.675 as 2.67,
  // where this function gives 2.68. Halves go away from zero.
  const Case cases[] = {
      {0.1 + 0.2, 0.3}, {12.5, 12.5},       {12.499, 12.5}, {1.005, 1.01},
      {-1.005, -1.01},  {2.675, 2.68},      {0.004, 0.0},   {-0.004, 0.0},
      {-0.0, 0.0},      {99.994999, 99.99}, {1e-300, 0.0},  {123456789.125, 123456789.13},
      {1e20, 1e20},     {-7.0, -7.0},
  };
  for (const auto& c : cases) {
    const double got = round_decimal(c.in, 2);
    EXPECT_EQ(got, c.want) << format_float(c.in);
    // Negative zero equals zero in the comparison above, so its sign bit needs a check of its own.
    EXPECT_FALSE(std::signbit(got) && got == 0) << format_float(c.in);
  }
  EXPECT_TRUE(std::isnan(round_decimal(NAN, 2)));
  EXPECT_EQ(round_decimal(INFINITY, 2), INFINITY);
}

TEST(Numbers, TypedAmountsRoundToTheCurrencysMinorUnit) {
  struct Case {
    double in;
    const char* currency;
    double want;
  };
  // The currency sets the number of decimals: three for KWD, none for JPY, two for USD. The code
  // may be in lower case, as "bhd" shows. -99.5 KRW becomes -100, away from zero.
  const Case cases[] = {
      {0.1 + 0.2, "USD", 0.3}, {12.345, "KWD", 12.345}, {12.3456, "KWD", 12.346}, {1.0005, "bhd", 1.001},
      {7.1234, "JOD", 7.123},  {2.5, "OMR", 2.5},       {9.9995, "TND", 10.0},    {100.4, "JPY", 100.0},
      {100.5, "JPY", 101.0},   {-99.5, "KRW", -100.0},  {12.499, "EUR", 12.5},    {0.004, "USD", 0.0},
      {1e12, "USD", 1e12},
  };
  for (const auto& c : cases)
    EXPECT_EQ(round_to_minor_unit(c.in, c.currency), c.want) << c.in << " " << c.currency;
  EXPECT_EQ(minor_unit_digits("usd"), 2);
  EXPECT_EQ(minor_unit_digits(""), 2);
}

// Every amount written reads back as the same double: two decimals where that is exact.
TEST(Numbers, FormatAmountReadsBackEqual) {
  struct Case {
    double in;
    const char* want;
  };
  // Two decimals are used when they read back as the same double, and otherwise as many digits as
  // that takes: 12.5 gives "12.50" but 12.499 stays "12.499". Exponents never appear, even for
  // 1e-7.
  const Case cases[] = {
      {12.5, "12.50"},
      {0.0, "0.00"},
      {-0.0, "0.00"},
      {-3.0, "-3.00"},
      {12.499, "12.499"},
      {0.004, "0.004"},
      {-3.335, "-3.335"},
      {0.1 + 0.2, "0.30000000000000004"},
      {1e12, "1000000000000.00"},
      {1000.005, "1000.005"},
      {0.3, "0.30"},
      {1e-7, "0.0000001"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(format_amount(c.in), c.want) << format_float(c.in);
    EXPECT_EQ(parse_finite_f64(format_amount(c.in)), c.in == 0 ? 0.0 : c.in);
  }
}

TEST(Text, WhiteSpaceLowerCaseAndCodePoints) {
  EXPECT_EQ(trim_ws("\u00a0 hello\u3000\t"), "hello");
  EXPECT_EQ(trim_ws(" \u2028 "), "");
  EXPECT_EQ(split_ws("a  b\u00a0c"), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(to_lower("FOOD"), "food");
  // Changing case can change the length: one letter becomes two code points here and two letters
  // below, so positions in the old text do not carry over.
  EXPECT_EQ(to_lower("ÄÖÜ İ"), "äöü i̇");
  EXPECT_EQ(to_upper("straße"), "STRASSE");
  EXPECT_TRUE(contains_ci("Café MÜLLER", "müller"));
  EXPECT_EQ(utf8_length("€1"), 2u);
  // Removes the whole three-byte euro sign; cutting a single byte would leave broken UTF-8.
  EXPECT_EQ(drop_last_code_point("12€"), "12");
  EXPECT_EQ(drop_last_code_point(""), "");
}

TEST(Text, MalformedUtf8DecodesAsReplacementCharacter) {
  // Surrogates, overlong forms, code points past U+10FFFF and bytes that never lead a sequence:
  // each gives U+FFFD for its first byte, so re-encoding always yields well-formed text.
  struct Case { const char* bytes; std::size_t first_advance; };
  const Case cases[] = {
      {"\xED\xA0\x80", 1}, {"\xED\xBF\xBF", 1}, {"\xE0\x80\xAF", 1}, {"\xF0\x80\x80\xAF", 1},
      {"\xF4\x90\x80\x80", 1}, {"\xF5\x80\x80\x80", 1}, {"\xF8\x88\x80\x80", 1}, {"\xFF\x80\x80", 1},
      {"\xC0\xAF", 1}, {"\x80", 1}, {"\xE2\x82", 1},
  };
  for (const auto& c : cases) {
    std::string_view text(c.bytes);
    std::size_t pos = 0;
    EXPECT_EQ(next_code_point(text, pos), U'\uFFFD') << testing::PrintToString(c.bytes);
    // Only the first byte is consumed, even when the sequence looks longer, so a valid character
    // right after a bad byte is not swallowed.
    EXPECT_EQ(pos, c.first_advance) << testing::PrintToString(c.bytes);
    std::string out;
    // Each call moves pos forward, which is what ends this loop. The three bytes ED A0 80 become
    // three replacement characters, and the check below allows only the bytes that encode those.
    for (pos = 0; pos < text.size();) append_utf8(out, next_code_point(text, pos));
    EXPECT_EQ(out.find_first_not_of("\xEF\xBF\xBD"), std::string::npos) << testing::PrintToString(c.bytes);
  }
  // The well-formed edges still decode.
  struct Good { const char* bytes; char32_t cp; std::size_t len; };
  // These are the first and last values around each limit: the smallest two-, three- and four-byte
  // forms, the neighbours of the surrogate range and the highest code point.
  const Good good[] = {{"\xC2\x80", 0x80, 2},         {"\xE0\xA0\x80", 0x800, 3},     {"\xED\x9F\xBF", 0xD7FF, 3},
                       {"\xEE\x80\x80", 0xE000, 3},  {"\xF0\x90\x80\x80", 0x10000, 4}, {"\xF4\x8F\xBF\xBF", 0x10FFFF, 4}};
  for (const auto& g : good) {
    std::size_t pos = 0;
    EXPECT_EQ(next_code_point(g.bytes, pos), g.cp) << testing::PrintToString(g.bytes);
    EXPECT_EQ(pos, g.len);
  }
}

TEST(Clock, StampsAreUtcWithFewestFractionDigits) {
  using namespace std::chrono;
  auto base = sys_days{make_date(2026, 3, 5)} + hours{14} + minutes{3} + seconds{22};
  EXPECT_EQ(rfc3339_utc(base), "2026-03-05T14:03:22+00:00");
  // The fraction has 3, 6 or 9 digits, whichever is the shortest that loses nothing, so half a
  // second is written as .500.
  EXPECT_EQ(rfc3339_utc(base + milliseconds{500}), "2026-03-05T14:03:22.500+00:00");
  EXPECT_EQ(rfc3339_utc(base + microseconds{123456}), "2026-03-05T14:03:22.123456+00:00");
  // The cast fits the time to the system clock's own unit. The nine digits expected here need a
  // clock that counts in nanoseconds.
  EXPECT_EQ(rfc3339_utc(time_point_cast<system_clock::duration>(base + nanoseconds{123456789})),
            "2026-03-05T14:03:22.123456789+00:00");
  // The offset is applied when parsing: 16:03:22.5 at +02:00 is 14:03:22.5 UTC.
  auto back = parse_rfc3339("2026-03-05T16:03:22.5+02:00");
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, base + milliseconds{500});
  EXPECT_FALSE(parse_rfc3339("2026-03-05 nonsense"));
}

TEST(Clock, ScopedClockOverridesToday) {
  {
    // The override lasts as long as this object, so the inner block decides where the real clock
    // returns.
    ScopedClock fixed(make_date(2026, 2, 28));
    EXPECT_EQ(format_date(clock().today()), "2026-02-28");
  }
  EXPECT_NE(format_date(clock().today()), "2026-02-28");
}

TEST(Clock, UtcStampIgnoresLocalZone) {
  const char* old = std::getenv("TZ");
  std::string saved = old ? old : "";
  setenv("TZ", "Asia/Tokyo", 1);
  tzset();
  // The stamp has to be taken while the Tokyo zone is active, or the test would prove nothing. The
  // check that follows is an EXPECT, which does not return on failure, so the zone is restored
  // either way.
  auto stamp = rfc3339_utc(clock().now_utc());
  EXPECT_EQ(stamp.substr(stamp.size() - 6), "+00:00");
  if (old) setenv("TZ", saved.c_str(), 1);
  else unsetenv("TZ");
  tzset();
}

}  // namespace
}  // namespace pursly
