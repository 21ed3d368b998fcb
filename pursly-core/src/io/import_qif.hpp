#pragma once
// Reads QIF registers: date, amount, payee, memo, category and split lines of each block (the
// last one also without its "^"); other lines are ignored. The sign of T gives the type, also of
// zero ("T-0.00" is an expense). UTF-16 with a byte-order mark is converted; other text that is
// not UTF-8 is read as Windows-1252. Only sections of account transactions are booked;
// investment, price, memorised, category, class and tag lists and option blocks are not.
// Merge mode files blocks under the stored categories (resolve_category); replace mode creates
// the categories the file names, "Parent:Child" as the child under that parent. QIF carries no
// currency: the rows are stored in the base currency, which the result names.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "io/import_session.hpp"

namespace pursly {

// Throws IoError: the file's IO error, a store failure. Nothing is changed when it throws.
ImportResult import_qif(const Database& db, const std::filesystem::path& path, bool merge);
ImportResult import_qif_content(const Database& db, std::string_view content, bool merge);

// The category of a block: the default of its type without text; else the first category of
// the type named exactly so, then the one named like the part after the first ':' whose parent is
// named like the part before it, then named exactly like the part after the first ':', then named
// so ignoring case; else the default. Categories of the type come from the matching list.
Id resolve_category(const std::optional<std::string>& text, TransactionType type,
                    const std::vector<Category>& expense_categories, const std::vector<Category>& income_categories,
                    Id default_expense, Id default_income);

// A D value: month/day/year, month-day-year or month/day'year, or with the day first when
// `day_first`; blanks may stand between the parts and text after the year is not read. A year
// of one or two digits is a year of the 2000s, one of three digits counts from 1900 ("098").
std::optional<Date> parse_qif_date(std::string_view value, bool day_first = false);

// Whether a file's D values are day first: true when one of them reads only that way (its first
// number is above 12).
bool qif_dates_day_first(const std::vector<std::string_view>& values);

}  // namespace pursly
