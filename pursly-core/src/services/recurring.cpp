#include "services/recurring.hpp"

#include <algorithm>
#include <optional>
#include <set>

#include "services/exchange.hpp"
#include "store/database.hpp"
#include "util/text.hpp"

namespace pursly::recurring {
namespace {

bool equal_ignore_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
  for (std::size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

std::string describe(const Database& db, const RecurringTransaction& rule) {
  if (rule.note && !rule.note->empty()) return *rule.note;
  try {
    return db.get_category(rule.category_id).name;
  } catch (const DatabaseError&) {
    return "Recurring";
  }
}

// The rule's occurrences from `first` up to `limit`, both included.
std::vector<Date> occurrences(Date first, Date limit, Frequency frequency) {
  std::vector<Date> dates;
  for (Date d = first; d <= limit;) {
    dates.push_back(d);
    Date after = next_date(d, frequency);
    if (after <= d) break;  // the end of the calendar ends the series
    d = after;
  }
  return dates;
}

// The dates a rule owes up to today (its end date included), after its last generated one.
std::vector<Date> due_dates(const RecurringTransaction& rule, Date today) {
  const Date limit = (rule.end_date && *rule.end_date < today) ? *rule.end_date : today;
  if (!rule.last_generated) return occurrences(rule.start_date, limit, rule.frequency);
  const Date first = next_date(*rule.last_generated, rule.frequency);
  if (first <= *rule.last_generated) return {};
  return occurrences(first, limit, rule.frequency);
}

}  // namespace

Date add_months(Date d, std::uint32_t months) {
  std::int64_t index = static_cast<std::int64_t>(month_of(d)) - 1 + months;
  std::int64_t year = year_of(d) + index / 12;
  if (year > year_of(kLastDate)) return d;
  int y = static_cast<int>(year);
  auto m = static_cast<unsigned>(index % 12 + 1);
  return make_date(y, m, std::min(day_of(d), days_in_month(y, m)));
}

Date next_date(Date d, Frequency frequency) {
  Date next = d;
  switch (frequency) {
    case Frequency::Daily: next = add_days(d, 1); break;
    case Frequency::Weekly: next = add_days(d, 7); break;
    case Frequency::Biweekly: next = add_days(d, 14); break;
    case Frequency::Monthly: return add_months(d, 1);
    case Frequency::Yearly: return add_months(d, 12);
  }
  return next > kLastDate ? d : next;
}

CatchUpResult generate_missed_transactions_detailed(const Database& db, Date today, std::string_view base_currency,
                                                    const RateFetcher& fetcher) {
  CatchUpResult result;
  ExchangeRateService rates(db);
  // A currency whose lookup failed once is not asked again in this run: each try may wait for the
  // network's time-out, and start-up waits for all of them.
  std::set<std::string> failed_currencies;

  for (const auto& listed : db.list_recurring(true)) {
    double rate = 1.0;
    if (!equal_ignore_ascii_case(listed.currency, base_currency)) {
      std::string key = to_lower(listed.currency);
      if (!failed_currencies.count(key)) {
        try {
          rate = rates.get_rate(listed.currency, base_currency, fetcher);
        } catch (const std::exception&) {
          rate = 1.0;  // the transactions are kept, unconverted
          failed_currencies.insert(key);
        }
      }
    }
    if (due_dates(listed, today).empty()) continue;

    // The rule is read again inside the write transaction: another writer on the same file may
    // have booked these dates (or paused or deleted the rule) since the list was read.
    SqlTransaction tx(db);
    std::optional<RecurringTransaction> current;
    try {
      current = db.get_recurring(listed.id);
    } catch (const DatabaseError& e) {
      if (e.kind() != DatabaseError::Kind::NoRow) throw;
    }
    if (!current || !current->active) continue;
    const RecurringTransaction& rule = *current;
    const std::vector<Date> dates = due_dates(rule, today);
    if (dates.empty()) continue;

    std::string description = describe(db, rule);
    std::vector<GeneratedInfo> made;
    made.reserve(dates.size());
    for (Date d : dates) {
      NewTransaction t;
      t.amount = rule.amount;
      t.transaction_type = rule.transaction_type;
      t.category_id = rule.category_id;
      t.currency = rule.currency;
      t.exchange_rate = rate;
      t.note = rule.note;
      t.date = d;
      t.recurring_id = rule.id;
      t.payee = std::nullopt;
      db.insert_transaction(t);
      made.push_back({description, rule.currency, rule.amount});
    }
    db.update_recurring_last_generated(rule.id, dates.back());
    tx.commit();
    result.count += made.size();
    result.generated.insert(result.generated.end(), std::make_move_iterator(made.begin()),
                            std::make_move_iterator(made.end()));
  }
  return result;
}

CatchUpResult generate_missed_transactions_detailed(const Database& db, Date today, std::string_view base_currency) {
  HttpRateFetcher fetcher(RateEndpoints::from_settings(db));
  return generate_missed_transactions_detailed(db, today, base_currency, fetcher);
}

}  // namespace pursly::recurring
