// Fuzz entry point for the OFX reader and importer.
#include <cmath>

#include "fuzz_support.hpp"
#include "io/export_ofx.hpp"
#include "io/import_ofx.hpp"

using namespace pursly;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  fuzz::require(ofx_unescape(ofx_escape(text)) == text);
  if (auto amount = parse_ofx_amount(text.substr(0, 40))) fuzz::require(std::isfinite(*amount));
  return fuzz::import_both_ways(data, size, import_ofx_content);
}
