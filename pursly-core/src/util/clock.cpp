/*
 * Supplies the current time through a replaceable process-wide clock and converts instants to and
 * from text. Callers ask clock() for the installed clock, or the system one when none is set; the
 * base class derives local time and today's date from now_utc through to_local. The stamp
 * functions work on the instant they are given and never consult the installed clock.
 */
#include "util/clock.hpp"

#include <ctime>
#include <fmt/format.h>
#include <mutex>

#include "util/numbers.hpp"

namespace pursly {
namespace {
std::mutex g_clock_mutex;
std::shared_ptr<const Clock> g_clock;
const SystemClock g_system_clock;
}  // namespace

LocalDateTime to_local(std::chrono::system_clock::time_point t) {
  std::time_t tt = std::chrono::system_clock::to_time_t(t);
  std::tm tm{};
  localtime_r(&tt, &tm);
  // struct tm counts years from 1900 and months from 0, so January 2026 arrives as 126 and 0.
  return {make_date(tm.tm_year + 1900, static_cast<unsigned>(tm.tm_mon + 1), static_cast<unsigned>(tm.tm_mday)),
          tm.tm_hour, tm.tm_min, tm.tm_sec};
}

LocalDateTime Clock::now_local() const { return to_local(now_utc()); }

std::chrono::system_clock::time_point SystemClock::now_utc() const { return std::chrono::system_clock::now(); }

std::chrono::system_clock::time_point FixedClock::now_utc() const {
  using namespace std::chrono;
  // No time zone is applied here, and now_local is overridden to return the stored time, so a test
  // sees the same wall time under any TZ setting.
  return sys_days{local_.date} + hours{local_.hour} + minutes{local_.minute} + seconds{local_.second};
}

const Clock& clock() {
  std::lock_guard lock(g_clock_mutex);
  if (g_clock) return *g_clock;
  return g_system_clock;
}

void set_clock(std::shared_ptr<const Clock> c) {
  std::lock_guard lock(g_clock_mutex);
  g_clock = std::move(c);
}

std::string rfc3339_utc(std::chrono::system_clock::time_point t) {
  using namespace std::chrono;
  auto ns = duration_cast<nanoseconds>(t.time_since_epoch()).count();
  // Division truncates toward zero, so negative values are shifted to round down: -1 ns gives
  // second -1 and fraction 999999999, which keeps the fraction non-negative before 1970.
  auto secs = ns >= 0 ? ns / 1'000'000'000 : (ns - 999'999'999) / 1'000'000'000;
  auto frac = ns - secs * 1'000'000'000;
  // The same rounding down for days: second -1 falls on day -1 with 86399 seconds left, 1969-12-31
  // 23:59:59.
  auto day_count = secs >= 0 ? secs / 86400 : (secs - 86399) / 86400;
  auto rem = secs - day_count * 86400;
  Date d{sys_days{days{day_count}}};
  std::string out = fmt::format("{}T{:02}:{:02}:{:02}", format_date(d), rem / 3600, (rem / 60) % 60, rem % 60);
  if (frac != 0) {
    if (frac % 1'000'000 == 0) out += fmt::format(".{:03}", frac / 1'000'000);
    else if (frac % 1000 == 0) out += fmt::format(".{:06}", frac / 1000);
    else out += fmt::format(".{:09}", frac);
  }
  return out + "+00:00";
}

std::optional<std::chrono::system_clock::time_point> parse_rfc3339(std::string_view s) {
  using namespace std::chrono;
  // Twenty characters are the shortest stamp, 19 for date and time plus a "Z"; this check also
  // makes the fixed positions read below valid.
  if (s.size() < 20 || (s[10] != 'T' && s[10] != 't' && s[10] != ' ')) return std::nullopt;
  auto d = parse_date(s.substr(0, 10));
  if (!d || s[13] != ':' || s[16] != ':') return std::nullopt;
  auto hh = parse_int<int>(s.substr(11, 2)), mm = parse_int<int>(s.substr(14, 2)),
       ss = parse_int<int>(s.substr(17, 2));
  // Second 60 is allowed for a leap second; the sum below carries it into the next minute.
  if (!hh || !mm || !ss || *hh > 23 || *mm > 59 || *ss > 60) return std::nullopt;
  std::size_t i = 19;
  std::int64_t frac_ns = 0;
  if (i < s.size() && s[i] == '.') {
    ++i;
    std::size_t start = i;
    int digits = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
      // Digits past the ninth are skipped without rounding. Shorter fractions are scaled up
      // afterwards: ".5" is read as 5 and multiplied by ten eight times, giving 500000000 ns.
      if (digits < 9) frac_ns = frac_ns * 10 + (s[i] - '0'), ++digits;
      ++i;
    }
    if (i == start) return std::nullopt;
    while (digits++ < 9) frac_ns *= 10;
  }
  if (i >= s.size()) return std::nullopt;
  int offset_min = 0;
  if (s[i] == 'Z' || s[i] == 'z') {
    ++i;
  } else if (s[i] == '+' || s[i] == '-') {
    // The length is tested first, so s[i + 3] exists when it is read.
    if (s.size() != i + 6 || s[i + 3] != ':') return std::nullopt;
    auto oh = parse_int<int>(s.substr(i + 1, 2)), om = parse_int<int>(s.substr(i + 4, 2));
    if (!oh || !om) return std::nullopt;
    offset_min = (*oh * 60 + *om) * (s[i] == '-' ? -1 : 1);
    i += 6;
  } else {
    return std::nullopt;
  }
  if (i != s.size()) return std::nullopt;
  // The offset is subtracted to reach UTC: 12:00 at +02:00 is 10:00 UTC.
  auto tp = sys_days{*d} + hours{*hh} + minutes{*mm} + seconds{*ss} + nanoseconds{frac_ns} - minutes{offset_min};
  return time_point_cast<system_clock::duration>(tp);
}

std::string format_local_datetime(const LocalDateTime& t, bool with_seconds) {
  if (with_seconds)
    return fmt::format("{} {:02}:{:02}:{:02}", format_date(t.date), t.hour, t.minute, t.second);
  return fmt::format("{} {:02}:{:02}", format_date(t.date), t.hour, t.minute);
}

}  // namespace pursly
