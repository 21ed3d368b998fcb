// Fuzz entry point for the OFX reader and importer.
#include <cmath>

#include "fuzz_support.hpp"
#include "io/bank_amount.hpp"
#include "io/export_ofx.hpp"
#include "io/import_ofx.hpp"

using namespace pursly;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  fuzz::require(ofx_unescape(ofx_escape(text)) == text);
  if (auto amount = parse_bank_amount(text.substr(0, 40))) fuzz::require(std::isfinite(*amount));
  // a value is a piece of the text after its tag, never longer than the text
  for (const char* tag : {"NAME", "MEMO"})
    if (auto v = extract_tag_text(text, tag)) fuzz::require(!v->empty() && v->size() <= text.size());
  return fuzz::import_both_ways(data, size, import_ofx_content);
}
