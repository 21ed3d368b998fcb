#include "io/backup.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <memory>
#include <nlohmann/json.hpp>
#include <system_error>
#include <vector>

#include "io/file_io.hpp"
#include "model/json_reader.hpp"
#include "store/schema_check.hpp"
#include "util/clock.hpp"

namespace pursly {
namespace fs = std::filesystem;

namespace {

constexpr const char* kDbMember = "pursly.db";
constexpr const char* kMetaMember = "meta.json";
// A description is a few hundred bytes; anything far larger is not one of ours.
constexpr std::size_t kMaxMetaBytes = 1 << 20;
// Archives are written without ZIP64, so no database member of ours reaches 4 GiB.
constexpr std::uint64_t kMaxDatabaseBytes = std::uint64_t{4} << 30;
// The first 16 bytes of every SQLite file, its final NUL included.
constexpr char kSqliteMagic[] = "SQLite format 3";

// The incoming database is written as "<target>.restore-XXXXXX" beside the target.
constexpr const char* kRestoreInfix = ".restore-";

BackupError not_sqlite() {
  return BackupError::invalid("pursly.db is not an SQLite database");
}

BackupError errno_error(int err) {
  return BackupError::io(std::strerror(err));
}

std::string zip_error_text(int code) {
  zip_error_t e;
  zip_error_init_with_code(&e, code);
  std::string text = zip_error_strerror(&e);
  zip_error_fini(&e);
  return text;
}

fs::path folder_of(const fs::path& p) {
  return p.has_parent_path() ? p.parent_path() : fs::path(".");
}

// A file created under a fresh name (mkstemp), removed on destruction unless kept.
class UniqueFile {
 public:
  // The name is prefix + six random characters + suffix, inside `folder`.
  UniqueFile(const fs::path& folder, const std::string& prefix, const std::string& suffix) {
    std::string templ = (folder / (prefix + "XXXXXX" + suffix)).string();
    std::vector<char> buf(templ.begin(), templ.end());
    buf.push_back('\0');
    fd_ = ::mkostemps(buf.data(), static_cast<int>(suffix.size()), O_CLOEXEC);
    if (fd_ < 0) throw errno_error(errno);
    path_ = buf.data();
  }
  ~UniqueFile() {
    close_fd();
    if (!kept_) {
      std::error_code ec;
      fs::remove(path_, ec);
      // SQLite's rollback journal of a copy that VACUUM INTO did not finish.
      fs::remove(path_.string() + "-journal", ec);
    }
  }
  UniqueFile(const UniqueFile&) = delete;
  UniqueFile& operator=(const UniqueFile&) = delete;

  const fs::path& path() const { return path_; }
  int fd() const { return fd_; }
  void close_fd() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  void keep() { kept_ = true; }

 private:
  fs::path path_;
  int fd_ = -1;
  bool kept_ = false;
};

// An archive opened for reading.
class ZipReader {
 public:
  explicit ZipReader(const fs::path& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw errno_error(errno);
    int code = 0;
    za_ = zip_fdopen(fd, ZIP_CHECKCONS, &code);
    if (!za_) {
      ::close(fd);
      throw BackupError::zip(zip_error_text(code));
    }
  }
  ~ZipReader() { zip_discard(za_); }
  ZipReader(const ZipReader&) = delete;
  ZipReader& operator=(const ZipReader&) = delete;

  zip_t* get() const { return za_; }
  // The member with exactly this name (case and folders count).
  std::optional<zip_uint64_t> find(const char* name) const {
    zip_int64_t index = zip_name_locate(za_, name, ZIP_FL_ENC_RAW);
    if (index < 0) return std::nullopt;
    return static_cast<zip_uint64_t>(index);
  }

