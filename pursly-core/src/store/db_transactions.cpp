// Ledger rows with their tags, split lines and receipt attachments.
#include <fmt/format.h>

#include <algorithm>

#include "store/database.hpp"
#include "util/clock.hpp"
#include "util/text.hpp"

namespace pursly {
namespace {

// Stands in when a stored date does not parse, so that one bad row does not fail the reading of a
// whole list. Such a row sorts in SQL by its stored text, not by this date.
constexpr Date kUnreadableDate{std::chrono::year{1970}, std::chrono::month{1}, std::chrono::day{1}};

// Pastes the tail in as text, so callers pass only fixed clauses and bind their values to
// placeholders. Taking the columns from kTransactionColumns keeps their order the one
// read_transaction counts on.
std::string select_transactions(std::string_view tail) {
  return fmt::format("SELECT {} FROM transactions {}", Database::kTransactionColumns, tail);
}

// Expects a statement that is already bound, and steps it to the end. No rows gives an empty
// vector.
std::vector<Transaction> read_all_transactions(Statement& st) {
  std::vector<Transaction> out;
  while (st.step()) out.push_back(Database::read_transaction(st));
  return out;
}

// The month queries test this before they call month_range, so month 0 or 13 yields an empty
// result or a count of 0 instead of a date range.
bool valid_month(unsigned month) { return month >= 1 && month <= 12; }

// Keeps the first occurrence of each id, in order.
std::vector<Id> distinct_in_order(const std::vector<Id>& ids) {
  std::vector<Id> out;
  out.reserve(ids.size());
  // Searches the result so far for each id, so the cost grows with the square of the count, which
  // suits short tag lists. {7, 3, 7} gives {7, 3}.
  for (Id id : ids)
    if (std::find(out.begin(), out.end(), id) == out.end()) out.push_back(id);
  return out;
}

}  // namespace

// Reads by position: the order of kTransactionColumns and the offsets here must change together. c
// is the column where the transaction starts, so in a join with two columns in front, c = 2 reads
// the id from column 2 and the payee from column 12.
Transaction Database::read_transaction(const Statement& st, int c) {
  Transaction t;
  t.id = st.get_int64(c + 0);
  t.amount = st.get_double(c + 1);
  t.transaction_type = transaction_type_from_db(st.get_text(c + 2));
  t.category_id = st.get_int64(c + 3);
  t.currency = st.get_text(c + 4);
  // Rows written before the column had a value carry NULL: the base-currency factor.
  t.exchange_rate = st.is_null(c + 5) ? 1.0 : st.get_double(c + 5);
  t.note = st.get_opt_text(c + 6);
  t.date = parse_date(st.get_text(c + 7)).value_or(kUnreadableDate);
  t.created_at = st.get_text(c + 8);
  t.recurring_id = st.get_opt_int64(c + 9);
  t.payee = st.get_opt_text(c + 10);
  return t;
}

// --- transactions ---

Id Database::insert_transaction(const NewTransaction& t) const {
  // Stamps the row with the clock's time. A caller that brings its own creation time goes through
  // insert_transactions, which reads it from the row.
  prepare(
      "INSERT INTO transactions (amount, type, category_id, currency, exchange_rate, note, date, created_at, "
      "recurring_id, payee) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)")
      .bind_all(t.amount, to_db_str(t.transaction_type), t.category_id, t.currency, t.exchange_rate, t.note,
                t.date, rfc3339_utc(clock().now_utc()), t.recurring_id, t.payee)
      .run();
  // The connection keeps one last rowid, and the next insert into another table replaces it, so it
  // has to be read straight after this insert.
  return last_insert_rowid();
}

// Stores a transaction together with its attachments, tags and splits as one unit. The helpers for
// tags and splits open their own SqlTransaction inside this one, so the class has to keep working
// when nested.
Id Database::insert_transaction_full(const NewTransaction& t, const TransactionExtras& extras) const {
  // Runs before the first write because insert_attachment makes no check of its own. A refused
  // file throws while the database is still untouched.
  for (const auto& a : extras.attachments) check_attachment(a.mime_type, a.data.size());

  SqlTransaction tx(*this);
  Id id = insert_transaction(t);
  for (const auto& a : extras.attachments) insert_attachment(id, a.filename, a.mime_type, a.data);
  // A new row has no tag links to clear, so an empty list can be skipped here.
  // update_transaction_full may not skip it.
  if (!extras.tag_names.empty()) {
    std::vector<Id> tag_ids;
    tag_ids.reserve(extras.tag_names.size());
    for (const auto& name : extras.tag_names) tag_ids.push_back(get_or_create_tag(name));
    set_transaction_tags(id, tag_ids);
  }
  insert_splits(id, extras.splits);
  // Reached only when each step above succeeded; an exception from one of them leaves the scope
  // without a commit.
  tx.commit();
  return id;
}

// Bulk form of insert_transaction_full: statements are prepared once and reused, and the ids come
// back in the order of rows. Each extras entry pairs a row index with its extras, and the entries
// must be in ascending order with no index twice, because one cursor walks them beside the rows.
std::vector<Id> Database::insert_transactions(
    const std::vector<NewTransaction>& rows,
    const std::vector<std::pair<std::size_t, TransactionExtras>>& extras) const {
  // Checks the attachments of the whole batch first, so a bad file on the last row stops the
  // import before any row is written.
  for (const auto& [index, x] : extras)
    for (const auto& a : x.attachments) check_attachment(a.mime_type, a.data.size());

  SqlTransaction tx(*this);
  // Read once, so the rows without a created_at of their own share one time.
  const std::string now = rfc3339_utc(clock().now_utc());
  auto row = prepare(
      "INSERT INTO transactions (amount, type, category_id, currency, exchange_rate, note, date, created_at, "
      "recurring_id, payee) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)");
  auto tag_link = prepare("INSERT INTO transaction_tags (transaction_id, tag_id) VALUES (?1, ?2)");
  auto split = prepare(
      "INSERT INTO transaction_splits (transaction_id, category_id, amount, note) VALUES (?1, ?2, ?3, ?4)");
  // Spares two queries for a name seen before. "Food" and "#food" get separate entries here but
  // the same id, since get_or_create_tag normalises the name.
  std::map<std::string, Id, std::less<>> tags;  // by the name as given
  std::vector<Id> ids;
  ids.reserve(rows.size());
  auto extra = extras.begin();
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const std::string& created_at = rows[i].created_at ? *rows[i].created_at : now;
    const NewTransaction& t = rows[i];
    row.bind_all(t.amount, to_db_str(t.transaction_type), t.category_id, t.currency, t.exchange_rate, t.note,
                 t.date, created_at, t.recurring_id, t.payee)
        .run();
    // SQLite refuses new bindings on a statement that has been stepped and not reset. The tag and
    // split statements below are reset for the same reason.
    row.reset();
    // Taken before the tags, splits and attachments are inserted, as those inserts move the
    // connection's last rowid.
    const Id id = last_insert_rowid();
    ids.push_back(id);
    // With extras for rows 0 and 2, the cursor moves on after row 0, waits at 2 while row 1
    // passes, and matches again at i = 2.
    if (extra == extras.end() || extra->first != i) continue;
    const TransactionExtras& x = extra->second;
    ++extra;
    std::vector<Id> tag_ids;
    for (const auto& name : x.tag_names) {
      auto known = tags.find(name);
      if (known == tags.end()) known = tags.emplace(name, get_or_create_tag(name)).first;
      tag_ids.push_back(known->second);
    }
    // Repeats are removed by id and not by name, so two spellings of one tag on a row make a
    // single link.
    for (Id tag_id : distinct_in_order(tag_ids)) {
      tag_link.bind_all(id, tag_id).run();
      tag_link.reset();
    }
    for (const auto& line : x.splits) {
      split.bind_all(id, line.category_id, line.amount, line.note).run();
      split.reset();
    }
    for (const auto& a : x.attachments) insert_attachment(id, a.filename, a.mime_type, a.data);
  }
  tx.commit();
  return ids;
}

