/*
 * Builds the per-user data paths from GLib's user data directory and finds bundled resource
 * folders relative to the running executable, taking the first candidate on disk.
 */
#include "theme/data_paths.hpp"

#include <glib.h>

#include <array>
#include <system_error>

namespace pursly {

namespace fs = std::filesystem;

fs::path app_data_dir() { return fs::path(g_get_user_data_dir()) / "pursly"; }
fs::path database_path() { return app_data_dir() / "pursly.db"; }

fs::path exe_dir() {
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec || exe.empty()) return ".";
  fs::path dir = exe.parent_path();
  return dir.empty() ? fs::path(".") : dir;
}

// The order of the span is the preference.
std::optional<fs::path> first_existing(std::span<const fs::path> candidates) {
  for (const auto& c : candidates) {
    // A check that fails with an error counts as absent, so one unreadable candidate does not end
    // the search.
    std::error_code ec;
    if (fs::exists(c, ec)) return c;
  }
  return std::nullopt;
}

std::optional<fs::path> font_dir() {
  const fs::path exe = exe_dir();
  const std::array candidates{exe / "../share/fonts", exe / "../../pursly-gtk/data/fonts"};
  return first_existing(candidates);
}

std::optional<fs::path> app_icon_dir() {
  const fs::path exe = exe_dir();
  const std::array candidates{exe / "../../pursly-gtk/data/icons", exe / "../share/icons"};
  return first_existing(candidates);
}

}  // namespace pursly
