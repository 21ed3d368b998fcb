#pragma once
#include <filesystem>

namespace pursly {

// The "pursly" folder under the user's data directory.
std::filesystem::path app_data_dir();
// The database file in it.
std::filesystem::path database_path();

}  // namespace pursly
