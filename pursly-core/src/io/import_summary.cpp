/*
 * Turns the counters and names held in an ImportResult into display text and changes nothing, so
 * the functions can be called in any order. The skipped part and the notes are built apart from
 * each other: import_result_text puts both around the file name, while nothing_to_replace_text
 * gives the skipped part as its reason.
 */
#include "io/import_summary.hpp"

#include <fmt/format.h>

#include <vector>

#include "util/numbers.hpp"

namespace pursly {

std::string import_skipped_text(const ImportResult& r) {
  std::vector<std::string> parts;
  // A count of zero adds no part, so the joining below sees only the reasons that occurred.
  auto part = [&](std::size_t n, std::string_view what) {
    if (n > 0) parts.push_back(fmt::format("{} {}", format_count(n), what));
  };
  part(r.skipped_duplicate, "duplicate(s)");
  part(r.skipped_unreadable_date + r.skipped_unreadable_amount, "unreadable record(s)");
  part(r.skipped_unknown_category, "record(s) with an unknown category");
  part(r.skipped_not_transaction, "record(s) that are not transactions");
  part(r.skipped_out_of_range, "record(s) with a date or amount out of range");
  if (parts.empty()) return {};
  std::string text = "skipped " + parts.front();
  // The part at the last index gets " and ", those between get ", ": three parts read "skipped 2
  // x, 1 y and 4 z". A single part never enters the loop.
  for (std::size_t i = 1; i < parts.size(); ++i) text += (i + 1 == parts.size() ? " and " : ", ") + parts[i];
  return text;
}

std::string import_notes_text(const ImportResult& r) {
  std::string text;
  if (!r.decoded_from.empty())
    text += fmt::format("; the file was not UTF-8 and was read as {}", r.decoded_from);
  if (!r.stored_currency.empty())
    text += fmt::format("; the file names no currency, so its amounts were stored in {}", r.stored_currency);
  if (r.without_rate > 0)
    text += fmt::format(
        "; {} transaction(s) in another currency had no known exchange rate and were stored at 1.0",
        format_count(r.without_rate));
  if (r.splits_dropped > 0)
    text += fmt::format("; the split lines of {} transaction(s) did not add up and were left out",
                        format_count(r.splits_dropped));
  return text;
}

std::string import_result_text(const ImportResult& r, std::string_view file_name) {
  const std::string skipped = import_skipped_text(r);
  const std::string notes = import_notes_text(r);
  // Kept as a case of its own because the longer format would leave a bare ", " before " from "
  // when nothing was skipped.
  if (skipped.empty())
    return fmt::format("Imported {} transaction(s) from {}{}", format_count(r.inserted), file_name, notes);
  return fmt::format("Imported {} transaction(s), {} from {}{}", format_count(r.inserted), skipped, file_name,
                     notes);
}

bool import_took_nothing(const ImportResult& r) {
  // Duplicates count as taken: merging the same file twice gives inserted 0 and skipped_duplicate
  // above 0, hence false. A file without records has a skipped total of 0 and is false too.
  return r.inserted == 0 && r.skipped_duplicate == 0 && r.skipped_total() > 0;
}

std::string nothing_to_replace_text(const ImportResult& r) {
  const std::string skipped = import_skipped_text(r);
  // The space and brackets come with the reason, so an empty reason leaves no "()" before the
  // semicolon.
  return fmt::format("the file holds nothing that can be imported{}; the stored data was left as it was",
                     skipped.empty() ? std::string() : " (" + skipped + ")");
}

}  // namespace pursly
