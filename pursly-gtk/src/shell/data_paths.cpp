/*
 * Joins both paths from GLib's user data directory on each call, creating nothing on disk.
 */
#include "shell/data_paths.hpp"

#include <glib.h>

namespace pursly {

std::filesystem::path app_data_dir() { return std::filesystem::path(g_get_user_data_dir()) / "pursly"; }
std::filesystem::path database_path() { return app_data_dir() / "pursly.db"; }

}  // namespace pursly
