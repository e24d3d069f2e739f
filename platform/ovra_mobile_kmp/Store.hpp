// Internal: the SQLite database of a storage path, holding the preference store and the account.
//
// One connection per path and process, shared by every preference manager and account of that path;
// a lock makes each operation (and each multi-statement change) whole. Every statement binds its
// values. The file has mode 0600 and a WAL journal, so a process killed mid-write leaves a readable
// database.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/ovra_mobile_kmp/Crypto.hpp"
#include "platform/ovra_mobile_kmp/Sqlite.hpp"

namespace ovra_mobile_kmp::detail {

struct IdentityRecord {
  crypto::Bytes secretKey;
  std::string identifier;         // empty before registration
  std::string selfieFingerprint;  // of the selfie the identity registered with
};

struct KeyValueRecord {
  std::string key, value, mime;
  bool sensitive = false;
};

struct StoredAttestation {
  std::string id;
  std::string body;  // the attestation's JSON form
};

// What a backup carries.
struct Snapshot {
  IdentityRecord identity;
  std::vector<KeyValueRecord> records;
  std::vector<StoredAttestation> attestations;
  std::vector<std::pair<std::string, std::string>> settings;
};

class Store {
 public:
  // The store of a storage path, created as needed; the empty path gives the process's in-memory
  // store. Throws OvraException STORAGE_FAILED when the database cannot be created or opened.
  static std::shared_ptr<Store> open(const std::string& path);
  // An in-memory store of its own, for a preference manager whose path cannot be used.
  static std::shared_ptr<Store> openPrivateMemory();
  // The next open of the empty path gives a new, empty in-memory store.
  static void forgetMemoryStore();

  explicit Store(std::unique_ptr<sqlite::Database> database);
  ~Store();
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  // Whether writes can succeed (a read-only file opens read-only).
  bool writable();

  // The operations below throw OvraException STORAGE_FAILED when SQLite fails.
  std::optional<std::string> deviceValue(const std::string& name);
  void setDeviceValue(const std::string& name, const std::string& value);
  std::optional<std::string> setting(const std::string& key);
  void setSetting(const std::string& key, const std::string& value);

  std::optional<IdentityRecord> identity();
  // The identity identifier alone (empty when none), kept in memory between changes: messaging
  // asks for it on every send.
  std::string identifier();
  // The same, shared: a caller that keeps it pays no copy.
  std::shared_ptr<const std::string> sharedIdentifier();
  // The stored identity, or a new one with `secretKey` when there is none.
  IdentityRecord identityOrCreate(const crypto::Bytes& secretKey);
  void setRegistration(const std::string& identifier, const std::string& selfieFingerprint);

  void addKeyValue(const KeyValueRecord& record);
  std::optional<KeyValueRecord> latestKeyValue(const std::string& key);

  // Keeps an attestation once (by id), after those kept before.
  void addAttestation(const StoredAttestation& attestation);
  std::vector<StoredAttestation> attestations();
  bool holdsAttestation(const std::string& id);

  Snapshot snapshot();
  // Replaces identity, records, attestations and settings in one transaction; the device values stay.
  void replaceWith(const Snapshot& snapshot);

 private:
  std::optional<std::string> readText(const char* sql, const std::string& key);
  void writePair(const char* sql, const std::string& key, const std::string& value);
  void createSchema();

  std::recursive_mutex mutex_;
  std::unique_ptr<sqlite::Database> database_;
  // Cache of identifier(); reset by every identity change. A lock of its own, held only to copy the
  // pointer: GCC 12's std::atomic<std::shared_ptr> lets a load race with a later store.
  std::mutex identifierMutex_;
  std::shared_ptr<const std::string> identifier_;  // guarded by identifierMutex_
  std::shared_ptr<const std::string> cachedIdentifier();
  void cacheIdentifier(std::shared_ptr<const std::string> identifier);
};

}  // namespace ovra_mobile_kmp::detail
