// The log page's computations, without a display.
#include <gtest/gtest.h>

#include "pages/log/log_logic.hpp"
#include "services/exchange.hpp"

namespace pursly::log_logic {
namespace {

// The lookup ignores case but needs the whole code, so "EURO" and "eu" get the same fallback as
// "XYZ" and the empty code. The flag tells where the symbol stands: false is before the amount,
// true after it.
TEST(CurrencyInfo, KnownCodesInAnyCaseAndEverythingElseAsDollarBefore) {
  struct Case {
    const char* code;
    CurrencySymbol want;
  };
  const Case cases[] = {
      {"EUR", {"€", true}}, {"eur", {"€", true}},   {"usd", {"$", false}}, {"GBP", {"£", false}},
      {"SEK", {"kr", true}}, {"CZK", {"Kc", true}}, {"HKD", {"HK$", false}}, {"IDR", {"Rp", false}},
      {"XYZ", {"$", false}}, {"", {"$", false}},    {"EURO", {"$", false}}, {"eu", {"$", false}},
  };
  for (const auto& c : cases) EXPECT_EQ(currency_info(c.code), c.want) << c.code;
  // Every supported currency has a row of its own (only USD, MXN and NZD use a plain "$").
  for (const auto& info : ExchangeRateService::supported_currencies()) {
    // A currency without a row would come back with the fallback "$", so any other symbol proves
    // that the row exists. The three codes exempted below can't be told from the fallback this
    // way.
    const auto symbol = currency_info(info.code);
    if (info.code != "USD" && info.code != "MXN" && info.code != "NZD") {
      EXPECT_NE(symbol.symbol, "$") << info.code;
    }
  }
}

TEST(CurrencyOrder, BaseCurrencyMovesToTheFrontOtherwiseTheFixedOrder) {
  const auto all = ExchangeRateService::supported_currencies();
  // currency_order gives positions in the supported list, not codes. This turns them into codes so
  // that the order can be read.
  auto codes = [&](std::string_view base) {
    std::vector<std::string_view> out;
    for (std::size_t i : currency_order(base)) out.push_back(all[i].code);
    return out;
  };
  auto usd = codes("USD");
  // The size is asserted, not just expected, because the indexing below would read past the end of
  // a shorter list.
  ASSERT_EQ(usd.size(), 30u);
  EXPECT_EQ(usd[0], "USD");
  EXPECT_EQ(usd[1], "EUR");

  // EUR moves from second place to first, USD slides to second and GBP stays third: only the base
  // moves, and the rest keep their order. The base is matched in either case.
  for (const char* base : {"EUR", "eur"}) {
    auto eur = codes(base);
    ASSERT_EQ(eur.size(), 30u);
    EXPECT_EQ(eur[0], "EUR");
    EXPECT_EQ(eur[1], "USD");
    EXPECT_EQ(eur[2], "GBP");
  }
  // A base that is not in the list moves nothing. The result equals the USD order because USD
  // already heads the fixed one.
  auto unknown = codes("XAU");
  EXPECT_EQ(unknown, usd);
}

// Length counts too: "EUR" is a prefix of "EURO" but not the same code.
TEST(SameCode, AsciiCaseOnly) {
  EXPECT_TRUE(same_code("EUR", "eur"));
  EXPECT_TRUE(same_code("UsD", "usd"));
  EXPECT_FALSE(same_code("EUR", "EURO"));
  EXPECT_FALSE(same_code("EUR", "USD"));
}

TEST(AmountEntry, WidthPreviewAndErrorMark) {
  // The width is the text length plus one, held between 4 and 21: "123" gives 4, "1234" gives 5,
  // and the 21 characters of "1234567890123+1234567" stay at 21 instead of 22. The size class is
  // empty up to 10 characters, medium from 11 and small from 15, as 14 and 15 characters show.
  struct Width {
    const char* text;
    AmountEntryFit want;
  };
  const std::string_view medium = kAmountSizeClasses[0], small = kAmountSizeClasses[1];
  for (const auto& c : {Width{"", {4, ""}}, Width{"1", {4, ""}}, Width{"123", {4, ""}}, Width{"1234", {5, ""}},
                        Width{"12345678", {9, ""}}, Width{"1234567890", {11, ""}},
                        // Past ten figures the type steps down instead of scrolling the start away.
                        Width{"12345678901", {12, medium}}, Width{"12345678901234", {15, medium}},
                        Width{"999999999999.99", {16, small}}, Width{"1000000000000.00", {17, small}},
                        Width{"1234567890123+1234", {19, small}},
                        // Only a sum longer than the smallest step holds scrolls.
                        Width{"1234567890123+1234567", {21, small}}, Width{"1234567890123+12345678", {21, small}}})
    EXPECT_EQ(amount_entry_fit(c.text), c.want) << c.text;

  // A plain number has no preview, since it would only repeat the entry. A trailing operator is
  // ignored, so "12+" shows 12.00, while a division by zero or a letter gives no preview.
  struct Preview {
    const char* text;
    std::optional<std::string> want;
  };
  const Preview previews[] = {
      {"12+3", "= 15.00"}, {"12", std::nullopt},   {"10/0", std::nullopt}, {"-5", "= -5.00"},
      {"2*3.5", "= 7.00"}, {"12+", "= 12.00"},     {"a+1", std::nullopt},  {"", std::nullopt},
  };
  for (const auto& c : previews) EXPECT_EQ(expression_preview(c.text), c.want) << c.text;

  // There are three states: no value for an empty field, false for a usable amount and true for an
  // error. The mark is judged apart from the preview: "-5" previews as -5.00 and is still an
  // error. "1e400" is too large for a double.
  struct Mark {
    const char* text;
    std::optional<bool> want;
  };
  const Mark marks[] = {
      {"", std::nullopt}, {"12", false}, {"12+3", false}, {"-5", true}, {"0", true}, {"abc", true}, {"1e400", true},
  };
  for (const auto& c : marks) EXPECT_EQ(amount_error_mark(c.text), c.want) << c.text;
}

TEST(AmountEntry, TheCapAppliesToTheAmountSplitLinesAndTemplates) {
  // The cap is inclusive: exactly 1e12 passes and half a unit more does not.
  EXPECT_EQ(valid_amount("1000000000000"), 1e12);
  EXPECT_FALSE(valid_amount("1000000000000.5"));
  EXPECT_EQ(amount_error_mark("99999999999999999999"), true);
  // A line beyond the cap is not counted.
  EXPECT_TRUE(split_balance(10, {{3, "10"}, {4, "1e13"}}).balanced);

  // A blank field has neither amount nor refusal, as a template may go without an amount. Zero is
  // not taken as blank but refused.
  struct Case {
    const char* text;
    std::optional<double> amount;
    std::optional<std::string> refusal;
  } cases[] = {
      {"", std::nullopt, std::nullopt},
      {"  ", std::nullopt, std::nullopt},
      {"12.5", 12.5, std::nullopt},
      {"10+2", 12.0, std::nullopt},
      {"0.1+0.2", 0.3, std::nullopt},  // in the currency's unit, as every typed amount
      {"abc2", std::nullopt, "Please enter a valid amount"},
      {"0", std::nullopt, "Please enter a valid amount"},
      {"99999999999999999999", std::nullopt, "Amounts above 1,000,000,000,000 are not accepted"},
  };
  for (const auto& c : cases) {
    const auto got = template_amount(c.text, "USD");
    // The comparison is exact. In doubles 0.1+0.2 is 0.30000000000000004, so this holds only if
    // the result is rounded to cents.
    EXPECT_EQ(got.amount, c.amount) << c.text;
    EXPECT_EQ(got.refusal, c.refusal) << c.text;
  }
}

TEST(MoneyTexts, CardsRowsAndRate) {
  EXPECT_EQ(
      summary_texts(0, 0, "USD"),
      (SummaryTexts{{"0.00 USD", kIncomeClass}, {"0.00 USD", kExpenseClass}, {"0.00 USD", kIncomeClass}}));
  // 10 - 22.5 gives -12.50, and a net below zero takes the expense class. A net of exactly zero
  // stays with the income class.
  const auto negative = summary_texts(10, 22.5, "EUR");
  EXPECT_EQ(negative.net, (MoneyText{"-12.50 EUR", kExpenseClass}));
  EXPECT_EQ(summary_texts(5, 5, "USD").net, (MoneyText{"0.00 USD", kIncomeClass}));

  // The sign comes from the transaction type; the amount itself is passed as a positive number.
  EXPECT_EQ(signed_amount(1200, TransactionType::Income, "EUR"), (MoneyText{"+1200.00 EUR", kIncomeClass}));
  EXPECT_EQ(signed_amount(3.5, TransactionType::Expense, "USD"), (MoneyText{"-3.50 USD", kExpenseClass}));
  // Rates show four decimals with trailing zeros kept, so 1.08504 becomes 1.0850.
  EXPECT_EQ(rate_text("EUR", 1.08504, "USD"), "1 EUR = 1.0850 USD");

  // A missing note and an empty one both give the bare date, with no separator left hanging.
  EXPECT_EQ(recent_subtitle(make_date(2026, 5, 7), std::nullopt), "2026-05-07");
  EXPECT_EQ(recent_subtitle(make_date(2026, 5, 7), std::string()), "2026-05-07");
  EXPECT_EQ(recent_subtitle(make_date(2026, 5, 7), std::string("lunch & co")), "2026-05-07 - lunch & co");

  // The type is left at its default, which the expected text shows to be Expense.
  TransactionTemplate coffee;
  coffee.amount = 4.5;
  coffee.currency = "EUR";
  EXPECT_EQ(template_subtitle(coffee, "Coffee"), "Expense - 4.50 EUR - Coffee");
  // Without an amount the whole amount part goes, currency included.
  TransactionTemplate salary;
  salary.transaction_type = TransactionType::Income;
  EXPECT_EQ(template_subtitle(salary, "Salary"), "Income - Salary");
}

TEST(SplitTags, CutTrimmedEmptyDroppedOrderAndRepeatsKept) {
  struct Case {
    const char* text;
    std::vector<std::string> want;
  };
  // Case and repeats survive here; merging them is left to the save, where "food, Travel, food"
  // ends up as the two tags food and travel.
  const Case cases[] = {
      {"food,,Travel ,,", {"food", "Travel"}},
      {"", {}},
      {" , ,", {}},
      {"a, a", {"a", "a"}},
      {" a, b ,c", {"a", "b", "c"}},
      {"\u00a0x\u2003", {"x"}},  // Unicode white space
  };
  for (const auto& c : cases) EXPECT_EQ(split_tags(c.text), c.want) << c.text;
  EXPECT_EQ(optional_text(""), std::nullopt);
  // Only a truly empty text becomes no value. Blanks around other text are kept, unlike in tags.
  EXPECT_EQ(optional_text(" x "), std::string(" x "));
}

TEST(SplitBalance, OneRuleForTheLabelAndForSave) {
  struct Case {
    double amount;
    std::vector<SplitInput> rows;
    bool balanced;
    double sum;
    SplitLabel label;
  };
  // A difference of up to one cent passes: 9.99 against 10 balances and 9.98 does not. What
  // remains is the amount minus the sum, and only an overshoot takes the expense class. In the row
  // with "15" and "-5" the negative line is dropped, so the sum is 15 and not 10.
  const Case cases[] = {
      {50, {{1, "20"}, {2, "30"}}, true, 50, {"Splits balanced", kIncomeClass}},
      {50, {{1, "20"}, {2, "30.005"}}, true, 50.005, {"Splits balanced", kIncomeClass}},
      {50, {{1, "20"}, {2, "40"}}, false, 60, {"Remaining: -10.00", kExpenseClass}},
      {50, {{1, "20"}, {2, "20"}}, false, 40, {"Remaining: 10.00", std::nullopt}},
      {10, {{1, "6.00"}, {2, "3.995"}}, true, 9.995, {"Splits balanced", kIncomeClass}},
      {10, {{1, "6.00"}, {2, "3.99"}}, true, 9.99, {"Splits balanced", kIncomeClass}},
      {10, {{1, "6.00"}, {2, "3.98"}}, false, 9.98, {"Remaining: 0.02", std::nullopt}},
      {15, {{1, "10+5"}}, true, 15, {"Splits balanced", kIncomeClass}},
      // Rows Save would leave out count for nothing in the label either.
      {10, {{0, "10"}}, false, 0, {"Remaining: 10.00", std::nullopt}},
      {10, {{1, "15"}, {2, "-5"}}, false, 15, {"Remaining: -5.00", kExpenseClass}},
      {10, {{1, "abc"}, {2, ""}}, false, 0, {"Remaining: 10.00", std::nullopt}},
      {0, {}, true, 0, {"Splits balanced", kIncomeClass}},
  };
  for (const auto& c : cases) {
    const auto b = split_balance(c.amount, c.rows);
    EXPECT_EQ(b.balanced, c.balanced) << c.amount << " " << c.rows.size();
    // Sums such as 6.00 + 3.995 are not exact in binary, hence the small tolerance.
    EXPECT_NEAR(b.sum, c.sum, 1e-9);
    EXPECT_EQ(split_label(b), c.label);
  }
  // Category id 0 means none chosen, so the middle row is dropped although its amount is valid.
  // The other two keep their order, and 5 + 15 makes the 20.
  const auto kept = split_balance(20, {{3, "5"}, {0, "5"}, {4, "15"}});
  ASSERT_EQ(kept.lines.size(), 2u);
  EXPECT_EQ(kept.lines[0], (NewSplit{3, 5.0, std::nullopt}));
  EXPECT_EQ(kept.lines[1], (NewSplit{4, 15.0, std::nullopt}));
  EXPECT_EQ(split_mismatch_message(0, 10), "Split total (0.00) does not match amount (10.00)");
}

TEST(QuickPreview, LabelsOfAParseNameWhatIsStored) {
  const Date day = make_date(2026, 5, 17);
  Category first;
  first.id = 9;
  first.name = "Food and Dining";
  ParsedTransaction p;
  p.amount = 12.5;
  EXPECT_EQ(quick_plan(p, {}, "USD", day).preview, (QuickPreview{"Uncategorized", "12.50", "2026-05-17"}));
  // Without a category in the parse, the first one in the list fills both the preview and the
  // transaction, so the two can't disagree.
  const auto fallback = quick_plan(p, {first}, "USD", day);
  EXPECT_EQ(fallback.preview.category, "Food and Dining");
  EXPECT_EQ(fallback.transaction.category_id, 9);
  EXPECT_EQ(fallback.transaction.date, day);
  EXPECT_FALSE(fallback.refusal);
  // A category found by the parse goes before the list. Id 3 is not in the list passed here and is
  // still used.
  p.category_id = 3;
  p.category_name = "Groceries";
  p.note = "weekly shop";
  const auto matched = quick_plan(p, {first}, "EUR", day);
  EXPECT_EQ(matched.preview, (QuickPreview{"Groceries", "12.50", "weekly shop - 2026-05-17"}));
  EXPECT_EQ(matched.transaction.category_id, 3);
  EXPECT_EQ(matched.transaction.currency, "EUR");
  EXPECT_EQ(matched.transaction.note, std::string("weekly shop"));
  // The detail line joins payee, note and date in that order; a part that is missing takes its
  // separator with it.
  p.payee = "Corner Store";
  EXPECT_EQ(quick_plan(p, {first}, "USD", day).preview.detail, "at Corner Store - weekly shop - 2026-05-17");
  p.note.reset();
  EXPECT_EQ(quick_plan(p, {first}, "USD", day).preview.detail, "at Corner Store - 2026-05-17");
}

}  // namespace
}  // namespace pursly::log_logic
