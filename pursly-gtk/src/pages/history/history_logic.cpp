/*
 * Turns stored transactions into the texts, day groups and list lines that the history list shows,
 * holding no state between calls. make_row prepares a row's display texts and its search text,
 * group_by_day cuts the row vector into days with a net and a running balance, and visible_items
 * applies a Filter and flattens the days into header, row and footer lines. Groups and items point
 * into the row vector by index, so once rows are added, removed or reordered the groups must be
 * rebuilt first and the items after them. build_chips and fold_chips derive the filter chips from
 * the same rows.
 */
#include "pages/history/history_logic.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <map>

#include "util/numbers.hpp"
#include "util/text.hpp"

namespace pursly::history {

namespace {

const char* plural(std::int64_t count) { return count == 1 ? "" : "s"; }

// "{:.2f}" with its sign decided on the printed figure, so a rounding residue such as -0.001
// reads "+0.00" like the exact zero it stands for.
SignedText signed_figure(double value) {
  std::string digits = format_2dp(value);
  const bool negative = !digits.empty() && digits.front() == '-';
  return {negative ? digits : "+" + digits, !negative};
}

}  // namespace

// The sign comes from the type alone, so amount is taken as a magnitude: an expense of 12.5 gives
// "-12.50 USD".
std::string amount_text(TransactionType type, double amount, std::string_view currency) {
  return fmt::format("{}{:.2f} {}", type == TransactionType::Income ? "+" : "-", amount, currency);
}

// Absent and empty parts are skipped, so no stray separator appears: payee "Shop", no note and the
// tags food and home give "Shop - #food #home".
std::string row_description(const std::optional<std::string>& payee, const std::optional<std::string>& note,
                            const std::vector<std::string>& tags) {
  std::vector<std::string> parts;
  if (payee && !payee->empty()) parts.push_back(*payee);
  if (note && !note->empty()) parts.push_back(*note);
  if (!tags.empty()) {
    std::vector<std::string> words;
    words.reserve(tags.size());
    for (const auto& tag : tags) words.push_back("#" + tag);
    parts.push_back(join(words, " "));
  }
  return join(parts, " - ");
}

// A null category is allowed: the row is titled "Unknown" and gets neither icon nor color from
// here.
Row make_row(const Transaction& t, const Category* category, std::vector<std::string> tags) {
  Row row;
  row.id = t.id;
  row.category_id = t.category_id;
  row.type = t.transaction_type;
  row.amount = t.amount;
  row.exchange_rate = t.exchange_rate;
  row.date = t.date;
  row.title = category ? category->name : "Unknown";
  if (category) {
    row.icon = category->icon;
    row.color = category->color;
  }
  // Moved before the texts are built: from here on the tags must be read from row.tags, as both
  // description calls below do.
  row.tags = std::move(tags);
  // The row shows a short preview; the search still looks through the whole texts.
  auto preview = [](const std::optional<std::string>& text) {
    return text ? std::optional<std::string>(preview_line(*text)) : std::nullopt;
  };
  row.description = row_description(preview(t.payee), preview(t.note), row.tags);
  row.amount_text = amount_text(t.transaction_type, t.amount, t.currency);
  // Lower-cased once here so that Filter::matches can use a plain substring find for every row.
  row.search_text = to_lower(fmt::format("{}|{}|{}|{}", row.title, row_description(t.payee, t.note, row.tags),
                                         row.amount_text, t.payee.value_or("")));
  return row;
}

// Signed value after applying the row's own exchange rate: an expense of 100 at rate 0.9 counts as
// -90.
double converted_amount(const Row& row) {
  const double base = row.amount * row.exchange_rate;
  return row.type == TransactionType::Income ? base : -base;
}

// Merges only neighbouring rows of equal date, so the rows must arrive ordered by date; a date
// that came back later would open a second group. The balance starts at zero and accumulates in
// row order: day nets of +100 and then -30 give balances of 100 and 70.
std::vector<DayGroup> group_by_day(const std::vector<Row>& rows) {
  std::vector<DayGroup> groups;
  double balance = 0.0;
  for (std::size_t i = 0; i < rows.size();) {
    DayGroup g;
    g.date = rows[i].date;
    g.first = i;
    // Amounts of other currencies are only comparable once converted, as the balance is.
    double converted = 0.0;
    // This loop advances the outer index. Its first test compares a row with its own date, so it
    // takes at least one row and no group is empty.
    for (; i < rows.size() && rows[i].date == g.date; ++i) converted += converted_amount(rows[i]);
    g.count = i - g.first;
    g.net = converted;
    balance += converted;
    g.balance = balance;
    groups.push_back(g);
  }
  return groups;
}

DayHeader day_header(Date date, Date today) {
  if (date == today) return {"TODAY", std::nullopt, true};
  if (date == add_days(today, -1)) return {"YESTERDAY", std::nullopt, false};
  return {to_upper(weekday_name(weekday_of(date))), format_date_pattern(date, "%-d %B"), false};
}

SignedText day_net_text(double net) {
  auto figure = signed_figure(net);
  figure.text = "Net: " + figure.text;
  return figure;
}

std::string balance_text(double balance) { return "Balance: " + signed_figure(balance).text; }

SummaryTexts summary_texts(double income, double expense, std::string_view currency) {
  SummaryTexts s;
  s.income = format_signed_money('+', income, currency);
  s.expense = format_signed_money('-', expense, currency);
  // Called for the sign flag; the text is replaced on the next line. Taking the sign from the
  // rounded figure makes a net of -0.001 count as income and show "+".
  s.net = signed_figure(income - expense);
  s.net.text = format_signed_money(s.net.income ? '+' : '-', income - expense, currency);
  return s;
}

std::optional<std::string> averages_caption(double daily, double weekly, std::string_view currency) {
  // Written as a negated comparison so that NaN gives no caption either, like zero and negative
  // averages.
  if (!(daily > 0.0)) return std::nullopt;
  return fmt::format("Avg: {:.0f} {}/day - {:.0f} {}/week", daily, currency, weekly, currency);
}

std::string transactions_phrase(std::int64_t count) {
  return fmt::format("{} transaction{}", format_count(count), plural(count));
}

std::string month_title_markup(int year, unsigned month, std::int64_t count) {
  const std::string_view name = month >= 1 && month <= 12 ? month_name(month) : std::string_view("Unknown");
  std::string suffix;
  if (count > 0)
    suffix = fmt::format(" <span weight='normal' size='small' alpha='50%'>({})</span>", transactions_phrase(count));
  return fmt::format(
      "<span font_family='Space Grotesk' weight='bold'>{}</span> "
      "<span font_family='JetBrains Mono' weight='light'>{}</span>{}",
      name, year, suffix);
}

std::string anomaly_banner_title(std::size_t count) {
  return fmt::format("{} spending insight{} for this month", format_count(count),
                     plural(static_cast<std::int64_t>(count)));
}

std::string selected_text(std::size_t count) { return fmt::format("{} selected", format_count(count)); }

std::string bulk_delete_heading(std::size_t count) {
  return fmt::format("Delete {}?", transactions_phrase(static_cast<std::int64_t>(count)));
}

std::string bulk_deleted_toast(std::size_t count) {
  return fmt::format("Deleted {}", transactions_phrase(static_cast<std::int64_t>(count)));
}

std::string moved_toast(std::size_t count, std::string_view category) {
  return fmt::format("Moved {} to {}", transactions_phrase(static_cast<std::int64_t>(count)), category);
}

std::string bulk_progress_text(bool moving, std::size_t count) {
  std::string digits = std::to_string(count);
  // Inserts from the right, so positions still to be visited do not shift: "1234567" becomes
  // "1234,567" at 4, then "1,234,567" at 1. The index is signed because a one- or two-digit count
  // starts below zero; three digits start at 0 and get no leading comma.
  for (auto i = static_cast<std::ptrdiff_t>(digits.size()) - 3; i > 0; i -= 3)
    digits.insert(static_cast<std::size_t>(i), ",");
  return fmt::format("{} {} transaction{}\u2026", moving ? "Moving" : "Deleting", digits,
                     plural(static_cast<std::int64_t>(count)));
}

// Search, categories and tags must all agree, while within the categories or the tags one hit is
// enough; an empty part sets no condition. The search is compared as given with lower-cased row
// text, so it has to be lower case already.
bool Filter::matches(const Row& row) const {
  if (!search.empty() && row.search_text.find(search) == std::string::npos) return false;
  if (!categories.empty() && !categories.contains(row.category_id)) return false;
  if (!tags.empty()) {
    // Whole tags: a chosen "food" keeps "#food" rows, not "#foodstuff" ones.
    const bool tagged = std::any_of(row.tags.begin(), row.tags.end(), [this](const std::string& have) {
      const std::string lower = to_lower(have);
      return std::any_of(tags.begin(), tags.end(), [&](const std::string& want) { return to_lower(want) == lower; });
    });
    if (!tagged) return false;
  }
  return true;
}

// Category chips follow the order in which categories first appear in the rows. Without rows there
// are no chips at all, even when tags are passed.
std::vector<Chip> build_chips(const std::vector<Row>& rows, const std::vector<std::string>& tags) {
  std::vector<Chip> chips;
  if (rows.empty()) return chips;
  chips.push_back({Chip::Kind::All, "All", 0, {}});
  std::set<Id> seen;
  std::vector<TransactionType> types;
  for (const Row& r : rows)
    if (seen.insert(r.category_id).second) {
      chips.push_back({Chip::Kind::Category, r.title, r.category_id, {}});
      // Runs parallel to the category chips but without the "All" chip: types[i] belongs to
      // chips[i + 1].
      types.push_back(r.type);
    }
  // Equal names (an expense and an income "Other") are told apart by their type, and any still
  // equal by a number.
  const std::size_t first = 1;
  std::vector<std::string> labels;
  for (std::size_t i = first; i < chips.size(); ++i) labels.push_back(chips[i].label);
  auto count = [&labels](const std::string& label) {
    return std::count(labels.begin(), labels.end(), label);
  };
  // A copy, because count reads labels: renaming in place would leave the second of two equal
  // names looking unique, and it would keep its bare label.
  std::vector<std::string> typed = labels;
  for (std::size_t i = 0; i < labels.size(); ++i)
    if (count(labels[i]) > 1)
      typed[i] =
          fmt::format("{} ({})", labels[i], types[i] == TransactionType::Income ? "income" : "expense");
  std::map<std::string, int> seen_typed;
  for (std::size_t i = 0; i < typed.size(); ++i) {
    std::string label = typed[i];
    if (std::count(typed.begin(), typed.end(), typed[i]) > 1) {
      const int n = ++seen_typed[typed[i]];
      // Two expense categories named "Other" are both "Other (expense)" by now and become "Other
      // (expense, 1)" and "Other (expense, 2)".
      label = label.ends_with(")") ? fmt::format("{}, {})", label.substr(0, label.size() - 1), n)
                                   : fmt::format("{} ({})", label, n);
    }
    chips[first + i].label = std::move(label);
  }
  std::vector<std::string> sorted_tags = tags;
  std::stable_sort(sorted_tags.begin(), sorted_tags.end(),
                   [](const std::string& a, const std::string& b) { return natural_less(a, b); });
  // The "#" is for display; the chip keeps the plain tag, which chip_active looks up in the
  // filter.
  for (const auto& tag : sorted_tags) chips.push_back({Chip::Kind::Tag, "#" + tag, 0, tag});
  return chips;
}

bool chip_active(const Chip& chip, const Filter& filter) {
  switch (chip.kind) {
    // A search text alone leaves "All" active, since it has no chip of its own.
    case Chip::Kind::All: return filter.categories.empty() && filter.tags.empty();
    case Chip::Kind::Category: return filter.categories.contains(chip.category_id);
    case Chip::Kind::Tag: return filter.tags.contains(chip.tag);
  }
  return false;
}

ChipFold fold_chips(const std::vector<Chip>& chips, const Filter& filter, bool unfolded, std::size_t limit) {
  ChipFold fold;
  fold.shown.assign(chips.size(), true);
  // One chip more than the limit would only swap itself for the toggle.
  if (chips.size() <= limit + 1) return fold;
  if (unfolded) {
    fold.toggle = "Show fewer";
    return fold;
  }
  std::size_t hidden = 0;
  for (std::size_t i = limit; i < chips.size(); ++i) {
    // A chosen chip past the limit stays visible, so folding cannot hide an active filter. With 12
    // chips, a limit of 8 and one active among the last four, the toggle reads "+3 more".
    fold.shown[i] = chip_active(chips[i], filter);
    if (!fold.shown[i]) ++hidden;
  }
  if (hidden > 0) fold.toggle = fmt::format("+{} more", hidden);
  return fold;
}

std::vector<Item> visible_items(const std::vector<Row>& rows, const std::vector<DayGroup>& groups,
                                const Filter& filter) {
  std::vector<Item> items;
  // Upper bound: every row plus a header and a footer per day.
  items.reserve(rows.size() + 2 * groups.size());
  const bool filtering = filter.active();
  std::vector<std::size_t> shown;
  for (std::size_t g = 0; g < groups.size(); ++g) {
    shown.clear();
    for (std::size_t r = groups[g].first; r < groups[g].first + groups[g].count && r < rows.size(); ++r)
      if (!filtering || filter.matches(rows[r])) shown.push_back(r);
    // A day whose rows are all filtered out loses its header and footer too.
    if (shown.empty()) continue;
    // The row index 0 in header and footer items is a filler; check the kind before using it to
    // look up a row.
    items.push_back({Item::Kind::Header, g, 0, false, false});
    for (std::size_t k = 0; k < shown.size(); ++k)
      items.push_back({Item::Kind::Row, g, shown[k], k == 0, k + 1 == shown.size()});
    items.push_back({Item::Kind::Footer, g, 0, false, false});
  }
  return items;
}

// Matches the rows that visible_items lists for the day: unfiltered it reuses the stored net,
// filtered it sums the converted amounts of matching rows.
double shown_day_net(const std::vector<Row>& rows, const DayGroup& group, const Filter& filter) {
  if (!filter.active()) return group.net;
  double net = 0.0;
  for (std::size_t r = group.first; r < group.first + group.count && r < rows.size(); ++r)
    if (filter.matches(rows[r])) net += converted_amount(rows[r]);
  return net;
}

// None means either that the chosen rows mix types or that no id was found in rows; ids without a
// row are ignored.
std::optional<TransactionType> common_type(const std::vector<Row>& rows, const std::set<Id>& ids) {
  std::optional<TransactionType> type;
  for (const Row& r : rows) {
    if (!ids.contains(r.id)) continue;
    if (type && *type != r.type) return std::nullopt;
    type = r.type;
  }
  return type;
}

}  // namespace pursly::history
