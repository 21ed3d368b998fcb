#pragma once
// Where the application finds its resources and keeps its data.
#include <filesystem>
#include <optional>
#include <span>

namespace pursly {

// The "pursly" folder under the user's data directory.
std::filesystem::path app_data_dir();
// The database file in it.
std::filesystem::path database_path();

// Folder of the running executable; "." when it cannot be determined or has no parent.
std::filesystem::path exe_dir();
// The first candidate that exists (any kind of entry, links followed), or nothing.
std::optional<std::filesystem::path> first_existing(std::span<const std::filesystem::path> candidates);

// Font folder: <exe>/../share/fonts, else <exe>/../../pursly-gtk/data/fonts.
std::optional<std::filesystem::path> font_dir();
// Application icon folder: <exe>/../../pursly-gtk/data/icons, else <exe>/../share/icons.
std::optional<std::filesystem::path> app_icon_dir();

}  // namespace pursly
