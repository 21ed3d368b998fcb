#include "services/notifications.hpp"

#include <string>
#include <vector>

#include "services/process.hpp"

namespace pursly {

void send_notification(std::string_view title, std::string_view body, std::string_view urgency) {
  // "--" keeps a title or body that starts with "-" from being read as an option.
  const std::vector<std::string> args = {
      "--urgency", std::string(urgency), "--app-name=Pursly", "--", std::string(title), std::string(body),
  };
  spawn_detached("notify-send", args);
}

}  // namespace pursly
