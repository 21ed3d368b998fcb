/*
 * Stores recurring rules, subscriptions with their own categories, and credit cards, and works out
 * when bills and subscriptions fall due next. Rows pass from a fixed column list through a reader
 * that picks values by position, so lists and readers must change together. A recurring rule and a
 * subscription can point at each other through subscription_id and recurring_id. The methods that
 * link, toggle, pause or delete such a pair change both tables inside one SqlTransaction, so a
 * failure before commit leaves neither half changed. Due dates are found by stepping forward from
 * a stored date until the clock's today is reached.
 */
#include <algorithm>

#include "services/recurring.hpp"
#include "store/database.hpp"
#include "util/clock.hpp"

namespace pursly {
namespace {

// The readers below fetch by index, so the order of names in these lists is part of their
// contract. A new column is best added at the end, together with its read.
constexpr const char* kSubscriptionColumns =
    "id, name, amount, currency, frequency, category_id, start_date, next_due, active, note, url, recurring_id";
constexpr const char* kSubscriptionCategoryColumns = "id, name, icon, color, sort_order";
constexpr const char* kCreditCardColumns =
    "id, name, credit_limit, statement_close_day, due_day, min_payment_pct, current_balance, currency, color, "
    "active";

// NULL and text that parse_date cannot read both come back as no date, so callers treat an
// unreadable value like an absent one.
std::optional<Date> read_opt_date(const Statement& st, int col) {
  auto text = st.get_opt_text(col);
  if (!text) return std::nullopt;
  return parse_date(*text);
}

Subscription read_subscription(const Statement& st) {
  Subscription s;
  s.id = st.get_int64(0);
  s.name = st.get_text(1);
  s.amount = st.get_double(2);
  s.currency = st.get_text(3);
  s.frequency = frequency_from_db(st.get_text(4));
  s.category_id = st.get_int64(5);
  // The clock is read once, so when both dates are unreadable they fall back to the same day.
  Date today = clock().today();
  s.start_date = parse_date(st.get_text(6)).value_or(today);
  s.next_due = parse_date(st.get_text(7)).value_or(today);
  s.active = st.get_bool(8);
  s.note = st.get_opt_text(9);
  s.url = st.get_opt_text(10);
  s.recurring_id = st.get_opt_int64(11);
  return s;
}

SubscriptionCategory read_subscription_category(const Statement& st) {
  SubscriptionCategory c;
  c.id = st.get_int64(0);
  c.name = st.get_text(1);
  c.icon = st.get_opt_text(2);
  c.color = st.get_opt_text(3);
  c.sort_order = st.get_int(4);
  return c;
}

CreditCard read_credit_card(const Statement& st) {
  CreditCard c;
  c.id = st.get_int64(0);
  c.name = st.get_text(1);
  c.credit_limit = st.get_opt_double(2);
  c.statement_close_day = st.get_int(3);
  c.due_day = st.get_int(4);
  c.min_payment_pct = st.get_double(5);
  c.current_balance = st.get_double(6);
  c.currency = st.get_text(7);
  c.color = st.get_opt_text(8);
  c.active = st.get_bool(9);
  return c;
}

// The second argument starts at the table name and carries any WHERE or ORDER BY with it.
std::string select_from(const char* columns, const char* rest) {
  return std::string("SELECT ") + columns + " FROM " + rest;
}

// One step of a subscription's due date: days of 28 and more become 28, so every month has the day.
Date subscription_step(Date d, Frequency f) {
  switch (f) {
    case Frequency::Daily: return add_days(d, 1);
    case Frequency::Weekly: return add_days(d, 7);
    case Frequency::Biweekly: return add_days(d, 14);
    case Frequency::Monthly:
    case Frequency::Yearly: {
      // A monthly step from 2024-01-31 gives 2024-02-28, and the next gives 2024-03-28: the day
      // does not return to 31. A start on the 15th keeps the 15th. A yearly step is twelve months,
      // so 29 February becomes 28 February.
      int y = year_of(d);
      unsigned m = month_of(d);
      shift_month(y, m, f == Frequency::Monthly ? 1 : 12);
      // Handing back the same date tells compute_next_due that no further step exists. Its loop
      // relies on this to end.
      if (y > year_of(recurring::kLastDate)) return d;
      return make_date(y, m, std::min(day_of(d), 28u));
    }
  }
  return d;
}

}  // namespace

// --- recurring rules ---

RecurringTransaction Database::read_recurring(const Statement& st, int first) {
  // The parameter first is the index where the rule's columns begin, so a wider row can be read
  // too. The fifteen columns must follow in this order.
  RecurringTransaction r;
  r.id = st.get_int64(first + 0);
  r.amount = st.get_double(first + 1);
  r.transaction_type = transaction_type_from_db(st.get_text(first + 2));
  r.category_id = st.get_int64(first + 3);
  r.currency = st.get_text(first + 4);
  r.note = st.get_opt_text(first + 5);
  r.frequency = frequency_from_db(st.get_text(first + 6));
  // An unreadable start date becomes 1970-01-01 here, whereas read_subscription falls back to
  // today.
  r.start_date = parse_date(st.get_text(first + 7)).value_or(make_date(1970, 1, 1));
  r.end_date = read_opt_date(st, first + 8);
  r.last_generated = read_opt_date(st, first + 9);
  r.active = st.get_bool(first + 10);
  r.resume_date = read_opt_date(st, first + 11);
  r.is_bill = st.get_bool(first + 12);
  r.reminder_days = st.get_int(first + 13);
  r.subscription_id = st.get_opt_int64(first + 14);
  return r;
}

RecurringTransaction Database::get_recurring(Id id) const {
  auto st = prepare("SELECT " + std::string(kRecurringColumns) + " FROM recurring_transactions WHERE id = ?1");
  st.bind_all(id);
  if (!st.step()) throw DatabaseError::no_row();
  return read_recurring(st);
}

std::vector<RecurringTransaction> Database::list_recurring(bool active_only) const {
  std::string sql = "SELECT " + std::string(kRecurringColumns) + " FROM recurring_transactions ";
  // The full list puts active rules first. Both forms end with id, which list_upcoming_bills
  // relies on for bills due on the same day.
  sql += active_only ? "WHERE active = 1 ORDER BY id" : "ORDER BY active DESC, id";
  auto st = prepare(sql);
  std::vector<RecurringTransaction> out;
  while (st.step()) out.push_back(read_recurring(st));
  return out;
}

// A new rule starts active with last_generated NULL. While that is NULL, list_upcoming_bills takes
// start_date itself as the first occurrence instead of the date one step later.
Id Database::insert_recurring(const NewRecurringTransaction& r) const {
  prepare(
      "INSERT INTO recurring_transactions (amount, type, category_id, currency, note, frequency, start_date, "
      "end_date, is_bill, reminder_days, subscription_id, last_generated, active) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, NULL, 1)")
      .bind_all(r.amount, to_db_str(r.transaction_type), r.category_id, r.currency, r.note,
                to_db_str(r.frequency), r.start_date, r.end_date, r.is_bill, r.reminder_days,
                r.subscription_id)
      .run();
  return last_insert_rowid();
}

// last_generated is not among the columns written, so saving an edited rule cannot move the series
// back or forward. update_recurring_last_generated is the method that changes it.
void Database::update_recurring(const RecurringTransaction& r) const {
  prepare(
      "UPDATE recurring_transactions SET amount = ?1, type = ?2, category_id = ?3, currency = ?4, note = ?5, "
      "frequency = ?6, start_date = ?7, end_date = ?8, active = ?9, resume_date = ?10, is_bill = ?11, "
      "reminder_days = ?12, subscription_id = ?13 WHERE id = ?14")
      .bind_all(r.amount, to_db_str(r.transaction_type), r.category_id, r.currency, r.note,
                to_db_str(r.frequency), r.start_date, r.end_date, r.active, r.resume_date, r.is_bill,
                r.reminder_days, r.subscription_id, r.id)
      .run();
}

// Switching by hand in either direction clears resume_date, so an earlier timed pause no longer
// takes effect. The subscription that names this rule in recurring_id follows to the same state.
void Database::toggle_recurring_active(Id id, bool active) const {
  SqlTransaction tx(*this);
  prepare("UPDATE recurring_transactions SET active = ?1, resume_date = NULL WHERE id = ?2")
      .bind_all(active, id)
      .run();
  prepare("UPDATE subscriptions SET active = ?1 WHERE recurring_id = ?2").bind_all(active, id).run();
  tx.commit();
}

// Without a resume date the column becomes NULL, and auto_resume_recurring passes over such rows,
// so the rule stays paused until it is switched on by other means.
void Database::pause_recurring_with_resume(Id id, std::optional<Date> resume_date) const {
  SqlTransaction tx(*this);
  prepare("UPDATE recurring_transactions SET active = 0, resume_date = ?1 WHERE id = ?2")
      .bind_all(resume_date, id)
      .run();
  prepare("UPDATE subscriptions SET active = 0 WHERE recurring_id = ?1").bind_all(id).run();
  tx.commit();
}

std::uint32_t Database::auto_resume_recurring(Date date) const {
  // Resume dates are compared as dates, so a stored "2024-5-1" counts like "2024-05-01".
  SqlTransaction tx(*this);
  // The ids are collected first and the SELECT is closed at the end of its block. Updating the
  // same table while still stepping through it could change which rows the SELECT returns.
  std::vector<Id> due;
  {
    auto st = prepare(
        "SELECT id, resume_date FROM recurring_transactions WHERE active = 0 AND resume_date IS NOT NULL "
        "ORDER BY id");
    while (st.step()) {
      auto resume = read_opt_date(st, 1);
      // The resume day itself counts: a rule set to resume on 2024-05-01 becomes active when the
      // check runs for that date. A resume date that cannot be read leaves the rule paused.
      if (resume && *resume <= date) due.push_back(st.get_int64(0));
    }
  }
  auto update = prepare("UPDATE recurring_transactions SET active = 1, resume_date = NULL WHERE id = ?1");
  for (Id id : due) {
    update.reset();
    update.bind_all(id).run();
  }
  tx.commit();
  return static_cast<std::uint32_t>(due.size());
}

// The upcoming occurrence is counted from this date, so storing a later one moves the series
// forward.
void Database::update_recurring_last_generated(Id id, Date date) const {
  prepare("UPDATE recurring_transactions SET last_generated = ?1 WHERE id = ?2").bind_all(date, id).run();
}

// Generated transactions stay in the ledger and only lose their link to the rule. They are
// detached and the subscription is removed before the rule goes, so neither still refers to it
// when its row is deleted.
void Database::delete_recurring_with_cascade(Id id) const {
  SqlTransaction tx(*this);
  prepare("UPDATE transactions SET recurring_id = NULL WHERE recurring_id = ?1").bind_all(id).run();
  prepare("DELETE FROM subscriptions WHERE recurring_id = ?1").bind_all(id).run();
  prepare("DELETE FROM recurring_transactions WHERE id = ?1").bind_all(id).run();
  tx.commit();
}

std::vector<Database::UpcomingBill> Database::list_upcoming_bills(int days) const {
  Date today = clock().today();
  std::vector<UpcomingBill> out;
  for (auto& rule : list_recurring(true)) {
    if (!rule.is_bill || !rule.active) continue;
    // last_generated is an occurrence already dealt with, so the search starts one step after it.
    // A rule that has generated nothing starts at its own start date.
    Date next = rule.last_generated ? recurring::next_date(*rule.last_generated, rule.frequency) : rule.start_date;
    // Missed occurrences are stepped over, not listed. With a weekly bill last generated on 1 May
    // and today 20 May, the walk goes 8, 15, 22 May and stops at 22 May, two days ahead.
    while (next < today) {
      Date after = recurring::next_date(next, rule.frequency);
      if (after <= next) break;  // the end of the calendar: the series cannot reach today
      next = after;
    }
    // Still in the past here means the walk was cut short by the end of the calendar.
    if (next < today) continue;
    // Both limits are inclusive: a bill due on its end date is kept, and so is one exactly the
    // given number of days ahead. With days = 0 only bills due today remain.
    if (rule.end_date && next > *rule.end_date) continue;
    if (days_between(today, next) > days) continue;
    out.push_back({std::move(rule), next});
  }
  // The stable sort keeps bills with the same date in the id order they were loaded in.
  std::stable_sort(out.begin(), out.end(),
                   [](const UpcomingBill& a, const UpcomingBill& b) { return a.next_date < b.next_date; });
  return out;
}

// --- subscriptions ---

Date Database::compute_next_due(Date start, Frequency frequency) {
  Date today = clock().today();
  Date d = start;
  // A start date of today or later is returned untouched, even on the 31st, since only a step
  // limits the day to 28. A monthly start of 2024-01-31 seen on 2024-03-10 goes through 02-28 to
  // 2024-03-28.
  while (d < today) {
    Date after = subscription_step(d, frequency);
    if (after <= d) break;  // cannot step past the end of the calendar
    d = after;
  }
  return d;
}

// next_due is derived from the start date and frequency, not taken from the caller, and the
// subscription starts active.
Id Database::insert_subscription(const NewSubscription& s) const {
  prepare(
      "INSERT INTO subscriptions (name, amount, currency, frequency, category_id, start_date, next_due, active, "
      "note, url, recurring_id) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, 1, ?8, ?9, ?10)")
      .bind_all(s.name, s.amount, s.currency, to_db_str(s.frequency), s.category_id, s.start_date,
                compute_next_due(s.start_date, s.frequency), s.note, s.url, s.recurring_id)
      .run();
  return last_insert_rowid();
}

// next_due is computed afresh, so the value in s.next_due is ignored. The active flag is not
// written either; the toggle and pause methods change it, because linked rules have to follow.
void Database::update_subscription(const Subscription& s) const {
  prepare(
      "UPDATE subscriptions SET name = ?1, amount = ?2, currency = ?3, frequency = ?4, category_id = ?5, "
      "start_date = ?6, next_due = ?7, note = ?8, url = ?9, recurring_id = ?10 WHERE id = ?11")
      .bind_all(s.name, s.amount, s.currency, to_db_str(s.frequency), s.category_id, s.start_date,
                compute_next_due(s.start_date, s.frequency), s.note, s.url, s.recurring_id, s.id)
      .run();
}

std::vector<Subscription> Database::list_subscriptions_v2() const {
  auto st = prepare(select_from(kSubscriptionColumns, "subscriptions ORDER BY active DESC, name"));
  std::vector<Subscription> out;
  while (st.step()) out.push_back(read_subscription(st));
  return out;
}

void Database::toggle_subscription_active(Id id) const {
  SqlTransaction tx(*this);
  // The flip happens in SQL on the stored value, so the caller need not know the current state.
  prepare("UPDATE subscriptions SET active = CASE WHEN active = 1 THEN 0 ELSE 1 END WHERE id = ?1")
      .bind_all(id)
      .run();
  // The new state is read back and then set on the linked rules. Flipping each rule separately
  // would keep a rule that was out of step out of step.
  bool active = false;
  {
    auto st = prepare("SELECT active FROM subscriptions WHERE id = ?1");
    st.bind_all(id);
    // For an unknown id the UPDATE changed nothing and this is where it shows. The throw leaves
    // before the commit.
    if (!st.step()) throw DatabaseError::no_row();
    active = st.get_bool(0);
  }
  // The link is followed from the rule's side, through subscription_id, and a pending resume date
  // is cleared as in toggle_recurring_active.
  prepare("UPDATE recurring_transactions SET active = ?1, resume_date = NULL WHERE subscription_id = ?2")
      .bind_all(active, id)
      .run();
  tx.commit();
}

void Database::delete_subscription_with_cascade(Id id) const {
  SqlTransaction tx(*this);
  // This must run before the rules are deleted, because the subquery finds the transactions
  // through the rules' subscription_id. With the rules gone it would match nothing and the old
  // links would remain.
  prepare(
      "UPDATE transactions SET recurring_id = NULL WHERE recurring_id IN "
      "(SELECT id FROM recurring_transactions WHERE subscription_id = ?1)")
      .bind_all(id)
      .run();
  prepare("DELETE FROM recurring_transactions WHERE subscription_id = ?1").bind_all(id).run();
  prepare("DELETE FROM subscriptions WHERE id = ?1").bind_all(id).run();
  tx.commit();
}

// Inactive subscriptions are left out. Each amount is first converted to its monthly share, so
// weekly and yearly ones can be added together.
double Database::get_subscription_monthly_total() const {
  double total = 0.0;
  for (const auto& s : list_subscriptions_v2())
    if (s.active) total += monthly_equivalent(s.amount, s.frequency);
  return total;
}

double Database::get_subscription_yearly_total() const { return get_subscription_monthly_total() * 12.0; }

// Each row needs the other's id, which exists only after its insert. The rule therefore goes in
// first, the subscription is stored with the rule's id, and a final UPDATE fills in the rule's
// side. Returns the rule's id, not the subscription's.
Id Database::insert_linked_recurring_and_subscription(const NewRecurringTransaction& rule, Id subscription_category_id,
                                                      std::string_view name) const {
  SqlTransaction tx(*this);
  Id rule_id = insert_recurring(rule);
  NewSubscription s;
  s.name = std::string(name);
  s.amount = rule.amount;
  s.currency = rule.currency;
  s.frequency = rule.frequency;
  s.start_date = rule.start_date;
  // The subscription's category is passed separately and is not copied from rule.category_id.
  s.category_id = subscription_category_id;
  s.note = rule.note;
  s.recurring_id = rule_id;
  Id sub_id = insert_subscription(s);
  prepare("UPDATE recurring_transactions SET subscription_id = ?1 WHERE id = ?2").bind_all(sub_id, rule_id).run();
  tx.commit();
  return rule_id;
}

// The reverse order of the method above: subscription first, then the rule carrying its id, then
// the link back. Here the subscription's id is returned.
Id Database::insert_linked_subscription_and_recurring(const NewSubscription& sub, Id expense_category_id) const {
  SqlTransaction tx(*this);
  Id sub_id = insert_subscription(sub);
  NewRecurringTransaction r;
  r.amount = sub.amount;
  r.currency = sub.currency;
  r.frequency = sub.frequency;
  r.start_date = sub.start_date;
  r.transaction_type = TransactionType::Expense;
  r.category_id = expense_category_id;
  // The rule's note takes the subscription's name, not its note, so the rule can be told apart by
  // it.
  r.note = sub.name;
  r.end_date = std::nullopt;
  // Marked as a bill so that list_upcoming_bills, which skips other rules, includes it.
  r.is_bill = true;
  r.reminder_days = 3;
  r.subscription_id = sub_id;
  Id rule_id = insert_recurring(r);
  prepare("UPDATE subscriptions SET recurring_id = ?1 WHERE id = ?2").bind_all(rule_id, sub_id).run();
  tx.commit();
  return sub_id;
}

std::optional<Id> Database::find_subscriptions_category_id() const {
  // Name and type must both match exactly, so after a rename the result is empty and the caller
  // has to handle that.
  auto st = prepare("SELECT id FROM categories WHERE name = 'Subscriptions' AND type = 'expense' LIMIT 1");
  if (!st.step()) return std::nullopt;
  return st.get_int64(0);
}

SubscriptionCategory Database::get_subscription_category(Id id) const {
  auto st = prepare(select_from(kSubscriptionCategoryColumns, "subscription_categories WHERE id = ?1"));
  st.bind_all(id);
  if (!st.step()) throw DatabaseError::no_row();
  return read_subscription_category(st);
}

std::vector<SubscriptionCategory> Database::list_subscription_categories() const {
  auto st = prepare(select_from(kSubscriptionCategoryColumns, "subscription_categories ORDER BY sort_order"));
  std::vector<SubscriptionCategory> out;
  while (st.step()) out.push_back(read_subscription_category(st));
  return out;
}

Id Database::insert_subscription_category(std::string_view name, const std::optional<std::string>& icon,
                                          const std::optional<std::string>& color) const {
  SqlTransaction tx(*this);
  // New categories go to the end of the list. COALESCE gives -1 for an empty table, so the first
  // one gets 0; with 0, 1 and 4 present the next gets 5. Reading the maximum and inserting share
  // one transaction.
  std::int64_t max_order = -1;
  {
    auto st = prepare("SELECT COALESCE(MAX(sort_order), -1) FROM subscription_categories");
    st.step();
    max_order = st.get_int64(0);
  }
  prepare("INSERT INTO subscription_categories (name, icon, color, sort_order) VALUES (?1, ?2, ?3, ?4)")
      .bind_all(name, icon, color, max_order + 1)
      .run();
  Id id = last_insert_rowid();
  tx.commit();
  return id;
}

void Database::delete_subscription_category(Id id) const {
  prepare("DELETE FROM subscription_categories WHERE id = ?1").bind_all(id).run();
}

// --- credit cards ---

CreditCard Database::get_credit_card(Id id) const {
  auto st = prepare(select_from(kCreditCardColumns, "credit_cards WHERE id = ?1"));
  st.bind_all(id);
  if (!st.step()) throw DatabaseError::no_row();
  return read_credit_card(st);
}

std::vector<CreditCard> Database::list_credit_cards() const {
  auto st = prepare(select_from(kCreditCardColumns, "credit_cards ORDER BY name"));
  std::vector<CreditCard> out;
  while (st.step()) out.push_back(read_credit_card(st));
  return out;
}

Id Database::insert_credit_card(const NewCreditCard& c) const {
  // current_balance comes last in this column list but sixth in update_credit_card, so the bound
  // values are ordered differently in the two methods.
  prepare(
      "INSERT INTO credit_cards (name, credit_limit, statement_close_day, due_day, min_payment_pct, currency, "
      "color, current_balance) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)")
      .bind_all(c.name, c.credit_limit, c.statement_close_day, c.due_day, c.min_payment_pct, c.currency, c.color,
                c.current_balance)
      .run();
  return last_insert_rowid();
}

// The balance is replaced outright by the one in c, while record_card_payment subtracts from the
// stored value.
void Database::update_credit_card(const CreditCard& c) const {
  prepare(
      "UPDATE credit_cards SET name = ?1, credit_limit = ?2, statement_close_day = ?3, due_day = ?4, "
      "min_payment_pct = ?5, current_balance = ?6, currency = ?7, color = ?8, active = ?9 WHERE id = ?10")
      .bind_all(c.name, c.credit_limit, c.statement_close_day, c.due_day, c.min_payment_pct, c.current_balance,
                c.currency, c.color, c.active, c.id)
      .run();
}

void Database::delete_credit_card(Id id) const {
  prepare("DELETE FROM credit_cards WHERE id = ?1").bind_all(id).run();
}

// The result stops at zero: paying 80 on a balance of 120 leaves 40, and on a balance of 50 leaves
// 0, with the extra 30 not kept as credit.
void Database::record_card_payment(Id id, double amount) const {
  prepare("UPDATE credit_cards SET current_balance = MAX(0, current_balance - ?1) WHERE id = ?2")
      .bind_all(amount, id)
      .run();
}

// The ledger entry and the lower card balance are committed together, so neither is stored without
// the other. The amount taken off the card is its own argument and is not read from the expense.
Id Database::pay_credit_card(Id card_id, double amount, const NewTransaction& expense) const {
  SqlTransaction tx(*this);
  Id id = insert_transaction(expense);
  record_card_payment(card_id, amount);
  tx.commit();
  return id;
}

}  // namespace pursly