Transaction Database::get_transaction(Id id) const {
  auto st = prepare(select_transactions("WHERE id = ?1"));
  st.bind_all(id);
  // An unknown id is an error here, while the list queries answer an empty match with an empty
  // vector.
  if (!st.step()) throw DatabaseError::no_row();
  return read_transaction(st);
}

// Leaves created_at and recurring_id out of the SET list, so changes to those two fields of t are
// not stored.
void Database::update_transaction(const Transaction& t) const {
  prepare(
      "UPDATE transactions SET amount = ?1, type = ?2, category_id = ?3, currency = ?4, exchange_rate = ?5, "
      "note = ?6, date = ?7, payee = ?8 WHERE id = ?9")
      .bind_all(t.amount, to_db_str(t.transaction_type), t.category_id, t.currency, t.exchange_rate, t.note,
                t.date, t.payee, t.id)
      .run();
}

// Treats the extras in two ways: tags and splits replace what the transaction had, while
// attachments are added to those already stored. Passing empty extras therefore clears the tags
// and splits and keeps the attachments.
void Database::update_transaction_full(const Transaction& t, const TransactionExtras& extras) const {
  for (const auto& a : extras.attachments) check_attachment(a.mime_type, a.data.size());

  SqlTransaction tx(*this);
  update_transaction(t);
  std::vector<Id> tag_ids;
  tag_ids.reserve(extras.tag_names.size());
  for (const auto& name : extras.tag_names) tag_ids.push_back(get_or_create_tag(name));
  // Called for an empty list too, since that is how the last tag of a transaction gets removed.
  set_transaction_tags(t.id, tag_ids);
  // insert_splits only adds and returns at once on an empty list, so the old lines need this
  // separate delete, and it has to come first.
  delete_splits(t.id);
  insert_splits(t.id, extras.splits);
  for (const auto& a : extras.attachments) insert_attachment(t.id, a.filename, a.mime_type, a.data);
  tx.commit();
}

