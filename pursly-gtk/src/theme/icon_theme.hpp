#pragma once
// The app's line-art icons made to fit the light or dark appearance, and tinted copies of any of
// them in a given colour. Copies live in a cache folder on the icon theme's search path.
// UI thread only.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pursly {

// Stroke colour the icon files are drawn with, and the one the dark appearance uses.
inline constexpr std::string_view kLightStroke = "#222222";
inline constexpr std::string_view kDarkStroke = "#f7f7f7";

// "<user cache dir>/pursly/themed-icons". Neither checks nor creates anything.
std::filesystem::path cache_icon_dir();
// The folder holding the app's icon SVGs, or nothing when none of its candidates exists.
std::optional<std::filesystem::path> source_icon_dir();

// Builds the themed set for the current appearance, puts the icon root and then the cache folder
// on the display's icon theme search path and follows later appearance changes. Called once.
void setup_themed_icons();
// Adds a folder to the icon theme's search path ahead of the cache folder. Of two folders holding
// the same icon, GTK takes it from the later one, so the recoloured copies must come last.
void add_icon_search_path(const std::filesystem::path& folder);
// (Re)writes the themed set in the dark (true) or light (false) stroke colour unless its stamp
// says it is current; true when it wrote it.
bool generate_themed_icons(bool dark);
// "<cache folder>/themed-set.stamp": what the themed set there was written from.
std::filesystem::path themed_set_stamp_file();
// Whether start-up may leave writing the themed set until the window is shown: for the light
// appearance, which the sources are drawn in, when no set (of another appearance) is there yet.
bool defer_themed_set(const std::filesystem::path& stamp_file, bool dark);

// Name of a copy of `icon_name` whose strokes are drawn in `color` ("#e74c3c" or "e74c3c"),
// making the copy when needed. Gives `icon_name` back unchanged when no copy can be made,
// including when the name or the colour is not well-formed.
std::string get_tinted_icon_name(std::string_view icon_name, std::string_view color);

// Every "tabler-" icon of the source folder, sorted; empty when there is no source folder.
std::vector<std::string> list_tabler_icons();

// --- the same services over explicit folders (the functions above pass the real ones) ---

// Writes the themed set of `source` into `output` unless `stamp_file` says the set there is
// already current for this source and colour. Gives true when it wrote the set.
bool write_themed_set(const std::filesystem::path& source, const std::filesystem::path& output,
                      const std::filesystem::path& stamp_file, bool dark);
// get_tinted_icon_name with the source folder (or none) and the output folder given.
std::string tinted_icon_in(const std::optional<std::filesystem::path>& source,
                           const std::filesystem::path& output, std::string_view icon_name,
                           std::string_view color);
std::vector<std::string> list_tabler_icons_in(const std::filesystem::path& source);
// The themed and tinted copies' folder: <cache>/hicolor/scalable/actions.
std::filesystem::path themed_output_dir();

// --- pure helpers (no display, no files) ---

// Replaces every stroke="#222222", then every stroke="#f7f7f7", by stroke="<color>".
std::string recolor_svg(std::string_view svg, std::string_view color);
// An icon name made of a-z, 0-9 and '-' only (and not empty).
bool is_valid_icon_name(std::string_view name);
// A colour with any number of leading '#' followed by exactly six hex digits; gives the six
// digits as written, or nothing.
std::optional<std::string> normalize_hex_color(std::string_view color);

}  // namespace pursly
