/*
 * Wraps the SQLite C API for the core's stores. prepareOwnerOnlyFile readies a private file, and
 * Database owns a serialised connection with a cache of prepared statements keyed by the address
 * of their SQL text. Statement binds values, steps and reads columns, either on a statement of its
 * own or on a cached one that it resets on destruction. Every SQLite failure becomes OvraException
 * STORAGE_FAILED through fail.
 */
#include "platform/ovra_mobile_kmp/Sqlite.hpp"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "platform/ovra_mobile_kmp/Errors.hpp"

namespace ovra_mobile_kmp::detail::sqlite {

namespace fs = std::filesystem;

void fail(const std::string& what) { throw OvraException(Errors::STORAGE_FAILED, what); }

std::string prepareOwnerOnlyFile(const std::string& path, const std::string& name) {
  std::error_code error;
  fs::path directory(path);
  if (!fs::exists(directory, error)) {
    // create_directories also gives false when another thread or process made the folder first,
    // and the is_directory check accepts that case.
    if (!fs::create_directories(directory, error) && !fs::is_directory(directory)) {
      fail("cannot create the storage directory: " + error.message());
    }
  } else if (!fs::is_directory(directory, error)) {
    fail("the storage path is not a directory");
  }
  // Also a folder that was there already: SQLite's journal beside the database takes the umask's mode.
  ::chmod(directory.c_str(), 0700);
  fs::path file = directory / name;
  // The mode applies only to a new file and is narrowed by the umask, so fchmod below sets 0600 on
  // old and new files alike.
  int descriptor = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (descriptor < 0)
    fail("cannot create the database file: " + std::error_code(errno, std::generic_category()).message());
  ::fchmod(descriptor, 0600);
  ::close(descriptor);
  return file.string();
}

Database::Database(const std::string& file) {
  int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX;
  // sqlite3_open_v2 may hand back a handle even when it fails, so that handle is closed before
  // throwing.
  if (sqlite3_open_v2(file.empty() ? ":memory:" : file.c_str(), &database_, flags, nullptr) != SQLITE_OK) {
    std::string message = database_ ? sqlite3_errmsg(database_) : "out of memory";
    sqlite3_close(database_);
    fail("cannot open the database: " + message);
  }
  sqlite3_busy_timeout(database_, 5000);
}

Database::~Database() {
  // Cached statements are finalised before the connection closes, since sqlite3_close refuses a
  // connection that still has unfinalised statements.
  for (auto& [sql, statement] : cache_) sqlite3_finalize(statement);
  sqlite3_close(database_);
}

bool Database::readOnly() const { return sqlite3_db_readonly(database_, "main") != 0; }

void Database::execute(const char* sql) {
  char* message = nullptr;
  if (sqlite3_exec(database_, sql, nullptr, nullptr, &message) != SQLITE_OK) {
    std::string text = message ? message : "unknown error";
    sqlite3_free(message);
    fail(text);
  }
}

// Errors are ignored here because rollback runs only while another exception is already
// propagating.
void Database::rollback() { sqlite3_exec(database_, "ROLLBACK", nullptr, nullptr, nullptr); }

Statement::Statement(sqlite3* database, const char* sql) : database_(database) {
  if (sqlite3_prepare_v2(database, sql, -1, &statement_, nullptr) != SQLITE_OK) {
    fail(std::string("cannot prepare a statement: ") + sqlite3_errmsg(database));
  }
}

Statement::Statement(Database& database, const char* sql, Reuse)
    : database_(database.handle()), statement_(database.cachedStatement(sql)), reused_(true) {}

Statement::~Statement() {
  // A cached statement outlives this object, so it is only reset and unbound for its next user; a
  // statement of its own is finalised.
  if (reused_) {
    sqlite3_reset(statement_);
    sqlite3_clear_bindings(statement_);
  } else {
    sqlite3_finalize(statement_);
  }
}

sqlite3_stmt* Database::cachedStatement(const char* sql) {
  std::lock_guard guard(cacheMutex_);
  auto [entry, inserted] = cache_.try_emplace(sql, nullptr);
  // When the prepare fails the entry is removed, so a null statement is never cached and the next
  // call tries again.
  if (inserted && sqlite3_prepare_v2(database_, sql, -1, &entry->second, nullptr) != SQLITE_OK) {
    cache_.erase(entry);
    fail(std::string("cannot prepare a statement: ") + sqlite3_errmsg(database_));
  }
  return entry->second;
}

Statement& Statement::bind(int index, const std::string& text) {
  // SQLITE_TRANSIENT makes SQLite copy the bytes, so the argument may end before step runs.
  check(sqlite3_bind_text(statement_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT));
  return *this;
}

Statement& Statement::bind(int index, const crypto::Bytes& bytes) {
  check(sqlite3_bind_blob(statement_, index, bytes.data(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT));
  return *this;
}

Statement& Statement::bind(int index, bool flag) {
  check(sqlite3_bind_int(statement_, index, flag ? 1 : 0));
  return *this;
}

Statement& Statement::bind(int index, std::int64_t number) {
  check(sqlite3_bind_int64(statement_, index, number));
  return *this;
}

bool Statement::step() {
  int result = sqlite3_step(statement_);
  if (result == SQLITE_ROW) return true;
  if (result == SQLITE_DONE) return false;
  fail(std::string("a statement failed: ") + sqlite3_errmsg(database_));
}

std::string Statement::text(int column) const {
  auto* data = reinterpret_cast<const char*>(sqlite3_column_text(statement_, column));
  // The length comes from sqlite3_column_bytes, read after sqlite3_column_text, so text with
  // embedded zero bytes survives intact; a NULL value reads as empty.
  return data ? std::string(data, static_cast<std::size_t>(sqlite3_column_bytes(statement_, column)))
              : std::string();
}

crypto::Bytes Statement::blob(int column) const {
  auto* data = static_cast<const std::uint8_t*>(sqlite3_column_blob(statement_, column));
  // A zero-length blob and a NULL value both give a null pointer and read as empty bytes.
  return data ? crypto::Bytes(data, data + sqlite3_column_bytes(statement_, column)) : crypto::Bytes();
}

bool Statement::flag(int column) const { return sqlite3_column_int(statement_, column) != 0; }

std::int64_t Statement::number(int column) const { return sqlite3_column_int64(statement_, column); }

void Statement::check(int result) {
  if (result != SQLITE_OK) fail(std::string("cannot bind a value: ") + sqlite3_errmsg(database_));
}

}  // namespace ovra_mobile_kmp::detail::sqlite
