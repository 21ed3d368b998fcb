#include "store/database.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <system_error>

#include "store/live_file.hpp"

namespace pursly {

namespace {

// A connection with extended result codes, a wait of up to 5 s on a busy file, and hardened; the
// engine's error when the file cannot be opened.
sqlite3* open_connection(const std::filesystem::path& path, int flags) {
  sqlite3* db = nullptr;
  const int rc = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
  if (rc != SQLITE_OK) {
    std::string msg = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    int code = db ? sqlite3_extended_errcode(db) : rc;
    sqlite3_close(db);
    throw DatabaseError::engine(code, msg);
  }
  sqlite3_extended_result_codes(db, 1);
  sqlite3_busy_timeout(db, 5000);
  Database::harden(db);
  return db;
}

// "file:" URI of a path, with the characters that end or escape a URI part percent-encoded.
std::string file_uri(const std::filesystem::path& path, std::string_view query) {
  std::string uri = "file:";
  for (unsigned char c : std::filesystem::absolute(path).string()) {
    if (c == '%' || c == '?' || c == '#' || c < 0x21 || c == 0x7f)
      uri += fmt::format("%{:02X}", c);
    else
      uri.push_back(static_cast<char>(c));
  }
  return uri + "?" + std::string(query);
}

bool writable(const std::filesystem::path& p) {
  return ::access(p.c_str(), W_OK) == 0;
}

}  // namespace

bool Database::in_read_only_folder(const std::filesystem::path& path) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return false;
  const auto folder = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
  return !writable(folder);
}

std::shared_ptr<Database> Database::open(const std::filesystem::path& given) {
  // Everything beside the ledger (its log, a restore's swap) belongs beside the real file.
  const std::string text = given.string();
  const bool plain = !text.empty() && text != ":memory:" && !text.starts_with("file:");
  const std::filesystem::path path = plain ? resolve_ledger_path(given) : given;
  if (plain && in_read_only_folder(path)) return open_read_only(path);
  if (plain && path.has_parent_path()) {
    std::error_code ec;  // a failure shows up as the engine's open error below
    create_private_folders(path.parent_path(), ec);
  }
  // A new ledger is the user's alone whatever the umask; the engine gives its log and index the
  // file's own mode.
  if (plain) {
    if (const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        fd >= 0) {
      ::fchmod(fd, 0600);
      ::close(fd);
    }
  }
  // The connection is only used from the UI thread, so no per-connection mutex.
  sqlite3* db = open_connection(
      path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX);
  return finish_open(db, path);
}

std::shared_ptr<Database> Database::open_read_only(const std::filesystem::path& given) {
  const std::filesystem::path path = resolve_ledger_path(given);
  // Nothing can be made beside the file: read it as it stands, log and index included when both
  // are there, else without them (the engine would try to create them).
  std::error_code ec;
  const std::filesystem::path wal = path.string() + "-wal";
  const bool log = std::filesystem::exists(wal, ec) && std::filesystem::file_size(wal, ec) > 0 &&
                   std::filesystem::exists(path.string() + "-shm", ec);
  sqlite3* db = open_connection(file_uri(path, log ? "mode=ro" : "immutable=1"),
                                SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX);
  return finish_open(db, path);
}

std::shared_ptr<Database> Database::finish_open(sqlite3* db, const std::filesystem::path& path) {
  std::shared_ptr<Database> store(new Database(db, path));
  // Reading the version must not run anything: a view in its place could run without end.
  {
    auto kind = store->prepare("SELECT type FROM sqlite_master WHERE name = 'schema_version'");
    if (kind.step() && !kind.is_null(0) && kind.get_text(0) != "table")
      throw DatabaseError::engine(SQLITE_CORRUPT, "schema_version is a " + kind.get_text(0) + ", not a table");
  }
  try {
    store->init();
  } catch (const DatabaseError& e) {
    // A ledger that cannot be written but is up to date is read as it is, even when an index
    // the program adds at open is missing from it.
    if ((e.code() & 0xff) != SQLITE_READONLY || sqlite3_db_readonly(db, "main") != 1) throw;
    if (!store->can_prepare("SELECT version FROM schema_version")) throw;
    const int version = store->get_schema_version();
    if (version < kSchemaVersion)
      throw DatabaseError::engine(e.code(),
                                  "the file is read-only, and this version of Pursly must upgrade it before "
                                  "use: make the file and its folder writable, then start Pursly again");
    if (version != kSchemaVersion) throw;
    store->execute_raw("PRAGMA foreign_keys=ON;");
  }
  return store;
}

std::shared_ptr<Database> Database::create_blank(const std::filesystem::path& path) {
  sqlite3* db = nullptr;
  const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
  const int rc = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
  if (rc != SQLITE_OK) {
    std::string msg = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    sqlite3_close(db);
    throw DatabaseError::engine(rc, msg);
  }
  sqlite3_extended_result_codes(db, 1);
  harden(db);
  std::shared_ptr<Database> store(new Database(db, path));
  store->execute_raw("PRAGMA journal_mode=MEMORY; PRAGMA synchronous=OFF; PRAGMA foreign_keys=OFF;");
  return store;
}

std::shared_ptr<Database> Database::open_reader(const std::filesystem::path& path) {
  // One connection per thread, so no per-connection mutex here either.
  sqlite3* db = open_connection(path, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX);
  return std::shared_ptr<Database>(new Database(db, path));
}

void Database::harden(sqlite3* db) {
  // The file is data, never code: no writes to the schema table or shadow tables, and the schema
  // (views, triggers, defaults) may only call functions that are safe anywhere.
  sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
  sqlite3_db_config(db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);  // PRAGMA trusted_schema = OFF
}

