/*
 * Implements the account's synchronous credential calls: listing stored attestations, signing a
 * payload with the identity key, verifying signed items, storing and reading key-values, making
 * self-signed attestations, and reading or saving settings. The listing, signing, storing, reading
 * and attestation-making calls catch each exception, log it and give an empty, false or null
 * result; a missing store gives the same. The secret key is read from the store for each call and
 * wiped after use.
 */
#include "platform/ovra_mobile_kmp/Attestations.hpp"
#include "platform/ovra_mobile_kmp/Network.hpp"
#include "platform/ovra_mobile_kmp/internal/SimulatedCore.hpp"

namespace ovra_mobile_kmp::detail {

Attestations SimulatedCore::attestations(const AccountPointer& account) {
  Attestations held;
  if (!account->store) return held;
  try {
    for (const auto& stored : account->store->attestations()) {
      // Stored bodies that fromStoredForm cannot read are skipped instead of failing the listing.
      if (auto attestation = fromStoredForm(stored.body)) held.push_back(std::move(attestation));
    }
  } catch (...) {
    // A failure partway through keeps the attestations already collected.
    logError("attestations failed", std::current_exception());
  }
  return held;
}

std::shared_ptr<Signable> SimulatedCore::sign(const AccountPointer& account, const std::string& payload) {
  try {
    auto identity = account->store ? account->store->identity() : std::nullopt;
    if (!identity) return nullptr;
    auto publicKey = crypto::publicKeyOf(identity->secretKey);
    auto signer =
        std::make_shared<Signer>(identity->identifier, crypto::keyIdentifier(publicKey), nowMilliseconds());
    auto signable = std::make_shared<Signable>(payload, crypto::sign(payload, identity->secretKey), signer);
    crypto::wipe(identity->secretKey);
    return signable;
  } catch (...) {
    logError("sign failed", std::current_exception());
    return nullptr;
  }
}

bool SimulatedCore::verify(const AccountPointer& account, const std::shared_ptr<Signable>& signable) {
  return signable && account->network->verify(*signable);
}

bool SimulatedCore::store(const AccountPointer& account, const std::shared_ptr<KeyValue>& keyValue) {
  // A null key-value, an empty key or a missing store is refused with false before the store is
  // touched.
  if (!keyValue || keyValue->key().empty() || !account->store) return false;
  try {
    account->store->addKeyValue(
        {keyValue->key(), keyValue->value(), keyValue->mime(), keyValue->isSensitive()});
    return true;
  } catch (...) {
    logError("store failed", std::current_exception());
    return false;
  }
}

std::shared_ptr<KeyValue> SimulatedCore::get(const AccountPointer& account, const std::string& key,
                                             const Attestations& attestations) {
  if (!account->store) return nullptr;
  const auto& network = account->network;
  try {
    bool presence = false;
    for (const auto& attestation : attestations) {
      // One null or unverifiable attestation denies the whole read, even for a value that is not
      // sensitive.
      if (!attestation || !network->verify(*attestation)) return nullptr;
      // presence becomes true once any attestation is a liveness attestation that this account's
      // store also holds; a verified location attestation alone leaves it false.
      presence = presence ||
                 (network->isLiveness(*attestation) && account->store->holdsAttestation(attestation->id()));
    }
    auto record = account->store->latestKeyValue(key);
    // A sensitive value needs presence; a non-sensitive one is returned for any list that
    // verifies, the empty list included.
    if (!record || (record->sensitive && !presence)) return nullptr;
    return std::make_shared<KeyValue>(record->key, record->value, record->mime, record->sensitive);
  } catch (...) {
    logError("get failed", std::current_exception());
    return nullptr;
  }
}

std::shared_ptr<Attestation> SimulatedCore::makeOvraSignedAttestation(const AccountPointer& account,
                                                                      const std::string& source,
                                                                      const std::string& name,
                                                                      const std::string& value) {
  try {
    auto identity = account->store ? account->store->identity() : std::nullopt;
    if (!identity) return nullptr;
    auto attestation =
        makeAttestation(identity->identifier, source, name, value, identity->identifier, identity->secretKey);
    crypto::wipe(identity->secretKey);
    return attestation;
  } catch (...) {
    logError("makeOvraSignedAttestation failed", std::current_exception());
    return nullptr;
  }
}

std::optional<std::string> SimulatedCore::getSetting(const AccountPointer& account, const std::string& key) {
  // A preference manager, when the account has one, takes priority over the account's store;
  // saveSetting follows the same order.
  if (account->preference) return account->preference->getSetting(key);
  return account->store ? account->store->setting(key) : std::nullopt;
}

void SimulatedCore::saveSetting(const AccountPointer& account, const std::string& key,
                                const std::string& value) {
  if (account->preference) return account->preference->saveSetting(key, value);
  if (account->store) account->store->setSetting(key, value);
}

}  // namespace ovra_mobile_kmp::detail