// Changes the category on the transaction's own row; split lines carry their own category_id and
// keep it.
void Database::update_transaction_category(Id transaction_id, Id category_id) const {
  prepare("UPDATE transactions SET category_id = ?1 WHERE id = ?2").bind_all(category_id, transaction_id).run();
}

void Database::update_transactions_category(const std::vector<Id>& transaction_ids, Id category_id) const {
  // One transaction around the loop makes the change all or nothing, and spares a commit per id.
  SqlTransaction tx(*this);
  auto st = prepare("UPDATE transactions SET category_id = ?1 WHERE id = ?2");
  for (Id id : transaction_ids) {
    st.bind_all(category_id, id).run();
    st.reset();
  }
  tx.commit();
}

void Database::delete_transaction(Id id) const {
  prepare("DELETE FROM transactions WHERE id = ?1").bind_all(id).run();
}

void Database::delete_transactions(const std::vector<Id>& ids) const {
  SqlTransaction tx(*this);
  auto st = prepare("DELETE FROM transactions WHERE id = ?1");
  for (Id id : ids) {
    st.bind_all(id).run();
    st.reset();
  }
  tx.commit();
}

std::vector<Transaction> Database::list_transactions_by_month(int year, unsigned month) const {
  if (!valid_month(month)) return {};
  auto range = month_range(year, month);
  // The lower bound is included and the upper is not, so a row dated range.until falls to the next
  // month. The id settles the order within one day, with the highest id first.
  auto st = prepare(select_transactions("WHERE date >= ?1 AND date < ?2 ORDER BY date DESC, id DESC"));
  st.bind_all(range.from, range.until);
  return read_all_transactions(st);
}

std::vector<Transaction> Database::list_recent_transactions(std::int64_t limit) const {
  auto st = prepare(select_transactions("ORDER BY date DESC, id DESC LIMIT ?1"));
  // SQLite takes a negative LIMIT as no limit, so -1 returns the whole table and 0 returns
  // nothing.
  st.bind_all(limit);
  return read_all_transactions(st);
}

// Both bounds are inclusive, unlike the month queries, and either may be left out. The order is
// oldest first, and a from later than to gives an empty list.
std::vector<Transaction> Database::list_all_transactions(std::optional<Date> from, std::optional<Date> to) const {
  // Begins with a space because it is appended directly to the WHERE clauses below.
  constexpr std::string_view order = " ORDER BY date ASC, id ASC";
  if (from && to) {
    auto st = prepare(select_transactions("WHERE date >= ?1 AND date <= ?2") + std::string(order));
    st.bind_all(*from, *to);
    return read_all_transactions(st);
  }
  if (from || to) {
    // Both forms of the clause use ?1, so the single bind below serves whichever bound is present.
    auto st = prepare(select_transactions(from ? "WHERE date >= ?1" : "WHERE date <= ?1") + std::string(order));
    st.bind_all(from ? *from : *to);
    return read_all_transactions(st);
  }
  auto st = prepare(select_transactions(order));
  return read_all_transactions(st);
}

std::int64_t Database::get_transaction_count_for_month(int year, unsigned month) const {
  if (!valid_month(month)) return 0;
  auto range = month_range(year, month);
  auto st = prepare("SELECT COUNT(*) FROM transactions WHERE date >= ?1 AND date < ?2");
  st.bind_all(range.from, range.until);
  // COUNT(*) gives one row even when nothing matches, so the result of step() needs no test.
  st.step();
  return st.get_int64(0);
}

