/*
 * Keeps one lazily opened Network per environment in a process-wide registry and implements each
 * Network over a SQLite database holding the service signing key, announced public keys,
 * identities with their selfie fingerprints, uploads, backup shares and trusted certificates.
 * Routing from identities to endpoints lives only in memory. Network::of opens a network on first
 * use in the directory chosen through SimulatedNetwork, and falls back to memory when opening
 * there throws. choose and resetAll empty the registry so that the next of() opens anew. mutex_
 * guards the database and the key and selfie caches, while routesMutex_ guards routing alone.
 */
#include "platform/ovra_mobile_kmp/Network.hpp"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "platform/ovra_mobile_kmp/Attestations.hpp"
#include "platform/ovra_mobile_kmp/Log.hpp"
#include "platform/ovra_mobile_kmp/SimulatedNetwork.hpp"

namespace ovra_mobile_kmp::detail {
namespace {

namespace fs = std::filesystem;
using sqlite::Statement;

// Never destroyed: core threads may still reach the networks while the process exits.
struct Networks {
  std::mutex mutex;
  // One slot per Environment value; Network::of sends any index past the four slots to slot 0.
  std::array<std::shared_ptr<Network>, 4> byEnvironment;
  // Needed because directory alone holds nullopt both before any choice and after choosing to keep
  // networks in memory.
  bool directoryChosen = false;
  std::optional<std::string> directory;  // nothing: in memory
};

Networks& registry() {
  static auto* networks = new Networks;
  return *networks;
}

// Holds the registry's mutex.
const std::optional<std::string>& chosenDirectory(Networks& networks) {
  // The first call with no explicit choice fixes the default, so later changes to HOME or
  // XDG_DATA_HOME do not move networks that are already open.
  if (!networks.directoryChosen) {
    networks.directory = SimulatedNetwork::defaultDirectory();
    networks.directoryChosen = true;
  }
  return networks.directory;
}

void choose(std::optional<std::string> directory) {
  auto& networks = registry();
  // Declared before the lock, so it is destroyed after the lock is released: dropping the last
  // references to the old networks, and closing their databases, runs outside the registry mutex.
  std::array<std::shared_ptr<Network>, 4> dropped;
  std::lock_guard lock(networks.mutex);
  networks.directory = std::move(directory);
  networks.directoryChosen = true;
  // Networks still held by callers stay alive and usable; only the registry forgets them.
  dropped.swap(networks.byEnvironment);
}

std::shared_ptr<Network> open(Environment environment, const std::optional<std::string>& directory) {
  if (directory) {
    try {
      return std::make_shared<Network>(
          environment, sqlite::prepareOwnerOnlyFile(*directory, environmentName(environment) + ".sqlite"));
    } catch (...) {
      // The failure is logged, not thrown, so the caller still gets a working network, only one
      // that does not persist.
      logError("Keeping the " + environmentName(environment) + " network in " + *directory +
                   " failed; it is kept in memory",
               std::current_exception());
    }
  }
  // Per the constructor's contract, the empty file name keeps this database in memory.
  return std::make_shared<Network>(environment, std::string());
}

}  // namespace

std::string environmentName(Environment environment) {
  switch (environment) {
    case Environment::review:
      return "review";
    case Environment::staging:
      return "staging";
    case Environment::sandbox:
      return "sandbox";
    case Environment::production:
      return "production";
  }
  // Reached only for a value outside the four enumerators, for example an integer cast to
  // Environment.
  return "unknown";
}

std::shared_ptr<Network> Network::of(Environment environment) {
  auto index = static_cast<std::size_t>(environment);
  auto& networks = registry();
  std::lock_guard lock(networks.mutex);
  if (index >= networks.byEnvironment.size()) index = 0;
  auto& network = networks.byEnvironment[index];
  // Opening happens under the registry mutex, so concurrent first callers get the same Network
  // instance.
  if (!network) network = open(environment, chosenDirectory(networks));
  return network;
}

void Network::resetAll() {
  auto& networks = registry();
  // The same release-after-unlock order as in choose, but the directory choice is kept.
  std::array<std::shared_ptr<Network>, 4> dropped;
  std::lock_guard lock(networks.mutex);
  dropped.swap(networks.byEnvironment);
}

Network::Network(Environment environment, const std::string& file)
    : environment_(environment),
      serviceIdentifier_("ovra:service:" + environmentName(environment)),
      verifierIdentifier_("ovra:verifier:" + environmentName(environment)),
      database_(std::make_unique<sqlite::Database>(file)) {
  // The tables must exist before loadServiceKey reads the service table and announceKey writes the
  // keys table.
  createSchema();
  serviceKey_ = loadServiceKey();
  serviceKeyIdentifier_ = crypto::keyIdentifier(serviceKey_.publicKey);
  // Storing the service key like any account key lets verify() find it by its identifier.
  announceKey(serviceKey_.publicKey);
}

void Network::createSchema() {
  // WAL lets readers proceed while one connection writes; NORMAL syncing trades some durability on
  // power loss for speed.
  database_->execute("PRAGMA journal_mode=WAL");
  database_->execute("PRAGMA synchronous=NORMAL");
  // IF NOT EXISTS lets every open, including one by another process, run this on an existing file;
  // the CHECK keeps the service table to one row.
  database_->execute(
      "CREATE TABLE IF NOT EXISTS service (slot INTEGER PRIMARY KEY CHECK (slot = 1),"
      " secret_key BLOB NOT NULL);"
      "CREATE TABLE IF NOT EXISTS keys (key_id TEXT PRIMARY KEY, public_key BLOB NOT NULL);"
      "CREATE TABLE IF NOT EXISTS device_attestations (key_id TEXT PRIMARY KEY, information TEXT NOT NULL);"
      "CREATE TABLE IF NOT EXISTS identities (identifier TEXT PRIMARY KEY, selfie TEXT NOT NULL);"
      "CREATE TABLE IF NOT EXISTS uploads (link TEXT PRIMARY KEY, sealed BLOB NOT NULL,"
      " expires INTEGER NOT NULL);"
      "CREATE TABLE IF NOT EXISTS shares (backup_id TEXT PRIMARY KEY, identifier TEXT NOT NULL,"
      " second TEXT NOT NULL, third TEXT NOT NULL);"
      "CREATE TABLE IF NOT EXISTS trusted_certificates (seq INTEGER PRIMARY KEY AUTOINCREMENT,"
      " certificate BLOB NOT NULL);");
}

// The first process to open the database makes the key; every later one, and one racing it, reads it.
crypto::KeyPair Network::loadServiceKey() {
  crypto::Bytes secretKey = database_->inTransaction([&] {
    // A fresh key is made on every open but stored only when slot 1 is empty, and the transaction
    // makes the insert and the read one step.
    crypto::KeyPair fresh = crypto::newSigningKey();
    Statement insert(*database_, "INSERT OR IGNORE INTO service (slot, secret_key) VALUES (1, ?1)");
    insert.bind(1, fresh.secretKey).step();
    // The candidate is wiped whether or not it was stored; the key returned is always the one read
    // back.
    crypto::wipe(fresh.secretKey);
    Statement select(*database_, "SELECT secret_key FROM service WHERE slot = 1");
    if (!select.step()) sqlite::fail("the network has no service key");
    return select.blob(0);
  });
  // Rejects a stored blob of the wrong length before any public key is derived from it.
  if (secretKey.size() != crypto::secretKeySize) sqlite::fail("the network's service key is damaged");
  crypto::Bytes publicKey = crypto::publicKeyOf(secretKey);
  return crypto::KeyPair{std::move(publicKey), std::move(secretKey)};
}

std::shared_ptr<Attestation> Network::issue(const std::string& subject, const std::string& name,
                                            const std::string& value) {
  return makeAttestation(subject, networkSource, name, value, serviceIdentifier_, serviceKey_.secretKey);
}

bool Network::isLiveness(const Attestation& attestation) {
  // The && chain checks the null pointers first, then the cheap field comparisons, and runs the
  // signature check last, against the service's own key without any database lookup.
  return attestation.signer() && attestation.fact() &&
         attestation.signer()->keyIdentifier() == serviceKeyIdentifier_ &&
         attestation.fact()->source() == networkSource && attestation.fact()->name() == livenessFact &&
         payloadMatches(attestation) &&
         crypto::verify(attestation.payload(), attestation.signedValue(), serviceKey_.publicKey);
}

bool Network::isLivenessFor(const Attestation& attestation, const std::string& selfieFingerprint) {
  return isLiveness(attestation) && attestation.fact()->value() == selfieFingerprint;
}

bool Network::verify(const Signable& signable) {
  if (!signable.signer()) return false;
  const std::string& keyIdentifier = signable.signer()->keyIdentifier();
  crypto::Bytes publicKey;
  {
    // The lock covers both the cache and the database read; the signature check itself runs after
    // it is released.
    std::lock_guard lock(mutex_);
    auto found = keys_.find(keyIdentifier);
    if (found != keys_.end()) {
      publicKey = found->second;
    } else {
      // Announced by another process, or before a restart.
      Statement statement(*database_, "SELECT public_key FROM keys WHERE key_id = ?1");
      statement.bind(1, keyIdentifier);
      // An identifier no process ever announced makes the signable fail verification.
      if (!statement.step()) return false;
      publicKey = statement.blob(0);
      // Caching is sound because rows in keys are written with INSERT OR IGNORE and so never
      // change.
      keys_[keyIdentifier] = publicKey;
    }
  }
  // For an attestation, the payload must also agree with its own fields before the signature is
  // worth checking.
  if (auto* attestation = dynamic_cast<const Attestation*>(&signable);
      attestation && !payloadMatches(*attestation)) {
    return false;
  }
  return crypto::verify(signable.payload(), signable.signedValue(), publicKey);
}

void Network::announceKey(const crypto::Bytes& publicKey) {
  std::string keyIdentifier = crypto::keyIdentifier(publicKey);
  std::lock_guard lock(mutex_);
  // Known keys are skipped; OR IGNORE covers a row that another process or an earlier run already
  // wrote.
  if (keys_.contains(keyIdentifier)) return;
  Statement statement(*database_, "INSERT OR IGNORE INTO keys (key_id, public_key) VALUES (?1, ?2)");
  statement.bind(1, keyIdentifier).bind(2, publicKey).step();
  keys_[keyIdentifier] = publicKey;
}

void Network::keepDeviceAttestation(const std::string& keyIdentifier,
                                    std::map<std::string, std::string> information) {
  // Serialized to a JSON object before the lock is taken; REPLACE keeps only the latest
  // information for a key.
  std::string text = nlohmann::json(information).dump();
  std::lock_guard lock(mutex_);
  Statement statement(*database_,
                      "INSERT OR REPLACE INTO device_attestations (key_id, information) VALUES (?1, ?2)");
  statement.bind(1, keyIdentifier).bind(2, text).step();
}

std::optional<std::string> Network::selfieOf(const std::string& identifier) {
  if (auto found = selfies_.find(identifier); found != selfies_.end()) return found->second;
  Statement statement(*database_, "SELECT selfie FROM identities WHERE identifier = ?1");
  statement.bind(1, identifier);
  if (!statement.step()) return std::nullopt;
  // Only a found selfie is cached; a miss is asked again next time, since the identity may be
  // registered later.
  return selfies_[identifier] = statement.text(0);
}

void Network::attach(const std::string& identifier, const std::string& selfieFingerprint,
                     const std::weak_ptr<Endpoint>& endpoint) {
  {
    std::lock_guard lock(mutex_);
    // Only a new identity is stored, so an existing identity keeps its first selfie whatever
    // fingerprint this call passes.
    if (!selfieOf(identifier)) {
      Statement statement(*database_,
                          "INSERT OR IGNORE INTO identities (identifier, selfie) VALUES (?1, ?2)");
      statement.bind(1, identifier).bind(2, selfieFingerprint).step();
      // Rereading fills the cache from the row itself, which holds another process's selfie if
      // that process's insert won.
      selfies_.erase(identifier);
      selfieOf(identifier);
    }
  }
  // The routing lock is taken only after mutex_ has been released, so the two locks are never held
  // together here.
  std::lock_guard lock(routesMutex_);
  auto& endpoints = routes_[identifier];
  // Drops expired entries and any earlier entry with the same owner (neither owner_before is
  // true), so attaching twice leaves one entry.
  std::erase_if(endpoints, [&](const std::weak_ptr<Endpoint>& held) {
    return held.expired() || (!held.owner_before(endpoint) && !endpoint.owner_before(held));
  });
  endpoints.push_back(endpoint);
}

bool Network::identityMatches(const std::string& identifier, const std::string& selfieFingerprint) {
  std::lock_guard lock(mutex_);
  auto selfie = selfieOf(identifier);
  return selfie && *selfie == selfieFingerprint;
}

void Network::detach(const Endpoint* endpoint) {
  std::lock_guard lock(routesMutex_);
  for (auto& [identifier, endpoints] : routes_) {
    // Matches by raw pointer across all identities and prunes expired entries as it goes; emptied
    // identity keys stay in the map.
    std::erase_if(endpoints, [&](const std::weak_ptr<Endpoint>& held) {
      auto live = held.lock();
      return !live || live.get() == endpoint;
    });
  }
}

std::vector<std::shared_ptr<Endpoint>> Network::endpoints(const std::string& identifier) {
  std::lock_guard lock(routesMutex_);
  std::vector<std::shared_ptr<Endpoint>> live;
  auto found = routes_.find(identifier);
  if (found == routes_.end()) return live;
  for (const auto& held : found->second) {
    // Strong references let the caller deliver after the lock is released; expired entries are
    // skipped here but not removed.
    if (auto endpoint = held.lock()) live.push_back(std::move(endpoint));
  }
  return live;
}

std::string Network::keepUpload(crypto::Bytes sealed, std::int64_t expires) {
  std::string link = "ovra://" + environmentName(environment_) + "/uploads/" + crypto::randomHex(16);
  std::lock_guard lock(mutex_);
  // A plain INSERT, so a repeated link fails rather than replacing an upload.
  Statement statement(*database_, "INSERT INTO uploads (link, sealed, expires) VALUES (?1, ?2, ?3)");
  statement.bind(1, link).bind(2, sealed).bind(3, expires).step();
  return link;
}

std::optional<Network::Upload> Network::upload(const std::string& link) {
  std::lock_guard lock(mutex_);
  Statement statement(*database_, "SELECT sealed, expires FROM uploads WHERE link = ?1");
  statement.bind(1, link);
  // The row is returned even after expires; nothing here compares it with the clock.
  if (!statement.step()) return std::nullopt;
  return Upload{statement.blob(0), statement.number(1)};
}

void Network::keepShares(const std::string& backupId, const std::string& identifier, std::string second,
                         std::string third) {
  std::lock_guard lock(mutex_);
  Statement statement(
      *database_,
      "INSERT OR REPLACE INTO shares (backup_id, identifier, second, third) VALUES (?1, ?2, ?3, ?4)");
  statement.bind(1, backupId).bind(2, identifier).bind(3, second).bind(4, third).step();
  // The local copies are wiped once bound; REPLACE means a later call for the same backupId
  // overwrites the shares.
  crypto::wipe(second);
  crypto::wipe(third);
}

std::optional<std::pair<std::string, std::string>> Network::shares(const std::string& backupId,
                                                                   const std::string& identifier) {
  std::lock_guard lock(mutex_);
  Statement statement(*database_, "SELECT identifier, second, third FROM shares WHERE backup_id = ?1");
  statement.bind(1, backupId);
  // A backup made for another identity reads as absent, exactly like an unknown backupId.
  if (!statement.step() || statement.text(0) != identifier) return std::nullopt;
  return std::make_pair(statement.text(1), statement.text(2));
}

std::vector<crypto::Bytes> Network::trustedCountrySigningCertificates() {
  std::lock_guard lock(mutex_);
  // Ordering by the AUTOINCREMENT column returns the certificates in the order they were set.
  Statement statement(*database_, "SELECT certificate FROM trusted_certificates ORDER BY seq");
  std::vector<crypto::Bytes> certificates;
  while (statement.step()) certificates.push_back(statement.blob(0));
  return certificates;
}

void Network::setTrustedCountrySigningCertificates(const std::vector<crypto::Bytes>& certificates) {
  std::lock_guard lock(mutex_);
  // Delete and inserts commit together, so readers see either the old list or the new one; an
  // empty list clears it.
  database_->inTransaction([&] {
    database_->execute("DELETE FROM trusted_certificates");
    for (const auto& certificate : certificates) {
      Statement statement(*database_, "INSERT INTO trusted_certificates (certificate) VALUES (?1)");
      statement.bind(1, certificate).step();
    }
  });
}

}  // namespace ovra_mobile_kmp::detail

