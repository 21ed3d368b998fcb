#pragma once
// The history page's texts, day grouping, filters and list layout. No widgets, no database.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "model/models.hpp"
#include "util/dates.hpp"

namespace pursly::history {

// One transaction as the month list shows it.
struct Row {
  Id id = 0;
  Id category_id = 0;
  TransactionType type = TransactionType::Expense;
  double amount = 0.0;
  double exchange_rate = 1.0;
  Date date{};
  std::string title;                 // category name, "Unknown" when it cannot be read
  std::optional<std::string> icon;   // the category's icon and colour, when it has them
  std::optional<std::string> color;
  std::string description;           // payee - note - #tags
  std::string amount_text;           // "+12.50 USD" / "-12.50 USD"
  std::vector<std::string> tags;     // names as stored, by name
  std::string search_text;           // lower-cased "title|description|amount|payee"
};

// Builds a row from a transaction, its category (none: unreadable) and its tag names.
Row make_row(const Transaction& t, const Category* category, std::vector<std::string> tags);

// "+{:.2f} {}" for income, "-{:.2f} {}" for an expense: the amount as stored, in its own currency.
std::string amount_text(TransactionType type, double amount, std::string_view currency);
// Payee, note and the "#tag" words (one part), the non-empty ones joined by " - ".
std::string row_description(const std::optional<std::string>& payee, const std::optional<std::string>& note,
                            const std::vector<std::string>& tags);

// The transactions of one date: rows [first, first + count) of the month's rows.
struct DayGroup {
  Date date{};
  std::size_t first = 0;
  std::size_t count = 0;
  double net = 0.0;      // income minus expenses, each amount x its exchange rate
  double balance = 0.0;  // converted net of this day and every later day of the month
};

// A row's amount in the base currency (amount x exchange rate), income positive, expenses negative.
double converted_amount(const Row& row);
// Rows newest date first; a new group wherever the date changes. The running balance adds each
// group's converted net from the top down.
std::vector<DayGroup> group_by_day(const std::vector<Row>& rows);

struct DayHeader {
  std::string title;                  // "TODAY", "YESTERDAY" or the weekday in capitals
  std::optional<std::string> detail;  // "3 March" below a weekday
  bool today = false;
};
DayHeader day_header(Date date, Date today);

// A figure shown with its sign: 0 and above (and anything that prints as 0.00) takes "+".
struct SignedText {
  std::string text;
  bool income = true;  // the "amount-income" class, else "amount-expense"
};
SignedText day_net_text(double net);  // "Net: +12.00" / "Net: -3.50"
std::string balance_text(double balance);  // "Balance: +12.00" / "Balance: -3.50"

struct SummaryTexts {
  std::string income;   // "+{:.2f} {}"
  std::string expense;  // "-{:.2f} {}"
  SignedText net;       // "+{:.2f} {}" or "{:.2f} {}" with its minus sign
};
SummaryTexts summary_texts(double income, double expense, std::string_view currency);

// "Avg: {:.0f} {}/day - {:.0f} {}/week"; none when the daily average is not above 0.
std::optional<std::string> averages_caption(double daily, double weekly, std::string_view currency);

// "{} transaction{}" with "s" for every count but 1.
std::string transactions_phrase(std::int64_t count);
// Pango markup of the month title: bold month name, light year, and "(N transactions)" small and
// half transparent when N is above 0. A month outside 1..12 is named "Unknown".
std::string month_title_markup(int year, unsigned month, std::int64_t count);
// "{} spending insight{} for this month".
std::string anomaly_banner_title(std::size_t count);
std::string selected_text(std::size_t count);         // "{} selected"
std::string bulk_delete_heading(std::size_t count);   // "Delete {} transaction{}?"
std::string bulk_deleted_toast(std::size_t count);    // "Deleted {} transaction{}"
std::string moved_toast(std::size_t count, std::string_view category);  // "Moved {} transaction{} to {}"
// "Deleting 4,000 transactions…" / "Moving 4,000 transactions…", the count grouped.
std::string bulk_progress_text(bool moving, std::size_t count);

// The three filters, always together: a row shows when it contains the search text, is of a
// chosen category (if any is chosen) and carries a chosen tag (if any is chosen).
struct Filter {
  std::string search;          // lower-cased search text; empty: no search
  std::set<Id> categories;     // empty: every category
  std::set<std::string> tags;  // tag names as stored; empty: any tags

  bool active() const { return !search.empty() || !categories.empty() || !tags.empty(); }
  bool matches(const Row& row) const;
};

// Filter chips: "All", then the month's categories in order of first appearance, then its tags in
// natural order ("tag2" before "tag10"). Categories of equal name read "Other (income)".
struct Chip {
  enum class Kind { All, Category, Tag };
  Kind kind = Kind::All;
  std::string label;  // "All", the category's name, "#tag"
  Id category_id = 0;
  std::string tag;
};
// `tags`: the month's distinct tag names, in the order to show them.
std::vector<Chip> build_chips(const std::vector<Row>& rows, const std::vector<std::string>& tags);
// Whether a chip shows as chosen for the filter: "All" exactly when no chip filter is set.
bool chip_active(const Chip& chip, const Filter& filter);

// A month with many categories and tags keeps its chips to a few rows: folded, the first
// `kFoldedChips` show, with every chosen chip, and a toggle offers the rest.
inline constexpr std::size_t kFoldedChips = 10;
struct ChipFold {
  std::vector<bool> shown;            // per chip
  std::optional<std::string> toggle;  // "+N more" folded, "Show fewer" unfolded; none when all fit
};
ChipFold fold_chips(const std::vector<Chip>& chips, const Filter& filter, bool unfolded,
                    std::size_t limit = kFoldedChips);

// One line of the list as shown: a day's header, one of its rows, or its Net/Balance footer.
struct Item {
  enum class Kind { Header, Row, Footer };
  Kind kind = Kind::Row;
  std::size_t group = 0;  // index into the groups
  std::size_t row = 0;    // index into the rows (Kind::Row)
  bool first = false;     // first / last shown row of its day (the card's rounded ends)
  bool last = false;
  bool operator==(const Item&) const = default;
};
// The shown lines: every day with at least one matching row, newest first.
std::vector<Item> visible_items(const std::vector<Row>& rows, const std::vector<DayGroup>& groups,
                                const Filter& filter);

// The day's Net under a filter: the converted net of the group's rows the filter keeps (the
// whole day's net when no filter is on).
double shown_day_net(const std::vector<Row>& rows, const DayGroup& group, const Filter& filter);

// The one type the chosen rows share; none when they mix types or none is chosen.
std::optional<TransactionType> common_type(const std::vector<Row>& rows, const std::set<Id>& ids);

}  // namespace pursly::history
