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
#include "store/live_file.hpp"
#include "store/schema_check.hpp"
#include "util/clock.hpp"

namespace pursly {
namespace fs = std::filesystem;

namespace {

constexpr const char* kDbMember = "pursly.db";
constexpr const char* kMetaMember = "meta.json";
// A description is a few hundred bytes; anything far larger is not one of ours.
constexpr std::size_t kMaxMetaBytes = 1 << 20;
// The database is read into memory whole, within the limit every file read whole has.
constexpr std::uint64_t kMaxDatabaseBytes = kMaxReadBytes;
// The first 16 bytes of every SQLite file, its final NUL included.
constexpr char kSqliteMagic[] = "SQLite format 3";

// The incoming database is written as "<target>.restore-XXXXXX" beside the target.
constexpr const char* kRestoreInfix = ".restore-";
// The copy a full backup packs is made as "<database>.copy-XXXXXX" beside the database.
constexpr const char* kCopyInfix = ".copy-";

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

// A file to restore from, opened without waiting on a FIFO or device.
OpenedFile open_source(const fs::path& path) {
  try {
    return open_regular_file(path, kMaxReadBytes);
  } catch (const IoError& e) {
    throw BackupError::io(e.detail());
  }
}

// An archive opened for reading.
class ZipReader {
 public:
  explicit ZipReader(const fs::path& path) : ZipReader(open_source(path)) {}
  // Takes the descriptor over.
  explicit ZipReader(OpenedFile file) {
    const int fd = file.fd;
    int code = 0;
    za_ = zip_fdopen(fd, ZIP_CHECKCONS, &code);
    if (!za_) {
      ::close(fd);
      // The library's "File already exists": two members under one name, one of which would hide
      // the other.
      if (code == ZIP_ER_EXISTS)
        throw BackupError::invalid("the archive holds two files under the same name");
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
  // Text that is no JSON at all is a damaged file; a document of the wrong shape is the reader's.
  try {
    parse_json_document(text);
  } catch (const JsonError& e) {
    throw BackupError::invalid(fmt::format("meta.json is damaged: {}", e.what()));
  }
  try {
    return backup_meta_from_json(text);
  } catch (const JsonError& e) {
    throw BackupError::json(e.what());
  }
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
  if (size > kMaxDatabaseBytes)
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

// Names a folder of this machine; a restore keeps the live file's value.
constexpr std::string_view kMachineSetting = "auto_backup_dir";

void sync_file(const fs::path& p) {
  const int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw errno_error(errno);
  const int rc = ::fsync(fd);
  const int err = errno;
  ::close(fd);
  if (rc != 0) throw errno_error(err);
}

// The archive a full backup writes. Where the file system allows, it has no name until commit()
// links it over dest; elsewhere it is a hidden file beside dest, removed unless committed.
class OutputFile {
 public:
  explicit OutputFile(const fs::path& dest) : dest_(dest) {
    fd_ = open_unnamed_file(folder_of(dest));
    if (fd_ >= 0) return;
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) throw errno_error(errno);
    named_ = std::make_unique<UniqueFile>(folder_of(dest), "." + dest.filename().string() + ".", "");
    ::fchmod(named_->fd(), 0600);
  }
  ~OutputFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  void write(const char* p, std::size_t n) {
    const int fd = this->fd();
    while (n > 0) {
      const ssize_t w = ::write(fd, p, n);
      if (w < 0) {
        if (errno == EINTR) continue;
        throw errno_error(errno);
      }
      p += w;
      n -= static_cast<std::size_t>(w);
    }
  }

  void commit() {
    if (::fsync(fd()) != 0) throw errno_error(errno);
    if (!named_) {
      if (const int err = link_unnamed_file(fd_, dest_); err != 0) throw errno_error(err);
      return;
    }
    named_->close_fd();
    if (::rename(named_->path().c_str(), dest_.c_str()) != 0) throw errno_error(errno);
    named_->keep();
  }

 private:
  int fd() const { return named_ ? named_->fd() : fd_; }

  fs::path dest_;
  int fd_ = -1;
  std::unique_ptr<UniqueFile> named_;
};

// A "%Y-%m-%d %H:%M:%S" text and nothing else (the stamp create_backup writes).
bool plain_stamp(std::string_view text) {
  static constexpr std::string_view kForm = "0000-00-00 00:00:00";
  if (text.size() != kForm.size()) return false;
  for (std::size_t i = 0; i < kForm.size(); ++i) {
    const bool digit = text[i] >= '0' && text[i] <= '9';
    if (kForm[i] == '0' ? !digit : text[i] != kForm[i]) return false;
  }
  return true;
}

// The database to restore from, held in memory, and the description that came with it.
struct Source {
  std::string bytes;
  BackupMeta meta;
};

// An archive, or a plain database copy (one that starts like an SQLite file), read whole.
Source load_source(const fs::path& path) {
  OpenedFile file = open_source(path);
  char head[16] = {};
  const ssize_t n = ::pread(file.fd, head, sizeof head, 0);
  if (n == static_cast<ssize_t>(sizeof head) && std::memcmp(head, kSqliteMagic, sizeof head) == 0) {
    Source source;
    struct stat st {};
    ::fstat(file.fd, &st);
    source.bytes.reserve(static_cast<std::size_t>(file.size));
    std::array<char, 65536> chunk;
    for (;;) {
      const ssize_t got = ::read(file.fd, chunk.data(), chunk.size());
      if (got < 0) {
        if (errno == EINTR) continue;
        const int err = errno;
        ::close(file.fd);
        throw errno_error(err);
      }
      if (got == 0) break;
      source.bytes.append(chunk.data(), static_cast<std::size_t>(got));
      if (source.bytes.size() > kMaxDatabaseBytes) {
        ::close(file.fd);
        throw BackupError::io(kTooLargeText);
      }
    }
    ::close(file.fd);
    // A plain copy has no description: the date is the file's own.
    std::tm local{};
    const std::time_t mtime = st.st_mtime;
    if (::localtime_r(&mtime, &local))
      source.meta.export_date =
          fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}", local.tm_year + 1900, local.tm_mon + 1,
                      local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    return source;
  }

  ZipReader archive(file);
  Source source;
  source.meta = read_meta(archive);
  check_member_names(archive);
  auto db_member = archive.find(kDbMember);
  if (!db_member) throw BackupError::invalid("pursly.db not found in backup");
  const std::uint64_t stated = stated_size(archive, *db_member);
  if (stated > kMaxDatabaseBytes)
    throw BackupError::invalid(fmt::format("pursly.db states {} bytes, more than a backup can hold", stated));
  source.bytes.reserve(static_cast<std::size_t>(stated));
  archive.read(
      *db_member, kDbMember,
      [&](const char* p, std::size_t len) {
        // A member that does not start like an SQLite file is not read any further.
        const std::size_t have = source.bytes.size();
        if (have < sizeof kSqliteMagic) {
          const std::size_t k = std::min(len, sizeof kSqliteMagic - have);
          if (std::memcmp(p, kSqliteMagic + have, k) != 0) throw not_sqlite();
        }
        source.bytes.append(p, len);
      },
      static_cast<std::size_t>(stated));
  if (source.bytes.size() < sizeof kSqliteMagic) throw not_sqlite();
  return source;
}

// The engine cannot read a UTF-16 file beside the UTF-8 one it builds; this program writes UTF-8
// only, so such a file is none of its copies.
void check_text_encoding(const std::string& bytes) {
  if (bytes.size() < 60) return;
  const auto at = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  const std::uint32_t encoding = (std::uint32_t{at(56)} << 24) | (std::uint32_t{at(57)} << 16) |
                                 (std::uint32_t{at(58)} << 8) | std::uint32_t{at(59)};
  if (encoding == 2 || encoding == 3)
    throw BackupError::invalid("pursly.db stores its text as UTF-16; Pursly writes only UTF-8 databases");
}

struct Counts {
  int version = 0;
  std::int64_t transactions = 0;
  std::int64_t categories = 0;
  std::int64_t left_out = 0;  // rows that referred to nothing
};

// Fills the blank database `fresh` from the foreign database `bytes`: this program's schema at
// the foreign version, the known columns of the known tables copied row by row, the migrations
// up to the current version, then every check. The foreign file is only ever read, from memory,
// on this hardened connection: none of its definitions (checks, defaults, generated columns,
// indexes, collations, triggers) runs or reaches `fresh`. The settings row `kMachineSetting`
// is never taken from it; `backup_dir` (when not empty) is stored instead.
Counts build_from(const Database& fresh, std::string& bytes, const std::optional<std::string>& backup_dir) {
  check_text_encoding(bytes);
  // A copy whose header asks for a write-ahead log is read as an ordinary file: no log comes
  // with it.
  if (bytes.size() >= 20 && bytes[18] == 2 && bytes[19] == 2) bytes[18] = bytes[19] = 1;
  sqlite3* handle = fresh.handle();
  fresh.execute_raw("ATTACH ':memory:' AS src");
  const int rc = sqlite3_deserialize(handle, "src", reinterpret_cast<unsigned char*>(bytes.data()),
                                     static_cast<sqlite3_int64>(bytes.size()),
                                     static_cast<sqlite3_int64>(bytes.size()), SQLITE_DESERIALIZE_READONLY);
  if (rc != SQLITE_OK)
    throw BackupError::invalid(fmt::format("pursly.db cannot be opened: {}", sqlite3_errstr(rc)));

  const ForeignSchema schema = inspect_foreign_schema(handle, "src");
  if (schema.problem) throw BackupError::invalid("pursly.db " + *schema.problem);
  fresh.create_schema_at(schema.version);
  const CopyPlan plan = plan_foreign_copy(handle, "src", schema.version);
  if (plan.problem) throw BackupError::invalid("pursly.db " + *plan.problem);
  {
    // A deferred transaction: BEGIN IMMEDIATE would ask the read-only foreign schema for a write
    // lock too. The file is thrown away on failure, so nothing needs rolling back by hand.
    fresh.execute_raw("BEGIN");
    for (const auto& table : plan.tables) {
      if (table.table == "schema_version") continue;  // made with the schema
      std::string columns;
      for (const auto& c : table.columns) columns += (columns.empty() ? "" : ", ") + sql_name(c);
      std::string sql =
          fmt::format("INSERT INTO main.{0} ({1}) SELECT {1} FROM src.{0}", sql_name(table.table), columns);
      if (table.table == "settings") sql += fmt::format(" WHERE key IS NOT '{}'", kMachineSetting);
      try {
        fresh.execute_raw(sql);
      } catch (const DatabaseError& e) {
        throw BackupError::invalid(
            fmt::format("pursly.db: the table \"{}\" cannot be restored: {}", table.table, e.what()));
      }
    }
    if (backup_dir && !backup_dir->empty())
      fresh.prepare("INSERT INTO settings (key, value) VALUES (?1, ?2)")
          .bind_all(kMachineSetting, *backup_dir)
          .run();
    fresh.execute_raw("COMMIT");
  }
  fresh.execute_raw("DETACH src");

  fresh.upgrade();
  Counts counts;
  counts.left_out = remove_dangling_rows(fresh);
  if (auto bad = find_invalid_value(fresh)) throw BackupError::invalid("pursly.db: " + *bad);
  if (auto problem = database_problem(handle))
    throw BackupError::invalid("pursly.db failed its integrity check: " + *problem);
  counts.version = schema.version;
  counts.transactions = count_rows(fresh, "SELECT COUNT(*) FROM transactions");
  counts.categories = count_rows(fresh, "SELECT COUNT(*) FROM categories");
  return counts;
}

// A copy of the live database beside it, named "<stem>-before-<occasion>-<date>-XXXXXX<ext>". It
// is made under a name the next start removes and linked to its kept name only once complete.
fs::path keep_safety_copy(const Database& live, const fs::path& folder,
                          std::string_view occasion = "restore") {
  const fs::path target = resolve_ledger_path(live.path());
  UniqueFile staging(folder, target.filename().string() + kRestoreInfix, "");
  staging.close_fd();
  vacuum_into(live, staging.path());
  sync_file(staging.path());
  const std::string stem =
      fmt::format("{}-before-{}-{}-", target.stem().string(), occasion, format_date(clock().today()));
  for (int attempt = 0; attempt < 100; ++attempt) {
    fs::path kept = folder / (stem + random_letters(6) + target.extension().string());
    if (::link(staging.path().c_str(), kept.c_str()) == 0) return kept;
    if (errno != EEXIST) throw errno_error(errno);
  }
  throw errno_error(EEXIST);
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

  // The archive is written to a file without a name in dest's folder and only linked into place
  // once complete, so a process killed half-way leaves nothing there.
  OutputFile out(dest);

  // The copy is made beside the database (where the next start removes what a killed process
  // left) under a fresh name, so no file left from earlier can block it.
  UniqueFile copy(folder_of(live), live.filename().string() + kCopyInfix, "");
  copy.close_fd();
  vacuum_into(db, copy.path());
  // A damaged database gives a damaged copy; that is no backup.
  if (auto problem = database_file_problem(copy.path()))
    throw BackupError::database(fmt::format("the copy failed its integrity check: {}", *problem));
  // Only what a restore takes back is a backup: the copy passes the restore's own checks. A file
  // of a newer version is beyond them and is packed as it is.
  int version = 0;
  try {
    version = db.get_schema_version();
  } catch (const DatabaseError& e) {
    throw BackupError::database(e.what());
  }
  if (version <= kSchemaVersion) {
    std::string bytes;
    try {
      bytes = read_file(copy.path());
    } catch (const IoError& e) {
      throw BackupError::io(e.detail());
    }
    std::shared_ptr<Database> scratch;
    try {
      scratch = Database::create_blank(":memory:");
      build_from(*scratch, bytes, std::nullopt);
    } catch (const DatabaseError& e) {
      throw BackupError::database(e.what());
    }
  }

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

  // libzip builds the archive in a buffer of its own, which is then written out.
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
  if (!buffer) throw BackupError::zip(zip_error_strerror(&error));
  struct BufferOwner {
    zip_source_t* src;
    ~BufferOwner() { zip_source_free(src); }
  } owner{buffer};
  zip_t* za = zip_open_from_source(buffer, ZIP_TRUNCATE, &error);
  if (!za) throw BackupError::zip(zip_error_strerror(&error));
  zip_source_keep(buffer);  // the archive's close would free it otherwise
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

  if (zip_source_open(buffer) != 0) throw BackupError::zip(zip_error_strerror(zip_source_error(buffer)));
  std::array<char, 65536> chunk;
  for (;;) {
    const zip_int64_t n = zip_source_read(buffer, chunk.data(), chunk.size());
    if (n < 0) {
      zip_source_close(buffer);
      throw BackupError::zip(zip_error_strerror(zip_source_error(buffer)));
    }
    if (n == 0) break;
    out.write(chunk.data(), static_cast<std::size_t>(n));
  }
  zip_source_close(buffer);
  out.commit();
  return meta;
}

BackupMeta read_backup_meta(const fs::path& backup) {
  ZipReader archive(backup);
  return read_meta(archive);
}

BackupMeta preview_backup(const fs::path& backup) {
  Source source = load_source(backup);
  std::shared_ptr<Database> scratch;
  try {
    scratch = Database::create_blank(":memory:");
  } catch (const DatabaseError& e) {
    throw BackupError::database(e.what());
  }
  const Counts counts = build_from(*scratch, source.bytes, std::nullopt);
  BackupMeta shown = source.meta;
  shown.schema_version = counts.version;
  shown.transaction_count = counts.transactions;
  shown.category_count = counts.categories;
  shown.left_out = counts.left_out;
  if (!plain_stamp(shown.export_date)) shown.export_date = "an unknown date";
  return shown;
}

RestoreResult restore_backup(const fs::path& backup, Database& live) {
  if (!live.is_open()) throw BackupError::database("database is closed");
  // Swapped beside the real file: a ledger that is a link stays a link to the restored file.
  const fs::path target = resolve_ledger_path(live.path());
  const fs::path folder = folder_of(target);

  // 1. The archive (or plain copy), read whole before anything is touched.
  Source source = load_source(backup);

  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) throw BackupError::io(ec.message());
  check_room_for(source.bytes.size(), folder);

