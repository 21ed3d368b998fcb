#pragma once
// Shared by the reader fuzz targets: one in-memory store, and each input imported in both modes
// inside a transaction that is rolled back, so every input meets the same store.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "io/import_session.hpp"
#include "store/database.hpp"

namespace pursly::fuzz {

inline const Database& store() {
  static const auto db = Database::open(":memory:");
  return *db;
}

inline std::int64_t transaction_count(const Database& db) {
  auto st = db.prepare("SELECT COUNT(*) FROM transactions");
  st.step();
  return st.get_int64(0);
}

// A broken promise of the import contract is a crash the fuzzer reports.
inline void require(bool ok) {
  if (!ok) std::abort();
}

template <class Import>
int import_both_ways(const std::uint8_t* data, std::size_t size, Import import) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const Database& db = store();
  for (bool merge : {true, false}) {
    SqlTransaction scratch(db);
    const std::int64_t before = transaction_count(db);
    try {
      ImportResult r = import(db, text, merge);
      const std::int64_t after = transaction_count(db);
      require(after == (merge ? before : 0) + static_cast<std::int64_t>(r.inserted));
      // a replace that stores nothing is refused instead
      require(merge || r.inserted > 0);
      if (merge) {
        // the same file again adds nothing: each record finds its stored copy
        ImportResult again = import(db, text, true);
        require(again.inserted == 0);
        require(again.skipped_duplicate == r.inserted + r.skipped_duplicate);
        require(transaction_count(db) == after);
      }
    } catch (const IoError&) {
      // refused: nothing may have changed
      require(transaction_count(db) == before);
    }
  }
  return 0;
}

}  // namespace pursly::fuzz
