/*
 * Holds the edit dialog's rules apart from its widgets. prepare_edit_save turns the form into
 * either a complete EditSave or a refusal text without touching the database, and store_edit
 * writes that result. delete_for_undo and restore_deleted are a pair: the first returns everything
 * the second needs to insert the transaction again.
 */
#include "pages/edit_dialog/edit_dialog_logic.hpp"

#include <algorithm>
#include <cmath>

#include "model/value_rules.hpp"
#include "pages/log/log_logic.hpp"
#include "services/expr.hpp"
#include "util/numbers.hpp"
#include "util/text.hpp"

namespace pursly::edit_dialog_logic {

std::string tags_text(const std::vector<Tag>& tags) {
  std::vector<std::string> names;
  names.reserve(tags.size());
  for (const auto& t : tags) names.push_back(t.name);
  return join(names, ", ");
}

// With ids 1 and 2 listed and current id 7 the result is 1, 2, 7; with current id 2, or no current
// category, the list comes back unchanged.
std::vector<Category> offered_categories(std::vector<Category> of_type, const std::optional<Category>& current) {
  if (current && std::none_of(of_type.begin(), of_type.end(), [&](const Category& c) { return c.id == current->id; }))
    of_type.push_back(*current);
  return of_type;
}

std::variant<EditSave, std::string> prepare_edit_save(const EditForm& form) {
  const auto amount = log_logic::valid_amount(form.amount_text);
  if (!amount) return amount_refusal(form.amount_text, "Please enter a valid amount");
  if (!input_date_ok(form.date)) return std::string(kDateOutOfRangeMessage);

  EditSave out;
  out.transaction = form.loaded;
  // An amount left as shown keeps every decimal it was stored with.
  const std::string& currency = form.loaded.currency;
  // A stored 12.3456 shown as 12.35 stays 12.3456 if the text is untouched; typing 12.40 stores
  // the parsed value, rounded for the currency.
  out.transaction.amount = form.amount_text == form.shown_amount_text
                               ? form.loaded.amount
                               : round_to_minor_unit(*amount, currency);
  // A position past the end, as when nothing is selected, keeps the stored category.
  out.transaction.category_id =
      form.category_position < form.category_ids.size() ? form.category_ids[form.category_position] : form.loaded.category_id;
  out.transaction.note = log_logic::optional_text(form.note);
  out.transaction.payee = log_logic::optional_text(form.payee);
  out.transaction.date = form.date;

  // Leaving tag_names unset means the stored tags are not touched, while an empty list clears
  // them.
  if (form.tags_loaded) out.tag_names = log_logic::split_tags(form.tags_text);
  if (form.splits_loaded) {
    std::vector<NewSplit> lines;
    for (const auto& line : form.splits) {
      const auto value = log_logic::valid_amount(line.amount_text);
      // Incomplete lines are dropped, not refused. As store_edit replaces the whole set, a dropped
      // line also disappears from the database.
      if (line.category_id <= 0 || !value) continue;
      const bool as_shown = line.stored_amount && line.amount_text == line.shown_amount_text;
      lines.push_back({line.category_id,
                       as_shown ? *line.stored_amount : round_to_minor_unit(*value, currency), line.note});
    }
    // The log form's rule: lines that are kept must add up to the amount.
    if (!lines.empty()) {
      // Sums the values to be stored, not the typed ones: lines of 30 and 15 give 45, which is
      // compared with an amount of 50 and refused.
      double sum = 0.0;
      for (const auto& line : lines) sum += line.amount;
      if (!splits_add_up(sum, out.transaction.amount))
        return log_logic::split_mismatch_message(sum, out.transaction.amount);
    }
    out.splits = std::move(lines);
  }
  return out;
}

void store_edit(const Database& db, const EditSave& save) {
  // Covers every write below; the commit is reached only if none of them throws.
  SqlTransaction tx(db);
  db.update_transaction(save.transaction);
  if (save.tag_names) {
    std::vector<Id> ids;
    ids.reserve(save.tag_names->size());
    for (const auto& name : *save.tag_names) ids.push_back(db.get_or_create_tag(name));
    db.set_transaction_tags(save.transaction.id, ids);
  }
  if (save.splits) {
    db.delete_splits(save.transaction.id);
    if (!save.splits->empty()) db.insert_splits(save.transaction.id, *save.splits);
  }
  tx.commit();
}

// Tags, splits and receipts are read before the delete, while they can still be found by id; if a
// read throws, nothing has been deleted.
DeletedTransaction delete_for_undo(const Database& db, const Transaction& loaded) {
  DeletedTransaction out;
  out.transaction = loaded;
  for (const auto& tag : db.get_transaction_tags(loaded.id)) out.tag_names.push_back(tag.name);
  for (const auto& s : db.get_splits(loaded.id)) out.splits.push_back({s.category_id, s.amount, s.note});
  out.attachments = db.list_attachments(loaded.id);
  db.delete_transaction(loaded.id);
  return out;
}

// The old id is not carried over, so receipts are attached to the id the insert returns.
Id restore_deleted(const Database& db, const DeletedTransaction& deleted) {
  const Transaction& t = deleted.transaction;
  NewTransaction row;
  row.amount = t.amount;
  row.transaction_type = t.transaction_type;
  row.category_id = t.category_id;
  row.currency = t.currency;
  row.exchange_rate = t.exchange_rate;
  row.note = t.note;
  row.date = t.date;
  row.recurring_id = t.recurring_id;
  row.payee = t.payee;
  Database::TransactionExtras extras;
  extras.tag_names = deleted.tag_names;
  extras.splits = deleted.splits;
  // Receipts come back byte for byte, as they were stored, without the checks new ones pass.
  SqlTransaction tx(db);
  const Id id = db.insert_transaction_full(row, extras);
  for (const auto& a : deleted.attachments) db.insert_attachment(id, a.filename, a.mime_type, a.data);
  tx.commit();
  return id;
}

}  // namespace pursly::edit_dialog_logic
