/*
 * Works out the text that follows a key press, without touching the field. apply_key sorts the key
 * to one helper, and each helper returns the whole new text, or nothing to refuse the key. The
 * rules look only at the end of the text: the number being typed, or a trailing operator.
 */
#include "widgets/numpad_logic.hpp"

#include <fmt/format.h>

#include "services/expr.hpp"
#include "util/text.hpp"

namespace pursly::numpad {
namespace {

bool is_operator(char c) {
  return c == '+' || c == '-' || c == '*' || c == '/';
}

// The number being typed: everything after the last operator.
std::string_view current_number(std::string_view text) {
  // "12+3.5" gives "3.5"; after a trailing operator the number is empty, so a new point is
  // allowed.
  const auto pos = text.find_last_of("+-*/");
  return pos == std::string_view::npos ? text : text.substr(pos + 1);
}

std::optional<std::string> press_point(std::string_view text) {
  if (current_number(text).find('.') != std::string_view::npos) return std::nullopt;
  return std::string(text) + ".";
}

std::optional<std::string> press_digit(std::string_view text, char digit) {
  const auto number = current_number(text);
  const auto point = number.find('.');
  // Two decimals typed already: the number is complete.
  if (point != std::string_view::npos && utf8_length(number.substr(point + 1)) >= 2) return std::nullopt;
  return std::string(text) + digit;
}

std::optional<std::string> press_operator(std::string_view text, char op) {
  // An expression can't start with an operator, not even a minus.
  if (text.empty()) return std::nullopt;
  std::string out(text);
  // A second operator replaces the first: "12+" and then "*" gives "12*".
  if (is_operator(out.back()))
    out.back() = op;
  else
    out.push_back(op);
  return out;
}

std::optional<std::string> press_equals(std::string_view text) {
  const auto value = eval_expr(text);
  // A text that doesn't evaluate stays in the field as typed.
  if (!value) return std::nullopt;
  return format_result(*value);
}

}  // namespace

std::string format_result(double value) {
  std::string s = fmt::format("{:.2f}", value);
  while (!s.empty() && s.back() == '0') s.pop_back();
  // The point ends the stripping of zeros, so 100 goes from "100.00" to "100." to "100" and keeps
  // its own.
  if (!s.empty() && s.back() == '.') s.pop_back();
  // A tiny negative value rounds to "-0", which is no amount anyone typed.
  if (s == "-0") s = "0";
  return s;
}

std::optional<std::string> apply_key(std::string_view text, std::string_view key) {
  if (key == kBackspace) {
    if (text.empty()) return std::nullopt;
    return drop_last_code_point(text);
  }
  if (key == kEquals) return press_equals(text);
  // The backspace label is several bytes long, so it has to be matched before this test.
  if (key.size() != 1) return std::nullopt;
  const char c = key.front();
  if (c == '.') return press_point(text);
  if (c >= '0' && c <= '9') return press_digit(text, c);
  if (is_operator(c)) return press_operator(text, c);
  return std::nullopt;
}

}  // namespace pursly::numpad
