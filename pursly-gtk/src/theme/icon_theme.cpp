/*
 * Recolours the app's line-art SVGs for the light or dark appearance and makes single tinted
 * copies on request, all written to a cache folder that GTK searches for icons. Set-up brings the
 * themed set up to date, extends the search path and connects the dark-mode handler, which runs
 * the same refresh again. A stamp file records what the set was written from, so an unchanged set
 * is not rewritten. Writes made once the search path is in use are followed by a rescan.
 */
#include "theme/icon_theme.hpp"

#include <adwaita.h>
#include <glib.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <system_error>

#include "theme/data_paths.hpp"

namespace pursly {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kSymbolic = "-symbolic";
constexpr std::string_view kSvg = ".svg";

bool ends_with(std::string_view s, std::string_view tail) { return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail; }

// Gives nothing when the file cannot be opened, fails while being read or is not valid UTF-8. An
// empty file gives an empty string.
std::optional<std::string> read_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream buf;
  buf << in.rdbuf();
  if (in.bad()) return std::nullopt;
  std::string text = std::move(buf).str();
  if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) return std::nullopt;
  return text;
}

// Writes through a temporary file and a rename, so the icon theme never sees half a file.
bool write_text(const fs::path& p, std::string_view text) {
  fs::path tmp = p;
  tmp += ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    if (!out) return false;
  }
  std::error_code ec;
  fs::rename(tmp, p, ec);
  if (ec) {
    fs::remove(tmp, ec);
    return false;
  }
  return true;
}

// The search resumes after the inserted text, so a replacement equal to the searched text, as when
// recolouring light strokes to light, does not loop for ever.
void replace_all(std::string& s, std::string_view from, std::string_view to) {
  for (std::size_t pos = s.find(from); pos != std::string::npos; pos = s.find(from, pos + to.size()))
    s.replace(pos, from.size(), to);
}

// A source file name that belongs to the themed set.
bool is_themed_source_name(std::string_view name) {
  // Symbolic icons are left out because GTK recolours those itself.
  return name.size() >= 4 && name.find(kSymbolic) == std::string_view::npos && ends_with(name, kSvg);
}

struct SourceEntry {
  std::string name;
  fs::path path;
};

// The themed set's members in listing order, or nothing when the folder cannot be listed.
std::optional<std::vector<SourceEntry>> themed_sources(const fs::path& source) {
  std::error_code ec;
  fs::directory_iterator it(source, ec);
  if (ec) return std::nullopt;
  std::vector<SourceEntry> out;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    std::string name = it->path().filename().string();
    if (!g_utf8_validate(name.data(), static_cast<gssize>(name.size()), nullptr)) continue;
    if (!is_themed_source_name(name)) continue;
    out.push_back({std::move(name), it->path()});
  }
  return out;
}

// FNV-1a over the source folder, the colour and each file's name, size and change time: cheap to
// compute at every start, and different whenever the set or the colour changes.
std::string themed_set_stamp(const fs::path& source, const std::vector<SourceEntry>& entries,
                             std::string_view color) {
  std::uint64_t h = 1469598103934665603ULL;
  auto mix = [&h](std::string_view bytes) {
    for (unsigned char c : bytes) {
      h ^= c;
      h *= 1099511628211ULL;
    }
    // A 0xff byte ends each field. UTF-8 text never holds that byte, so the names "ab" and "c"
    // hash differently from "a" and "bc".
    h ^= 0xff;
    h *= 1099511628211ULL;
  };
  std::error_code ec;
  mix(fs::weakly_canonical(source, ec).string());
  mix(color);
  // Listing order is unspecified, so the entries are hashed in name order to keep the stamp
  // stable.
  std::vector<const SourceEntry*> sorted;
  for (const auto& e : entries) sorted.push_back(&e);
  std::sort(sorted.begin(), sorted.end(), [](auto* a, auto* b) { return a->name < b->name; });
  for (const auto* e : sorted) {
    mix(e->name);
    std::error_code sec;
    const auto size = fs::file_size(e->path, sec);
    mix(std::to_string(sec ? 0 : size));
    const auto mtime = fs::last_write_time(e->path, sec);
    mix(std::to_string(sec ? 0 : mtime.time_since_epoch().count()));
  }
  char buf[17];
  std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(h));
  return buf;
}

// Sets the search path to the value it already has, which makes GTK drop what it knows and read
// the folders again. The array is a copy owned here, hence the free.
void rescan_icon_theme() {
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return;
  GtkIconTheme* theme = gtk_icon_theme_get_for_display(display);
  char** path = gtk_icon_theme_get_search_path(theme);
  gtk_icon_theme_set_search_path(theme, path);
  g_strfreev(path);
}

