// Internal: the simulated identity network of one environment, shared by every account of the
// process in that environment. What it knows is kept in its database (SimulatedNetwork.hpp says
// where); routing lives in memory only. All operations are safe from any thread; those that reach
// the database throw OvraException STORAGE_FAILED when it fails.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/ovra_mobile_kmp/Crypto.hpp"
#include "platform/ovra_mobile_kmp/Enums.hpp"
#include "platform/ovra_mobile_kmp/Messages.hpp"
#include "platform/ovra_mobile_kmp/Models.hpp"
#include "platform/ovra_mobile_kmp/Sqlite.hpp"

namespace ovra_mobile_kmp::detail {

// How long an upload link stays valid.
inline constexpr std::chrono::hours uploadLinkLifetime{24};

// What the network delivers to: an account.
class Endpoint {
 public:
  virtual ~Endpoint() = default;
  // Takes a message for delivery; false when the account no longer receives.
  virtual bool receive(std::shared_ptr<Message> message) = 0;
};

class Network {
 public:
  // The network of the environment, opened from the folder SimulatedNetwork names at first use.
  // After resetAll() the next call opens it anew: from the folder, or new and empty in memory.
  static std::shared_ptr<Network> of(Environment environment);
  static void resetAll();

  // The network kept in the database `file`; the empty path keeps it in memory.
  Network(Environment environment, const std::string& file);

  Environment environment() const { return environment_; }
  const std::string& verifierIdentifier() const { return verifierIdentifier_; }

  // An attestation of the network's own kind about `subject`, signed by the service key.
  std::shared_ptr<Attestation> issue(const std::string& subject, const std::string& name,
                                     const std::string& value);
  // Whether the attestation is a liveness attestation this network issued for the selfie.
  bool isLivenessFor(const Attestation& attestation, const std::string& selfieFingerprint);
  bool isLiveness(const Attestation& attestation);
  // Whether the signature checks against the key the signer names and the network knows it.
  bool verify(const Signable& signable);

  void announceKey(const crypto::Bytes& publicKey);
  void keepDeviceAttestation(const std::string& keyIdentifier,
                             std::map<std::string, std::string> information);

  // Adds the account to the identity's routing; makes the identity (with its selfie) when new.
  void attach(const std::string& identifier, const std::string& selfieFingerprint,
              const std::weak_ptr<Endpoint>& endpoint);
  // Whether the network knows the identity and it registered with this selfie.
  bool identityMatches(const std::string& identifier, const std::string& selfieFingerprint);
  // Removes the account from every identity's routing.
  void detach(const Endpoint* endpoint);
  // The accounts that receive for the identity.
  std::vector<std::shared_ptr<Endpoint>> endpoints(const std::string& identifier);

  // Keeps sealed content until `expires`; gives the link text.
  std::string keepUpload(crypto::Bytes sealed, std::int64_t expires);
  struct Upload {
    crypto::Bytes sealed;
    std::int64_t expires;
  };
  std::optional<Upload> upload(const std::string& link);

  void keepShares(const std::string& backupId, const std::string& identifier, std::string second,
                  std::string third);
  // The two shares kept for the backup, when it was made for that identity.
  std::optional<std::pair<std::string, std::string>> shares(const std::string& backupId,
                                                            const std::string& identifier);

  // The country signing CAs (DER) the passport verifier was told to trust, in the order given.
  std::vector<crypto::Bytes> trustedCountrySigningCertificates();
  void setTrustedCountrySigningCertificates(const std::vector<crypto::Bytes>& certificates);

 private:
  void createSchema();
  crypto::KeyPair loadServiceKey();
  // The selfie the identity registered with, when the network knows it. Holds mutex_.
  std::optional<std::string> selfieOf(const std::string& identifier);

  const Environment environment_;
  const std::string serviceIdentifier_;
  const std::string verifierIdentifier_;
  const std::unique_ptr<sqlite::Database> database_;
  crypto::KeyPair serviceKey_;
  std::string serviceKeyIdentifier_;

  std::mutex mutex_;
  // Caches of what never changes once known: a key under its identifier, an identity's selfie.
  std::map<std::string, crypto::Bytes> keys_;
  std::map<std::string, std::string> selfies_;
  // The accounts of this process that receive for an identity; a lock of its own, so that routing
  // never waits for the database.
  std::mutex routesMutex_;
  std::map<std::string, std::vector<std::weak_ptr<Endpoint>>> routes_;
};

std::string environmentName(Environment environment);

}  // namespace ovra_mobile_kmp::detail
