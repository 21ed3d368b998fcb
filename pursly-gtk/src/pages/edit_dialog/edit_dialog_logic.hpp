#pragma once
// What the edit dialog computes and stores, without widgets: the tags text, the categories a
// chooser offers, the save of the form, and a delete that can be undone whole.
#include <cstddef>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "model/models.hpp"
#include "store/database.hpp"

namespace pursly::edit_dialog_logic {

// Tag names joined with ", " (as the tags row shows them).
std::string tags_text(const std::vector<Tag>& tags);

// The categories a chooser offers: those of the transaction's type, and the category it uses
// now at the end when that one is not among them, so opening and saving never moves the
// transaction to another category by itself.
std::vector<Category> offered_categories(std::vector<Category> of_type, const std::optional<Category>& current);

struct SplitLine {
  Id category_id = 0;  // 0: no valid choice
  std::string amount_text;
  std::optional<std::string> note;  // the stored line's note, kept
  // A stored line: its amount and the text it was shown with; left as shown, it keeps every
  // decimal it was stored with.
  std::optional<double> stored_amount{};
  std::string shown_amount_text{};
};

struct EditForm {
  Transaction loaded;
  std::string amount_text;
  std::string shown_amount_text;  // what the amount row showed when the dialog opened
  std::size_t category_position = static_cast<std::size_t>(-1);
  std::vector<Id> category_ids;
  std::string payee;
  std::string note;
  Date date{};
  std::string tags_text;
  bool tags_loaded = true;    // false: the stored tags could not be read and stay as they are
  bool splits_loaded = true;  // false: the stored split lines could not be read and stay
  std::vector<SplitLine> splits;
};

struct EditSave {
  Transaction transaction;
  std::optional<std::vector<std::string>> tag_names;  // nothing: keep the stored tags
  std::optional<std::vector<NewSplit>> splits;        // nothing: keep the stored lines
};

// The changes to store, or the toast that refuses them.
std::variant<EditSave, std::string> prepare_edit_save(const EditForm& form);

// The row, its tags and its split lines in one SQL transaction; throws with nothing changed.
void store_edit(const Database& db, const EditSave& save);

// Everything a deleted transaction had, for its undo.
struct DeletedTransaction {
  Transaction transaction;
  std::vector<std::string> tag_names;
  std::vector<NewSplit> splits;
  std::vector<Attachment> attachments;
};

// Reads the transaction's tags, split lines and receipts, then deletes it. When any of them cannot
// be read it throws before deleting, so nothing is lost that an undo could not bring back.
DeletedTransaction delete_for_undo(const Database& db, const Transaction& loaded);

// Stores the deleted transaction again (under a new id) with its tags, split lines and receipts,
// all or nothing; gives the new id.
Id restore_deleted(const Database& db, const DeletedTransaction& deleted);

}  // namespace pursly::edit_dialog_logic
