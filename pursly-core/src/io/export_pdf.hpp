#pragma once
// The monthly PDF report: totals, spending by category, the largest expenses and budget against
// spending for one month, laid out on A4 pages with the Liberation Sans family; glyphs it lacks come
// from the system's fonts.
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "store/database.hpp"

namespace pursly {

class PdfError : public std::runtime_error {
 public:
  enum class Kind { FontNotFound, Pdf, Database };

  static PdfError font_not_found() { return {Kind::FontNotFound, "Liberation Sans font not found", ""}; }
  // A font file that does not load, or the file that cannot be written.
  static PdfError pdf(std::string_view detail) { return {Kind::Pdf, "PDF error: ", detail}; }
  static PdfError database(std::string_view detail) { return {Kind::Database, "Database error: ", detail}; }

  Kind kind() const { return kind_; }
  // The cause's text without the prefix.
  const std::string& detail() const { return detail_; }

 private:
  PdfError(Kind kind, std::string_view prefix, std::string_view detail)
      : std::runtime_error(std::string(prefix) + std::string(detail)), kind_(kind), detail_(detail) {}

  Kind kind_;
  std::string detail_;
};

// "pursly-report-{:04}-{:02}.pdf", the name the export flow suggests.
std::string report_file_name(int year, unsigned month);

// Where "LiberationSans-Regular.ttf" is looked for, in this order.
std::vector<std::filesystem::path> default_report_font_dirs();

struct ReportOptions {
  // The first folder holding "LiberationSans-Regular.ttf" supplies all four styles
  // ("LiberationSans-{Regular,Bold,Italic,BoldItalic}.ttf"); the others are not tried.
  std::vector<std::filesystem::path> font_dirs = default_report_font_dirs();
};

// Writes the report of the month (1 = January) to `path`, creating or replacing it; `currency`
// follows the three summary totals. Only reads the store. The file is written under a temporary
// name beside `path` and renamed into place when complete, so on any failure (PdfError) no file
// is created and an existing file at `path` is left as it was.
void generate_monthly_report(const Database& db, int year, unsigned month, std::string_view currency,
                             const std::filesystem::path& path, const ReportOptions& options = {});

}  // namespace pursly