  // The folder for automatic copies names this machine's disks: the live file's value stays.
  std::optional<std::string> backup_dir;
  try {
    backup_dir = live.get_setting(std::string(kMachineSetting));
  } catch (const DatabaseError& e) {
    throw BackupError::database(e.what());
  }

  // 2. A new file of this program's schema, filled with the archive's rows and checked. It is
  // written beside the target, so the final rename stays on one file system; a process killed
  // before it is renamed leaves it under a name the next start removes.
  UniqueFile incoming(folder, target.filename().string() + kRestoreInfix, "");
  incoming.close_fd();
  Counts counts;
  try {
    auto fresh = Database::create_blank(incoming.path());
    counts = build_from(*fresh, source.bytes, backup_dir ? backup_dir : std::optional<std::string>(""));
    fresh->close();
  } catch (const DatabaseError& e) {
    throw BackupError::database(e.what());
  }
  std::string().swap(source.bytes);
  sync_file(incoming.path());
  BackupMeta meta = source.meta;
  meta.schema_version = counts.version;
  meta.transaction_count = counts.transactions;
  meta.category_count = counts.categories;
  meta.left_out = counts.left_out;

  // 3. The live connection must be idle so that closing it really closes the file.
  sqlite3* handle = live.handle();
  if (sqlite3_next_stmt(handle, nullptr) != nullptr || sqlite3_get_autocommit(handle) == 0)
    throw BackupError::database("the database is busy: a statement or transaction is still open");

