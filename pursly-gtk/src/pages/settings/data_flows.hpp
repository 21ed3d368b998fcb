#pragma once
// The data flows of the settings page without widgets: exports, imports, the statement import,
// full backups, restores and the automatic copy made on demand. Each takes what the user chose
// and gives the text of the toast that reports the outcome. They block: the page runs them on a
// worker with a connection of its own.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "io/backup.hpp"
#include "io/export_pdf.hpp"
#include "io/import_pdf.hpp"
#include "io/import_session.hpp"
#include "model/analytics_records.hpp"
#include "store/database.hpp"
#include "util/dates.hpp"
#include "widgets/year_month.hpp"

namespace pursly::data_flows {

// What a file dialog is opened with.
struct FileRequest {
  enum class Kind { Open, Save, Folder };
  Kind kind = Kind::Open;
  std::string title;
  std::string suggested_name;  // save dialogs only
  std::string filter_name;     // none for folders
  std::string pattern;
  bool operator==(const FileRequest&) const = default;
};

// --- exports ---

enum class ExportFormat { Csv, Json, Qif, Ofx };

inline constexpr std::string_view kNoTransactionsToExport = "No transactions to export";

FileRequest export_request(ExportFormat format, Date today);
FileRequest report_request(YearMonth month);
// The figures of the preview; a failed query counts as an empty ledger.
ExportStats read_export_stats(const Database& db);
// The size of the whole export in bytes, from a sample of rows written by the format's own writer;
// 0 for an empty ledger or when the sample cannot be written.
double estimate_export_size(const Database& db, ExportFormat format, const ExportStats& stats);
// The preview's body for CSV and JSON; nothing when there is nothing to export.
std::optional<std::string> export_preview_body(const ExportStats& stats, double estimated_bytes);
// Writes every transaction in the format to `path`, replacing the file there only once the
// whole export succeeded. The toast: "Exported {} transactions to {}", "File error: {}" or the
// format's error text.
std::string run_export(const Database& db, ExportFormat format, const std::filesystem::path& path);

// The month dialog's steps and title ("March 2025").
YearMonth previous_month(YearMonth m);
YearMonth next_month(YearMonth m);
std::string month_title(YearMonth m);
// The report's currency: the base currency, "USD" when unset or unreadable.
std::string report_currency(const Database& db);
std::string run_pdf_report(const Database& db, YearMonth month, const std::filesystem::path& path,
                           const ReportOptions& options = {});

// --- imports ---

struct ImportFormat {
  std::string name;  // "CSV", "JSON", "QIF", "OFX"
  std::string pattern;
  std::string filter_name;
};
const std::vector<ImportFormat>& import_formats();
const ImportFormat* find_import_format(std::string_view name);
FileRequest import_request(const ImportFormat& format);
std::string import_choice_text(std::string_view format_name);
inline constexpr std::string_view kReplaceConfirmHeading = "Replace All Data?";
// Names everything the reset empties and what it keeps, and the folder (`ledger`'s, the home
// folder written "~") where the copy of the current data goes first.
std::string replace_confirm_body(std::string_view format_name, const std::filesystem::path& ledger,
                                 const std::filesystem::path& home);
std::string importing_text(std::string_view format_name);
// "Imported {} transaction(s) from {}", followed by the skipped records by reason when any.
std::string import_toast(const ImportResult& result, const std::filesystem::path& path);
// Runs the format's importer; `on_progress` hears it on this thread. The outcome's text, which
// after a replace also names the copy kept of the data it replaced.
std::string run_import(const Database& db, std::string_view format_name, const std::filesystem::path& path,
                       bool merge, const ImportWatch::Listener& on_progress = {});
inline constexpr std::string_view kImportedHeading = "Import Finished";
inline constexpr std::string_view kImportFailedHeading = "Import Failed";
// The heading of the dialog that shows an outcome too long for a toast.
std::string_view import_outcome_heading(std::string_view text);
// The busy line while an import runs: "Checking in.csv: 12,000 of 100,000 records".
std::string import_progress_text(const ImportProgress& p, std::string_view file_name);

// --- statement import ---

FileRequest statement_request();
// Reads the file and proposes its rows; the toast text instead when there is nothing to preview.
struct StatementRead {
  std::vector<PdfParsedRow> rows;
  std::string error;  // set when rows is empty
};
StatementRead read_statement(const std::filesystem::path& path);
std::string statement_found_text(std::size_t rows);
// "{date or No date} - {Expense|Income} {amount:.2f}".
std::string statement_row_subtitle(const PdfParsedRow& row);
// The categories a row may take: those of its type, in list order.
std::vector<Category> categories_for(TransactionType type, const std::vector<Category>& all);
// The position preselected for a row: the matching rule's category when it is in `choices`, else 0.
unsigned preselected_category(const Database& db, const PdfParsedRow& row,
                              const std::vector<Category>& choices);

struct StatementChoice {
  PdfParsedRow row;
  std::optional<Id> category_id;  // none when the row's type has no category
};
// Imports the chosen rows in one SQL transaction. "Merge" skips stored duplicates; the other
// choice inserts every row and deletes nothing. Rows without a category are left out and counted.
std::string import_statement(const Database& db, const std::vector<StatementChoice>& choices, bool merge);

// --- full backup and restore ---

FileRequest backup_request(Date today);
FileRequest restore_request();
// Writes the archive; on success stores last_backup_date. The toast.
std::string run_full_backup(const Database& db, const std::filesystem::path& path);
// What the archive or database copy would restore (its counts read from its database), or the
// toast that says why it cannot be restored.
struct RestoreCheck {
  std::optional<BackupMeta> meta;
  std::string error;
};
RestoreCheck check_restore(const std::filesystem::path& archive);
std::string restore_confirm_body(const BackupMeta& meta);
inline constexpr std::string_view kRestoredText = "Backup restored. Please restart the app.";
// Replaces the database file of `live` with the archive's or copy's (a connection of the caller's own,
// closed by a success). Empty on success, else the toast.
std::string run_restore(const std::filesystem::path& archive, Database& live);

// --- automatic copies ---

// GLib's user data folder, "pursly", "backups".
std::filesystem::path default_backup_folder();
// "Default: " and the folder automatic copies go to without a chosen one, with the home folder
// written "~" ("Default: ~/.local/share/pursly/backups" unless XDG_DATA_HOME moves it).
std::string default_backup_folder_text(const std::filesystem::path& folder,
                                       const std::filesystem::path& home);
// `path` with the home folder written "~".
std::string home_relative(const std::filesystem::path& path, const std::filesystem::path& home);
// The stored folder, or the default one's text.
std::string backup_folder_subtitle(const std::optional<std::string>& stored);
std::string last_backup_subtitle(const std::optional<std::string>& stored);
unsigned frequency_index(const std::optional<std::string>& stored);
std::string frequency_for(unsigned position);
// The spin row's value: the stored decimal number, 5 when absent or not a number.
double retention_value(const std::optional<std::string>& stored);
struct BackUpNow {
  bool ok = false;
  std::string toast;
};
// "Back Up Now": a copy in the stored or the default folder, whether or not the schedule is on.
BackUpNow back_up_now(const Database& db);

}  // namespace pursly::data_flows
