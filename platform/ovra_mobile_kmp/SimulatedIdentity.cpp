/*
 * Implements account creation, closing and registration as queued account operations. Registering
 * with a selfie requires liveness attestations the network issued for that selfie's fingerprint,
 * and derives the identifier from the account's public key. Registering with an existing
 * identifier requires the network to know that identifier together with the selfie's fingerprint.
 * Both return the stored identifier unchanged when the account is already registered. Selfie
 * verification issues a liveness attestation, and a sign-in request announces another device's
 * public key to the network.
 */
#include "platform/ovra_mobile_kmp/Attestations.hpp"
#include "platform/ovra_mobile_kmp/Jpeg.hpp"
#include "platform/ovra_mobile_kmp/Network.hpp"
#include "platform/ovra_mobile_kmp/internal/SimulatedCore.hpp"

namespace ovra_mobile_kmp::detail {

dispatch::Future<void> SimulatedCore::createAccount(const AccountPointer& account) {
  return runOperation<void>(account, "createAccount", [](AccountState& impl) { ensureCreated(impl); });
}

dispatch::Future<void> SimulatedCore::close(const AccountPointer& account) {
  // A relay that closes its own account cannot wait for itself to return.
  const bool fromRelay = account->delivery->isCurrent();
  auto closing = runOperation<void>(
      account, "close",
      [](AccountState& impl) {
        impl.shutdown();
        logDebug("Account closed");
      },
      OnClosedAccount::run);
  // Inside a relay the plain future is returned, because the wrapping step below would run on the
  // delivery queue only after this relay returns.
  if (fromRelay) return closing;
  // Completes behind a relay that was running meanwhile, so that once the future is done nothing
  // the relays reach is called any more.
  dispatch::Promise<void> closed;
  // The continuation runs on the delivery queue, so it completes only after any relay queued ahead
  // of it has finished; an error from close is passed on unchanged.
  closing.then(account->delivery, [closed](dispatch::Future<void> done) {
    if (auto failure = done.error()) {
      closed.setException(failure);
    } else {
      closed.setValue();
    }
  });
  return closed.future();
}

std::optional<std::string> SimulatedCore::identifier(const AccountPointer& account) {
  try {
    std::string subject = subjectOf(*account);
    // An empty subject, which includes an account with no store, is reported as nothing.
    return subject.empty() ? std::nullopt : std::optional(subject);
  } catch (...) {
    logError("identifier failed", std::current_exception());
    return std::nullopt;
  }
}

dispatch::Future<std::optional<std::string>> SimulatedCore::registerWithSelfie(
    const AccountPointer& account, std::shared_ptr<ByteArray> selfieImage, Attestations attestations) {
  return runOperation<std::optional<std::string>>(
      account, "registerWithSelfie",
      [selfie = bytesOf(selfieImage), attestations = std::move(attestations)](AccountState& impl) {
        auto identity = createdIdentity(impl);
        // An account that is already registered returns its identifier without the selfie or the
        // attestations being checked.
        if (!identity.identifier.empty()) return std::optional(identity.identifier);
        std::string fingerprint = crypto::fingerprint(selfie);
        const auto& network = impl.network;
        // An empty list is refused, and every attestation must match the fingerprint: one mismatch
        // fails the whole registration.
        if (attestations.empty()) fail(Errors::INVALID_ATTESTATION, "no liveness attestation");
        for (const auto& attestation : attestations) {
          if (!attestation || !network->isLivenessFor(*attestation, fingerprint)) {
            fail(Errors::INVALID_ATTESTATION,
                 "the liveness attestation is not one the network issued for this selfie");
          }
        }
        // The identifier is derived from the account's own public key, so it follows from the key
        // already stored.
        std::string identifier = crypto::identityIdentifier(crypto::publicKeyOf(identity.secretKey));
        adoptIdentity(impl, identity, identifier, fingerprint);
        return std::optional(identifier);
      });
}

dispatch::Future<std::optional<std::string>> SimulatedCore::registerWithOvraId(const AccountPointer& account,
                                                                               std::string ovraId,
                                                                               std::string selfieBase64) {
  return runOperation<std::optional<std::string>>(
      account, "registerWithOvraId",
      [ovraId = std::move(ovraId), selfieBase64 = std::move(selfieBase64)](AccountState& impl) {
        auto identity = createdIdentity(impl);
        if (!identity.identifier.empty()) return std::optional(identity.identifier);
        // Invalid base64 and an undecodable JPEG give the same INVALID_SELFIE.
        auto selfie = crypto::fromBase64(selfieBase64);
        if (!selfie || !jpeg::isDecodable(*selfie))
          fail(Errors::INVALID_SELFIE, "the selfie is not a decodable JPEG");
        std::string fingerprint = crypto::fingerprint(*selfie);
        if (!impl.network->identityMatches(ovraId, fingerprint)) {
          fail(Errors::UNKNOWN_IDENTITY, "the network knows no identity with this identifier and selfie");
        }
        adoptIdentity(impl, identity, ovraId, fingerprint);
        return std::optional(ovraId);
      });
}

dispatch::Future<Attestations> SimulatedCore::verifySelfieImage(const AccountPointer& account,
                                                                std::shared_ptr<ByteArray> selfieImage) {
  return runOperation<Attestations>(
      account, "verifySelfieImage", [selfie = bytesOf(selfieImage)](AccountState& impl) {
        ensureCreated(impl);
        if (!jpeg::isDecodable(selfie)) fail(Errors::INVALID_SELFIE, "the selfie is not a decodable JPEG");
        // The attestation's value is the selfie's fingerprint, the same kind of fingerprint
        // registerWithSelfie passes to isLivenessFor.
        return std::vector{keepIssued(impl, livenessFact, crypto::fingerprint(selfie))};
      });
}

dispatch::Future<bool> SimulatedCore::handleSignInRequestForSDK(const AccountPointer& account,
                                                                std::string deviceId,
                                                                std::string publicKeyBase64) {
  return runOperation<bool>(
      account, "handleSignInRequestForSDK",
      [deviceId = std::move(deviceId), publicKeyBase64 = std::move(publicKeyBase64)](AccountState& impl) {
        // An unregistered account fails with NOT_REGISTERED, while bad input below only gives
        // false.
        requireIdentity(impl);
        auto publicKey = crypto::fromBase64(publicKeyBase64);
        // The key must decode and have exactly publicKeySize bytes; an empty device id is refused
        // too.
        if (deviceId.empty() || !publicKey || publicKey->size() != crypto::publicKeySize) {
          return false;
        }
        impl.network->announceKey(*publicKey);
        logDebug("Device key authorised");
        return true;
      });
}

}  // namespace ovra_mobile_kmp::detail
