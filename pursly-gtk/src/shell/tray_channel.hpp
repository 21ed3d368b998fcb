#pragma once
// The one meeting point of the tray thread and the UI thread: an unbounded first-in first-out
// queue of commands with one sending end and one receiving end.
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <utility>

namespace pursly {

enum class TrayCommand : std::uint8_t {
  Show = 0,
  QuickAdd = 1,
  LogExpense = 2,
  LogIncome = 3,
  Quit = 4,
};

namespace tray_detail {
struct ChannelState {
  std::mutex mutex;
  std::deque<TrayCommand> queue;
  bool sender_alive = true;
  bool receiver_alive = true;
};
}  // namespace tray_detail

// Sending never blocks; it fails only once the receiving end is gone. Move-only.
class TraySender {
 public:
  TraySender() = default;
  explicit TraySender(std::shared_ptr<tray_detail::ChannelState> state) : state_(std::move(state)) {}
  TraySender(TraySender&& other) noexcept = default;
  TraySender& operator=(TraySender&& other) noexcept;
  TraySender(const TraySender&) = delete;
  TraySender& operator=(const TraySender&) = delete;
  ~TraySender() { close(); }

  bool send(TrayCommand command) const;

 private:
  void close();
  std::shared_ptr<tray_detail::ChannelState> state_;
};

class TrayReceiver {
 public:
  enum class Status { Received, Empty, Disconnected };
  struct Result {
    Status status = Status::Empty;
    TrayCommand command = TrayCommand::Show;  // meaningful when Received
  };

  TrayReceiver() = default;
  explicit TrayReceiver(std::shared_ptr<tray_detail::ChannelState> state) : state_(std::move(state)) {}
  TrayReceiver(TrayReceiver&& other) noexcept = default;
  TrayReceiver& operator=(TrayReceiver&& other) noexcept;
  TrayReceiver(const TrayReceiver&) = delete;
  TrayReceiver& operator=(const TrayReceiver&) = delete;
  ~TrayReceiver() { close(); }

  // The oldest command without waiting; Disconnected once empty and the sender is gone.
  Result try_recv() const;

 private:
  void close();
  std::shared_ptr<tray_detail::ChannelState> state_;
};

std::pair<TraySender, TrayReceiver> make_tray_channel();

}  // namespace pursly