// Matches on amount, type, category and date only; currency, note and payee take no part. Amounts
// are compared as exact doubles, so a sum of 0.1 and 0.2 does not match a stored 0.3.
bool Database::find_duplicate_transaction(TransactionType type, Id category_id, Date date, double amount) const {
  auto st = prepare(
      "SELECT COUNT(*) FROM transactions WHERE amount = ?1 AND type = ?2 AND category_id = ?3 AND date = ?4");
  st.bind_all(amount, to_db_str(type), category_id, date);
  st.step();
  return st.get_int64(0) > 0;
}

// --- tags ---

std::string Database::normalize_tag_name(std::string_view name) {
  auto s = trim_ws(name);
  // For a name made only of '#', find_first_not_of returns npos, and the min cuts that to the
  // length so remove_prefix stays in range. "  ##Food " is trimmed to "##Food", loses two
  // characters and ends as "food".
  s.remove_prefix(std::min(s.find_first_not_of('#'), s.size()));
  return to_lower(s);
}

// Inserts first and then looks the id up by name. last_insert_rowid would not do, because an
// insert that is ignored for an existing name leaves it unchanged.
Id Database::get_or_create_tag(std::string_view name) const {
  auto normalised = normalize_tag_name(name);
  prepare("INSERT OR IGNORE INTO tags (name) VALUES (?1)").bind_all(normalised).run();
  auto st = prepare("SELECT id FROM tags WHERE name = ?1");
  st.bind_all(normalised);
  if (!st.step()) throw DatabaseError::no_row();
  return st.get_int64(0);
}

std::vector<Tag> Database::get_transaction_tags(Id transaction_id) const {
  auto st = prepare(
      "SELECT t.id, t.name FROM tags t JOIN transaction_tags tt ON tt.tag_id = t.id "
      "WHERE tt.transaction_id = ?1 ORDER BY t.name");
  st.bind_all(transaction_id);
  std::vector<Tag> out;
  while (st.step()) out.push_back({st.get_int64(0), st.get_text(1)});
  return out;
}

// Replaces the whole set of links: the old ones go first, then each distinct id is linked once. An
// empty list removes the tags from the transaction.
void Database::set_transaction_tags(Id transaction_id, const std::vector<Id>& tag_ids) const {
  SqlTransaction tx(*this);
  prepare("DELETE FROM transaction_tags WHERE transaction_id = ?1").bind_all(transaction_id).run();
  auto st = prepare("INSERT INTO transaction_tags (transaction_id, tag_id) VALUES (?1, ?2)");
  for (Id tag_id : distinct_in_order(tag_ids)) {
    st.bind_all(transaction_id, tag_id).run();
    st.reset();
  }
  tx.commit();
}

std::vector<Tag> Database::list_tags_for_month(int year, unsigned month) const {
  if (!valid_month(month)) return {};
  auto range = month_range(year, month);
  // DISTINCT is needed because the join yields a tag once per transaction that carries it in the
  // month.
  auto st = prepare(
      "SELECT DISTINCT t.id, t.name FROM tags t "
      "JOIN transaction_tags tt ON tt.tag_id = t.id "
      "JOIN transactions tr ON tr.id = tt.transaction_id "
      "WHERE tr.date >= ?1 AND tr.date < ?2 ORDER BY t.name");
  st.bind_all(range.from, range.until);
  std::vector<Tag> out;
  while (st.step()) out.push_back({st.get_int64(0), st.get_text(1)});
  return out;
}

std::vector<Database::TransactionTag> Database::list_transaction_tags_for_month(int year, unsigned month) const {
  if (!valid_month(month)) return {};
  auto range = month_range(year, month);
  // One entry per link, so a tag can appear many times. Sorting by transaction id puts the tags of
  // one transaction side by side, and a caller can group them in a single pass.
  auto st = prepare(
      "SELECT tt.transaction_id, t.id, t.name FROM transaction_tags tt "
      "JOIN tags t ON t.id = tt.tag_id "
      "JOIN transactions tr ON tr.id = tt.transaction_id "
      "WHERE tr.date >= ?1 AND tr.date < ?2 ORDER BY tt.transaction_id, t.name");
  st.bind_all(range.from, range.until);
  std::vector<TransactionTag> out;
  while (st.step()) out.push_back({st.get_int64(0), {st.get_int64(1), st.get_text(2)}});
  return out;
}

std::vector<Database::TransactionTag> Database::list_all_transaction_tags() const {
  auto st = prepare(
      "SELECT tt.transaction_id, t.id, t.name FROM transaction_tags tt "
      "JOIN tags t ON t.id = tt.tag_id ORDER BY tt.transaction_id, t.name");
  std::vector<TransactionTag> out;
  while (st.step()) out.push_back({st.get_int64(0), {st.get_int64(1), st.get_text(2)}});
  return out;
}

