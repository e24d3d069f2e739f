// VerificationRequest: asks for a document to be verified from its proofs (data objects keyed by the
// DocumentDataType names). A read-only view of one core request: every getter reads it anew at each
// call.
//
// Made only by VerificationRequest::Builder, or by the account when a request arrives. The request
// has its id from the moment it is built, so an answer can be matched to it before it is sent.
// Threads: a request may be read from any thread; a builder is a plain value for one thread at a time.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "ovra_ios_sdk/DataObject.hpp"
#include "ovra_ios_sdk/Message.hpp"

namespace ovra_mobile_kmp {
class VerificationRequest;
}  // namespace ovra_mobile_kmp

namespace ovra {

class VerificationRequest final : public Message {
 public:
  class Builder {
   public:
    Builder() = default;
    // Each setter replaces its value (the proofs as a whole) and returns this builder. Once
    // toIdentifier() is called the recipient is present, even when the text is empty; without it the
    // request goes to the environment's verifier.
    Builder& toIdentifier(std::string toIdentifier);
    Builder& withType(std::string type);
    Builder& withProofs(std::map<std::string, std::shared_ptr<DataObject>> proofs);
    // A new request with a new core request. An empty type stops the process with "type is
    // required", then empty proofs with "proofs is required"; the recipient is not checked. The
    // builder is not changed.
    std::shared_ptr<VerificationRequest> build() const;

   private:
    std::optional<std::string> toIdentifier_;
    std::string type_;
    std::map<std::string, std::shared_ptr<DataObject>> proofs_;
  };

  // SDK-internal: wraps a core request, which the new object holds for its whole life.
  VerificationRequest(const internal::ModelKey& key,
                      std::shared_ptr<ovra_mobile_kmp::VerificationRequest> verificationRequest);

  std::string id() const override;
  std::string toIdentifier() const override;
  std::string fromIdentifier() const override;
  std::string type() const;
  // A new plain DataObject around each core proof under the same key, whatever kind of data object
  // the proof was built from.
  std::map<std::string, std::shared_ptr<DataObject>> proofs() const;

 private:
  friend class internal::ModelAccess;
  const std::shared_ptr<ovra_mobile_kmp::VerificationRequest>& coreObject() const {
    return verificationRequest_;
  }

  const std::shared_ptr<ovra_mobile_kmp::VerificationRequest> verificationRequest_;
};

}  // namespace ovra
