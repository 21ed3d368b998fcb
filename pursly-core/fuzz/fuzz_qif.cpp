// Fuzz entry point for the QIF reader and importer.
#include "fuzz_support.hpp"
#include "io/import_qif.hpp"

using namespace pursly;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  // A date that reads is a real calendar date the store can write with four digits.
  for (bool day_first : {false, true})
    if (auto d = parse_qif_date(text.substr(0, 64), day_first))
      fuzz::require(d->ok() && year_of(*d) >= 0 && year_of(*d) <= 9999);
  return fuzz::import_both_ways(data, size, import_qif_content);
}
