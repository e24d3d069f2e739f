#include "platform/ovra_mobile_kmp/Store.hpp"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <system_error>

#include "platform/ovra_mobile_kmp/Errors.hpp"

namespace ovra_mobile_kmp::detail {
namespace {

namespace fs = std::filesystem;

constexpr const char* databaseFileName = "ovra_core.sqlite";

[[noreturn]] void fail(const std::string& what) { throw OvraException(Errors::STORAGE_FAILED, what); }

// Never destroyed: core threads may still open or drop stores while the process exits.
struct Registry {
  std::mutex mutex;
  std::map<std::string, std::weak_ptr<Store>> open;
  std::shared_ptr<Store> memory;
};

Registry& registry() {
  static auto* stores = new Registry;
  return *stores;
}

sqlite3* openDatabase(const std::string& file, bool inMemory) {
  sqlite3* database = nullptr;
  int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX;
  if (sqlite3_open_v2(inMemory ? ":memory:" : file.c_str(), &database, flags, nullptr) != SQLITE_OK) {
    std::string message = database ? sqlite3_errmsg(database) : "out of memory";
    sqlite3_close(database);
    fail("cannot open the database: " + message);
  }
  sqlite3_busy_timeout(database, 5000);
  return database;
}

// Makes the directory open to its owner only (also one that was there already: SQLite's journal
// beside the database takes the umask's mode) and the database file with mode 0600 before SQLite
// opens it, so the key never sits in a file others can read, whatever the umask.
std::string prepareFile(const std::string& path) {
  std::error_code error;
  fs::path directory(path);
  if (!fs::exists(directory, error)) {
    if (!fs::create_directories(directory, error) && !fs::is_directory(directory)) {
      fail("cannot create the storage directory: " + error.message());
    }
  } else if (!fs::is_directory(directory, error)) {
    fail("the storage path is not a directory");
  }
  ::chmod(directory.c_str(), 0700);
  fs::path file = directory / databaseFileName;
  int descriptor = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (descriptor < 0)
    fail("cannot create the database file: " + std::error_code(errno, std::generic_category()).message());
  ::fchmod(descriptor, 0600);
  ::close(descriptor);
  return file.string();
}

}  // namespace

class Store::Statement {
 public:
  Statement(sqlite3* database, const char* sql) : database_(database) {
    if (sqlite3_prepare_v2(database, sql, -1, &statement_, nullptr) != SQLITE_OK) {
      fail(std::string("cannot prepare a statement: ") + sqlite3_errmsg(database));
    }
  }
  ~Statement() { sqlite3_finalize(statement_); }