namespace ovra_mobile_kmp {

std::optional<std::string> SimulatedNetwork::defaultDirectory() {
  const char* dataHome = std::getenv("XDG_DATA_HOME");
  // A relative XDG_DATA_HOME is ignored, and the lookup falls through to the home directory.
  if (dataHome && detail::fs::path(dataHome).is_absolute())
    return (detail::fs::path(dataHome) / "ovra" / "network").string();
  std::string home;
  if (const char* variable = std::getenv("HOME"); variable && *variable) {
    home = variable;
  } else {
    passwd entry{};
    passwd* found = nullptr;
    char buffer[4096];
    // Used only when HOME is unset or empty; when this lookup fails too, networks are kept in
    // memory.
    if (::getpwuid_r(::getuid(), &entry, buffer, sizeof buffer, &found) == 0 && found && found->pw_dir)
      home = found->pw_dir;
  }
  if (home.empty()) return std::nullopt;
  return (detail::fs::path(home) / ".local" / "share" / "ovra" / "network").string();
}

void SimulatedNetwork::setDirectory(std::string directory) {
  // An empty string is taken as a request to keep the networks in memory.
  detail::choose(directory.empty() ? std::nullopt : std::optional(std::move(directory)));
}

void SimulatedNetwork::keepInMemory() { detail::choose(std::nullopt); }

std::optional<std::string> SimulatedNetwork::directory() {
  auto& networks = detail::registry();
  std::lock_guard lock(networks.mutex);
  // Asking fixes the default directory when nothing was chosen yet, just as the first Network::of
  // would.
  return detail::chosenDirectory(networks);
}

}  // namespace ovra_mobile_kmp
