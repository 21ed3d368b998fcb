#pragma once
// Slow reads for a page's cards, off the UI thread: each runs on one worker thread over a
// read-only connection of its own to the same file, and its result comes back on the main loop.
// A card's reads go through one BackgroundRead; a newer read, cancel() or the card's end drops
// what an older one finds (a month the user has left, a page that is gone).
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

#include "store/database.hpp"

namespace pursly {

namespace background_read_detail {
// Runs `job` on the worker with its connection to `db`'s file; on the main loop with `db` itself
// when that file cannot take a second connection. `job` never throws.
void submit(const std::shared_ptr<Database>& db, std::function<void(const Database&)> job);
// Runs `done` on the default main context.
void post_to_main(std::function<void()> done);
// Hands a read's result to the main loop, where it counts as no longer in flight.
void post_result(std::function<void()> deliver);
}  // namespace background_read_detail

// Reads started and not yet back on the main loop (delivered or dropped), over every page: tests
// wait on it for a page's late cards.
std::size_t background_reads_in_flight();

class BackgroundRead {
 public:
  explicit BackgroundRead(std::shared_ptr<Database> db) : db_(std::move(db)) {}
  ~BackgroundRead() { cancel(); }
  BackgroundRead(const BackgroundRead&) = delete;
  BackgroundRead& operator=(const BackgroundRead&) = delete;

  // Starts `read` (given the worker's connection) and hands its result to `done` on the main
  // loop, unless another run, cancel() or the end of this object came first. A read that throws
  // hands over a value-initialised result, as a failed display-only read shows nothing.
  template <class Read, class Done>
  void run(Read read, Done done) {
    using Result = std::decay_t<std::invoke_result_t<Read&, const Database&>>;
    const std::uint64_t ticket = ++*generation_;
    std::weak_ptr<std::uint64_t> wanted = generation_;
    background_read_detail::submit(
        db_, [read = std::move(read), done = std::move(done), wanted, ticket](const Database& db) mutable {
          auto result = std::make_shared<Result>();
          try {
            *result = read(db);
          } catch (...) {
          }
          background_read_detail::post_result([done = std::move(done), wanted, ticket, result]() mutable {
            const auto generation = wanted.lock();
            if (!generation || *generation != ticket) return;
            done(std::move(*result));
          });
        });
  }

  // Drops the result of the read in flight, if any.
  void cancel() { ++*generation_; }

 private:
  std::shared_ptr<Database> db_;
  // Touched only on the main thread; the worker carries a weak handle back to the main loop.
  std::shared_ptr<std::uint64_t> generation_ = std::make_shared<std::uint64_t>(0);
};

}  // namespace pursly
