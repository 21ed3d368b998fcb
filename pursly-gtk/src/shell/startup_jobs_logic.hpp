#pragma once
// What start-up does with the stored data and what it tells the user, without any widget: the
// decisions (summary due, bill in its reminder window, backup reminder), the texts, and the two
// groups of jobs driven through small seams so they run against a real database in tests.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "io/auto_backup.hpp"
#include "services/notifications.hpp"
#include "services/recurring.hpp"
#include "store/database.hpp"
#include "util/dates.hpp"

namespace pursly {

class RateFetcher;

namespace startup {

inline constexpr std::int64_t kDaySeconds = 86'400;
inline constexpr std::int64_t kWeekSeconds = 604'800;
inline constexpr std::int64_t kThirtyDaysSeconds = 2'592'000;
inline constexpr int kBillLookaheadDays = 14;
inline constexpr std::int64_t kBackupReminderMinTransactions = 50;  // more than this many
// Past this many generated transactions one notification with the count replaces the single ones.
inline constexpr std::size_t kMaxSingleRecurringNotices = 5;

// The application's own notifications: sending again under the same id replaces the earlier one.
class InAppNotifier {
 public:
  virtual ~InAppNotifier() = default;
  virtual void send(std::string_view id, std::string_view title, std::string_view body) const = 0;
};

// One toast of the notices after the window; no timeout: the toolkit's default.
struct Toast {
  std::string title;
  std::optional<unsigned> timeout_seconds;
  bool operator==(const Toast&) const = default;
};

// One run of the notification command.
struct CommandNotice {
  std::string title;
  std::string body;
  std::string urgency;
  bool operator==(const CommandNotice&) const = default;
};

// --- decisions ---

// The monthly summary is due unless the stored date parses and lies less than a week before
// `today` (a date in the future counts as recent).
bool digest_due(const std::optional<std::string>& last_digest_date, Date today);
// The date side of the backup reminder: no date, no readable date, or one 30 days or more ago.
bool backup_overdue(const std::optional<std::string>& last_backup_date, Date today);
// The whole reminder: overdue and more than 50 stored transactions (no count: no reminder).
bool backup_reminder_due(const std::optional<std::string>& last_backup_date, Date today,
                         std::optional<std::int64_t> transaction_count);
// Whole days from today to the bill's date, cut toward zero.
std::int64_t days_until(Date today, Date due);
bool bill_in_reminder_window(std::int64_t days_until_due, int reminder_days);
// Days after today up to the month's last day (0 on the last day).
unsigned days_left_in_month(Date today);

// --- texts ---

std::string recurring_notice_body(const recurring::GeneratedInfo& info);
// The notification-command runs for the generated transactions: one each, or past five one with
// the count.
std::vector<CommandNotice> recurring_notices(const std::vector<recurring::GeneratedInfo>& generated);
std::string digest_body(double spent, double earned, std::string_view currency);
std::string budget_alert_body(unsigned threshold, std::string_view category, double spent, double budget,
                              std::string_view currency, unsigned days_left);
std::string budget_notification_id(Id category_id, unsigned threshold);
std::string bill_body(std::string_view title, double amount, std::string_view currency, std::int64_t days);
std::string added_recurring_text(std::size_t count);
// "Auto-backup saved as {}" with the new copy's file name.
std::string auto_backup_text(const std::filesystem::path& path);
// The start-up copy failed (it was removed again): "Auto-backup error: {}".
std::string auto_backup_error_text(std::string_view error);
// Shown while the start-up copy runs.
extern const char* const kAutoBackupBusyText;

// A message window of start-up: what was found in the data folder and what was done about it.
struct Message {
  std::string heading;
  std::string body;
  bool operator==(const Message&) const = default;
};
Message foreign_log_message(const std::filesystem::path& db_file, const std::filesystem::path& moved_to);
Message read_only_message(const std::filesystem::path& db_file);
// Which automatic copy to go back to and how, the same whether the damaged file still opened or not.
std::string damaged_copy_advice(const std::filesystem::path& db_file,
                                const std::optional<std::filesystem::path>& newest_copy,
                                const std::filesystem::path& backup_folder);
Message damaged_message(const std::filesystem::path& db_file, std::string_view problem,
                        const std::optional<std::filesystem::path>& newest_copy,
                        const std::filesystem::path& backup_folder);
// The refusal of a file that cannot be opened as a database at all.
std::string damaged_start_line(const std::filesystem::path& db_file, std::string_view problem,
                               const std::optional<std::filesystem::path>& newest_copy,
                               const std::filesystem::path& backup_folder);
std::string achievement_text(std::string_view name);
std::string insights_text(std::size_t count);
extern const char* const kBackupReminderText;

// --- the jobs ---

// Before the window: resume paused rules, catch up the recurring transactions, and send the
// recurring, summary, budget and bill notifications. Every failing read counts as empty and every
// failing write is ignored; nothing throws. `fetcher` stands in for the rate endpoints (tests).
recurring::CatchUpResult run_jobs_before_window(const Database& db, const InAppNotifier& in_app,
                                                const Notifier& command, const RateFetcher* fetcher = nullptr);

struct NoticeSeams {
  std::function<void(const Toast&)> toast;
  const InAppNotifier* in_app = nullptr;
  // The automatic backup when one is due: the new file's path, else nothing.
  std::function<std::optional<std::filesystem::path>()> auto_backup;
};

// After the window, in order: the generated-transactions toast and notification, the automatic
// backup, the backup reminder, achievements, spending insights. Nothing throws.
void run_notices_after_window(const Database& db, std::size_t generated, const NoticeSeams& seams);
// The same in two halves around an automatic copy made elsewhere (a worker): the
// generated-transactions notices, then the copy's toast and the rest, which read what the copy
// stored (the reminder reads its date).
void run_notices_before_backup(std::size_t generated, const NoticeSeams& seams);
void run_notices_after_backup(const Database& db, const AutoBackupOutcome& backup, const NoticeSeams& seams);

}  // namespace startup
}  // namespace pursly
