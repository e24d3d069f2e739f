/*
 * Sends, accepts and rejects messages for an account. transmit fills the message's id and sender
 * at once, then queues the routing on the account's work queue. route checks the sender and the
 * message kind, turns a rejection into a rejection message, registers an awaited response for a
 * request and enforces the size limit. It then either answers a passport verification request
 * addressed to no one with the verifier's verdict, or delivers a copy to every endpoint of the
 * recipient. The acknowledgement and the future get the outcome, and a verifier answer reaches the
 * account only after that.
 */
#include "platform/ovra_mobile_kmp/MessageAccess.hpp"
#include "platform/ovra_mobile_kmp/PassiveAuthentication.hpp"
#include "platform/ovra_mobile_kmp/internal/SimulatedCore.hpp"

namespace ovra_mobile_kmp::detail {
namespace {

const char* nameOf(Transmission transmission) {
  constexpr const char* names[] = {"send", "accept", "reject"};
  // The array follows the enum's order: send, accept, reject.
  return names[static_cast<std::size_t>(transmission)];
}

ResponseStatus verdict(const AccountState& impl, const VerificationRequest& request) {
  // Development mode is read per request, so switching it affects the next verification.
  return passport::verifyProofs(
      request.proofs(), passport::trustedCountrySigningCertificates(impl.environment), impl.devMode.load());
}

// The account's identity identifier without copying it; empty when it has none.
std::shared_ptr<const std::string> sharedSubjectOf(const AccountState& impl) {
  // A single shared empty string serves every account without a store.
  static const auto none = std::make_shared<const std::string>();
  return impl.store ? impl.store->sharedIdentifier() : none;
}

// Routes one outgoing message; gives the verifier's answer when the message was for the verifier.
std::shared_ptr<Message> route(AccountState& impl, Transmission transmission,
                               const std::shared_ptr<Message>& message) {
  if (!message) fail(Errors::INVALID_ARGUMENT, "no message");
  ensureCreated(impl);
  const auto subject = sharedSubjectOf(impl);
  // subject keeps the string alive for as long as self refers to it.
  const std::string& self = *subject;
  if (self.empty()) fail(Errors::NOT_REGISTERED, "the account has no identity");
  // Filled again on the work queue, after ensureCreated, before the sender is checked against this
  // account.
  MessageAccess::fillIdentifiers(*message, self);
  if (!MessageAccess::isFrom(*message, self))
    fail(Errors::INVALID_ARGUMENT, "the sender is not this account");

  std::shared_ptr<Message> outgoing = message;
  // Accept and reject apply only to responses; a plain send may carry any kind.
  if (transmission != Transmission::send && !MessageAccess::isResponse(*message)) {
    fail(Errors::INVALID_ARGUMENT, "only a response can be accepted or rejected");
  }
  // A rejection says no: whatever the response held, the recipient sees `rejected` and no attestations.
  if (transmission == Transmission::reject) outgoing = MessageAccess::asRejection(*message);
  // Before it leaves: the answer may come back before routing returns.
  if (MessageAccess::isRequest(*outgoing)) impl.awaitResponseTo(*outgoing);
  if (MessageAccess::sizeOf(*outgoing) > Account::largestMessageBytes) {
    fail(Errors::INVALID_ARGUMENT,
         "the message holds more than " + std::to_string(Account::largestMessageBytes) + " bytes");
  }

  const auto& network = impl.network;
  if (auto* request = dynamic_cast<const VerificationRequest*>(outgoing.get());
      request && request->toIdentifier().empty()) {
    auto answer = std::make_shared<VerificationResponse>(request->id(), self, network->verifierIdentifier(),
                                                         verdict(impl, *request),
                                                         std::vector<std::shared_ptr<Attestation>>{});
    MessageAccess::fillIdentifiers(*answer, network->verifierIdentifier());
    return answer;
  }
  bool delivered = false;
  for (const auto& endpoint : network->endpoints(MessageAccess::recipientOf(*outgoing))) {
    auto copy = MessageAccess::copyForDelivery(*outgoing);
    if (!copy) fail(Errors::INVALID_ARGUMENT, "the message is of no kind the network carries");
    // Each endpoint gets its own copy; receive is called before the || test, so every endpoint is
    // reached even after one has accepted.
    delivered = endpoint->receive(std::move(copy)) || delivered;
  }
  if (!delivered) fail(Errors::UNKNOWN_RECIPIENT, "no account is registered under the recipient");
  return nullptr;
}

}  // namespace

void acknowledge(const Account::Acknowledgement& acknowledgement, std::exception_ptr error) {
  // An empty acknowledgement is skipped; an exception thrown by the acknowledgement is logged so
  // that it cannot keep the promise from being set.
  if (!acknowledgement) return;
  try {
    acknowledgement(std::move(error));
  } catch (...) {
    logError("An acknowledgement failed", std::current_exception());
  }
}

dispatch::Future<void> SimulatedCore::transmit(const AccountPointer& account, Transmission transmission,
                                               std::shared_ptr<Message> message,
                                               Account::Acknowledgement acknowledgement) {
  if (message) {
    // The id and sender are known when the call returns, so a caller can key its handlers by them.
    MessageAccess::fillIdentifiers(*message, *sharedSubjectOf(*account));
  }
  dispatch::Promise<void> promise;
  // The account is captured by shared pointer, so it stays alive until the queued work has run.
  account->work->async([account, promise, transmission, message = std::move(message),
                        acknowledgement = std::move(acknowledgement)] {
    std::shared_ptr<Message> answer;
    try {
      requireOpen(*account);
      answer = route(*account, transmission, message);
    } catch (...) {
      logError(std::string(nameOf(transmission)) + " failed", std::current_exception());
      acknowledge(acknowledgement, std::current_exception());
      promise.setException(std::current_exception());
      return;
    }
    // The acknowledgement is called before the promise completes, on both the success path and the
    // failure path.
    acknowledge(acknowledgement, nullptr);
    promise.setValue();
    // The verifier answers once the send has completed.
    if (answer) account->receive(std::move(answer));
  });
  return promise.future();
}

}  // namespace ovra_mobile_kmp::detail
