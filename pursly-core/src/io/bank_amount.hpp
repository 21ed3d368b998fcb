#pragma once
// Amounts as bank files write them, with either mark as the decimal one.
#include <optional>
#include <string_view>

namespace pursly {

// An optional sign, digits with thousands grouping and a decimal part:
//   both "." and "," present: the later one is decimal ("2,345.67", "2.345,67");
//   commas only: one comma with one or two digits after it is decimal ("-12,34", "450,00"),
//   otherwise commas group thousands ("1,234", "12,345,678"); points only likewise, one point
//   being decimal whatever follows it ("1.234" is 1.234, "1.234.567" is 1234567).
// Grouped digits come in threes after a first group of one to three. Surrounding white space is
// trimmed; anything else (a currency sign, a word, an exponent) does not read. Finite values only.
std::optional<double> parse_bank_amount(std::string_view text);

}  // namespace pursly