  // 4. A copy of what is about to be replaced, made under a name the next start removes and given
  // its kept name only once complete.
  const fs::path safety = keep_safety_copy(live, folder);

  // The restored ledger is the user's alone, like every file of the program.
  ::chmod(incoming.path().c_str(), 0600);

  // 5. Swap: close, drop the old log and index so nothing of the old database is replayed onto
  // the new one, then rename the new file into place.
  live.close();
  remove_if_present(target.string() + "-wal");
  remove_if_present(target.string() + "-shm");
  if (::rename(incoming.path().c_str(), target.c_str()) != 0) throw errno_error(errno);
  incoming.keep();
  fsync_folder(folder);
  return {meta, safety};
}

fs::path keep_copy_before(const Database& live, std::string_view occasion) {
  if (!live.is_open()) throw BackupError::database("database is closed");
  // Beside the real file, as a restore's copy is: a ledger that is a link keeps its copies there.
  return keep_safety_copy(live, folder_of(resolve_ledger_path(live.path())), occasion);
}

std::vector<fs::path> remove_stale_restore_files(const fs::path& target) {
  std::vector<fs::path> removed;
  std::error_code ec;
  fs::directory_iterator it(folder_of(target), ec);
  if (ec) return removed;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    std::string name = it->path().filename().string();
    // The rollback journal SQLite keeps beside a copy it was writing goes with it.
    if (name.ends_with("-journal")) name.resize(name.size() - 8);
    bool ours = false;
    for (const char* infix : {kRestoreInfix, kCopyInfix}) {
      const std::string prefix = target.filename().string() + infix;
      // Exactly the names mkstemp gives: the prefix and six letters or digits.
      if (name.size() != prefix.size() + 6 || !name.starts_with(prefix)) continue;
      ours = std::all_of(name.begin() + static_cast<std::ptrdiff_t>(prefix.size()), name.end(),
                         [](unsigned char c) { return std::isalnum(c) != 0; });
      if (ours) break;
    }
    if (!ours) continue;
    std::error_code kind;
    if (!it->is_regular_file(kind) || it->is_symlink(kind)) continue;
    if (fs::remove(it->path(), kind)) removed.push_back(it->path());
  }
  return removed;
}

}  // namespace pursly
