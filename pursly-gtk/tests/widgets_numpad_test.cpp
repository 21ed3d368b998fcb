// Key rules of the number pad, without a display.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "widgets/numpad_logic.hpp"

namespace pursly::numpad {
namespace {

constexpr const char* kSame = nullptr;  // the key leaves the text alone

struct Case {
  const char* text;
  const char* key;
  const char* want;  // kSame: apply_key gives nothing
};

TEST(NumpadKeys, FollowTheRulesOfEachKey) {
  const std::string bs(kBackspace);
  const Case cases[] = {
      // Empty field.
      {"", "+", kSame},
      {"", "*", kSame},
      {"", ".", "."},
      {"", "5", "5"},
      {"", "=", kSame},
      {"", bs.c_str(), kSame},
      // Operators: appended, or replacing a trailing one.
      {"12", "+", "12+"},
      {"12+", "-", "12-"},
      {"12-", "/", "12/"},
      {"3*", "*", "3*"},
      // Points: one per number.
      {"1.2", ".", kSame},
      {"1.2+", ".", "1.2+."},
      {"1.", ".", kSame},
      {"7", ".", "7."},
      // Digits: at most two decimals per number, any number of digits before the point.
      {"1.25", "3", kSame},
      {"1.2", "5", "1.25"},
      {"1.25+", "3", "1.25+3"},
      {"123456789", "0", "1234567890"},
      {".5", "0", ".50"},
      {".50", "1", kSame},
      // "=": two decimals, then trailing zeros and the point dropped.
      {"12.50+3*2", "=", "18.5"},
      {"9+9", "=", "18"},
      {"5-5", "=", "0"},
      {"2-5", "=", "-3"},
      {"10/3", "=", "3.33"},
      {"2/3", "=", "0.67"},
      {"10/0", "=", kSame},
      {"-3+1", "=", kSame},
      {"abc", "=", kSame},
      {"12+", "=", "12"},
      // Backspace takes one whole character.
      {"12", bs.c_str(), "1"},
      {"1", bs.c_str(), ""},
      {"12\u20AC", bs.c_str(), "12"},
      {"\u00E9", bs.c_str(), ""},
      // Keys the pad does not have.
      {"12", "x", kSame},
      {"12", "", kSame},
      {"12", "12", kSame},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("text \"") + c.text + "\", key \"" + c.key + "\"");
    const auto got = apply_key(c.text, c.key);
    if (c.want == kSame)
      EXPECT_EQ(got, std::nullopt);
    else
      EXPECT_EQ(got, std::optional<std::string>(c.want));
  }
}

TEST(NumpadKeys, KeySequencesBuildAnExpression) {
  // 2-5 "=" gives -3; "+" "1" then give -3+1, which "=" cannot evaluate.
  std::string text;
  for (const char* key : {"2", "-", "5", "=", "+", "1", "="}) {
    if (auto next = apply_key(text, key)) text = *next;
  }
  EXPECT_EQ(text, "-3+1");
}

TEST(NumpadResult, UsesFixedTwoDecimalsBeforeTrimming) {
  EXPECT_EQ(format_result(18.5), "18.5");
  EXPECT_EQ(format_result(18.0), "18");
  EXPECT_EQ(format_result(0.0), "0");
  EXPECT_EQ(format_result(-3.0), "-3");
  EXPECT_EQ(format_result(12.345678), "12.35");
  EXPECT_EQ(format_result(100.0), "100");
  EXPECT_EQ(format_result(1e20), "100000000000000000000");
  EXPECT_EQ(format_result(-0.001), "0");
}

}  // namespace
}  // namespace pursly::numpad