  Statement& bind(int index, const std::string& text) {
    check(sqlite3_bind_text(statement_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT));
    return *this;
  }
  Statement& bind(int index, const crypto::Bytes& bytes) {
    check(
        sqlite3_bind_blob(statement_, index, bytes.data(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT));
    return *this;
  }
  Statement& bind(int index, bool flag) {
    check(sqlite3_bind_int(statement_, index, flag ? 1 : 0));
    return *this;
  }

  // Gives whether a row is ready.
  bool step() {
    int result = sqlite3_step(statement_);
    if (result == SQLITE_ROW) return true;
    if (result == SQLITE_DONE) return false;
    fail(std::string("a statement failed: ") + sqlite3_errmsg(database_));
  }

  std::string text(int column) const {
    auto* data = reinterpret_cast<const char*>(sqlite3_column_text(statement_, column));
    return data ? std::string(data, static_cast<std::size_t>(sqlite3_column_bytes(statement_, column)))
                : std::string();
  }
  crypto::Bytes blob(int column) const {
    auto* data = static_cast<const std::uint8_t*>(sqlite3_column_blob(statement_, column));
    return data ? crypto::Bytes(data, data + sqlite3_column_bytes(statement_, column)) : crypto::Bytes();
  }
  bool flag(int column) const { return sqlite3_column_int(statement_, column) != 0; }

 private:
  void check(int result) {
    if (result != SQLITE_OK) fail(std::string("cannot bind a value: ") + sqlite3_errmsg(database_));
  }

  sqlite3* database_;
  sqlite3_stmt* statement_ = nullptr;
};

std::shared_ptr<Store> Store::open(const std::string& path) {
  auto& stores = registry();
  std::lock_guard lock(stores.mutex);
  if (path.empty()) {
    if (!stores.memory) stores.memory = std::make_shared<Store>(openDatabase({}, true));
    return stores.memory;
  }
  std::error_code error;
  std::string key = fs::absolute(fs::path(path), error).lexically_normal().string();
  if (auto existing = stores.open[key].lock()) return existing;
  auto store = std::make_shared<Store>(openDatabase(prepareFile(path), false));
  stores.open[key] = store;
  return store;
}

std::shared_ptr<Store> Store::openPrivateMemory() { return std::make_shared<Store>(openDatabase({}, true)); }

void Store::forgetMemoryStore() {
  auto& stores = registry();
  std::shared_ptr<Store> forgotten;
  std::lock_guard lock(stores.mutex);
  forgotten.swap(stores.memory);
}

Store::Store(sqlite3* database) : database_(database) {
  try {
    execute("PRAGMA journal_mode=WAL");
    execute("PRAGMA synchronous=NORMAL");
    createSchema();
  } catch (...) {
    // A read-only database still serves reads; writes fail later with their own error.
    if (!writable()) return;
    sqlite3_close(database_);
    throw;
  }
}

Store::~Store() { sqlite3_close(database_); }

void Store::execute(const char* sql) {
  char* message = nullptr;
  if (sqlite3_exec(database_, sql, nullptr, nullptr, &message) != SQLITE_OK) {
    std::string text = message ? message : "unknown error";
    sqlite3_free(message);
    fail(text);
  }
}

void Store::createSchema() {
  execute(
      "CREATE TABLE IF NOT EXISTS device (name TEXT PRIMARY KEY, value TEXT NOT NULL);"
      "CREATE TABLE IF NOT EXISTS settings (key TEXT PRIMARY KEY, value TEXT NOT NULL);"
      "CREATE TABLE IF NOT EXISTS identity (slot INTEGER PRIMARY KEY CHECK (slot = 1), secret_key BLOB NOT "
      "NULL,"
      " identifier TEXT NOT NULL DEFAULT '', selfie TEXT NOT NULL DEFAULT '');"
      "CREATE TABLE IF NOT EXISTS key_values (seq INTEGER PRIMARY KEY AUTOINCREMENT, key TEXT NOT NULL,"
      " value TEXT NOT NULL, mime TEXT NOT NULL, sensitive INTEGER NOT NULL);"
      "CREATE INDEX IF NOT EXISTS key_values_by_key ON key_values (key, seq);"
      "CREATE TABLE IF NOT EXISTS attestations (seq INTEGER PRIMARY KEY AUTOINCREMENT, id TEXT NOT NULL "
      "UNIQUE,"
      " body TEXT NOT NULL);");
}

template <class Fn>
auto Store::inTransaction(Fn&& fn) {
  execute("BEGIN IMMEDIATE");
  try {
    if constexpr (std::is_void_v<decltype(fn())>) {
      fn();
      execute("COMMIT");
    } else {
      auto result = fn();
      execute("COMMIT");
      return result;
    }
  } catch (...) {
    sqlite3_exec(database_, "ROLLBACK", nullptr, nullptr, nullptr);
    throw;
  }
}

bool Store::writable() {
  std::lock_guard lock(mutex_);
  return sqlite3_db_readonly(database_, "main") == 0;
}

std::optional<std::string> Store::readText(const char* sql, const std::string& key) {
  std::lock_guard lock(mutex_);
  Statement statement(database_, sql);
  statement.bind(1, key);
  if (!statement.step()) return std::nullopt;
  return statement.text(0);
}

void Store::writePair(const char* sql, const std::string& key, const std::string& value) {
  std::lock_guard lock(mutex_);
  Statement statement(database_, sql);
  statement.bind(1, key).bind(2, value).step();
}

std::optional<std::string> Store::deviceValue(const std::string& name) {
  return readText("SELECT value FROM device WHERE name = ?1", name);
}

void Store::setDeviceValue(const std::string& name, const std::string& value) {
  writePair("INSERT OR REPLACE INTO device (name, value) VALUES (?1, ?2)", name, value);
}

std::optional<std::string> Store::setting(const std::string& key) {
  return readText("SELECT value FROM settings WHERE key = ?1", key);
}

void Store::setSetting(const std::string& key, const std::string& value) {
  writePair("INSERT OR REPLACE INTO settings (key, value) VALUES (?1, ?2)", key, value);
}

std::optional<IdentityRecord> Store::identity() {
  std::lock_guard lock(mutex_);
  Statement statement(database_, "SELECT secret_key, identifier, selfie FROM identity WHERE slot = 1");
  if (!statement.step()) return std::nullopt;
  return IdentityRecord{statement.blob(0), statement.text(1), statement.text(2)};
}

std::string Store::identifier() {
  std::lock_guard lock(mutex_);
  if (!identifier_) {
    auto stored = identity();
    identifier_ = stored ? stored->identifier : std::string();
  }
  return *identifier_;
}

IdentityRecord Store::identityOrCreate(const crypto::Bytes& secretKey) {
  std::lock_guard lock(mutex_);
  identifier_.reset();
  inTransaction([&] {
    Statement statement(database_, "INSERT OR IGNORE INTO identity (slot, secret_key) VALUES (1, ?1)");
    statement.bind(1, secretKey).step();
  });
  return *identity();
}

void Store::setRegistration(const std::string& identifier, const std::string& selfieFingerprint) {
  std::lock_guard lock(mutex_);
  identifier_.reset();
  Statement statement(database_, "UPDATE identity SET identifier = ?1, selfie = ?2 WHERE slot = 1");
  statement.bind(1, identifier).bind(2, selfieFingerprint).step();
}

void Store::addKeyValue(const KeyValueRecord& record) {
  std::lock_guard lock(mutex_);
  Statement statement(database_,
                      "INSERT INTO key_values (key, value, mime, sensitive) VALUES (?1, ?2, ?3, ?4)");
  statement.bind(1, record.key).bind(2, record.value).bind(3, record.mime).bind(4, record.sensitive).step();
}

std::optional<KeyValueRecord> Store::latestKeyValue(const std::string& key) {
  std::lock_guard lock(mutex_);
  Statement statement(
      database_,
      "SELECT key, value, mime, sensitive FROM key_values WHERE key = ?1 ORDER BY seq DESC LIMIT 1");
  statement.bind(1, key);
  if (!statement.step()) return std::nullopt;
  return KeyValueRecord{statement.text(0), statement.text(1), statement.text(2), statement.flag(3)};
}

void Store::addAttestation(const StoredAttestation& attestation) {
  std::lock_guard lock(mutex_);
  Statement statement(database_, "INSERT OR IGNORE INTO attestations (id, body) VALUES (?1, ?2)");
  statement.bind(1, attestation.id).bind(2, attestation.body).step();
}

std::vector<StoredAttestation> Store::attestations() {
  std::lock_guard lock(mutex_);
  Statement statement(database_, "SELECT id, body FROM attestations ORDER BY seq");
  std::vector<StoredAttestation> result;
  while (statement.step()) result.push_back({statement.text(0), statement.text(1)});
  return result;
}

bool Store::holdsAttestation(const std::string& id) {
  std::lock_guard lock(mutex_);
  Statement statement(database_, "SELECT 1 FROM attestations WHERE id = ?1");
  statement.bind(1, id);
  return statement.step();
}

Snapshot Store::snapshot() {
  std::lock_guard lock(mutex_);
  Snapshot snapshot;
  if (auto stored = identity()) snapshot.identity = std::move(*stored);
  {
    Statement statement(database_, "SELECT key, value, mime, sensitive FROM key_values ORDER BY seq");
    while (statement.step()) {
      snapshot.records.push_back(
          {statement.text(0), statement.text(1), statement.text(2), statement.flag(3)});
    }
  }
  snapshot.attestations = attestations();
  {
    Statement statement(database_, "SELECT key, value FROM settings ORDER BY key");
    while (statement.step()) snapshot.settings.emplace_back(statement.text(0), statement.text(1));
  }
  return snapshot;
}

void Store::replaceWith(const Snapshot& snapshot) {
  std::lock_guard lock(mutex_);
  identifier_.reset();
  inTransaction([&] {
    execute("DELETE FROM identity; DELETE FROM key_values; DELETE FROM attestations; DELETE FROM settings;");
    Statement identity(database_,
                       "INSERT INTO identity (slot, secret_key, identifier, selfie) VALUES (1, ?1, ?2, ?3)");
    identity.bind(1, snapshot.identity.secretKey)
        .bind(2, snapshot.identity.identifier)
        .bind(3, snapshot.identity.selfieFingerprint)
        .step();
    for (const auto& record : snapshot.records) {
      Statement statement(database_,
                          "INSERT INTO key_values (key, value, mime, sensitive) VALUES (?1, ?2, ?3, ?4)");
      statement.bind(1, record.key)
          .bind(2, record.value)
          .bind(3, record.mime)
          .bind(4, record.sensitive)
          .step();
    }
    for (const auto& attestation : snapshot.attestations) {
      Statement statement(database_, "INSERT OR IGNORE INTO attestations (id, body) VALUES (?1, ?2)");
      statement.bind(1, attestation.id).bind(2, attestation.body).step();
    }
    for (const auto& [key, value] : snapshot.settings) {
      Statement statement(database_, "INSERT OR REPLACE INTO settings (key, value) VALUES (?1, ?2)");
      statement.bind(1, key).bind(2, value).step();
    }
  });
}

}  // namespace ovra_mobile_kmp::detail
