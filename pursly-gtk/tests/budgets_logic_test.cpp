// The budgets page's texts and figures, worked out without widgets.
#include <gtest/gtest.h>

#include "pages/budgets/budgets_logic.hpp"

namespace pursly::budgets {
namespace {

TEST(BudgetsLogic, MonthStepsCrossYearEnds) {
  EXPECT_EQ(month_before(2026, 1), (MonthOf{2025, 12}));
  EXPECT_EQ(month_before(2026, 3), (MonthOf{2026, 2}));
  EXPECT_EQ(month_after(2026, 12), (MonthOf{2027, 1}));
  EXPECT_EQ(month_after(2026, 3), (MonthOf{2026, 4}));
}

// The carry is compared unrounded and must exceed 0.01 in size. Exactly one cent either way gives
// no note, while 0.011 gives one even though it prints as +0.01.
TEST(BudgetsLogic, RolloverNoteNeedsFlagAndACarryBeyondOneCent) {
  struct Case {
    bool rollover;
    double carry;
    const char* note;
  } cases[] = {
      {true, 12.5, " (+12.50 rollover)"},
      {true, -3.0, " (-3.00 rollover)"},
      {true, 0.01, ""},
      {true, -0.01, ""},
      {false, 40.0, ""},
      {true, 0.011, " (+0.01 rollover)"},
  };
  for (const auto& c : cases) EXPECT_EQ(rollover_note(c.rollover, c.carry), c.note) << c.carry;
}

TEST(BudgetsLogic, PercentLevelAndRemaining) {
  EXPECT_DOUBLE_EQ(percent_of(50, 200), 25.0);
  // Nothing left to spend is all of it gone: a full bar.
  EXPECT_DOUBLE_EQ(percent_of(50, 0), 100.0);
  // Dividing 0 by -10 would read as an empty bar; a budget below zero counts as used up before
  // anything is spent.
  EXPECT_DOUBLE_EQ(percent_of(0, -10), 100.0);
  // The levels start exactly at 75 and 100 and use the unrounded percentage, so 99.99 is still a
  // warning although it would print as 100%.
  EXPECT_EQ(level_class(74.99), "");
  EXPECT_EQ(level_class(75.0), "warning");
  EXPECT_EQ(level_class(99.99), "warning");
  EXPECT_EQ(level_class(100.0), "error");
  // Exactly zero is still "left". Below zero the sign moves into the wording: -12.345 becomes
  // "12.35 over".
  EXPECT_EQ(remaining_text(0.0).text, "0.00 left");
  EXPECT_FALSE(remaining_text(0.0).over);
  EXPECT_EQ(remaining_text(-12.345).text, "12.35 over");
  EXPECT_TRUE(remaining_text(-12.345).over);
  EXPECT_EQ(footer_text(300.5, 0.0, 120), "Total budgeted: 300.50 - Spent: 120.00");
  // One cent of carry is dropped here as in rollover_note. The first argument is the amount
  // without the carry, so 1200 is printed unchanged beside its -66477.79.
  EXPECT_EQ(footer_text(300.5, 0.01, 120), "Total budgeted: 300.50 - Spent: 120.00");
  EXPECT_EQ(footer_text(1200, -66477.79, 5000),
            "Total budgeted: 1200.00 (-66477.79 rollover) - Spent: 5000.00");
  EXPECT_EQ(footer_text(300, 25, 0), "Total budgeted: 300.00 (+25.00 rollover) - Spent: 0.00");
}

// Against a budget at or below zero a percentage says nothing, so the subtitle gives spent minus
// effective: 0 - (-50) is 50.00. Zero spent against zero is not beyond the budget and reads as
// 100%. A budget above zero keeps the percentage even when exceeded: 300 of 200 is 150%.
TEST(BudgetsLogic, AnEffectiveBudgetAtOrBelowZeroReadsAsOverspent) {
  struct Case {
    double spent, effective;
    bool rollover;
    double carry;
    const char* subtitle;
  } cases[] = {
      // 300 budgeted with 23471.86 of overspending carried in: 25534.79 beyond it.
      {2362.93, -23171.86, true, -23471.86, "Overspent by 25534.79 (-23471.86 rollover)"},
      {0.0, -50.0, true, -150.0, "Overspent by 50.00 (-150.00 rollover)"},
      {10.0, 0.0, false, 0.0, "Overspent by 10.00"},
      {0.0, 0.0, false, 0.0, "100% spent"},
      {60.0, 200.0, true, -100.0, "30% spent (-100.00 rollover)"},
      {300.0, 200.0, false, 0.0, "150% spent"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(budget_subtitle(c.spent, c.effective, c.rollover, c.carry), c.subtitle)
        << c.spent << " " << c.effective;
}

TEST(BudgetsLogic, PaceOnlyForTodaysMonthFromTheThirdDay) {
  const Date third = make_date(2026, 4, 3);
  EXPECT_FALSE(pace_caption(2026, 4, make_date(2026, 4, 2), 10, 300));
  EXPECT_FALSE(pace_caption(2026, 3, third, 10, 300));
  // The month number matches but the year does not; both have to be today's.
  EXPECT_FALSE(pace_caption(2025, 4, third, 10, 300));
  const auto slow = pace_caption(2026, 4, third, 15, 300);  // 5/day against 10/day
  ASSERT_TRUE(slow);
  EXPECT_EQ(slow->text, "5.00/day (pace: 10.00/day)");
  EXPECT_FALSE(slow->too_fast);
  // 33 over three days is 11 a day against 300 / 30 = 10, so going slightly above the allowance is
  // already too fast.
  const auto fast = pace_caption(2026, 4, third, 33, 300);
  ASSERT_TRUE(fast);
  EXPECT_TRUE(fast->too_fast);
  // No budget left allows no spending per day, never a negative pace.
  const auto none_left = pace_caption(2026, 4, third, 30, -22424.40);
  ASSERT_TRUE(none_left);
  EXPECT_EQ(none_left->text, "10.00/day (pace: 0.00/day)");
  EXPECT_TRUE(none_left->too_fast);
}

TEST(BudgetsLogic, BudgetAmountMustBeAFiniteNumberAboveZero) {
  EXPECT_EQ(parse_budget_amount(" 12.5 "), 12.5);
  // "1e999" is beyond the range of a double, "inf" and "NaN" are spellings a number parser may
  // accept, and "5 5" has text left over after a valid number.
  for (const char* bad : {"", "0", "-4", "abc", "inf", "NaN", "1e999", "5 5"})
    EXPECT_FALSE(parse_budget_amount(bad)) << bad;
}

TEST(BudgetsLogic, CapReadAndShown) {
  EXPECT_FALSE(read_cap(std::nullopt));
  // Zero, a negative and unreadable text all mean the same as no stored setting: there is no cap.
  for (const char* off : {"0.00", "-5", "", "abc"}) EXPECT_FALSE(read_cap(std::string(off))) << off;
  EXPECT_EQ(read_cap(std::string("400.00")), 400.0);

  const auto none = cap_display(std::nullopt, 99);
  EXPECT_EQ(none.text, "No monthly cap set");
  EXPECT_EQ(none.value, 0.0);
  EXPECT_EQ(none.level, "");
  const auto warn = cap_display(400, 300);
  EXPECT_EQ(warn.text, "Spent: 300.00 / 400.00 (75%)");
  EXPECT_EQ(warn.level, "warning");
  // The bar takes a fraction from 0 to 1, the text a percentage.
  EXPECT_DOUBLE_EQ(warn.value, 0.75);
  const auto full = cap_display(400, 400);
  EXPECT_EQ(full.level, "error");
  const auto over = cap_display(400, 600);
  // The bar stops at full while the text keeps the real 150%.
  EXPECT_EQ(over.value, 1.0);
  EXPECT_EQ(over.text, "Spent: 600.00 / 400.00 (150%)");

  // The text to store is rounded to two decimals. Empty or unreadable input becomes "0.00", which
  // read_cap takes as no cap, so clearing the field turns the cap off; a stored "-3.00" would be
  // read the same way.
  EXPECT_EQ(cap_setting_text(" 250.456 "), "250.46");
  EXPECT_EQ(cap_setting_text(""), "0.00");
  EXPECT_EQ(cap_setting_text("junk"), "0.00");
  EXPECT_EQ(cap_setting_text("-3"), "-3.00");
}

TEST(BudgetsLogic, SafeToSpendTexts) {
  // The three figures are the amount per day, the amount remaining and the days it has to last;
  // the final flag tells whether any budget exists.
  const auto per_day = safe_to_spend_text({12.345, 411.5, 30}, "EUR", true);
  EXPECT_EQ(per_day.main, "12.35 EUR/day");
  EXPECT_EQ(per_day.caption, "411.50 remaining over 30 days");
  EXPECT_FALSE(per_day.over);
  EXPECT_EQ(safe_to_spend_text({9.0, 10.0, 1}, "USD", true).caption, "10.00 remaining over 1 day");
  const auto over = safe_to_spend_text({0.0, -5.0, 3}, "USD", true);
  EXPECT_EQ(over.main, "Over budget");
  EXPECT_EQ(over.caption, "No remaining budget this month");
  EXPECT_TRUE(over.over);
  // No budget at all, with or without spending: nothing to be over.
  for (const Database::SafeToSpend& s :
       {Database::SafeToSpend{0.0, 0.0, 3}, Database::SafeToSpend{0.0, -40.0, 3}}) {
    // The flag outranks the figures: with -40 remaining but no budget the result is neutral, not
    // over.
    const auto none = safe_to_spend_text(s, "USD", false);
    EXPECT_EQ(none.main, "No budget set");
    EXPECT_EQ(none.caption, "Set budgets to see daily allowance");
    EXPECT_FALSE(none.over);
    EXPECT_TRUE(none.neutral);
  }
  EXPECT_EQ(safe_to_spend_unavailable().main, "--/day");
}

TEST(BudgetsLogic, BillTexts) {
  EXPECT_EQ(due_text(0), "Due today");
  EXPECT_EQ(due_text(1), "Due tomorrow");
  EXPECT_EQ(due_text(9), "Due in 9 days");
  // The day count crosses the month end: March 30 to April 2 is 3 days, since March has 31.
  EXPECT_EQ(bill_subtitle(make_date(2026, 3, 30), make_date(2026, 4, 2)), "Due in 3 days - Apr 02");
  EXPECT_EQ(bill_amount_text(9.5, "USD"), "-9.50 USD");
}

TEST(BudgetsLogic, CycleAndSpinSettings) {
  EXPECT_EQ(cycle_mode_text(BudgetCycleMode::Calendar), "calendar");
  EXPECT_EQ(cycle_mode_text(BudgetCycleMode::Payday), "payday");
  EXPECT_EQ(cycle_mode_text(BudgetCycleMode::Rolling), "rolling");
  // The fraction is cut off, not rounded. Values outside the unsigned 32-bit range are held at its
  // ends, 0 and 4294967295.
  EXPECT_EQ(spin_setting_text(15.9), "15");
  EXPECT_EQ(spin_setting_text(-2), "0");
  EXPECT_EQ(spin_setting_text(1e12), "4294967295");
  EXPECT_EQ(read_whole_setting(std::nullopt, 30), 30);
  // Unreadable text falls back to the default just as an unset value does.
  EXPECT_EQ(read_whole_setting(std::string("x"), 30), 30);
  EXPECT_EQ(read_whole_setting(std::string("14"), 30), 14);
  EXPECT_EQ(applied_text(1), "Applied 1 budget change");
  EXPECT_EQ(applied_text(3), "Applied 3 budget changes");
}

TEST(BudgetsLogic, SparklinePointsSpanTheBoxOrNothing) {
  // Without a value above zero there is no largest value to scale by, so no line is drawn.
  EXPECT_TRUE(sparkline_points({0, 0, 0, 0}, 60, 20).empty());
  EXPECT_TRUE(sparkline_points({-5, -1, 0, -2}, 60, 20).empty());
  const auto pts = sparkline_points({0, 10, 5, 10}, 60, 20);
  // Four values leave three gaps of 12 steps each, plus the starting point: 37 points.
  ASSERT_EQ(pts.size(), 3u * 12u + 1u);
  EXPECT_DOUBLE_EQ(pts.front().x, 0.0);
  EXPECT_DOUBLE_EQ(pts.front().y, 19.0);  // zero sits one pixel above the bottom
  EXPECT_DOUBLE_EQ(pts.back().x, 60.0);
  EXPECT_DOUBLE_EQ(pts.back().y, 1.0);  // the largest value one pixel below the top
  for (const auto& p : pts) {
    // The points between the values stay in the same band, so the curve does not overshoot a peak
    // and get cut off. The 1e-9 allows for rounding.
    EXPECT_GE(p.y, 1.0 - 1e-9);
    EXPECT_LE(p.y, 19.0 + 1e-9);
  }
}

}  // namespace
}  // namespace pursly::budgets