// Brings the themed copies to the given appearance, now or, on a first light start, once idle.
void refresh_themed_set(bool dark) {
  if (defer_themed_set(themed_set_stamp_file(), dark)) {
    // The sources are drawn for the light appearance: the window shows right without the copies,
    // so a first start writes them once it is on screen.
    g_idle_add_full(
        G_PRIORITY_LOW,
        [](gpointer) -> gboolean {
          // The appearance is read again because it can change before the idle call runs. If it
          // turned dark meanwhile, the change handler has already refreshed the set, so a matching
          // stamp avoids a second write.
          const bool dark_now = adw_style_manager_get_dark(adw_style_manager_get_default());
          if (generate_themed_icons(dark_now)) rescan_icon_theme();
          return G_SOURCE_REMOVE;
        },
        nullptr, nullptr);
  } else {
    // Copies of another appearance would show until rewritten: they are put right first. A
    // current set (its stamp matches) is left as it is.
    generate_themed_icons(dark);
  }
}

void on_dark_changed(AdwStyleManager* manager, GParamSpec*, gpointer) {
  refresh_themed_set(adw_style_manager_get_dark(manager));
  rescan_icon_theme();
}

}  // namespace

// For the dark colour the first pass turns #222222 into #f7f7f7 and the second replaces that by
// itself; for #e74c3c both kinds of stroke end up as #e74c3c. Only this exact spelling of the
// attribute matches.
std::string recolor_svg(std::string_view svg, std::string_view color) {
  std::string out(svg);
  const std::string target = "stroke=\"" + std::string(color) + "\"";
  replace_all(out, "stroke=\"#222222\"", target);
  replace_all(out, "stroke=\"#f7f7f7\"", target);
  return out;
}

