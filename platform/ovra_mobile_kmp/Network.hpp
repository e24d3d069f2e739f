// Internal: the simulated identity network of one environment, shared by every account of the
// process in that environment. All operations are safe from any thread.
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
  // The network of the environment; after resetAll() a new, empty one.
  static std::shared_ptr<Network> of(Environment environment);
  static void resetAll();

  explicit Network(Environment environment);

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

 private:
  struct Identity {
    std::string selfieFingerprint;
    std::vector<std::weak_ptr<Endpoint>> endpoints;
  };
  struct Shares {
    std::string identifier, second, third;
  };

  const Environment environment_;
  const std::string serviceIdentifier_;
  const std::string verifierIdentifier_;
  crypto::KeyPair serviceKey_;
  std::string serviceKeyIdentifier_;

  std::mutex mutex_;
  std::map<std::string, crypto::Bytes> keys_;  // by key identifier
  std::map<std::string, std::map<std::string, std::string>> deviceAttestations_;
  std::map<std::string, Identity> identities_;
  std::map<std::string, Upload> uploads_;
  std::map<std::string, Shares> shares_;
};

std::string environmentName(Environment environment);

}  // namespace ovra_mobile_kmp::detail