// --- splits ---

std::vector<Split> Database::list_all_splits() const {
  auto st = prepare(
      "SELECT id, transaction_id, category_id, amount, note FROM transaction_splits ORDER BY transaction_id, "
      "id");
  std::vector<Split> out;
  // Fills Split by position, so the SELECT list must follow the order of its fields. get_splits
  // depends on the same order.
  while (st.step())
    out.push_back({st.get_int64(0), st.get_int64(1), st.get_int64(2), st.get_double(3), st.get_opt_text(4)});
  return out;
}

std::vector<Split> Database::get_splits(Id transaction_id) const {
  auto st = prepare(
      "SELECT id, transaction_id, category_id, amount, note FROM transaction_splits "
      "WHERE transaction_id = ?1 ORDER BY id");
  st.bind_all(transaction_id);
  std::vector<Split> out;
  while (st.step())
    out.push_back({st.get_int64(0), st.get_int64(1), st.get_int64(2), st.get_double(3), st.get_opt_text(4)});
  return out;
}

bool Database::has_splits(Id transaction_id) const {
  auto st = prepare("SELECT COUNT(*) FROM transaction_splits WHERE transaction_id = ?1");
  st.bind_all(transaction_id);
  st.step();
  return st.get_int64(0) > 0;
}

void Database::delete_splits(Id transaction_id) const {
  prepare("DELETE FROM transaction_splits WHERE transaction_id = ?1").bind_all(transaction_id).run();
}

// Adds lines to those already stored and removes none; a caller that replaces them calls
// delete_splits first.
void Database::insert_splits(Id transaction_id, const std::vector<NewSplit>& lines) const {
  if (lines.empty()) return;
  SqlTransaction tx(*this);
  auto st = prepare("INSERT INTO transaction_splits (transaction_id, category_id, amount, note) VALUES (?1, ?2, ?3, ?4)");
  for (const auto& line : lines) {
    st.bind_all(transaction_id, line.category_id, line.amount, line.note).run();
    st.reset();
  }
  tx.commit();
}

std::vector<Id> Database::list_split_transaction_ids_for_month(int year, unsigned month) const {
  if (!valid_month(month)) return {};
  auto range = month_range(year, month);
  // A transaction with three split lines would come up three times without DISTINCT.
  auto st = prepare(
      "SELECT DISTINCT s.transaction_id FROM transaction_splits s "
      "JOIN transactions tr ON tr.id = s.transaction_id "
      "WHERE tr.date >= ?1 AND tr.date < ?2 ORDER BY s.transaction_id");
  st.bind_all(range.from, range.until);
  std::vector<Id> out;
  while (st.step()) out.push_back(st.get_int64(0));
  return out;
}

// --- attachments ---

bool Database::is_allowed_attachment_type(std::string_view mime_type) {
  // Compares the exact text, so "IMAGE/PNG" or a type with parameters after it is refused.
  return mime_type == "image/png" || mime_type == "image/jpeg" || mime_type == "image/webp";
}

void Database::check_attachment(std::string_view mime_type, std::size_t size) {
  // A file of exactly kMaxAttachmentBytes passes. The message states the limit as fixed text, so a
  // change to the constant needs a change here too.
  if (size > kMaxAttachmentBytes) throw AttachmentRejected("File too large (max 5MB)");
  if (!is_allowed_attachment_type(mime_type))
    throw AttachmentRejected(fmt::format("Unsupported attachment type: {}", mime_type));
}

// Stores what it is given; the callers above run check_attachment before they open their
// transaction.
Id Database::insert_attachment(Id transaction_id, std::string_view filename, std::string_view mime_type,
                               std::span<const std::uint8_t> data) const {
  prepare("INSERT INTO attachments (transaction_id, filename, mime_type, data) VALUES (?1, ?2, ?3, ?4)")
      .bind_all(transaction_id, filename, mime_type, data)
      .run();
  return last_insert_rowid();
}

std::vector<Attachment> Database::list_attachments(Id transaction_id) const {
  // Loads the bytes of each attachment along with its name, so the result is as large as the files
  // together.
  auto st = prepare("SELECT id, filename, mime_type, data FROM attachments WHERE transaction_id = ?1 ORDER BY id");
  st.bind_all(transaction_id);
  std::vector<Attachment> out;
  while (st.step()) out.push_back({st.get_int64(0), st.get_text(1), st.get_text(2), st.get_blob(3)});
  return out;
}

void Database::delete_attachment(Id attachment_id) const {
  prepare("DELETE FROM attachments WHERE id = ?1").bind_all(attachment_id).run();
}

}  // namespace pursly
