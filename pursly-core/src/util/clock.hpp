#pragma once
// The one source of "now". Tests install a fixed clock with ScopedClock.
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "util/dates.hpp"

namespace pursly {

struct LocalDateTime {
  Date date;
  int hour = 0;
  int minute = 0;
  int second = 0;
};

class Clock {
 public:
  virtual ~Clock() = default;
  virtual std::chrono::system_clock::time_point now_utc() const = 0;
  // Local wall time of now_utc() (TZ honoured through localtime_r).
  virtual LocalDateTime now_local() const;
  Date today() const { return now_local().date; }
};

class SystemClock : public Clock {
 public:
  std::chrono::system_clock::time_point now_utc() const override;
};

// A clock that stands still at a local wall time (the UTC instant is that wall time read as UTC).
class FixedClock : public Clock {
 public:
  explicit FixedClock(LocalDateTime local) : local_(local) {}
  std::chrono::system_clock::time_point now_utc() const override;
  LocalDateTime now_local() const override { return local_; }
  void set(LocalDateTime local) { local_ = local; }

 private:
  LocalDateTime local_;
};

const Clock& clock();
void set_clock(std::shared_ptr<const Clock> c);  // nullptr restores the system clock

class ScopedClock {
 public:
  explicit ScopedClock(std::shared_ptr<const Clock> c) { set_clock(std::move(c)); }
  explicit ScopedClock(LocalDateTime local) : ScopedClock(std::make_shared<FixedClock>(local)) {}
  explicit ScopedClock(Date today) : ScopedClock(LocalDateTime{today, 12, 0, 0}) {}
  ~ScopedClock() { set_clock(nullptr); }
  ScopedClock(const ScopedClock&) = delete;
  ScopedClock& operator=(const ScopedClock&) = delete;
};

// RFC 3339 UTC stamp with "+00:00" and 0, 3, 6 or 9 fraction digits (the fewest that hold it).
std::string rfc3339_utc(std::chrono::system_clock::time_point t);
// Parses the stamps rfc3339_utc writes (any offset, any fraction length).
std::optional<std::chrono::system_clock::time_point> parse_rfc3339(std::string_view text);
// "%Y-%m-%d %H:%M:%S" / "%Y-%m-%d %H:%M" of a local time.
std::string format_local_datetime(const LocalDateTime& t, bool with_seconds = true);
LocalDateTime to_local(std::chrono::system_clock::time_point t);

}  // namespace pursly