  // Decompresses a member chunk by chunk (the CRC is checked at its end); `limit` caps its size.
  template <class Sink>
  void read(zip_uint64_t index, std::string_view name, Sink&& sink, std::size_t limit = SIZE_MAX) const {
    struct FileCloser {
      void operator()(zip_file_t* f) const { zip_fclose(f); }
    };
    std::unique_ptr<zip_file_t, FileCloser> f(zip_fopen_index(za_, index, 0));
    if (!f) throw BackupError::io(zip_strerror(za_));
    std::array<char, 65536> chunk;
    std::size_t total = 0;
    for (;;) {
      zip_int64_t n = zip_fread(f.get(), chunk.data(), chunk.size());
      if (n < 0) throw BackupError::io(zip_file_strerror(f.get()));
      if (n == 0) break;
      total += static_cast<std::size_t>(n);
      if (total > limit) throw BackupError::invalid(fmt::format("{} is too large", name));
      // Checked before the bytes are handed on, so nothing beyond the limit is ever written.
      sink(chunk.data(), static_cast<std::size_t>(n));
    }
  }

 private:
  zip_t* za_ = nullptr;
};

// Printable form of a member name for messages.
std::string shown_name(std::string_view name) {
  std::string out;
  for (unsigned char c : name) out.push_back(c < 0x20 || c == 0x7f ? '?' : static_cast<char>(c));
  return out;
}

// Every member must be a plain file name: no folder part, no "." or "..". (Names that occur
// twice are already refused when the archive is opened.)
void check_member_names(const ZipReader& archive) {
  zip_int64_t count = zip_get_num_entries(archive.get(), 0);
  if (count < 0) throw BackupError::zip(zip_strerror(archive.get()));
  for (zip_int64_t i = 0; i < count; ++i) {
    const char* raw = zip_get_name(archive.get(), static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW);
    if (!raw) throw BackupError::zip(zip_strerror(archive.get()));
    std::string name = raw;
    bool plain =
        !name.empty() && name != "." && name != ".." && name.find_first_of("/\\:") == std::string::npos;
    if (!plain)
      throw BackupError::invalid(fmt::format("unsafe member name \"{}\" in backup", shown_name(name)));
  }
}

BackupMeta read_meta(const ZipReader& archive) {
  auto index = archive.find(kMetaMember);
  if (!index) throw BackupError::invalid("meta.json not found in backup");
  std::string text;
  archive.read(
      *index, kMetaMember, [&](const char* p, std::size_t n) { text.append(p, n); }, kMaxMetaBytes);
  if (!is_valid_utf8(text)) throw BackupError::io("stream did not contain valid UTF-8");
  try {
    return backup_meta_from_json(text);
  } catch (const JsonError& e) {
    throw BackupError::json(e.what());
  }
}

// Percent-encodes a path for an SQLite "file:" URI.
std::string file_uri(const fs::path& p) {
  std::string out = "file:";
  for (unsigned char c : fs::absolute(p).string()) {
    bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' ||
                 c == '-' || c == '_' || c == '.' || c == '~';
    if (plain)
      out.push_back(static_cast<char>(c));
    else
      out += fmt::format("%{:02X}", c);
  }
  return out;
}

// The restored file must be an intact SQLite database of ours that this version can open. It is
// opened read-only and immutable, so nothing is written beside it.
void check_database_file(const fs::path& file) {
  {
    char head[16] = {};
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw errno_error(errno);
    ssize_t n = ::read(fd, head, sizeof head);
    ::close(fd);
    if (n != static_cast<ssize_t>(sizeof head) || std::memcmp(head, kSqliteMagic, sizeof head) != 0)
      throw not_sqlite();
  }
  sqlite3* db = nullptr;
  std::string uri = file_uri(file) + "?immutable=1";
  int rc = sqlite3_open_v2(uri.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr);
  struct Closer {
    sqlite3* db;
    ~Closer() { sqlite3_close_v2(db); }
  } closer{db};
  auto fail = [&](std::string_view what) -> BackupError {
    return BackupError::invalid(
        fmt::format("pursly.db {}: {}", what, db ? sqlite3_errmsg(db) : sqlite3_errstr(rc)));
  };
  if (rc != SQLITE_OK) throw fail("cannot be opened");
  // A foreign file is data only: no schema code runs while it is inspected.
  Database::harden(db);

  // What it holds is looked at before anything reads a table: a view named like one of ours
  // could run anything, a trigger would run later in the live file.
  const ForeignSchema schema = inspect_foreign_schema(db);
  if (schema.problem) throw BackupError::invalid("pursly.db " + *schema.problem);
  if (schema.version < 0)
    throw BackupError::invalid(fmt::format("pursly.db has an invalid schema version {}", schema.version));
  if (schema.version > kSchemaVersion)
    throw BackupError::invalid(
        fmt::format("pursly.db has schema version {}, newer than this version can open ({})", schema.version,
                    kSchemaVersion));

  std::string verdict;
  try {
    Statement st(db, "PRAGMA integrity_check");
    if (st.step() && !st.is_null(0)) verdict = st.get_text(0);
  } catch (const DatabaseError& e) {
    throw BackupError::invalid(fmt::format("pursly.db is not a valid SQLite database: {}", e.what()));
  }
  if (verdict != "ok") throw BackupError::invalid("pursly.db failed its integrity check");
}

// Runs VACUUM INTO on the connection: a compact, consistent copy including what the write-ahead
// log still holds. The target must be missing or empty.
void vacuum_into(const Database& db, const fs::path& target) {
  try {
    db.prepare("VACUUM INTO ?1").bind_all(target.string()).run();
  } catch (const DatabaseError& e) {
    throw BackupError::database(e.what());
  }
}

// True when both name the same file, or would once created.
bool same_file(const fs::path& a, const fs::path& b) {
  std::error_code ec;
  if (fs::equivalent(a, b, ec)) return true;
  auto ca = fs::weakly_canonical(fs::absolute(a), ec);
  if (ec) return false;
  auto cb = fs::weakly_canonical(fs::absolute(b), ec);
  return !ec && ca == cb;
}

void fsync_folder(const fs::path& folder) {
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

void remove_if_present(const fs::path& p) {
  if (::unlink(p.c_str()) != 0 && errno != ENOENT) throw errno_error(errno);
}

// The uncompressed size the archive states for a member.
std::uint64_t stated_size(const ZipReader& archive, zip_uint64_t index) {
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat_index(archive.get(), index, 0, &st) != 0) throw BackupError::zip(zip_strerror(archive.get()));
  if (!(st.valid & ZIP_STAT_SIZE)) throw BackupError::invalid("pursly.db has no stated size");
  return st.size;
}

void check_room_for(std::uint64_t size, const fs::path& folder) {
  if (size >= kMaxDatabaseBytes)
    throw BackupError::invalid(fmt::format("pursly.db states {} bytes, more than a backup can hold", size));
  struct statvfs vfs {};
  if (::statvfs(folder.c_str(), &vfs) != 0) throw errno_error(errno);
  const std::uint64_t free = static_cast<std::uint64_t>(vfs.f_bavail) * vfs.f_frsize;
  if (size > free)
    throw BackupError::invalid(
        fmt::format("pursly.db states {} bytes, more than the {} bytes free in the data folder", size, free));
}

std::int64_t count_rows(const Database& db, const char* sql) {
  auto st = db.prepare(sql);
  if (!st.step()) throw DatabaseError::no_row();
  return st.get_int64(0);
}

}  // namespace

std::string backup_file_name(Date date) {
  return fmt::format("pursly-backup-{}.pursly", format_date(date));
}

std::string backup_meta_to_json(const BackupMeta& meta) {
  nlohmann::ordered_json j;
  j["app_version"] = meta.app_version;
  j["schema_version"] = meta.schema_version;
  j["export_date"] = meta.export_date;
  j["transaction_count"] = meta.transaction_count;
  j["category_count"] = meta.category_count;
  return j.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

BackupMeta backup_meta_from_json(std::string_view text) {
  JsonValue root = parse_json_document(text);
  BackupMeta meta;
  auto read_field = [&](std::size_t k, const JsonValue& v) {
    switch (k) {
      case 0:
        meta.app_version = json_string(v);
        break;
      case 1:
        meta.schema_version = json_i32(v);
        break;
      case 2:
        meta.export_date = json_string(v);
        break;
      case 3:
        meta.transaction_count = json_i64(v);
        break;
      case 4:
        meta.category_count = json_i64(v);
        break;
    }
  };
  if (root.is_array()) {
    const auto& items = root.items();
    for (std::size_t k = 0; k < items.size() && k < 5; ++k) read_field(k, items[k]);
    if (items.size() < 5)
      json_fail(root.close(),
                fmt::format("invalid length {}, expected struct BackupMeta with 5 elements", items.size()));
    if (items.size() > 5) json_fail(items[5].begin(), "trailing characters");
    return meta;
  }
  static constexpr JsonField kFields[] = {{"app_version", true},
                                          {"schema_version", true},
                                          {"export_date", true},
                                          {"transaction_count", true},
                                          {"category_count", true}};
  json_read_fields(root, "BackupMeta", kFields, read_field);
  return meta;
}

BackupMeta create_backup(const Database& db, const fs::path& dest) {
  if (!db.is_open()) throw BackupError::database("database is closed");
  const fs::path& live = db.path();
  for (const char* companion : {"", "-wal", "-shm", "-journal"}) {
    if (same_file(dest, fs::path(live.string() + companion)))
      throw BackupError::invalid("the destination is the open database");
  }

  // The copy goes to a fresh name beside dest, so no file left from earlier can block it.
  UniqueFile copy(folder_of(dest), dest.stem().string() + "-", ".tmp.db");
  copy.close_fd();
  vacuum_into(db, copy.path());

  BackupMeta meta;
  try {
    meta.transaction_count = count_rows(db, "SELECT COUNT(*) FROM transactions");
    meta.category_count = count_rows(db, "SELECT COUNT(*) FROM categories");
    meta.schema_version = db.get_schema_version();
  } catch (const DatabaseError& e) {
    throw BackupError::database(e.what());
  }
  meta.app_version = std::string(kBackupAppVersion);
  meta.export_date = format_local_datetime(clock().now_local(), true);
  std::string meta_text;
  try {
    meta_text = backup_meta_to_json(meta);
  } catch (const nlohmann::json::exception& e) {
    throw BackupError::json(e.what());
  }

  // libzip writes the archive under a temporary name and renames it onto dest when closing,
  // so a failed write leaves dest as it was.
  int code = 0;
  zip_t* za = zip_open(dest.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
  if (!za) throw BackupError::io(zip_error_text(code));
  auto fail = [&]() -> BackupError {
    BackupError e = BackupError::zip(zip_strerror(za));
    zip_discard(za);
    return e;
  };
  const std::time_t now = std::chrono::system_clock::to_time_t(clock().now_utc());
  auto add = [&](const char* name, zip_source_t* src) {
    if (!src) throw fail();
    zip_int64_t index = zip_file_add(za, name, src, ZIP_FL_ENC_UTF_8);
    if (index < 0) {
      zip_source_free(src);
      throw fail();
    }
    auto i = static_cast<zip_uint64_t>(index);
    if (zip_set_file_compression(za, i, ZIP_CM_DEFLATE, 0) != 0 || zip_file_set_mtime(za, i, now, 0) != 0)
      throw fail();
  };
  add(kDbMember, zip_source_file(za, copy.path().c_str(), 0, -1));
  add(kMetaMember, zip_source_buffer(za, meta_text.data(), meta_text.size(), 0));
  if (zip_close(za) != 0) throw fail();
  return meta;
}

BackupMeta read_backup_meta(const fs::path& backup) {
  ZipReader archive(backup);
  return read_meta(archive);
}

RestoreResult restore_backup(const fs::path& backup, Database& live) {
  if (!live.is_open()) throw BackupError::database("database is closed");
  const fs::path target = live.path();
  const fs::path folder = folder_of(target);

  // 1. The archive, checked whole before anything is touched.
  ZipReader archive(backup);
  BackupMeta meta = read_meta(archive);
  check_member_names(archive);
  auto db_member = archive.find(kDbMember);
  if (!db_member) throw BackupError::invalid("pursly.db not found in backup");

  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) throw BackupError::io(ec.message());

  // The stated size is refused before anything is written when it cannot be ours or cannot fit,
  // and the writing stops as soon as the bytes pass it.
  const std::uint64_t stated = stated_size(archive, *db_member);
  check_room_for(stated, folder);

  // The new file is written beside the target, so the final rename stays on one file system.
  UniqueFile incoming(folder, target.filename().string() + kRestoreInfix, "");
  std::size_t written = 0;
  archive.read(
      *db_member, kDbMember,
      [&](const char* p, std::size_t n) {
        // A member that does not start like an SQLite file is not read any further.
        if (written < sizeof kSqliteMagic) {
          const std::size_t k = std::min(n, sizeof kSqliteMagic - written);
          if (std::memcmp(p, kSqliteMagic + written, k) != 0) throw not_sqlite();
        }
        written += n;
        while (n > 0) {
          ssize_t w = ::write(incoming.fd(), p, n);
          if (w < 0) {
            if (errno == EINTR) continue;
            throw errno_error(errno);
          }
          p += w;
          n -= static_cast<std::size_t>(w);
        }
      },
      static_cast<std::size_t>(stated));
  if (::fsync(incoming.fd()) != 0) throw errno_error(errno);
  incoming.close_fd();
  check_database_file(incoming.path());

  // 2. The live connection must be idle so that closing it really closes the file.
  sqlite3* handle = live.handle();
  if (sqlite3_next_stmt(handle, nullptr) != nullptr || sqlite3_get_autocommit(handle) == 0)
    throw BackupError::database("the database is busy: a statement or transaction is still open");

  // 3. A copy of what is about to be replaced.
  UniqueFile safety(
      folder, fmt::format("{}-before-restore-{}-", target.stem().string(), format_date(clock().today())),
      target.extension().string());
  safety.close_fd();
  vacuum_into(live, safety.path());
  safety.keep();

  // The restored file keeps the permissions of the one it replaces.
  struct stat st {};
  if (::stat(target.c_str(), &st) == 0) ::chmod(incoming.path().c_str(), st.st_mode & 07777);

  // 4. Swap: close, drop the old log and index so nothing of the old database is replayed onto
  // the new one, then rename the new file into place.
  live.close();
  remove_if_present(target.string() + "-wal");
  remove_if_present(target.string() + "-shm");
  if (::rename(incoming.path().c_str(), target.c_str()) != 0) throw errno_error(errno);
  incoming.keep();
  fsync_folder(folder);
  return {meta, safety.path()};
}

std::vector<fs::path> remove_stale_restore_files(const fs::path& target) {
  std::vector<fs::path> removed;
  const std::string prefix = target.filename().string() + kRestoreInfix;
  std::error_code ec;
  fs::directory_iterator it(folder_of(target), ec);
  if (ec) return removed;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const std::string name = it->path().filename().string();
    // Exactly the names mkstemp gives: the prefix and six letters or digits.
    if (name.size() != prefix.size() + 6 || !name.starts_with(prefix)) continue;
    if (!std::all_of(name.begin() + static_cast<std::ptrdiff_t>(prefix.size()), name.end(),
                     [](unsigned char c) { return std::isalnum(c) != 0; }))
      continue;
    std::error_code kind;
    if (!it->is_regular_file(kind) || it->is_symlink(kind)) continue;
    if (fs::remove(it->path(), kind)) removed.push_back(it->path());
  }
  return removed;
}

}  // namespace pursly
