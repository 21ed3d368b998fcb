#pragma once
// The monthly report's fonts: its family's own four files set every glyph they cover, and
// fontconfig's fallback among the system's fonts supplies the rest (Hebrew, Arabic, emoji ...),
// so every name prints as typed. Other installed copies of the family are left out, so the
// document embeds exactly these files.
#include <pango/pango.h>

#include <filesystem>
#include <string>

namespace pursly {

struct ReportFonts {
  PangoFontMap* map = nullptr;
  // The same without colour fonts: cairo draws a colour glyph as a picture, which carries no
  // text, so emoji are also written in a monochrome font, unseen, for the PDF's text.
  PangoFontMap* text_map = nullptr;
  std::string family = "Liberation Sans";
};

// The four styles "LiberationSans-{Regular,Bold,Italic,BoldItalic}.ttf" of the folder over the
// system's fonts. Throws PdfError::pdf when a file is missing, unreadable or not TrueType.
ReportFonts load_fonts(const std::filesystem::path& dir);

}  // namespace pursly
