#include "io/export_estimate.hpp"

#include <algorithm>
#include <streambuf>

namespace pursly {

namespace {

// Counts what is written and keeps none of it.
class CountingBuffer : public std::streambuf {
 public:
  std::size_t count() const { return count_; }

 protected:
  int_type overflow(int_type c) override {
    if (!traits_type::eq_int_type(c, traits_type::eof())) ++count_;
    return traits_type::not_eof(c);
  }
  std::streamsize xsputn(const char*, std::streamsize n) override {
    count_ += static_cast<std::size_t>(n);
    return n;
  }

 private:
  std::size_t count_ = 0;
};

struct Written {
  std::size_t rows = 0;
  std::size_t bytes = 0;
};

Written write_counted(const BoundedExportWriter& write, std::optional<Date> from, std::optional<Date> to) {
  CountingBuffer buffer;
  std::ostream out(&buffer);
  const std::size_t rows = write(out, from, to);
  return {rows, buffer.count()};
}

}  // namespace

double estimate_export_bytes(const ExportStats& stats, const BoundedExportWriter& write, std::size_t sample_rows) {
  if (stats.transaction_count <= 0) return 0.0;
  const auto count = static_cast<std::size_t>(stats.transaction_count);
  const auto earliest = stats.earliest_date ? parse_date(*stats.earliest_date) : std::nullopt;
  const auto latest = stats.latest_date ? parse_date(*stats.latest_date) : std::nullopt;
  if (count <= sample_rows || !earliest || !latest || *latest < *earliest)
    return static_cast<double>(write_counted(write, std::nullopt, std::nullopt).bytes);

  // The frame alone: a day before the first transaction holds none.
  const Date before = add_days(*earliest, -1);
  const Written frame = write_counted(write, before, before);

  // Dates spread evenly would give `sample_rows` in this many days; a ledger that is denser or
  // sparser there widens the run until it holds at least half of that.
  const std::int64_t span = days_between(*earliest, *latest) + 1;
  const double share = static_cast<double>(sample_rows) / static_cast<double>(count);
  std::int64_t days = std::max<std::int64_t>(1, static_cast<std::int64_t>(static_cast<double>(span) * share));
  const Date middle = add_days(*earliest, span / 2);
  Written sample;
  for (;;) {
    const Date from = std::max(*earliest, add_days(middle, -days / 2));
    const Date to = std::min(*latest, add_days(from, days - 1));
    sample = write_counted(write, from, to);
    if (sample.rows >= sample_rows / 2 || (from == *earliest && to == *latest)) break;
    days *= 2;
  }
  if (sample.rows == 0) return static_cast<double>(frame.bytes);
  const std::size_t row_bytes = sample.bytes > frame.bytes ? sample.bytes - frame.bytes : 0;
  const double per_row = static_cast<double>(row_bytes) / static_cast<double>(sample.rows);
  return static_cast<double>(frame.bytes) + per_row * static_cast<double>(count);
}

}  // namespace pursly
