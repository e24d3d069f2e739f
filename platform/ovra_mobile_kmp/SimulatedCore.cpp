/*
 * Holds the simulated core's singleton and the helpers shared by the operation files.
 * CoreService::current gives the service set with install, and otherwise the process-wide
 * SimulatedCore. The helpers turn failures into OvraException, reach the account's store, and run
 * account creation lazily: ensureCreated makes or loads the signing key, announces it, attaches a
 * registered identity to the network and records the device attestation. The object-made notices
 * do nothing here, and relays, background state and development mode are passed straight to the
 * account.
 */
#include "platform/ovra_mobile_kmp/internal/SimulatedCore.hpp"

#include <atomic>

#include "platform/ovra_mobile_kmp/Attestations.hpp"
#include "platform/ovra_mobile_kmp/Network.hpp"
#include "platform/ovra_mobile_kmp/OvraSdkKMP.hpp"

namespace ovra_mobile_kmp::detail {
namespace {

std::atomic<CoreService*> installed{nullptr};

}  // namespace

CoreService& CoreService::current() {
  // The acquire load pairs with the release store in install, so a service installed on another
  // thread is seen fully built.
  if (CoreService* service = installed.load(std::memory_order_acquire)) return *service;
  return SimulatedCore::shared();
}

void CoreService::install(CoreService* service) { installed.store(service, std::memory_order_release); }

SimulatedCore& SimulatedCore::shared() {
  static auto* core = new SimulatedCore;  // core threads may still call it while the process exits
  return *core;
}

// ---- helpers shared by the operations ----

void fail(const std::string& type, const std::string& message) { throw OvraException(type, message); }

crypto::Bytes bytesOf(const std::shared_ptr<ByteArray>& array) {
  return array ? array->toNSData() : crypto::Bytes();
}

void requireOpen(const AccountState& impl) {
  if (impl.closed.load()) fail(Errors::ACCOUNT_CLOSED, "the account is closed");
}

Store& storeOf(const AccountState& impl) {
  // With no store, the failure captured when the store was opened is rethrown, so each operation
  // reports that original storage error.
  if (!impl.store) std::rethrow_exception(impl.storeFailure);
  return *impl.store;
}

void ensureCreated(AccountState& impl) {
  Store& store = storeOf(impl);
  // storeOf runs before the created check, so a missing store fails even on an account already
  // marked created.
  if (impl.created) return;
  if (!store.writable()) fail(Errors::STORAGE_FAILED, "the storage path cannot be written");
  crypto::Bytes fresh = crypto::newSigningKey().secretKey;
  IdentityRecord identity = store.identityOrCreate(fresh);
  // The fresh key is wiped once identityOrCreate returns, whichever key the returned record
  // carries.
  crypto::wipe(fresh);
  crypto::Bytes publicKey = crypto::publicKeyOf(identity.secretKey);
  crypto::wipe(identity.secretKey);
  const auto& network = impl.network;
  network->announceKey(publicKey);
  // An empty identifier means a key exists but registration has not happened; only a registered
  // identity is attached for delivery.
  if (!identity.identifier.empty()) {
    network->attach(identity.identifier, identity.selfieFingerprint, impl.weak_from_this());
  }
  // created is set only after the key is announced, so a failure earlier leaves the next operation
  // to try creation again.
  impl.created = true;
  if (auto hook = OvraSdkKMP::companion().attestationInfo()) {
    // The host's attestation info is kept under the key identifier of the account's public key.
    network->keepDeviceAttestation(crypto::keyIdentifier(publicKey), hook());
  }
  logDebug("Account ready in " + environmentName(impl.environment) +
           (identity.identifier.empty() ? ", not registered" : ", registered"));
}

IdentityRecord createdIdentity(AccountState& impl) {
  ensureCreated(impl);
  auto identity = storeOf(impl).identity();
  if (!identity) fail(Errors::STORAGE_FAILED, "the account's key is missing");
  return *identity;
}

std::string subjectOf(AccountState& impl) { return impl.store ? impl.store->identifier() : std::string(); }

IdentityRecord requireIdentity(AccountState& impl) {
  auto identity = createdIdentity(impl);
  // Unlike createdIdentity, this also refuses an account that has a key but no registered
  // identifier.
  if (identity.identifier.empty()) fail(Errors::NOT_REGISTERED, "the account has no identity");
  return identity;
}

void adoptIdentity(AccountState& impl, const IdentityRecord& identity, const std::string& identifier,
                   const std::string& selfieFingerprint) {
  const auto& network = impl.network;
  // The network learns the key and the attachment before the store records the registration.
  network->announceKey(crypto::publicKeyOf(identity.secretKey));
  network->attach(identifier, selfieFingerprint, impl.weak_from_this());
  storeOf(impl).setRegistration(identifier, selfieFingerprint);
  logDebug("Identity registered");
}

std::shared_ptr<Attestation> keepIssued(AccountState& impl, const std::string& name,
                                        const std::string& value) {
  auto attestation = impl.network->issue(subjectOf(impl), name, value);
  // Stored so that it shows up in attestations() later and can count for holdsAttestation in get.
  storeOf(impl).addAttestation({attestation->id(), toStoredForm(*attestation)});
  return attestation;
}

// ---- objects made, the preference store, relays and modes ----

void SimulatedCore::preferenceManagerMade(const PreferenceManager&, const std::string&) {}

void SimulatedCore::accountMade(const Account&, const std::shared_ptr<PreferenceManager>&, Environment,
                                const std::string&) {}

void SimulatedCore::byteArrayMade(std::int32_t) {}

void SimulatedCore::bytesConverted(const std::vector<std::uint8_t>&) {}

std::optional<std::string> SimulatedCore::getDeviceId(PreferenceManager& target) {
  return target.readDeviceId();
}

void SimulatedCore::saveDeviceId(PreferenceManager& target, const std::string& deviceId) {
  target.writeDeviceId(deviceId);
}

void SimulatedCore::setRelay(const AccountPointer& account, Channel channel, Account::Relay relay) {
  // Read before the move below, which empties relay.
  const bool listens = static_cast<bool>(relay);
  account->setRelay(channel, std::move(relay));
  // An account with a stored identity receives from the moment it listens, also before its
  // creation has run (a host starts that in the background): the network takes messages for a
  // registered identity whether or not its device has been busy yet.
  if (listens && account->store && !account->closed.load()) {
    if (auto identity = account->store->identity(); identity && !identity->identifier.empty()) {
      crypto::wipe(identity->secretKey);
      account->network->attach(identity->identifier, identity->selfieFingerprint, account->weak_from_this());
    }
  }
}

void SimulatedCore::setBackground(const AccountPointer& account, bool background) {
  account->setBackground(background);
}

void SimulatedCore::setDevMode(const AccountPointer& account, DevMode mode) {
  account->devMode.store(mode == DevMode::enabled);
}

}  // namespace ovra_mobile_kmp::detail
