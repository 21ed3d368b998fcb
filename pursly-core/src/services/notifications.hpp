#pragma once
// Desktop notifications through the notify-send command.
#include <string_view>

namespace pursly {

// Starts `notify-send` with the urgency, the application name, the title and the body as separate
// arguments and returns without waiting. A missing or broken command is silently ignored.
void send_notification(std::string_view title, std::string_view body, std::string_view urgency);

// The seam callers hold, so tests and pages can stand in for the real command.
class Notifier {
 public:
  virtual ~Notifier() = default;
  virtual void send(std::string_view title, std::string_view body, std::string_view urgency) const = 0;
};

class CommandNotifier final : public Notifier {
 public:
  void send(std::string_view title, std::string_view body, std::string_view urgency) const override {
    send_notification(title, body, urgency);
  }
};

}  // namespace pursly