// With no slash or dot allowed, a name is a single path component and cannot lead out of the icon
// folder.
bool is_valid_icon_name(std::string_view name) {
  if (name.empty()) return false;
  return std::all_of(name.begin(), name.end(),
                     [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'; });
}

// Letter case is kept: "##E74C3C" gives "E74C3C", while "#fff" gives nothing because only three
// digits remain.
std::optional<std::string> normalize_hex_color(std::string_view color) {
  while (!color.empty() && color.front() == '#') color.remove_prefix(1);
  if (color.size() != 6) return std::nullopt;
  for (char c : color)
    if (!g_ascii_isxdigit(c)) return std::nullopt;
  return std::string(color);
}

fs::path cache_icon_dir() { return fs::path(g_get_user_cache_dir()) / "pursly" / "themed-icons"; }

// hicolor is the theme GTK falls back to, so icons under this layout are found whichever theme is
// active.
fs::path themed_output_dir() { return cache_icon_dir() / "hicolor" / "scalable" / "actions"; }

std::optional<fs::path> source_icon_dir() {
  const fs::path exe = exe_dir();
  const std::array<fs::path, 3> candidates{exe / "../../pursly-gtk/data/icons/hicolor/scalable/actions",
                                           exe / "../share/icons/hicolor/scalable/actions",
                                           fs::path("/usr/share/icons/hicolor/scalable/actions")};
  return first_existing(candidates);
}

bool write_themed_set(const fs::path& source, const fs::path& output, const fs::path& stamp_file, bool dark) {
  const std::string_view color = dark ? kDarkStroke : kLightStroke;
  auto entries = themed_sources(source);
  if (!entries) return false;

  const std::string stamp = themed_set_stamp(source, *entries, color);
  if (read_text(stamp_file) == stamp) {
    // The stamp describes the sources only, so copies deleted from the cache are noticed by
    // looking for each one.
    const bool all_there = std::all_of(entries->begin(), entries->end(), [&](const SourceEntry& e) {
      std::error_code ec;
      return fs::exists(output / e.name, ec);
    });
    if (all_there) return false;
  }

  std::error_code ec;
  fs::create_directories(output, ec);
  bool complete = true;
  for (const auto& e : *entries) {
    std::error_code cec;
    // Following links here turns an icon that is an alias into a regular copy under its own name.
    const fs::path real = fs::canonical(e.path, cec);
    if (cec) continue;
    auto text = read_text(real);
    if (!text) continue;
    if (!write_text(output / e.name, recolor_svg(*text, color))) complete = false;
  }
  // A stamp only for a set that was written whole, so a failed write is retried next time.
  if (complete) {
    fs::create_directories(stamp_file.parent_path(), ec);
    write_text(stamp_file, stamp);
  }
  return true;
}

fs::path themed_set_stamp_file() {
  return cache_icon_dir() / "themed-set.stamp";
}

bool generate_themed_icons(bool dark) {
  const auto source = source_icon_dir();
  if (!source) return false;
  return write_themed_set(*source, themed_output_dir(), themed_set_stamp_file(), dark);
}

bool defer_themed_set(const fs::path& stamp_file, bool dark) {
  std::error_code ec;
  return !dark && !fs::exists(stamp_file, ec);
}

std::string tinted_icon_in(const std::optional<fs::path>& source, const fs::path& output,
                           std::string_view icon_name, std::string_view color) {
  const std::string plain(icon_name);
  // Names and colours often come from the database: only well-formed ones build a path or SVG.
  if (!is_valid_icon_name(icon_name)) return plain;
  const auto hex = normalize_hex_color(color);
  if (!hex) return plain;

  // For "tabler-home" and "#e74c3c" this is "tabler-home-e74c3c". The colour is part of the name,
  // so a copy that exists is used as it is, even without a source folder.
  const std::string tinted = plain + "-" + *hex;
  const fs::path tinted_file = output / (tinted + ".svg");
  std::error_code ec;
  if (fs::exists(tinted_file, ec)) return tinted;
  if (!source) return plain;

  fs::path from = *source / (plain + ".svg");
  if (fs::exists(from, ec)) {
    std::error_code cec;
    fs::path real = fs::canonical(from, cec);
    if (!cec) from = std::move(real);
  } else {
    // The fallback is a copy in the output folder, which may hold dark strokes; recolor_svg
    // replaces either stroke colour, so both work.
    from = output / (plain + ".svg");
    if (!fs::exists(from, ec)) return plain;
  }
  auto text = read_text(from);
  if (!text) return plain;

  fs::create_directories(output, ec);
  write_text(tinted_file, recolor_svg(*text, "#" + *hex));
  // GTK may already have read the folders, so without this the new name might not be found yet.
  rescan_icon_theme();
  return tinted;
}

std::string get_tinted_icon_name(std::string_view icon_name, std::string_view color) {
  return tinted_icon_in(source_icon_dir(), themed_output_dir(), icon_name, color);
}

// Only file names are looked at, never contents: "tabler-home.svg" is listed as "tabler-home",
// symbolic variants are dropped, and sorting gives a fixed order whatever the listing order.
std::vector<std::string> list_tabler_icons_in(const fs::path& source) {
  std::vector<std::string> names;
  std::error_code ec;
  fs::directory_iterator it(source, ec);
  if (ec) return names;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    std::string name = it->path().filename().string();
    if (!g_utf8_validate(name.data(), static_cast<gssize>(name.size()), nullptr)) continue;
    if (name.size() < 7 || !name.starts_with("tabler-") || !ends_with(name, kSvg)) continue;
    if (name.find(kSymbolic) != std::string::npos) continue;
    while (ends_with(name, kSvg)) name.resize(name.size() - kSvg.size());
    names.push_back(std::move(name));
  }
  std::stable_sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> list_tabler_icons() {
  const auto source = source_icon_dir();
  if (!source) return {};
  return list_tabler_icons_in(*source);
}

// Rebuilds the path with the cache taken out and put back at the end: [A, cache] plus F becomes
// [A, F, cache]. Before set-up has added the cache, F simply goes last and set-up appends the
// cache after it.
void add_icon_search_path(const fs::path& folder) {
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return;
  GtkIconTheme* theme = gtk_icon_theme_get_for_display(display);
  const std::string cache = cache_icon_dir().string();
  char** old_path = gtk_icon_theme_get_search_path(theme);
  std::vector<std::string> entries;
  bool has_cache = false;
  for (char** p = old_path; p && *p; ++p) {
    if (*p == cache)
      has_cache = true;
    else
      entries.emplace_back(*p);
  }
  g_strfreev(old_path);
  entries.push_back(folder.string());
  if (has_cache) entries.push_back(cache);
  // The pointers lead into `entries`, so they are taken only once that vector has stopped growing.
  std::vector<const char*> argv;
  for (const auto& e : entries) argv.push_back(e.c_str());
  argv.push_back(nullptr);
  gtk_icon_theme_set_search_path(theme, argv.data());
}

void setup_themed_icons() {
  static bool done = false;
  if (done) return;
  done = true;
  GdkDisplay* display = gdk_display_get_default();
  if (!display) {
    std::fputs("Could not get default display\n", stderr);
    std::exit(1);
  }
  GtkIconTheme* theme = gtk_icon_theme_get_for_display(display);
  AdwStyleManager* manager = adw_style_manager_get_default();

  // Runs before the cache folder joins the search path, so copies of another appearance are put
  // right before GTK reads them from there.
  refresh_themed_set(adw_style_manager_get_dark(manager));

  if (const auto source = source_icon_dir()) {
    // Three steps up from icons/hicolor/scalable/actions is icons, the folder that holds themes
    // and so the one a search path needs.
    const fs::path root = source->parent_path().parent_path().parent_path();
    if (!root.empty()) gtk_icon_theme_add_search_path(theme, root.c_str());
  }
  // Last, so its recoloured copies win over the source icons of the same name.
  gtk_icon_theme_add_search_path(theme, cache_icon_dir().c_str());
  g_signal_connect(manager, "notify::dark", G_CALLBACK(on_dark_changed), nullptr);
}

}  // namespace pursly
