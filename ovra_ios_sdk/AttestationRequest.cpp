/*
 * Wraps a shared core attestation request so that each getter forwards to it, and builds new
 * requests and their answers through builders. Facts become SDK Fact objects on each read, and the
 * builder passes the core objects of its facts to the new core request. makeAttestationResponse
 * reads the request's own id and identifiers and hands them, swapped, to the response builder, so
 * the answer goes back to the sender.
 */
#include "ovra_ios_sdk/AttestationRequest.hpp"

#include "ovra_ios_sdk/core/Print.hpp"
#include "ovra_ios_sdk/internal/ModelAccess.hpp"
#include "platform/ovra_mobile_kmp/Messages.hpp"

namespace ovra {

// The key is not read; the core request is moved in and kept for the object's life.
AttestationRequest::AttestationRequest(
    const internal::ModelKey&, std::shared_ptr<ovra_mobile_kmp::AttestationRequest> attestationRequest)
    : attestationRequest_(std::move(attestationRequest)) {}

std::string AttestationRequest::id() const { return attestationRequest_->id(); }
std::string AttestationRequest::toIdentifier() const { return attestationRequest_->toIdentifier(); }
std::string AttestationRequest::fromIdentifier() const { return attestationRequest_->fromIdentifier(); }

std::vector<std::shared_ptr<Fact>> AttestationRequest::facts() const {
  return internal::ModelAccess::wrapAll<Fact>(attestationRequest_->facts());
}

std::shared_ptr<AttestationResponse> AttestationRequest::makeAttestationResponse(
    ResponseStatus status, std::vector<std::shared_ptr<Attestation>> attestations) const {
  // Example: a request with id "r1" from "A" to "B" gives a response with request id "r1", from
  // "B" to "A". The values are read from the core at this call, so a request whose id is still
  // empty gives an empty request id, which the response builder does not check.
  return AttestationResponse::Builder()
      .withRequestId(attestationRequest_->id())
      .toIdentifier(attestationRequest_->fromIdentifier())
      .fromIdentifier(attestationRequest_->toIdentifier())
      .withStatus(status)
      .withAttestations(std::move(attestations))
      .build();
}

AttestationRequest::Builder& AttestationRequest::Builder::withId(std::string messageId) {
  messageId_ = std::move(messageId);
  return *this;
}

AttestationRequest::Builder& AttestationRequest::Builder::toIdentifier(std::string toIdentifier) {
  toIdentifier_ = std::move(toIdentifier);
  return *this;
}

AttestationRequest::Builder& AttestationRequest::Builder::fromIdentifier(std::string fromIdentifier) {
  fromIdentifier_ = std::move(fromIdentifier);
  return *this;
}

AttestationRequest::Builder& AttestationRequest::Builder::withFacts(
    std::vector<std::shared_ptr<Fact>> facts) {
  facts_ = std::move(facts);
  return *this;
}

std::shared_ptr<AttestationRequest> AttestationRequest::Builder::build() const {
  if (toIdentifier_.empty()) preconditionFailure("toIdentifier is required");
  if (facts_.empty()) preconditionFailure("toIdentifier is required");
  auto core = std::make_shared<ovra_mobile_kmp::AttestationRequest>(
      messageId_, toIdentifier_, fromIdentifier_, internal::ModelAccess::coreObjects(facts_));
  return internal::ModelAccess::make<AttestationRequest>(std::move(core));
}

}  // namespace ovra
