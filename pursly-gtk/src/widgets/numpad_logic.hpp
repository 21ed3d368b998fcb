#pragma once
// What each key of the on-screen number pad does to an amount text. No widgets here.
#include <optional>
#include <string>
#include <string_view>

namespace pursly::numpad {

// Labels of the keys that edit the text.
inline constexpr std::string_view kBackspace = "\u232B";
inline constexpr std::string_view kEquals = "=";

// The text after pressing `key` ("0".."9", ".", "+", "-", "*", "/", "=", kBackspace),
// or nothing when the key leaves the text alone (an unknown key does too).
std::optional<std::string> apply_key(std::string_view text, std::string_view key);

// A value as "=" writes it: two decimals, then trailing zeros and a trailing point dropped
// (18.50 -> 18.5, 18.00 -> 18).
std::string format_result(double value);

}  // namespace pursly::numpad