std::optional<int> Database::read_schema_version(const std::filesystem::path& path) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return std::nullopt;
  // Read-only: such a connection never checkpoints or rolls anything into the file. Reading a
  // file in WAL mode makes its -wal and -shm companions; those it made are removed again.
  std::vector<std::filesystem::path> made;
  for (const char* companion : {"-wal", "-shm"}) {
    std::filesystem::path p = path.string() + companion;
    if (!std::filesystem::exists(p, ec)) made.push_back(std::move(p));
  }
  sqlite3* db = nullptr;
  const int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
  struct Closer {
    sqlite3* db;
    const std::vector<std::filesystem::path>& made;
    ~Closer() {
      sqlite3_close_v2(db);
      std::error_code ignored;
      for (const auto& p : made) {
        // A log that holds anything is left alone (nothing writes through this connection).
        const bool log = p.string().ends_with("-wal");
        if (log && std::filesystem::file_size(p, ignored) != 0) continue;
        std::filesystem::remove(p, ignored);
      }
    }
  } closer{db, made};
  if (rc != SQLITE_OK) return std::nullopt;
  harden(db);
  try {
    // Only a real table is read: a view of that name could run anything.
    Statement kind(db, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'schema_version'");
    if (!kind.step()) return std::nullopt;
    Statement st(db, "SELECT version FROM schema_version LIMIT 1");
    if (!st.step()) return 0;
    return st.get_int(0);
  } catch (const DatabaseError&) {
    return std::nullopt;
  }
}

Database::Database(sqlite3* db, std::filesystem::path path) : db_(db), path_(std::move(path)) {}

Database::~Database() { close(); }

void Database::close() {
  data_version_.reset();
  cache_.clear();
  if (db_) {
    sqlite3_close_v2(db_);
    db_ = nullptr;
  }
}

void Database::set_lock_wait(std::chrono::milliseconds wait) const {
  if (db_) sqlite3_busy_timeout(db_, static_cast<int>(wait.count()));
}

namespace {
// Denies changes to the database file; temporary tables stay writable. The engine checks it when
// a statement is prepared, and prepares every statement again once it is installed.
int deny_writes(void*, int action, const char*, const char*, const char* database, const char*) {
  switch (action) {
    case SQLITE_INSERT:
    case SQLITE_UPDATE:
    case SQLITE_DELETE:
      return database && std::string_view(database) == "temp" ? SQLITE_OK : SQLITE_DENY;
    default:
      return SQLITE_OK;
  }
}
}  // namespace

void Database::refuse_writes(bool refuse) const {
  if (db_) sqlite3_set_authorizer(db_, refuse ? deny_writes : nullptr, nullptr);
}

Statement Database::prepare(std::string_view sql) const {
  if (!db_) throw DatabaseError::engine(SQLITE_MISUSE, "database is closed");
  return Statement(db_, sql);
}

void Database::execute_raw(std::string_view sql) const {
  if (!db_) throw DatabaseError::engine(SQLITE_MISUSE, "database is closed");
  std::string text(sql);
  char* err = nullptr;
  int rc = sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &err);
  if (rc != SQLITE_OK) {
    std::string msg = err ? err : sqlite3_errmsg(db_);
    sqlite3_free(err);
    throw DatabaseError::engine(sqlite3_extended_errcode(db_), msg);
  }
}

std::int64_t Database::last_insert_rowid() const { return sqlite3_last_insert_rowid(db_); }
std::int64_t Database::changes() const { return sqlite3_changes64(db_); }

int Database::get_schema_version() const {
  auto count = prepare("SELECT COUNT(*) FROM schema_version");
  count.step();
  if (count.get_int64(0) == 0) return 0;
  auto st = prepare("SELECT version FROM schema_version LIMIT 1");
  if (!st.step()) throw DatabaseError::no_row();
  return st.get_int(0);
}

void Database::set_schema_version(int version) const {
  prepare("DELETE FROM schema_version").run();
  prepare("INSERT INTO schema_version (version) VALUES (?1)").bind_all(version).run();
}

bool Database::has_column(std::string_view table, std::string_view column) const {
  auto st = prepare("PRAGMA table_info(" + std::string(table) + ")");
  while (st.step()) {
    if (st.is_null(1)) continue;
    try {
      if (st.get_text(1) == column) return true;
    } catch (const DatabaseError&) {
      // unreadable names are skipped
    }
  }
  return false;
}

bool Database::can_prepare(std::string_view sql) const {
  try {
    prepare(sql);
    return true;
  } catch (const DatabaseError&) {
    return false;
  }
}

SqlTransaction::SqlTransaction(const Database& db) : db_(db), depth_(db.tx_depth_) {
  if (depth_ == 0) db_.execute_raw("BEGIN IMMEDIATE");
  else db_.execute_raw("SAVEPOINT pursly_sp" + std::to_string(depth_));
  ++db_.tx_depth_;
}

void SqlTransaction::commit() {
  if (done_) return;
  if (depth_ == 0) db_.execute_raw("COMMIT");
  else db_.execute_raw("RELEASE pursly_sp" + std::to_string(depth_));
  done_ = true;
  --db_.tx_depth_;
}

SqlTransaction::~SqlTransaction() {
  if (done_) return;
  --db_.tx_depth_;
  if (!db_.is_open()) return;
  try {
    if (depth_ == 0) {
      db_.execute_raw("ROLLBACK");
    } else {
      db_.execute_raw("ROLLBACK TO pursly_sp" + std::to_string(depth_));
      db_.execute_raw("RELEASE pursly_sp" + std::to_string(depth_));
    }
  } catch (const DatabaseError&) {
    // The engine may already have rolled back on its own (e.g. after a full disk).
  }
}

}  // namespace pursly
