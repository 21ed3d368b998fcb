/*
 * Passes commands from one thread to another through a queue that both ends share and lock;
 * whichever end goes away marks itself dead there, so the other learns of it at its next call.
 */
#include "shell/tray_channel.hpp"

namespace pursly {

TraySender& TraySender::operator=(TraySender&& other) noexcept {
  if (this != &other) {
    // Closing first tells the old channel's receiver that this end is gone.
    close();
    state_ = std::move(other.state_);
  }
  return *this;
}

bool TraySender::send(TrayCommand command) const {
  if (!state_) return false;
  std::lock_guard lock(state_->mutex);
  if (!state_->receiver_alive) return false;
  state_->queue.push_back(command);
  return true;
}

void TraySender::close() {
  if (!state_) return;
  {
    std::lock_guard lock(state_->mutex);
    state_->sender_alive = false;
  }
  // Dropped only after the lock is released, since this may free the state and the mutex in it.
  state_.reset();
}

TrayReceiver& TrayReceiver::operator=(TrayReceiver&& other) noexcept {
  if (this != &other) {
    close();
    state_ = std::move(other.state_);
  }
  return *this;
}

TrayReceiver::Result TrayReceiver::try_recv() const {
  if (!state_) return {Status::Disconnected};
  std::lock_guard lock(state_->mutex);
  if (!state_->queue.empty()) {
    const TrayCommand command = state_->queue.front();
    state_->queue.pop_front();
    return {Status::Received, command};
  }
  return {state_->sender_alive ? Status::Empty : Status::Disconnected};
}

void TrayReceiver::close() {
  if (!state_) return;
  {
    std::lock_guard lock(state_->mutex);
    state_->receiver_alive = false;
    state_->queue.clear();
  }
  state_.reset();
}

std::pair<TraySender, TrayReceiver> make_tray_channel() {
  auto state = std::make_shared<tray_detail::ChannelState>();
  return {TraySender(state), TrayReceiver(state)};
}

}  // namespace pursly
