#pragma once
// Month-scoped sums shared by the totals and the insight queries (db_analytics.cpp, db_insights.cpp).
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "store/database.hpp"

namespace pursly::analytics {

// A transaction's amount in the base currency; a missing rate counts as 1.0.
inline constexpr const char* kBaseAmount = "amount * COALESCE(exchange_rate, 1.0)";
// The same for the transactions table named t.
inline constexpr const char* kQualifiedBaseAmount = "t.amount * COALESCE(t.exchange_rate, 1.0)";

// The rows (keys..., category_id, base) that file each transaction of `source` matching `where` by
// category: every split line under its own category, and under the transaction's own category what
// its lines leave uncovered (a transaction its lines cover whole gives its category no row). `base`
// is in the base currency. `keys` are leading columns, each with a trailing ", " (may be empty);
// `source` is a FROM text that names the transactions table t; a type test in `where` is written
// "+t.type = ..." so that the date range, not a type index built on the fly, drives the split join.
// Every grouped-by-category figure sums these rows, so a split counts the same on every page;
// month totals by type stay on t.
std::string category_share_rows(std::string_view keys, std::string_view source, std::string_view where);

// [first day, first day of the next month); nothing for a month outside 1..12.
std::optional<MonthRange> checked_month_range(int year, unsigned month);
// "YYYY-MM" read back into year and month.
std::optional<std::pair<int, unsigned>> parse_month_key(std::string_view key);

struct InOut {
  double income = 0.0;
  double expense = 0.0;
};

// `count` consecutive months ending with (year, month), oldest first; none for a month outside 1..12.
struct MonthSpan {
  MonthSpan(int year, unsigned month, int count);
  std::size_t size() const { return keys.size(); }
  bool empty() const { return keys.empty(); }
  // `body` prefixed with the months as the table m(n, first, next) (n = 0 the oldest, [first, next)
  // the month's dates), its bounds bound as ?1 .. ?2*size(). Throws DatabaseError.
  Statement prepare(const Database& db, std::string_view body) const;

  std::vector<std::string> keys;  // "YYYY-MM"
  std::vector<MonthRange> ranges;
};

// Income and expense of each month of the span, in its order, in one query. Throws DatabaseError.
std::vector<InOut> in_out_of_months(const Database& db, const MonthSpan& span);

// Totals per (category id, month key) of the span's months, of expenses only or of every type, in
// one query. Throws DatabaseError.
std::map<std::pair<Id, std::string>, double> category_totals_by_month(const Database& db, int year, unsigned month,
                                                                      int count, bool expenses_only);

// Income and expense of one month, in one query. Throws DatabaseError.
InOut month_in_out(const Database& db, int year, unsigned month);

// Income and expense per month key for `count` months ending with (year, month). Months whose
// sums are both zero are absent. One query. Throws DatabaseError.
std::map<std::string, InOut> in_out_by_month(const Database& db, int year, unsigned month, int count);

// Expense totals per (category id, month key) for `count` months ending with (year, month).
// One query. Throws DatabaseError.
std::map<std::pair<Id, std::string>, double> expenses_by_category_month(const Database& db, int year,
                                                                        unsigned month, int count);

// The distinct category ids that transactions use, ascending, found by index seeks rather than a
// scan of the ledger. Throws DatabaseError.
std::vector<Id> used_category_ids(const Database& db);

}  // namespace pursly::analytics
