#pragma once
// Shared set-up of the display test programs: private folders and a main-loop pump.
#include <glib.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "pages/background_read.hpp"
#include "support/temp_db.hpp"

namespace pursly::test {

// Private data, cache and config folders for everything a test program writes.
inline TempDir& private_home() {
  static TempDir dir;
  return dir;
}

// Set before GLib reads the environment (static initialisation of each test program).
[[maybe_unused]] inline const bool kPrivateFolders = [] {
  setenv("XDG_DATA_HOME", (private_home() / "data").c_str(), 1);
  setenv("XDG_CACHE_HOME", (private_home() / "cache").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (private_home() / "config").c_str(), 1);
  setenv("GSETTINGS_BACKEND", "memory", 1);
  setenv("GTK_A11Y", "none", 0);     // no accessibility bus to wait for
  setenv("NO_AT_BRIDGE", "1", 0);
  setenv("GSK_RENDERER", "cairo", 0);  // software GL on a virtual display compiles shaders for seconds
  return true;
}();

// Runs pending main-loop work, including timeouts due within `ms`.
inline void pump(int ms = 0) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  do {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  } while (std::chrono::steady_clock::now() < until);
}

// Runs the main loop until every page's background reads are back (their cards filled in);
// false when they are not within `timeout_ms`.
inline bool pump_reads(int timeout_ms = 20000) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (background_reads_in_flight() > 0) {
    if (std::chrono::steady_clock::now() > until) return false;
    pump(5);
  }
  return true;
}

}  // namespace pursly::test
