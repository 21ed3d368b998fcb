// The history page's texts, day grouping, balances, filters and list layout, without a display.
#include "pages/history/history_logic.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>

namespace pursly::history {
namespace {

Date d(int y, unsigned m, unsigned day) { return make_date(y, m, day); }

// Sets just the id and the name. Tests that need an expense or an income category get that
// distinction from the transactions in the rows.
Category category(Id id, std::string name) {
  Category c;
  c.id = id;
  c.name = std::move(name);
  return c;
}

// The defaults are category 1 in USD at rate 1.0, so a converted figure equals the stored one
// unless a test passes another rate. Amounts go in unsigned: the type decides the sign. Payee and
// note are left for the test to set.
Transaction txn(Id id, Date date, TransactionType type, double amount, Id category_id = 1,
                std::string currency = "USD", double rate = 1.0) {
  Transaction t;
  t.id = id;
  t.date = date;
  t.transaction_type = type;
  t.amount = amount;
  t.category_id = category_id;
  t.currency = std::move(currency);
  t.exchange_rate = rate;
  return t;
}

constexpr auto kExpense = TransactionType::Expense;
constexpr auto kIncome = TransactionType::Income;

// The description joins payee, note and tags with " - ", the tags themselves with spaces. "&" and
// "<b>" come through unescaped in title and description, so both are plain text; whoever puts them
// into markup has to escape them first.
TEST(HistoryRow, DescriptionAmountAndSearchText) {
  const Category food = category(7, "Food & Drink");
  // Payee and note must be set before make_row, which builds the description and the search text
  // from them once.
  auto t = txn(42, d(2026, 3, 5), kExpense, 12.5, 7, "EUR");
  t.payee = "Café Müller";
  t.note = "Lunch <b>";
  const Row row = make_row(t, &food, {"food", "work"});
  EXPECT_EQ(row.title, "Food & Drink");
  EXPECT_EQ(row.description, "Café Müller - Lunch <b> - #food #work");
  EXPECT_EQ(row.amount_text, "-12.50 EUR");
  // Lower-cased title|description|amount|payee; the ids are not part of it.
  EXPECT_EQ(row.search_text, "food & drink|café müller - lunch <b> - #food #work|-12.50 eur|café müller");

  struct Case {
    std::optional<std::string> payee, note;
    std::vector<std::string> tags;
    const char* want;
  };
  // An unset field and an empty string count the same: neither leaves a stray " - " behind. With a
  // payee and no note, the tags follow the payee directly, as in "Shop - #a".
  const Case cases[] = {
      {std::nullopt, std::nullopt, {}, ""},
      {std::string(""), std::string(""), {}, ""},
      {std::nullopt, std::string("rent"), {}, "rent"},
      {std::string("Shop"), std::nullopt, {"a"}, "Shop - #a"},
      {std::nullopt, std::nullopt, {"x", "y"}, "#x #y"},
  };
  for (const auto& c : cases) EXPECT_EQ(row_description(c.payee, c.note, c.tags), c.want);

  // Two decimals, no thousands separator, and the sign comes from the type. An expense of 0.004
  // therefore keeps its minus as "-0.00", unlike the day nets and summary cards, which judge the
  // rounded figure.
  EXPECT_EQ(amount_text(kIncome, 1234.567, "USD"), "+1234.57 USD");
  EXPECT_EQ(amount_text(kExpense, 0.004, "JPY"), "-0.00 JPY");
  // An unreadable category shows as "Unknown" without icon.
  const Row unknown = make_row(txn(1, d(2026, 3, 1), kIncome, 5), nullptr, {});
  EXPECT_EQ(unknown.title, "Unknown");
  EXPECT_FALSE(unknown.icon.has_value());
  // Empty parts keep their separators: title, empty description, amount, empty payee. The
  // placeholder title is searchable like a real one.
  EXPECT_EQ(unknown.search_text, "unknown||+5.00 usd|");
}

// The balance accumulates in list order, newest day first: 100, then 100 - 30 = 70, then 70 - 20 =
// 50. The oldest day thus carries the total of all rows, and reordering the rows changes every
// balance in between.
TEST(HistoryGrouping, DayNetsAndRunningBalanceFromTheTop) {
  const Category c = category(1, "X");
  // Newest first: +100 on the 20th, -30 on the 12th, -20 (two rows) on the 3rd.
  const std::vector<Row> rows = {
      make_row(txn(9, d(2026, 3, 20), kIncome, 100), &c, {}),
      make_row(txn(8, d(2026, 3, 12), kExpense, 30), &c, {}),
      make_row(txn(7, d(2026, 3, 3), kExpense, 15), &c, {}),
      make_row(txn(6, d(2026, 3, 3), kExpense, 5), &c, {}),
  };
  const auto groups = group_by_day(rows);
  ASSERT_EQ(groups.size(), 3u);
  // A group refers to its rows by position: the two newer days take rows 0 and 1, so the third
  // starts at 2 and spans 2 rows. Groups are valid just for the row list they were built from.
  EXPECT_EQ(groups[2].first, 2u);
  EXPECT_EQ(groups[2].count, 2u);
  EXPECT_EQ(balance_text(groups[0].balance), "Balance: +100.00");
  EXPECT_EQ(balance_text(groups[1].balance), "Balance: +70.00");
  EXPECT_EQ(balance_text(groups[2].balance), "Balance: +50.00");
  EXPECT_EQ(day_net_text(groups[1].net).text, "Net: -30.00");
  EXPECT_FALSE(day_net_text(groups[1].net).income);
  EXPECT_EQ(day_net_text(groups[2].net).text, "Net: -20.00");
}

// The rate multiplies the stored amount: 10 EUR at 1.5 is 15.00 in the base currency. The older
// day nets 40 - 40 = 0, so its balance stays at the -15.00 carried down from the day above.
TEST(HistoryGrouping, NetAndBalanceConvertEachRowAtItsRate) {
  const Category c = category(1, "X");
  const std::vector<Row> rows = {
      make_row(txn(2, d(2026, 3, 9), kExpense, 10, 1, "EUR", 1.5), &c, {}),
      make_row(txn(1, d(2026, 3, 8), kIncome, 40, 1, "USD", 1.0), &c, {}),
      make_row(txn(0, d(2026, 3, 8), kExpense, 40, 1, "USD", 1.0), &c, {}),
  };
  const auto groups = group_by_day(rows);
  ASSERT_EQ(groups.size(), 2u);
  EXPECT_EQ(day_net_text(groups[0].net).text, "Net: -15.00");
  EXPECT_EQ(balance_text(groups[0].balance), "Balance: -15.00");
  // Income equal to expenses: a plus sign and the income colour.
  EXPECT_EQ(day_net_text(groups[1].net).text, "Net: +0.00");
  EXPECT_TRUE(day_net_text(groups[1].net).income);
  EXPECT_EQ(balance_text(groups[1].balance), "Balance: -15.00");
}

// A day of mixed currencies: three EUR rows at 1.08 beside USD ones. Its Net is converted, as its
// balance is, not the amounts added as stored (-1248.81).
TEST(HistoryGrouping, AMixedCurrencyDayNetsInTheBaseCurrency) {
  const Category c = category(1, "X");
  // The three EUR rows come to -40.00 - 35.25 + 20.00 = -55.25, or -59.67 converted; the USD rows
  // add -1200.00 + 6.44 = -1193.56. Together that is -1253.23.
  std::vector<Row> rows = {
      make_row(txn(6, d(2027, 1, 5), kExpense, 40.00, 1, "EUR", 1.08), &c, {"trip"}),
      make_row(txn(5, d(2027, 1, 5), kExpense, 35.25, 1, "EUR", 1.08), &c, {}),
      make_row(txn(4, d(2027, 1, 5), kIncome, 20.00, 1, "EUR", 1.08), &c, {"trip"}),
      make_row(txn(3, d(2027, 1, 5), kExpense, 1200.00, 1, "USD", 1.0), &c, {}),
      make_row(txn(2, d(2027, 1, 5), kIncome, 6.44, 1, "USD", 1.0), &c, {"trip"}),
  };
  // Converted: -55.25 EUR x 1.08 - 1193.56 USD.
  const auto groups = group_by_day(rows);
  ASSERT_EQ(groups.size(), 1u);
  EXPECT_EQ(day_net_text(groups[0].net).text, "Net: -1253.23");
  EXPECT_EQ(balance_text(groups[0].balance), "Balance: -1253.23");

  // Under a filter the day's Net adds only the rows shown; no filter, the whole day.
  struct Case {
    const char* name;
    Filter filter;
    const char* net;
  };
  // A filter lists search text, category ids and tags, in that order. "1200" is found in the
  // amount text "-1200.00 usd" of a single row; "eur" finds the three EUR rows, whose converted
  // sum is -59.67.
  const Case cases[] = {
      {"no filter", {}, "Net: -1253.23"},
      {"tag on three rows", {"", {}, {"trip"}}, "Net: -15.16"},  // -43.20 + 21.60 + 6.44
      {"search for one row", {"1200", {}, {}}, "Net: -1200.00"},
      {"currency code", {"eur", {}, {}}, "Net: -59.67"},
  };
  // The group passed in is the whole day's, built without a filter; shown_day_net applies the
  // filter to that day's rows itself. The group's own net and balance stay as they were.
  for (const auto& t : cases)
    EXPECT_EQ(day_net_text(shown_day_net(rows, groups[0], t.filter)).text, t.net) << t.name;
}

TEST(HistoryTexts, SignedFiguresReadAsPrinted) {
  struct Case {
    double value;
    const char* net;
    bool income;
    const char* balance;
  };
  // Sign and colour follow the figure rounded to cents, not the raw value: -0.004 rounds to zero
  // and reads "+0.00", while -0.005001 rounds to -0.01 and turns negative. Testing the raw value
  // for below zero would bring back a red "-0.00".
  const Case cases[] = {
      {0.0, "Net: +0.00", true, "Balance: +0.00"},
      {-0.0, "Net: +0.00", true, "Balance: +0.00"},
      // A rounding residue of equal sums is zero, not a red minus.
      {-3.5e-15, "Net: +0.00", true, "Balance: +0.00"},
      {-0.004, "Net: +0.00", true, "Balance: +0.00"},
      {-0.005001, "Net: -0.01", false, "Balance: -0.01"},
      {12.345, "Net: +12.35", true, "Balance: +12.35"},
      {-7.5, "Net: -7.50", false, "Balance: -7.50"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(day_net_text(c.value).text, c.net) << c.value;
    EXPECT_EQ(day_net_text(c.value).income, c.income) << c.value;
    EXPECT_EQ(balance_text(c.value), c.balance) << c.value;
  }
  // 10.1 + 20.2 against 30.3 does not cancel exactly in binary.
  EXPECT_EQ(day_net_text(10.1 + 20.2 - 30.3).text, "Net: +0.00");
}

TEST(HistoryTexts, DayHeaders) {
  const Date today = d(2026, 3, 1);
  struct Case {
    Date date;
    const char* title;
    std::optional<std::string> detail;
    bool today;
  };
  // Today and yesterday have no detail line; other days show the weekday with day and month,
  // without the year. A date after today, such as 3 March here, gets its weekday too and no
  // special word.
  const Case cases[] = {
      {d(2026, 3, 1), "TODAY", std::nullopt, true},
      // The first of the month: the previous month's last day is yesterday.
      {d(2026, 2, 28), "YESTERDAY", std::nullopt, false},
      {d(2026, 2, 27), "FRIDAY", "27 February", false},
      {d(2026, 3, 3), "TUESDAY", "3 March", false},
  };
  for (const auto& c : cases) {
    const auto h = day_header(c.date, today);
    EXPECT_EQ(h.title, c.title);
    EXPECT_EQ(h.detail, c.detail);
    EXPECT_EQ(h.today, c.today);
  }
}

// The count in brackets is left out entirely for a month without transactions, and the year is
// printed unpadded, so 999 stays three digits.
TEST(HistoryTexts, MonthTitleMarkupAndPlurals) {
  EXPECT_EQ(month_title_markup(2026, 3, 12),
            "<span font_family='Space Grotesk' weight='bold'>March</span> "
            "<span font_family='JetBrains Mono' weight='light'>2026</span>"
            " <span weight='normal' size='small' alpha='50%'>(12 transactions)</span>");
  EXPECT_EQ(month_title_markup(2026, 1, 1),
            "<span font_family='Space Grotesk' weight='bold'>January</span> "
            "<span font_family='JetBrains Mono' weight='light'>2026</span>"
            " <span weight='normal' size='small' alpha='50%'>(1 transaction)</span>");
  EXPECT_EQ(month_title_markup(999, 12, 0),
            "<span font_family='Space Grotesk' weight='bold'>December</span> "
            "<span font_family='JetBrains Mono' weight='light'>999</span>");
  // Month numbers on both sides of 1 to 12 give "Unknown" instead of a month name. The angle
  // brackets in the search make sure it is the whole text of its span.
  EXPECT_NE(month_title_markup(2026, 13, 0).find(">Unknown<"), std::string::npos);
  EXPECT_NE(month_title_markup(2026, 0, 0).find(">Unknown<"), std::string::npos);

  struct Case {
    std::size_t n;
    const char *banner, *heading, *deleted, *moved, *selected;
  };
  // Singular applies to exactly 1; zero takes the plural like 3 does. The "selected" text has no
  // noun and so no plural form.
  const Case cases[] = {
      {0, "0 spending insights for this month", "Delete 0 transactions?", "Deleted 0 transactions",
       "Moved 0 transactions to Rent", "0 selected"},
      {1, "1 spending insight for this month", "Delete 1 transaction?", "Deleted 1 transaction",
       "Moved 1 transaction to Rent", "1 selected"},
      {3, "3 spending insights for this month", "Delete 3 transactions?", "Deleted 3 transactions",
       "Moved 3 transactions to Rent", "3 selected"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(anomaly_banner_title(c.n), c.banner);
    EXPECT_EQ(bulk_delete_heading(c.n), c.heading);
    EXPECT_EQ(bulk_deleted_toast(c.n), c.deleted);
    EXPECT_EQ(moved_toast(c.n, "Rent"), c.moved);
    EXPECT_EQ(selected_text(c.n), c.selected);
  }
}

// Expenses are passed as a positive total and printed with a minus. The net is income less
// expenses: 100 - 150.256 = -50.256, shown as "-50.26 EUR". A net of zero still counts as income
// for its colour, as a day's net does.
TEST(HistoryTexts, SummaryCardsAndCaption) {
  const auto zero = summary_texts(0, 0, "USD");
  // A zero total carries no sign.
  EXPECT_EQ(zero.income, "0.00 USD");
  EXPECT_EQ(zero.expense, "0.00 USD");
  EXPECT_EQ(zero.net.text, "0.00 USD");
  // The sign is dropped for what rounds to zero as well, not just for an exact zero.
  EXPECT_EQ(summary_texts(0.001, 0.004, "USD").expense, "0.00 USD");
  EXPECT_TRUE(zero.net.income);
  const auto loss = summary_texts(100, 150.256, "EUR");
  EXPECT_EQ(loss.income, "+100.00 EUR");
  EXPECT_EQ(loss.expense, "-150.26 EUR");
  EXPECT_EQ(loss.net.text, "-50.26 EUR");
  EXPECT_FALSE(loss.net.income);

  // No caption at all when both averages are zero or negative. Otherwise the figures are rounded
  // to whole units, per day first and then per week: 12.4 gives 12 and 86.8 gives 87.
  EXPECT_EQ(averages_caption(0, 0, "USD"), std::nullopt);
  EXPECT_EQ(averages_caption(-1, -7, "USD"), std::nullopt);
  EXPECT_EQ(averages_caption(12.4, 86.8, "USD"), "Avg: 12 USD/day - 87 USD/week");
}

// Four rows over three days: rows 0 and 1 on 9 March, row 2 on 2 March, row 3 on 1 March. The
// groups index into the rows, so a test that changes the rows has to group them again.
class HistoryFilterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const Category food = category(1, "Food"), rent = category(2, "Rent"), pay = category(3, "Salary");
    // A variable of its own, because the note has to be in place before make_row builds the
    // searchable text.
    auto coffee = txn(10, d(2026, 3, 9), kExpense, 4.5, 1);
    coffee.note = "Coffee";
    rows = {
        make_row(coffee, &food, {"food"}),
        make_row(txn(11, d(2026, 3, 9), kExpense, 800, 2, "EUR"), &rent, {"home"}),
        make_row(txn(12, d(2026, 3, 2), kExpense, 23, 1), &food, {"foodstuff"}),
        make_row(txn(13, d(2026, 3, 1), kIncome, 2000, 3), &pay, {"food", "work"}),
    };
    groups = group_by_day(rows);
  }
  // Ids of the rows a filter keeps.
  std::vector<Id> kept(const Filter& f) const {
    std::vector<Id> ids;
    // Headers and footers must be skipped: their row field is 0, so reading it would add id 10
    // once for every header and footer.
    for (const auto& item : visible_items(rows, groups, f))
      if (item.kind == Item::Kind::Row) ids.push_back(rows[item.row].id);
    return ids;
  }
  std::vector<Row> rows;
  std::vector<DayGroup> groups;
};

TEST_F(HistoryFilterTest, SearchChipsAndTagsCombineWithAnd) {
  struct Case {
    const char* name;
    Filter filter;
    std::vector<Id> want;
  };
  // Values within one list widen the result, while search, categories and tags narrow each other.
  // Categories {1, 3} keep 10, 12 and 13; category 1 with tag "food" keeps 10 alone, since 12 is
  // tagged "foodstuff" and 13 is category 3. Searching "13" finds nothing although a row has that
  // id, because ids are not in the search text.
  const Case cases[] = {
      {"no filter", {}, {10, 11, 12, 13}},
      {"search is lower-cased text", {"coffee", {}, {}}, {10}},
      {"currency code", {"eur", {}, {}}, {11}},
      {"digits find amounts", {"800.00", {}, {}}, {11}},
      {"ids are not searched", {"13", {}, {}}, {}},
      {"category", {"", {1}, {}}, {10, 12}},
      {"two categories", {"", {1, 3}, {}}, {10, 12, 13}},
      {"whole tag: food keeps #food, not #foodstuff", {"", {}, {"food"}}, {10, 13}},
      {"tag foodstuff", {"", {}, {"foodstuff"}}, {12}},
      {"any chosen tag", {"", {}, {"home", "work"}}, {11, 13}},
      {"category AND tag", {"", {1}, {"food"}}, {10}},
      {"category AND tag AND search", {"", {3}, {"work"}}, {13}},
      {"all three, nothing matches", {"coffee", {1}, {"foodstuff"}}, {}},
      {"chosen category absent from the month", {"", {99}, {}}, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(kept(c.filter), c.want) << c.name;

  // The search is stored lower-cased by its caller: "COFFEE" and "coffee" are the same search.
  Filter tag_upper{"", {}, {"FOOD"}};
  // Tags, unlike the search, are compared without regard to case: "FOOD" keeps the same two rows
  // as "food".
  EXPECT_EQ(kept(tag_upper), (std::vector<Id>{10, 13}));
}

TEST_F(HistoryFilterTest, LayoutHidesEmptyDaysAndMarksCardEnds) {
  using K = Item::Kind;
  const auto all = visible_items(rows, groups, {});
  // An item holds its kind, group index, row index, and whether the row is the first and the last
  // of its card. Two rows on 9 March share a card, so each has one flag set; a day's lone row has
  // both.
  const std::vector<Item> want_all = {
      {K::Header, 0, 0, false, false}, {K::Row, 0, 0, true, false}, {K::Row, 0, 1, false, true},
      {K::Footer, 0, 0, false, false}, {K::Header, 1, 0, false, false}, {K::Row, 1, 2, true, true},
      {K::Footer, 1, 0, false, false}, {K::Header, 2, 0, false, false}, {K::Row, 2, 3, true, true},
      {K::Footer, 2, 0, false, false},
  };
  EXPECT_EQ(all, want_all);

  // Rent only: its day shows with one row that is both ends of the card; the other days go.
  const auto rent = visible_items(rows, groups, {"", {2}, {}});
  // The row index stays 1, its place in the unfiltered list, so it can be used on the rows
  // directly. The card flags do follow the filter: row 0 is hidden, which makes row 1 the first of
  // the card.
  const std::vector<Item> want_rent = {
      {K::Header, 0, 0, false, false}, {K::Row, 0, 1, true, true}, {K::Footer, 0, 0, false, false}};
  EXPECT_EQ(rent, want_rent);
  EXPECT_TRUE(visible_items(rows, groups, {"nothing like this", {}, {}}).empty());
  EXPECT_TRUE(visible_items({}, {}, {}).empty());
}

// Equal names are first told apart by type, as with "Other"; when the type is equal too, a number
// is added, as with "Gifts". "Food" is unique and stays bare. The sixth row repeats category 1 and
// adds no chip.
TEST(HistoryChips, EqualNamesAreToldApartAndTagsSortNaturally) {
  const Category other_out = category(1, "Other"), other_in = category(2, "Other"),
                 food = category(3, "Food"), twin_a = category(4, "Gifts"), twin_b = category(5, "Gifts");
  const std::vector<Row> rows = {
      make_row(txn(1, d(2026, 3, 9), kExpense, 1, 1), &other_out, {}),
      make_row(txn(2, d(2026, 3, 9), kIncome, 1, 2), &other_in, {}),
      make_row(txn(3, d(2026, 3, 8), kExpense, 1, 3), &food, {}),
      make_row(txn(4, d(2026, 3, 8), kExpense, 1, 4), &twin_a, {}),
      make_row(txn(5, d(2026, 3, 7), kExpense, 1, 5), &twin_b, {}),
      make_row(txn(6, d(2026, 3, 7), kExpense, 1, 1), &other_out, {}),
  };
  // The store lists tags by byte order; the chips read them as people count.
  const auto chips = build_chips(rows, {"tag0", "tag1", "tag10", "tag11", "tag2", "Tag3"});
  struct Want {
    const char* label;
    Id category;
  };
  const Want want[] = {
      {"All", 0},
      {"Other (expense)", 1},
      {"Other (income)", 2},
      {"Food", 3},
      {"Gifts (expense, 1)", 4},
      {"Gifts (expense, 2)", 5},
      {"#tag0", 0},
      {"#tag1", 0},
      {"#tag2", 0},
      {"#Tag3", 0},
      {"#tag10", 0},
      {"#tag11", 0},
  };
  // Stops the test on a length mismatch, since the loop below indexes both lists by the length of
  // one.
  ASSERT_EQ(chips.size(), std::size(want));
  for (std::size_t i = 0; i < chips.size(); ++i) {
    EXPECT_EQ(chips[i].label, want[i].label) << i;
    EXPECT_EQ(chips[i].category_id, want[i].category) << i;
  }
  // The label has the "#", the tag field does not: it holds the bare name that a filter's tag list
  // uses.
  EXPECT_EQ(chips[8].tag, "tag2");
}

TEST(HistoryChips, ManyChipsFoldBehindAToggle) {
  std::vector<Chip> chips = {{Chip::Kind::All, "All", 0, {}}};
  // With "All" at index 0, a category's id equals its index here. The tags follow from index 21,
  // so "tag18" is the last chip, at 39.
  for (Id id = 1; id <= 20; ++id) chips.push_back({Chip::Kind::Category, fmt::format("C{}", id), id, {}});
  for (int t = 0; t < 19; ++t)
    chips.push_back({Chip::Kind::Tag, fmt::format("#tag{}", t), 0, fmt::format("tag{}", t)});
  ASSERT_EQ(chips.size(), 40u);
  auto shown_count = [](const ChipFold& f) { return std::count(f.shown.begin(), f.shown.end(), true); };

  struct Case {
    const char* what;
    std::size_t chips;
    Filter filter;
    bool unfolded;
    long shown;
    std::optional<std::string> toggle;
  };
  // Folding 40 chips hides 30, so the limit is 10. Chosen chips beyond it are shown in addition to
  // the first ten: category 15 and "tag18" make 12 shown and 28 hidden. One chip past the limit
  // does not fold, as the toggle would stand in for a single chip.
  const Case cases[] = {
      {"few chips: no toggle", 5, {}, false, 5, std::nullopt},
      {"one past the limit shows whole", kFoldedChips + 1, {}, false, kFoldedChips + 1, std::nullopt},
      {"folded", 40, {}, false, kFoldedChips, "+30 more"},
      {"unfolded", 40, {}, true, 40, "Show fewer"},
      {"a chosen chip past the limit stays in view",
       40,
       {"", {15}, {"tag18"}},
       false,
       kFoldedChips + 2,
       "+28 more"},
  };
  for (const auto& c : cases) {
    const std::vector<Chip> some(chips.begin(), chips.begin() + static_cast<long>(c.chips));
    const auto fold = fold_chips(some, c.filter, c.unfolded);
    EXPECT_EQ(shown_count(fold), c.shown) << c.what;
    EXPECT_EQ(fold.toggle, c.toggle) << c.what;
    // The first chips up to the limit stay shown in all cases, whatever is chosen. The min keeps
    // the index inside the list when there are just five.
    for (std::size_t i = 0; i < std::min(kFoldedChips, c.chips); ++i) EXPECT_TRUE(fold.shown[i]) << c.what;
  }
  const auto chosen = fold_chips(chips, {"", {15}, {}}, false);
  // Being chosen keeps that one chip in view, not the ones before or after it.
  EXPECT_TRUE(chosen.shown[15]);
  EXPECT_FALSE(chosen.shown[16]);
}

// Categories follow the rows from the top, so "Food" comes first and its second row adds nothing.
// Tags come from the list passed in. Without rows there are no chips, not even "All", although a
// tag is given.
TEST_F(HistoryFilterTest, ChipsInOrderOfFirstAppearanceThenTags) {
  const auto chips = build_chips(rows, {"food", "foodstuff", "home", "work"});
  std::vector<std::string> labels;
  for (const auto& c : chips) labels.push_back(c.label);
  EXPECT_EQ(labels, (std::vector<std::string>{"All", "Food", "Rent", "Salary", "#food", "#foodstuff", "#home",
                                               "#work"}));
  EXPECT_EQ(chips[2].category_id, 2);
  EXPECT_EQ(chips[5].tag, "foodstuff");
  EXPECT_TRUE(build_chips({}, {"food"}).empty());

  // "All" is lit as long as no category and no tag is chosen. Tag chips match the whole name, so
  // choosing "food" leaves "#foodstuff" unlit.
  const Filter none;
  const Filter rent{"", {2}, {}};
  const Filter searching{"x", {}, {}};
  EXPECT_TRUE(chip_active(chips[0], none));
  EXPECT_TRUE(chip_active(chips[0], searching));  // the search is not a chip
  EXPECT_FALSE(chip_active(chips[0], rent));
  EXPECT_TRUE(chip_active(chips[2], rent));
  EXPECT_FALSE(chip_active(chips[1], rent));
  EXPECT_TRUE(chip_active(chips[4], Filter{"", {}, {"food"}}));
  EXPECT_FALSE(chip_active(chips[5], Filter{"", {}, {"food"}}));
}

// A type comes back just when the selected rows agree on one. Nothing selected, a mix of both
// types, or an id that is not among the rows gives no type, so callers have to handle the empty
// result.
TEST_F(HistoryFilterTest, CommonTypeOfASelection) {
  EXPECT_EQ(common_type(rows, {}), std::nullopt);
  EXPECT_EQ(common_type(rows, {10, 12}), kExpense);
  EXPECT_EQ(common_type(rows, {13}), kIncome);
  EXPECT_EQ(common_type(rows, {10, 13}), std::nullopt);
  EXPECT_EQ(common_type(rows, {999}), std::nullopt);
}

}  // namespace
}  // namespace pursly::history
