#pragma once
// Results of read-only queries kept by key until the data they were read from changes.
#include <any>
#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>

namespace pursly {

class QueryCache {
 public:
  // What identifies one state of the data: two equal stamps mean nothing was written between them.
  struct Stamp {
    std::int64_t own_changes = -1;   // rows written through this connection
    std::int64_t data_version = -1;  // moves when another connection commits
    bool operator==(const Stamp&) const = default;
  };

  // Past this many results the oldest state of browsing is not worth keeping: all are dropped.
  static constexpr std::size_t kMaxEntries = 512;

  // The result kept under `key` for this stamp, else compute() (kept when it returns, not when it
  // throws). A stamp other than the last one drops every result first. The same key must always
  // give the same type.
  template <class T, class F>
  T get(const Stamp& stamp, const std::string& key, F&& compute) {
    if (!(stamp == stamp_)) {
      entries_.clear();
      stamp_ = stamp;
    }
    if (auto it = entries_.find(key); it != entries_.end()) {
      if (const T* kept = std::any_cast<T>(&it->second)) {
        ++hits_;
        return *kept;
      }
    }
    T value = compute();
    if (entries_.size() >= kMaxEntries) entries_.clear();
    entries_.insert_or_assign(key, value);
    return value;
  }

  void clear() {
    entries_.clear();
    stamp_ = {};
  }
  std::size_t size() const { return entries_.size(); }
  // Lookups answered from the cache since it was made.
  std::uint64_t hits() const { return hits_; }

 private:
  Stamp stamp_;
  std::unordered_map<std::string, std::any> entries_;
  std::uint64_t hits_ = 0;
};

}  // namespace pursly
