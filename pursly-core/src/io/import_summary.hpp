#pragma once
// The words the import flow shows for an ImportResult.
#include <string>
#include <string_view>

#include "io/import_session.hpp"

namespace pursly {

// What was left out, by reason: "skipped 2 duplicate(s) and 1 unreadable record(s)"; empty when
// nothing was. Unreadable dates and amounts count together as unreadable records.
std::string import_skipped_text(const ImportResult& result);

// "Imported 40 transaction(s) from {file}", with ", " and the skipped part before " from " when
// records were left out, and the notes after it.
std::string import_result_text(const ImportResult& result, std::string_view file_name);

// What else the import flow should know: the character set the file was read in, the currency
// the rows of a file without currencies were stored in, rows stored at rate 1.0 for want of a
// rate, split lines left out; each part begins with "; ". Empty for none.
std::string import_notes_text(const ImportResult& result);

// True when records were read but none could be taken (none stored, none a duplicate): the flow
// shows it as an error, with nothing_to_replace_text.
bool import_took_nothing(const ImportResult& result);

// Why a replace-mode import with nothing to store changed nothing.
std::string nothing_to_replace_text(const ImportResult& result);

}  // namespace pursly
