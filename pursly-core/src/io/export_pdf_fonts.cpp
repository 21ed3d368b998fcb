#include "io/export_pdf_fonts.hpp"

#include <fmt/format.h>
#include <fontconfig/fontconfig.h>
#include <pango/pangocairo.h>
#include <pango/pangofc-fontmap.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <string_view>
#include <vector>

#include "io/export_pdf.hpp"

namespace pursly {
namespace fs = std::filesystem;
namespace {

constexpr const char* kFontStyles[] = {"Regular", "Bold", "Italic", "BoldItalic"};

// Checks one style's file; its identity (device, inode, size, change time) goes into `key`.
void check_font_file(const fs::path& path, std::string_view style, std::string& key, std::string& family) {
  const std::string file = path.string();
  struct stat st {};
  if (::access(file.c_str(), R_OK) != 0 || ::stat(file.c_str(), &st) != 0)
    throw PdfError::pdf(fmt::format("cannot read font file {}: {}", file, std::strerror(errno)));
  int count = 0;
  FcPattern* pattern = FcFreeTypeQuery(reinterpret_cast<const FcChar8*>(file.c_str()), 0, nullptr, &count);
  if (!pattern) throw PdfError::pdf(fmt::format("cannot load font file {}", file));
  FcChar8* format = nullptr;
  const bool truetype = FcPatternGetString(pattern, FC_FONTFORMAT, 0, &format) == FcResultMatch &&
                        std::strcmp(reinterpret_cast<const char*>(format), "TrueType") == 0;
  FcChar8* name = nullptr;
  if (style == "Regular" && FcPatternGetString(pattern, FC_FAMILY, 0, &name) == FcResultMatch)
    family = reinterpret_cast<const char*>(name);
  FcPatternDestroy(pattern);
  if (!truetype) throw PdfError::pdf(fmt::format("not a TrueType font: {}", file));
  key +=
      fmt::format("|{}:{}:{}:{}.{}", st.st_dev, st.st_ino, st.st_size, st.st_ctim.tv_sec, st.st_ctim.tv_nsec);
}

std::string xml_text(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// Rules for the report's font set: the family's own files are kept, any other font of that
// family name is left out, and colour fonts too when `monochrome`.
std::string family_rules(const std::string& family, const std::vector<std::string>& files, bool monochrome) {
  std::string accept;
  for (const auto& file : files)
    accept +=
        fmt::format("<pattern><patelt name=\"file\"><string>{}</string></patelt></pattern>", xml_text(file));
  return fmt::format(
      "<?xml version=\"1.0\"?><fontconfig><selectfont>"
      "<acceptfont>{}</acceptfont>"
      "<rejectfont><pattern><patelt name=\"family\"><string>{}</string></patelt></pattern>{}</rejectfont>"
      "</selectfont></fontconfig>",
      accept, xml_text(family),
      monochrome ? "<pattern><patelt name=\"color\"><bool>true</bool></patelt></pattern>" : "");
}

// A font map of the family's files over the system's configuration: its font folders, aliases
// and fallback order.
PangoFontMap* font_map(const std::string& family, const std::vector<std::string>& files, bool monochrome) {
  FcConfig* config = FcInitLoadConfig();
  if (!config) throw PdfError::pdf("cannot create a font configuration");
  const std::string rules = family_rules(family, files, monochrome);
  if (!FcConfigParseAndLoadFromMemory(config, reinterpret_cast<const FcChar8*>(rules.c_str()), FcTrue) ||
      !FcConfigBuildFonts(config)) {
    FcConfigDestroy(config);
    throw PdfError::pdf("cannot create a font configuration");
  }
  for (const auto& file : files) {
    if (!FcConfigAppFontAddFile(config, reinterpret_cast<const FcChar8*>(file.c_str()))) {
      FcConfigDestroy(config);
      throw PdfError::pdf(fmt::format("cannot load font file {}", file));
    }
  }
  PangoFontMap* map = pango_cairo_font_map_new_for_font_type(CAIRO_FONT_TYPE_FT);
  if (!map || !PANGO_IS_FC_FONT_MAP(map)) {
    if (map) g_object_unref(map);
    FcConfigDestroy(config);
    throw PdfError::pdf("no FreeType font support");
  }
  pango_fc_font_map_set_config(PANGO_FC_FONT_MAP(map), config);
  FcConfigDestroy(config);  // the map holds its own reference
  return map;
}

}  // namespace

// Font maps are kept for the life of the process, one per state of a folder's files: pango 1.50
// does not release the fontconfig set of a font map it finalises, and a kept map also spares the
// next report the loading.
ReportFonts load_fonts(const fs::path& dir) {
  FcInit();
  std::string key = dir.string();
  std::string family = "Liberation Sans";
  std::vector<std::string> files;
  for (const char* style : kFontStyles) {
    fs::path path = dir / fmt::format("LiberationSans-{}.ttf", style);
    check_font_file(path, style, key, family);
    files.push_back(path.string());
  }

  static std::mutex mutex;
  static std::map<std::string, ReportFonts> loaded;
  std::lock_guard lock(mutex);
  if (auto it = loaded.find(key); it != loaded.end()) return it->second;

  PangoFontMap* map = font_map(family, files, false);
  PangoFontMap* text_map = font_map(family, files, true);
  return loaded.emplace(key, ReportFonts{map, text_map, family}).first->second;
}

}  // namespace pursly
