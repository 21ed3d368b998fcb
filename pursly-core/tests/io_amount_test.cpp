#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "io/bank_amount.hpp"

namespace pursly {
namespace {

TEST(BankAmount, EitherMarkCanBeTheDecimalOne) {
  struct Case { const char* text; std::optional<double> value; };
  const Case cases[] = {
      // plain
      {"12.50", 12.5}, {"-6.60", -6.6}, {"+3", 3}, {"0", 0}, {"-0.00", -0.0}, {".5", 0.5}, {"-.5", -0.5},
      {"12.", 12}, {"007", 7},
      // both marks: the later one is decimal
      {"2,345.67", 2345.67}, {"2.345,67", 2345.67}, {"-1,234,567.5", -1234567.5}, {"1.234.567,891", 1234567.891},
      {"-2.345,6", -2345.6},
      // commas only: one comma with one or two digits after it is decimal
      {"-12,34", -12.34}, {"450,00", 450}, {"12,5", 12.5}, {"-0,5", -0.5}, {",5", 0.5},
      // otherwise commas group thousands
      {"1,234", 1234}, {"12,345,678", 12345678}, {"-1,000", -1000}, {"1,234,56", std::nullopt},
      // points only: one point is decimal, several group
      {"1.234", 1.234}, {"1.234.567", 1234567}, {"1.234.56", std::nullopt},
      // surrounding blanks
      {"  -12,34 ", -12.34}, {"\t5.00\r", 5},
      // groups of three after a first group of one to three
      {"1,2345", std::nullopt}, {"1234,567", std::nullopt}, {"1,23.45", std::nullopt}, {",234.5", std::nullopt},
      {"1,,234", std::nullopt}, {"1,234,", std::nullopt},
      // two decimal marks, or grouping after the decimal mark
      {"1.2,3.4", std::nullopt}, {"1,234.5,6", std::nullopt},
      // other text
      {"$12.50", std::nullopt}, {"12.50 USD", std::nullopt}, {"€ 5,00", std::nullopt}, {"- 12", std::nullopt},
      {"12-", std::nullopt}, {"1 234,56", std::nullopt}, {"(12.50)", std::nullopt}, {"1e3", std::nullopt},
      {"nan", std::nullopt}, {"inf", std::nullopt}, {"0x10", std::nullopt}, {"--1", std::nullopt},
      {"", std::nullopt}, {"-", std::nullopt}, {".", std::nullopt}, {",", std::nullopt}, {" ", std::nullopt},
  };
  for (const auto& c : cases) {
    auto got = parse_bank_amount(c.text);
    EXPECT_EQ(got, c.value) << "\"" << c.text << "\"";
    if (got && c.value) {
      EXPECT_EQ(std::signbit(*got), std::signbit(*c.value)) << c.text;
    }
  }
  // finite values only
  EXPECT_EQ(parse_bank_amount(std::string(400, '9')), std::nullopt);
}

TEST(BankAmount, OneDecimalMarkForAFile) {
  struct Mark { const char* text; std::optional<char> mark; };
  const Mark marks[] = {
      {"12,34", ','}, {"-1.234,56", ','}, {"1.234.567", ','}, {"12.5", '.'}, {"1,234.56", '.'},
      {"1,234,567", '.'}, {"1.500", std::nullopt}, {"-1,500", std::nullopt}, {"12", std::nullopt},
  };
  for (const auto& c : marks) EXPECT_EQ(bank_amount_decimal_mark(c.text), c.mark) << c.text;
  EXPECT_EQ(bank_amounts_decimal_mark({"-12,34", "-1.500", "450,00"}), ',');
  EXPECT_EQ(bank_amounts_decimal_mark({"12.34", "1,500"}), '.');
  EXPECT_EQ(bank_amounts_decimal_mark({"12.34", "12,34"}), std::nullopt);  // evenly split
  EXPECT_EQ(bank_amounts_decimal_mark({"1.500"}), std::nullopt);

  struct Case { const char* text; std::optional<char> mark; std::optional<double> value; };
  const Case cases[] = {
      {"-1.500", ',', -1500}, {"1,500", ',', 1.5}, {"-1.500", '.', -1.5}, {"1,500", '.', 1500},
      {"1.5", ',', 1.5},  // one or two digits after a lone mark decide by themselves
      {"1.500", std::nullopt, 1.5}, {"1,500", std::nullopt, 1500},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_bank_amount(c.text, c.mark), c.value) << c.text;
}

}  // namespace
}  // namespace pursly
