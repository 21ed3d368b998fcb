/*
 * Feeds short texts to eval_expr and compares each answer with the expected double, or with
 * nothing when the text must be refused. The cases sit in tables that go through expect_cases,
 * which tags a failure with the text it came from. Only the long-expression test calls eval_expr
 * directly, because it builds its text in a loop.
 */
#include "services/expr.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>

namespace pursly {
namespace {

struct Case {
  std::string text;
  std::optional<double> want;
};

// An empty want means the text must be refused. The ASSERT leaves this helper at the first text
// that wrongly has no value, so the later rows of that table are not run.
void expect_cases(const std::vector<Case>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE("text: \"" + c.text + "\"");
    auto got = eval_expr(c.text);
    if (!c.want) {
      // The streamed *got is evaluated only when the check fails, and then got holds a value.
      EXPECT_FALSE(got.has_value()) << "got " << *got;
    } else {
      ASSERT_TRUE(got.has_value());
      EXPECT_EQ(*got, *c.want);  // exact: full precision is part of the contract
    }
  }
}

TEST(EvalExpr, PlainNumbers) {
  expect_cases({
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"\t\n", std::nullopt},
      {"  42  ", 42.0},
      {"\u00a042\u3000", 42.0},  // Unicode white space is trimmed too
      {"-5", -5.0},
      {"-12.5", -12.5},
      {"+7", 7.0},
      {"1e3", 1000.0},
      {"2.5E-1", 0.25},
      {".5", 0.5},
      {"5.", 5.0},
      {"0", 0.0},
  });
}

// Operators of equal rank group from the left: "2-3-4" is (2-3)-4 = -5, where grouping from the
// right would give 3.
TEST(EvalExpr, PrecedenceAndAssociativity) {
  expect_cases({
      {"2+3*4", 14.0},
      {"8/2/2", 2.0},
      {"2-3-4", -5.0},
      {"2-5", -3.0},
      {"12.50+3*2", 18.5},
      {"100/3", 33.333333333333336},
      {"10/3", 3.3333333333333335},
      {"0/5", 0.0},
      {"1+2*3-4/2", 5.0},
      {"2*3*4", 24.0},
  });
}

// Blanks vanish before numbers are read, so "1 2 + 3" is 12 + 3 = 15.
TEST(EvalExpr, BlanksAreIgnoredEvenInsideNumbers) {
  expect_cases({
      {"1 2 + 3", 15.0},
      {"1 000+5", 1005.0},
      {" 2 * 3 ", 6.0},
      {"2\u2003+\u20033", 5.0},
  });
}

TEST(EvalExpr, TrailingOperatorIsIgnored) {
  expect_cases({
      {"5+", 5.0},
      {"2*3-", 6.0},
      {"5/", 5.0},
  });
}

// Some forms are valid only as a whole text: "1e3" and "-5" are numbers, but "1e3+1" and "-5+3"
// are refused.
TEST(EvalExpr, MalformedTextGivesNoValue) {
  expect_cases({
      {"-5+3", std::nullopt},   // a sign only on a plain number
      {"+5+1", std::nullopt},
      {"2*-3", std::nullopt},
      {"2++3", std::nullopt},
      {"*2", std::nullopt},
      {"1.2.3", std::nullopt},
      {"1.2.3+1", std::nullopt},
      {".", std::nullopt},
      {".+1", std::nullopt},
      {"1,000", std::nullopt},
      {"$5", std::nullopt},
      {"5%", std::nullopt},
      {"1e3+1", std::nullopt},
      {"(1+2)", std::nullopt},
      {"=5", std::nullopt},
      {"abc", std::nullopt},
      {"1+\xff", std::nullopt},  // invalid UTF-8
  });
}

TEST(EvalExpr, DivisionByZeroGivesNoValue) {
  expect_cases({
      {"10/0", std::nullopt},
      {"10/0.0", std::nullopt},
      {"10/0.", std::nullopt},
      {"1+10/0*5", std::nullopt},
  });
}

// Amounts must be finite: infinity, not-a-number and overflow are no amount.
TEST(EvalExpr, NonFiniteResultsAreRefused) {
  // 400 nines exceed the largest double, about 1.8e308, while 308 nines still fit and overflow
  // only once multiplied by 10.
  const std::string huge(400, '9');
  expect_cases({
      {"nan", std::nullopt},
      {"NaN", std::nullopt},
      {"inf", std::nullopt},
      {"-Infinity", std::nullopt},
      {"1e400", std::nullopt},
      {huge, std::nullopt},
      {huge + "+1", std::nullopt},
      {"1/" + huge, std::nullopt},  // an infinite operand does not turn into 0
      {"1e308", 1e308},
      {std::string(308, '9') + "*10", std::nullopt},
      {"1" + std::string(308, '0') + "*10", std::nullopt},
  });
}

TEST(EvalExpr, LongExpressions) {
  std::string text = "1";
  for (int i = 0; i < 10000; ++i) text += "+1";
  auto got = eval_expr(text);
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(*got, 10001.0);
}

}  // namespace
}  // namespace pursly
