/*
 * Checks the log form, turns it into one request and stores it, then works out the texts and
 * budget alerts that follow. prepare_save touches no database and yields either a SaveRequest or
 * the message to show; commit_save takes that request and writes it. announce_budget_alerts
 * belongs after the insert, as it asks the database which thresholds the month has reached. Errors
 * from the inserts reach the caller, while failed lookups around them are absorbed, so they cannot
 * make a stored transaction look unsaved.
 */
#include "pages/log/log_save.hpp"

#include <fmt/format.h>

#include <stdexcept>

#include "model/value_rules.hpp"
#include "services/expr.hpp"
#include "util/dates.hpp"
#include "util/numbers.hpp"

namespace pursly::log_save {

namespace {

// Used for texts shown after a save, where an unreadable category should change the wording and
// not raise an error.
std::string category_name_or(const Database& db, Id id, std::string fallback) {
  try {
    return db.get_category(id).name;
  } catch (const std::exception&) {
    return fallback;
  }
}

}  // namespace

// The first failing check decides the message: amount, category, date, splits, then exchange rate.
std::variant<SaveRequest, std::string> prepare_save(const SaveForm& form) {
  const auto amount = log_logic::valid_amount(form.amount_text);
  if (!amount) return amount_refusal(form.amount_text, "Please enter a valid amount");
  // kNoPosition is the largest size_t, so it fails this test for any list, and an empty list
  // refuses every position. The test applies with split lines on as well.
  if (form.category_position >= form.category_ids.size()) return std::string("Please select a category");
  if (!input_date_ok(form.date)) return std::string(kDateOutOfRangeMessage);

  // What is typed is kept in the currency's own unit: "0.1+0.2" is 0.30, 12.345 KWD stays 12.345.
  const double typed = round_to_minor_unit(*amount, form.currency);
  SaveRequest out;
  NewTransaction& t = out.transaction;
  t.amount = typed;
  t.transaction_type = form.type;
  t.category_id = form.category_ids[form.category_position];
  t.currency = form.currency;
  t.date = form.date;
  t.note = log_logic::optional_text(form.note);
  t.payee = log_logic::optional_text(form.payee);
  t.recurring_id = std::nullopt;
  out.tag_names = log_logic::split_tags(form.tags_text);

  if (form.split_on) {
    auto balance = log_logic::split_balance(typed, form.split_rows);
    if (!balance.balanced) return log_logic::split_mismatch_message(balance.sum, typed);
    // The balance was judged on unrounded lines. With cents, three rows of 3.333 against 10.00
    // leave 0.001 and pass, but round to 3.33 each and add up to 9.99, so the rounded sum is
    // tested again before the lines are accepted.
    double sum = 0.0;
    // Stores the rounded value back into the line and adds that same value to the sum.
    for (auto& line : balance.lines) sum += line.amount = round_to_minor_unit(line.amount, form.currency);
    if (!splits_add_up(sum, typed)) return log_logic::split_mismatch_message(sum, typed);
    out.splits = std::move(balance.lines);
  }

  // A foreign amount is only stored with the rate of its own currency, never with a stand-in.
  if (log_logic::same_code(form.currency, form.base_currency)) {
    t.exchange_rate = 1.0;
  } else if (form.rate.status == RateState::Status::Ready && log_logic::same_code(form.rate.code, form.currency)) {
    t.exchange_rate = form.rate.rate;
  } else if (form.rate.status == RateState::Status::Failed && log_logic::same_code(form.rate.code, form.currency)) {
    return fmt::format("No exchange rate for {}: choose the currency again to retry", form.currency);
  } else {
    // Also reached when the rate state is about another currency than the form's, so a rate left
    // from an earlier choice is not used.
    return fmt::format("The exchange rate for {} is still loading", form.currency);
  }
  return out;
}

// The amount is compared as given, so pass the transaction from prepare_save, whose amount is
// already rounded like the one stored.
bool has_duplicate(const Database& db, const NewTransaction& t) {
  try {
    return db.find_duplicate_transaction(t.transaction_type, t.category_id, t.date, t.amount);
  } catch (const std::exception&) {
    return false;
  }
}

Id commit_save(const Database& db, const SaveRequest& request, const std::vector<PendingReceipt>& receipts) {
  Database::TransactionExtras extras;
  extras.tag_names = request.tag_names;
  extras.splits = request.splits;
  extras.attachments.reserve(receipts.size());
  for (const auto& r : receipts) extras.attachments.push_back(receipt_logic::to_attachment(r));
  return db.insert_transaction_full(request.transaction, extras);
}

std::string saved_toast(const Database& db, const NewTransaction& t) {
  return fmt::format("Saved: {:.2f} {}", t.amount, category_name_or(db, t.category_id, ""));
}

// The percentage is rounded for display, so 89.6 under threshold 75 reads "90%". The id holds no
// month: the same category and threshold give the same id in a later month.
std::optional<BudgetAlert> budget_alert(std::string_view category_name, unsigned threshold, double percent) {
  std::string body;
  switch (threshold) {
    case 75: body = fmt::format("{} is at {:.0f}% of budget", category_name, percent); break;
    case 90: body = fmt::format("{} is at {:.0f}% of budget - almost at limit!", category_name, percent); break;
    case 100: body = fmt::format("{} is over budget at {:.0f}%!", category_name, percent); break;
    default: return std::nullopt;
  }
  return BudgetAlert{fmt::format("budget-{}-{}", category_name, threshold), "Budget Alert", std::move(body),
                     threshold == 100 ? "critical" : "normal", threshold};
}

std::vector<BudgetAlert> announce_budget_alerts(const Database& db, const NewTransaction& t,
                                                const std::function<void(const BudgetAlert&)>& send) {
  std::vector<BudgetAlert> sent;
  if (t.transaction_type != TransactionType::Expense) return sent;
  // The month is that of the transaction's date, so a backdated expense is checked against its own
  // month's budget.
  const std::string month = month_key(year_of(t.date), month_of(t.date));
  std::vector<unsigned> thresholds;
  try {
    thresholds = db.check_budget_thresholds(t.category_id, month);
  } catch (const std::exception&) {
    return sent;
  }
  if (thresholds.empty()) return sent;

  const std::string name = category_name_or(db, t.category_id, "Category");
  double percent = 0.0;
  // The percentage only fills the body text, so failing to read it does not hold the alert back.
  try {
    if (auto progress = db.get_budget_progress(t.category_id, month)) percent = progress->percent;
  } catch (const std::exception&) {
  }
  for (unsigned threshold : thresholds) {
    const auto alert = budget_alert(name, threshold, percent);
    // A threshold without a text is neither sent nor recorded.
    if (!alert) continue;
    // Sending comes before recording, so a failed record cannot suppress the alert. With an empty
    // `send` the alert is still recorded and returned.
    if (send) send(*alert);
    sent.push_back(*alert);
    try {
      db.record_notification(t.category_id, month, threshold);
    } catch (const std::exception&) {
      // Not recorded: a later save may announce it again, which is better than never.
    }
  }
  return sent;
}

std::string quick_add(const Database& db, const log_logic::QuickPlan& plan) {
  // Thrown before the insert, so a refused plan stores nothing.
  if (plan.refusal) throw std::runtime_error(*plan.refusal);
  const NewTransaction& t = plan.transaction;
  db.insert_transaction(t);
  return fmt::format("Added {:.2f} {} to {}", t.amount, t.currency, plan.preview.category);
}

}  // namespace pursly::log_save
