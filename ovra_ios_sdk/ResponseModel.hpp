// What AttestationResponse and VerificationResponse share: a response to a request, with a status and
// the attestations it grants. Hosts use the two concrete classes; this template only keeps their
// common shape in one place.
//
// A response is a read-only view of one core response: every getter reads it anew at each call. It is
// made only by its Builder (or AttestationRequest::makeAttestationResponse), or by the account when a
// response arrives. Threads: a response may be read from any thread; a builder is a plain value for
// one thread at a time.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "ovra_ios_sdk/Attestation.hpp"
#include "ovra_ios_sdk/Message.hpp"
#include "ovra_ios_sdk/core/Environment.hpp"

namespace ovra {
namespace internal {
class ModelAccess;
}  // namespace internal

template <class Model, class CoreResponse>
class ResponseModel : public Message {
 public:
  class Builder {
   public:
    Builder() = default;
    // Each setter replaces its value (a list as a whole) and returns this builder.
    Builder& withRequestId(std::string requestId);
    Builder& withStatus(ResponseStatus status);
    Builder& toIdentifier(std::string toIdentifier);
    Builder& fromIdentifier(std::string fromIdentifier);
    Builder& withAttestations(std::vector<std::shared_ptr<Attestation>> attestations);
    // A new response with a new core response. An empty recipient, then an empty sender, stops the
    // process with "toIdentifier, fromIdentifier is required"; the request identifier (empty by
    // default), the status (none by default) and the attestations (none by default) pass as they
    // are. The builder is not changed.
    std::shared_ptr<Model> build() const;

   private:
    std::string requestId_;
    ResponseStatus status_ = ResponseStatus::none;
    std::string toIdentifier_;
    std::string fromIdentifier_;
    std::vector<std::shared_ptr<Attestation>> attestations_;
  };

  std::string id() const override;
  std::string toIdentifier() const override;
  std::string fromIdentifier() const override;
  // The id of the request this response answers.
  std::string requestId() const;
  ResponseStatus status() const;
  // A new Attestation around each core attestation, in the core's order.
  std::vector<std::shared_ptr<Attestation>> attestations() const;

 protected:
  explicit ResponseModel(std::shared_ptr<CoreResponse> response);

 private:
  friend class internal::ModelAccess;
  const std::shared_ptr<CoreResponse>& coreObject() const { return response_; }

  const std::shared_ptr<CoreResponse> response_;
};

}  // namespace ovra
