#pragma once
// The tray item on the D-Bus session bus: a StatusNotifierItem object with a com.canonical.dbusmenu
// menu, served on a thread of its own with its own GLib main context. Its only output is the
// commands it puts on the channel; it touches no widget and no database.
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "shell/tray_channel.hpp"

namespace pursly {

enum class TrayRegistration {
  Pending,       // still connecting or waiting for the host's answer
  Registered,    // the tray host has the item
  Unregistered,  // no bus, no host, or the host refused or went away
};

class TrayService {
 public:
  // Starts the tray thread with the sending end and returns at once.
  static std::unique_ptr<TrayService> spawn(TraySender sender);
  ~TrayService();
  TrayService(const TrayService&) = delete;
  TrayService& operator=(const TrayService&) = delete;

  // Ends the thread's main loop, withdraws the item from the bus and joins the thread. Safe to
  // call more than once, and from any thread but the tray thread.
  void stop();
  TrayRegistration registration() const;

  struct Shared;

 private:
  TrayService() = default;
  std::shared_ptr<Shared> shared_;
  std::thread thread_;
  std::mutex join_mutex_;
};

// Object paths and interface names the item uses on the bus.
inline constexpr const char* kTrayItemPath = "/StatusNotifierItem";
inline constexpr const char* kTrayMenuPath = "/MenuBar";
inline constexpr const char* kTrayWatcherName = "org.kde.StatusNotifierWatcher";

}  // namespace pursly
