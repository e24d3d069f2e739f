#include "platform/ovra_mobile_kmp/Network.hpp"

#include <algorithm>
#include <array>

#include "platform/ovra_mobile_kmp/Attestations.hpp"

namespace ovra_mobile_kmp::detail {
namespace {

// Never destroyed: core threads may still reach the networks while the process exits.
struct Networks {
  std::mutex mutex;
  std::array<std::shared_ptr<Network>, 4> byEnvironment;
};

Networks& registry() {
  static auto* networks = new Networks;
  return *networks;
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
  return "unknown";
}

std::shared_ptr<Network> Network::of(Environment environment) {
  auto index = static_cast<std::size_t>(environment);
  auto& networks = registry();
  std::lock_guard lock(networks.mutex);
  if (index >= networks.byEnvironment.size()) index = 0;
  auto& network = networks.byEnvironment[index];
  if (!network) network = std::make_shared<Network>(environment);
  return network;
}

void Network::resetAll() {
  auto& networks = registry();
  std::lock_guard lock(networks.mutex);
  for (auto& network : networks.byEnvironment) network.reset();
}

Network::Network(Environment environment)
    : environment_(environment),
      serviceIdentifier_("ovra:service:" + environmentName(environment)),
      verifierIdentifier_("ovra:verifier:" + environmentName(environment)),
      serviceKey_(crypto::newSigningKey()),
      serviceKeyIdentifier_(crypto::keyIdentifier(serviceKey_.publicKey)) {
  keys_[serviceKeyIdentifier_] = serviceKey_.publicKey;
}

std::shared_ptr<Attestation> Network::issue(const std::string& subject, const std::string& name,
                                            const std::string& value) {
  return makeAttestation(subject, networkSource, name, value, serviceIdentifier_, serviceKey_.secretKey);
}

bool Network::isLiveness(const Attestation& attestation) {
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
  crypto::Bytes publicKey;
  {
    std::lock_guard lock(mutex_);
    auto found = keys_.find(signable.signer()->keyIdentifier());
    if (found == keys_.end()) return false;
    publicKey = found->second;
  }
  if (auto* attestation = dynamic_cast<const Attestation*>(&signable);
      attestation && !payloadMatches(*attestation)) {
    return false;
  }
  return crypto::verify(signable.payload(), signable.signedValue(), publicKey);
}

void Network::announceKey(const crypto::Bytes& publicKey) {
  std::lock_guard lock(mutex_);
  keys_[crypto::keyIdentifier(publicKey)] = publicKey;
}

void Network::keepDeviceAttestation(const std::string& keyIdentifier,
                                    std::map<std::string, std::string> information) {
  std::lock_guard lock(mutex_);
  deviceAttestations_[keyIdentifier] = std::move(information);
}

void Network::attach(const std::string& identifier, const std::string& selfieFingerprint,
                     const std::weak_ptr<Endpoint>& endpoint) {
  std::lock_guard lock(mutex_);
  auto [entry, made] = identities_.try_emplace(identifier, Identity{selfieFingerprint, {}});
  auto& endpoints = entry->second.endpoints;
  std::erase_if(endpoints, [&](const std::weak_ptr<Endpoint>& held) {
    return held.expired() || (!held.owner_before(endpoint) && !endpoint.owner_before(held));
  });
  endpoints.push_back(endpoint);
}

bool Network::identityMatches(const std::string& identifier, const std::string& selfieFingerprint) {
  std::lock_guard lock(mutex_);
  auto found = identities_.find(identifier);
  return found != identities_.end() && found->second.selfieFingerprint == selfieFingerprint;
}

void Network::detach(const Endpoint* endpoint) {
  std::lock_guard lock(mutex_);
  for (auto& [identifier, identity] : identities_) {
    std::erase_if(identity.endpoints, [&](const std::weak_ptr<Endpoint>& held) {
      auto live = held.lock();
      return !live || live.get() == endpoint;
    });
  }
}

std::vector<std::shared_ptr<Endpoint>> Network::endpoints(const std::string& identifier) {
  std::lock_guard lock(mutex_);
  std::vector<std::shared_ptr<Endpoint>> live;
  auto found = identities_.find(identifier);
  if (found == identities_.end()) return live;
  for (const auto& held : found->second.endpoints) {
    if (auto endpoint = held.lock()) live.push_back(std::move(endpoint));
  }
  return live;
}

std::string Network::keepUpload(crypto::Bytes sealed, std::int64_t expires) {
  std::string link = "ovra://" + environmentName(environment_) + "/uploads/" + crypto::randomHex(16);
  std::lock_guard lock(mutex_);
  uploads_[link] = Upload{std::move(sealed), expires};
  return link;
}

std::optional<Network::Upload> Network::upload(const std::string& link) {
  std::lock_guard lock(mutex_);
  auto found = uploads_.find(link);
  if (found == uploads_.end()) return std::nullopt;
  return found->second;
}

void Network::keepShares(const std::string& backupId, const std::string& identifier, std::string second,
                         std::string third) {
  std::lock_guard lock(mutex_);
  shares_[backupId] = Shares{identifier, std::move(second), std::move(third)};
}

std::optional<std::pair<std::string, std::string>> Network::shares(const std::string& backupId,
                                                                   const std::string& identifier) {
  std::lock_guard lock(mutex_);
  auto found = shares_.find(backupId);
  if (found == shares_.end() || found->second.identifier != identifier) return std::nullopt;
  return std::make_pair(found->second.second, found->second.third);
}

}  // namespace ovra_mobile_kmp::detail
