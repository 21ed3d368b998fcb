/*
 * Decides which of "." and "," is the decimal mark in a written amount and rebuilds the text as a
 * plain number for the parser. bank_amounts_decimal_mark takes a vote over many texts, and its
 * result fits the second parameter of parse_bank_amount, where it settles only a single mark
 * followed by exactly three digits. No state is kept between calls.
 */
#include "io/bank_amount.hpp"

#include <algorithm>
#include <string>

#include "util/numbers.hpp"
#include "util/text.hpp"

namespace pursly {
namespace {

// True for empty text as well, so the callers test for emptiness themselves where it matters.
bool all_digits(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The whole-number part with its grouping marks taken out; false when the groups are not
// one to three digits followed by groups of exactly three.
bool ungroup(std::string_view text, char mark, std::string& out) {
  std::size_t start = 0;
  bool first = true;
  for (;;) {
    auto end = text.find(mark, start);
    std::string_view group = text.substr(start, end == std::string_view::npos ? end : end - start);
    if (!all_digits(group)) return false;
    // "1,234" splits into "1" and "234" and passes; "1234,567" fails on its four-digit first group
    // and "1,,234" on the empty second one. Groups accepted before a failure stay in `out`, so the
    // caller must drop it then.
    if (first ? (group.empty() || group.size() > 3) : group.size() != 3) return false;
    out.append(group);
    if (end == std::string_view::npos) return true;
    start = end + 1;
    first = false;
  }
}

std::string_view unsigned_part(std::string_view text) {
  text = trim_ws(text);
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) text.remove_prefix(1);
  return text;
}

}  // namespace

std::optional<char> bank_amount_decimal_mark(std::string_view text) {
  text = unsigned_part(text);
  const auto npos = std::string_view::npos;
  const auto last_point = text.rfind('.');
  const auto last_comma = text.rfind(',');
  if (last_point != npos && last_comma != npos) return last_point > last_comma ? '.' : ',';
  if (last_point == npos && last_comma == npos) return std::nullopt;
  const char mark = last_point != npos ? '.' : ',';
  // npos is the largest value of its type, so the minimum is the position of the one mark that is
  // present.
  const auto at = std::min(last_point, last_comma);
  // In "1.234.567" the first point is at 1 and the last at 5; a repeated mark can only group,
  // which leaves the other one as decimal.
  if (text.find(mark) != at) return mark == '.' ? ',' : '.';  // grouping marks
  if (text.size() - at - 1 == 3) return std::nullopt;         // either reading
  return mark;
}

std::optional<char> bank_amounts_decimal_mark(const std::vector<std::string_view>& texts) {
  std::size_t points = 0, commas = 0;
  for (auto t : texts) {
    auto mark = bank_amount_decimal_mark(t);
    if (mark == '.') ++points;
    if (mark == ',') ++commas;
  }
  // A tie includes the case where no text gave an answer.
  if (points == commas) return std::nullopt;
  return points > commas ? '.' : ',';
}

std::optional<double> parse_bank_amount(std::string_view text, std::optional<char> decimal_mark) {
  text = trim_ws(text);
  std::string number;
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
    if (text.front() == '-') number.push_back('-');
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;

  const auto last_point = text.rfind('.');
  const auto last_comma = text.rfind(',');
  const auto npos = std::string_view::npos;
  char decimal = '\0', group = '\0';
  if (last_point != npos && last_comma != npos) {
    decimal = last_point > last_comma ? '.' : ',';
    group = decimal == '.' ? ',' : '.';
  } else if (last_point != npos || last_comma != npos) {
    const char mark = last_point != npos ? '.' : ',';
    const auto at = std::min(last_point, last_comma);
    const bool single = text.find(mark) == at;
    const std::size_t after = text.size() - at - 1;
    // "1.500" becomes 1500 when the hint is "," and 1.5 when it is "." or absent; "1,500" without
    // a hint falls through to grouping and gives 1500.
    if (single && after == 3 && decimal_mark)
      (*decimal_mark == mark ? decimal : group) = mark;
    else if (single && (mark == '.' || after == 1 || after == 2))
      decimal = mark;
    else
      group = mark;
  }

  std::string_view whole = text, fraction;
  bool has_fraction = false;
  if (decimal) {
    const auto at = text.rfind(decimal);
    // Reached with a repeated mark only when both kinds occur, as in "1,234.56.7".
    if (text.find(decimal) != at) return std::nullopt;  // two decimal marks
    whole = text.substr(0, at);
    fraction = text.substr(at + 1);
    has_fraction = true;
    if (!all_digits(fraction) || (whole.empty() && fraction.empty())) return std::nullopt;
  }
  // In "1.234,56" the whole part "1.234" is appended as "1234", and the fraction then makes it
  // "1234.56".
  if (group) {
    if (!ungroup(whole, group, number)) return std::nullopt;
  } else {
    if (!all_digits(whole)) return std::nullopt;
    number.append(whole);
  }
  if (has_fraction) {
    number.push_back('.');
    number.append(fraction);
  }
  return parse_finite_f64(number);
}

}  // namespace pursly
