#pragma once
// The categories a replace-mode import takes from its file. After the reset the store holds only
// the default categories, so every other category the records name is created, as the file names
// it: by type, and under its parent where the format writes one.
#include <optional>
#include <string_view>

#include "io/import_session.hpp"

namespace pursly {

// The category of the type named `name` (byte for byte) whose parent is `parent` (none: a
// top-level one); when there is none yet it is added to the session as a user category after
// the last of its type.
Id file_category(ImportSession& session, TransactionType type, std::optional<Id> parent, std::string_view name);

// A category path as the QIF writer puts it: "Parent:Child" (split at the first ':', both parts
// non-empty) is the child under the top-level parent; anything else is a top-level name.
Id file_category_path(ImportSession& session, TransactionType type, std::string_view path);

}  // namespace pursly
