#pragma once
// OFX 1.6 bank statement in the SGML form: header lines, then tags whose leaf elements are not
// closed.
#include <cstddef>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "store/database.hpp"

namespace pursly {

// Writes the transactions dated within the inclusive bounds, oldest first, as one checking
// account statement and returns how many. Throws IoError::database when they cannot be listed
// (nothing written) and IoError::io when the stream fails.
std::size_t export_ofx(const Database& db, std::ostream& out, std::optional<Date> from = std::nullopt,
                       std::optional<Date> to = std::nullopt);

// "&" to "&amp;" first, then "<" to "&lt;" and ">" to "&gt;"; quotes stay.
std::string ofx_escape(std::string_view text);

}  // namespace pursly
