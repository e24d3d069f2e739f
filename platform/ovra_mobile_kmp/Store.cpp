/*
 * Keeps one SQLite database per storage path and hands out shared Store objects for it. open looks
 * the normalised absolute path up in a process-wide registry of weak pointers, so every holder of
 * a path shares one connection until the last one lets go. The empty path maps to one in-memory
 * store, held until forgetMemoryStore. Each method takes the recursive mutex_, which lets
 * identityOrCreate, snapshot and sharedIdentifier call identity() or attestations() while already
 * holding it. The identifier also has a cache under a lock of its own, which every identity change
 * clears.
 */
#include "platform/ovra_mobile_kmp/Store.hpp"

#include <filesystem>
#include <map>
#include <system_error>

namespace ovra_mobile_kmp::detail {
namespace {

namespace fs = std::filesystem;

constexpr const char* databaseFileName = "ovra_core.sqlite";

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

}  // namespace

using sqlite::Statement;

std::shared_ptr<Store> Store::open(const std::string& path) {
  auto& stores = registry();
  std::lock_guard lock(stores.mutex);
  if (path.empty()) {
    if (!stores.memory)
      stores.memory = std::make_shared<Store>(std::make_unique<sqlite::Database>(std::string()));
    return stores.memory;
  }
  std::error_code error;
  // Normalising makes "data/./x" and "data/x" one key, and so one store.
  std::string key = fs::absolute(fs::path(path), error).lexically_normal().string();
  // operator[] inserts an empty weak pointer for a new path. Locking that pointer, or one whose
  // store has been dropped, gives null, and a new store is opened.
  if (auto existing = stores.open[key].lock()) return existing;
  auto store = std::make_shared<Store>(
      std::make_unique<sqlite::Database>(sqlite::prepareOwnerOnlyFile(path, databaseFileName)));
  stores.open[key] = store;
  return store;
}

std::shared_ptr<Store> Store::openPrivateMemory() {
  return std::make_shared<Store>(std::make_unique<sqlite::Database>(std::string()));
}

void Store::forgetMemoryStore() {
  auto& stores = registry();
  // This is declared before the lock so it is destroyed after the lock is released: if this was
  // the store's last owner, the database closes outside the registry's mutex.
  std::shared_ptr<Store> forgotten;
  std::lock_guard lock(stores.mutex);
  forgotten.swap(stores.memory);
}

Store::Store(std::unique_ptr<sqlite::Database> database) : database_(std::move(database)) {
  try {
    database_->execute("PRAGMA journal_mode=WAL");
    database_->execute("PRAGMA synchronous=NORMAL");
    createSchema();
  } catch (...) {
    // A read-only database still serves reads; writes fail later with their own error.
    if (!writable()) return;
    // A database that is writable and still fails to set up is a real error and is rethrown.
    throw;
  }
}

Store::~Store() = default;

void Store::createSchema() {
  // identity holds at most one row, since its CHECK pins slot to 1. key_values keeps every version
  // of a key in insertion order by seq, and the (key, seq) index serves the newest-first lookup.
  // The UNIQUE id in attestations is what lets INSERT OR IGNORE keep the first body.
  database_->execute(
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

bool Store::writable() {
  std::lock_guard lock(mutex_);
  return !database_->readOnly();
}

// sql must be a string literal, because the cached statement is found by its address.
std::optional<std::string> Store::readText(const char* sql, const std::string& key) {
  std::lock_guard lock(mutex_);
  Statement statement(*database_, sql, Statement::Reuse{});
  statement.bind(1, key);
  // When there is no row this gives nothing; the statement's destructor resets it on every path.
  if (!statement.step()) return std::nullopt;
  return statement.text(0);
}

void Store::writePair(const char* sql, const std::string& key, const std::string& value) {
  std::lock_guard lock(mutex_);
  Statement statement(*database_, sql, Statement::Reuse{});
  statement.bind(1, key).bind(2, value).step();
}

std::optional<std::string> Store::deviceValue(const std::string& name) {
  return readText("SELECT value FROM device WHERE name = ?1", name);
}

void Store::setDeviceValue(const std::string& name, const std::string& value) {
  // INSERT OR REPLACE works on the primary key, so a second value for a name overwrites the first.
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
  Statement statement(*database_, "SELECT secret_key, identifier, selfie FROM identity WHERE slot = 1",
                      Statement::Reuse{});
  if (!statement.step()) return std::nullopt;
  return IdentityRecord{statement.blob(0), statement.text(1), statement.text(2)};
}

std::string Store::identifier() { return *sharedIdentifier(); }

std::shared_ptr<const std::string> Store::sharedIdentifier() {
  // Every message sent reads it: the cache is read without the store's lock, which a slow
  // statement on another thread may hold. It is filled and reset only under the lock.
  if (auto cached = cachedIdentifier()) return cached;
  std::lock_guard lock(mutex_);
  // The cache is checked again under the lock, because another thread may have filled it between
  // the first look and taking the lock.
  auto cached = cachedIdentifier();
  if (!cached) {
    auto stored = identity();
    // Having no identity yet caches the empty text, so later sends from an unregistered store also
    // skip the database.
    cached = std::make_shared<const std::string>(stored ? stored->identifier : std::string());
    cacheIdentifier(cached);
  }
  return cached;
}

std::shared_ptr<const std::string> Store::cachedIdentifier() {
  std::lock_guard lock(identifierMutex_);
  return identifier_;
}

void Store::cacheIdentifier(std::shared_ptr<const std::string> identifier) {
  std::lock_guard lock(identifierMutex_);
  identifier_ = std::move(identifier);
}

IdentityRecord Store::identityOrCreate(const crypto::Bytes& secretKey) {
  std::lock_guard lock(mutex_);
  // The cache is cleared first, so no reader keeps an identifier from before this change.
  cacheIdentifier(nullptr);
  database_->inTransaction([&] {
    // OR IGNORE keeps an existing identity: its key stays and `secretKey` is discarded, so
    // repeated calls give the same record.
    Statement statement(*database_, "INSERT OR IGNORE INTO identity (slot, secret_key) VALUES (1, ?1)",
                        Statement::Reuse{});
    statement.bind(1, secretKey).step();
  });
  // The row is read back under the same lock, so it exists here; the recursive mutex lets
  // identity() take the lock again.
  return *identity();
}

void Store::setRegistration(const std::string& identifier, const std::string& selfieFingerprint) {
  std::lock_guard lock(mutex_);
  cacheIdentifier(nullptr);
  Statement statement(*database_, "UPDATE identity SET identifier = ?1, selfie = ?2 WHERE slot = 1",
                      Statement::Reuse{});
  statement.bind(1, identifier).bind(2, selfieFingerprint).step();
}

void Store::addKeyValue(const KeyValueRecord& record) {
  std::lock_guard lock(mutex_);
  Statement statement(*database_,
                      "INSERT INTO key_values (key, value, mime, sensitive) VALUES (?1, ?2, ?3, ?4)",
                      Statement::Reuse{});
  statement.bind(1, record.key).bind(2, record.value).bind(3, record.mime).bind(4, record.sensitive).step();
}

std::optional<KeyValueRecord> Store::latestKeyValue(const std::string& key) {
  std::lock_guard lock(mutex_);
  // Several records may share a key; the one with the highest seq, the last added, wins.
  Statement statement(
      *database_,
      "SELECT key, value, mime, sensitive FROM key_values WHERE key = ?1 ORDER BY seq DESC LIMIT 1",
      Statement::Reuse{});
  statement.bind(1, key);
  if (!statement.step()) return std::nullopt;
  return KeyValueRecord{statement.text(0), statement.text(1), statement.text(2), statement.flag(3)};
}

void Store::addAttestation(const StoredAttestation& attestation) {
  std::lock_guard lock(mutex_);
  // A repeated id is ignored, which keeps the first body and its place in the order.
  Statement statement(*database_, "INSERT OR IGNORE INTO attestations (id, body) VALUES (?1, ?2)",
                      Statement::Reuse{});
  statement.bind(1, attestation.id).bind(2, attestation.body).step();
}

std::vector<StoredAttestation> Store::attestations() {
  std::lock_guard lock(mutex_);
  Statement statement(*database_, "SELECT id, body FROM attestations ORDER BY seq", Statement::Reuse{});
  std::vector<StoredAttestation> result;
  while (statement.step()) result.push_back({statement.text(0), statement.text(1)});
  return result;
}

bool Store::holdsAttestation(const std::string& id) {
  std::lock_guard lock(mutex_);
  Statement statement(*database_, "SELECT 1 FROM attestations WHERE id = ?1", Statement::Reuse{});
  statement.bind(1, id);
  return statement.step();
}

Snapshot Store::snapshot() {
  std::lock_guard lock(mutex_);
  Snapshot snapshot;
  if (auto stored = identity()) snapshot.identity = std::move(*stored);
  {
    Statement statement(*database_, "SELECT key, value, mime, sensitive FROM key_values ORDER BY seq",
                        Statement::Reuse{});
    while (statement.step()) {
      snapshot.records.push_back(
          {statement.text(0), statement.text(1), statement.text(2), statement.flag(3)});
    }
  }
  snapshot.attestations = attestations();
  {
    Statement statement(*database_, "SELECT key, value FROM settings ORDER BY key", Statement::Reuse{});
    while (statement.step()) snapshot.settings.emplace_back(statement.text(0), statement.text(1));
  }
  return snapshot;
}

void Store::replaceWith(const Snapshot& snapshot) {
  std::lock_guard lock(mutex_);
  cacheIdentifier(nullptr);
  // Everything runs in one transaction, so a failing insert rolls the deletions back and the old
  // contents stay whole.
  database_->inTransaction([&] {
    // The device table is left out, so device values outlive a restore.
    database_->execute(
        "DELETE FROM identity; DELETE FROM key_values; DELETE FROM attestations; DELETE FROM settings;");
    Statement identity(*database_,
                       "INSERT INTO identity (slot, secret_key, identifier, selfie) VALUES (1, ?1, ?2, ?3)",
                       Statement::Reuse{});
    identity.bind(1, snapshot.identity.secretKey)
        .bind(2, snapshot.identity.identifier)
        .bind(3, snapshot.identity.selfieFingerprint)
        .step();
    // Each loop pass makes a new Statement on the same cached statement, and its destructor resets
    // it before the next row binds.
    for (const auto& record : snapshot.records) {
      Statement statement(*database_,
                          "INSERT INTO key_values (key, value, mime, sensitive) VALUES (?1, ?2, ?3, ?4)",
                          Statement::Reuse{});
      statement.bind(1, record.key)
          .bind(2, record.value)
          .bind(3, record.mime)
          .bind(4, record.sensitive)
          .step();
    }
    for (const auto& attestation : snapshot.attestations) {
      // OR IGNORE drops a repeated id within the snapshot and keeps the first.
      Statement statement(*database_, "INSERT OR IGNORE INTO attestations (id, body) VALUES (?1, ?2)",
                          Statement::Reuse{});
      statement.bind(1, attestation.id).bind(2, attestation.body).step();
    }
    // A key repeated in the snapshot ends with its last value.
    for (const auto& [key, value] : snapshot.settings) {
      Statement statement(*database_, "INSERT OR REPLACE INTO settings (key, value) VALUES (?1, ?2)",
                          Statement::Reuse{});
      statement.bind(1, key).bind(2, value).step();
    }
  });
}

}  // namespace ovra_mobile_kmp::detail
