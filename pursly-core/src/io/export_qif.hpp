#pragma once
// QIF bank register: "!Type:Bank", then one block of coded lines per transaction.
#include <cstddef>
#include <ostream>
#include <string>

#include "store/database.hpp"

namespace pursly {

// Writes every transaction, oldest first, with split lines and category paths; returns how many.
// Throws IoError::database when they cannot be listed and IoError::io when the stream fails.
std::size_t export_qif(const Database& db, std::ostream& out);

// "{parent}:{child}" for a category with a parent, its name otherwise; "Unknown" when the
// category cannot be read, its own name when only the parent cannot.
std::string category_path(const Database& db, Id category_id);

}  // namespace pursly
