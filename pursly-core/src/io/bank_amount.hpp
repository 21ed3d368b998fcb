#pragma once
// Amounts as bank files write them, with either mark as the decimal one.
#include <optional>
#include <string_view>
#include <vector>

namespace pursly {

// An optional sign, digits with thousands grouping and a decimal part:
//   both "." and "," present: the later one is decimal ("2,345.67", "2.345,67");
//   commas only: one comma with one or two digits after it is decimal ("-12,34", "450,00"),
//   otherwise commas group thousands ("1,234", "12,345,678"); points only likewise, one point
//   being decimal whatever follows it ("1.234" is 1.234, "1.234.567" is 1234567).
// Grouped digits come in threes after a first group of one to three. Surrounding white space is
// trimmed; anything else (a currency sign, a word, an exponent) does not read. Finite values only.
// With `decimal_mark` (the mark the rest of the file uses, see bank_amounts_decimal_mark) a single
// mark followed by three digits is read that way: "1.500" is 1500 where the decimal mark is ",".
std::optional<double> parse_bank_amount(std::string_view text,
                                        std::optional<char> decimal_mark = std::nullopt);

// The decimal mark an amount can only have been written with: "12,34", "1.234,56" and "1.234.567"
// say ","; "12.5", "1,234.56" say "."; none for "1.500", "1,500" or "12".
std::optional<char> bank_amount_decimal_mark(std::string_view text);
// The mark most of the amounts say, none when they do not say or are split evenly.
std::optional<char> bank_amounts_decimal_mark(const std::vector<std::string_view>& texts);

}  // namespace pursly
