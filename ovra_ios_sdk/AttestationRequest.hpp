// AttestationRequest: asks another identity to attest facts. A read-only view of one core request:
// every getter reads it anew at each call.
//
// Made only by AttestationRequest::Builder, or by the account when a request arrives. Threads: a
// request may be read from any thread; a builder is a plain value for one thread at a time.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "ovra_ios_sdk/Attestation.hpp"
#include "ovra_ios_sdk/AttestationResponse.hpp"
#include "ovra_ios_sdk/Fact.hpp"
#include "ovra_ios_sdk/Message.hpp"
#include "ovra_ios_sdk/core/Environment.hpp"

namespace ovra_mobile_kmp {
class AttestationRequest;
}  // namespace ovra_mobile_kmp

namespace ovra {

class AttestationRequest final : public Message {
 public:
  class Builder {
   public:
    Builder() = default;
    // Each setter replaces its value (a list as a whole) and returns this builder.
    Builder& withId(std::string messageId);
    Builder& toIdentifier(std::string toIdentifier);
    Builder& fromIdentifier(std::string fromIdentifier);
    Builder& withFacts(std::vector<std::shared_ptr<Fact>> facts);
    // A new request with a new core request. An empty recipient, then an empty list of facts, stops
    // the process with "toIdentifier is required" (one message for both); the id and the sender may
    // stay empty (the account fills them in when sending). The builder is not changed.
    std::shared_ptr<AttestationRequest> build() const;

   private:
    std::string messageId_;
    std::string toIdentifier_;
    std::string fromIdentifier_;
    std::vector<std::shared_ptr<Fact>> facts_;
  };

  // SDK-internal: wraps a core request, which the new object holds for its whole life.
  AttestationRequest(const internal::ModelKey& key,
                     std::shared_ptr<ovra_mobile_kmp::AttestationRequest> attestationRequest);

  std::string id() const override;
  std::string toIdentifier() const override;
  std::string fromIdentifier() const override;
  // A new Fact around each core fact, in the core's order.
  std::vector<std::shared_ptr<Fact>> facts() const;

  // The response that answers this request: its request identifier is this request's id, and sender
  // and recipient are swapped. A request whose sender or recipient is empty stops the process with
  // "toIdentifier, fromIdentifier is required".
  std::shared_ptr<AttestationResponse> makeAttestationResponse(
      ResponseStatus status, std::vector<std::shared_ptr<Attestation>> attestations) const;

 private:
  friend class internal::ModelAccess;
  const std::shared_ptr<ovra_mobile_kmp::AttestationRequest>& coreObject() const {
    return attestationRequest_;
  }

  const std::shared_ptr<ovra_mobile_kmp::AttestationRequest> attestationRequest_;
};

}  // namespace ovra
