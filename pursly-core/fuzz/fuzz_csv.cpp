// Fuzz entry point for the CSV reader and importer.
#include <string>
#include <vector>

#include "fuzz_support.hpp"
#include "io/csv_codec.hpp"
#include "io/import_csv.hpp"

using namespace pursly;

namespace {

// Records read from any text are written back and read again unchanged.
void check_codec_round_trip(std::string_view text) {
  std::vector<std::vector<std::string>> records;
  try {
    CsvReader reader(text, /*check_utf8=*/false);
    CsvRecord r;
    while (reader.next(r)) records.push_back(r.fields);
  } catch (const IoError&) {
  }
  std::string written;
  for (const auto& fields : records) {
    // a record of one empty field is written as a blank line, which no reader returns
    if (fields.size() == 1 && fields[0].empty()) return;
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (i) written.push_back(',');
      append_csv_field(written, fields[i]);
    }
    written.push_back('\n');
  }
  // a first field that starts with a byte-order mark loses it when read again
  if (written.rfind("\xEF\xBB\xBF", 0) == 0) return;
  std::vector<std::vector<std::string>> again;
  CsvReader reader(written, false);
  CsvRecord r;
  while (reader.next(r)) again.push_back(r.fields);
  fuzz::require(again == records);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  check_codec_round_trip(std::string_view(reinterpret_cast<const char*>(data), size));
  return fuzz::import_both_ways(data, size, import_csv_content);
}
