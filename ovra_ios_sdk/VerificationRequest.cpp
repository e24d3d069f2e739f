/*
 * Implements the verification request view and its builder. Getters forward to the held core
 * request, and proofs are rewrapped through ModelAccess. build() checks the builder's values,
 * makes a core request from them and wraps it, so a built request and its builder share nothing
 * but the proof objects.
 */
#include "ovra_ios_sdk/VerificationRequest.hpp"

#include "ovra_ios_sdk/core/Print.hpp"
#include "ovra_ios_sdk/internal/ModelAccess.hpp"
#include "platform/ovra_mobile_kmp/Messages.hpp"

namespace ovra {

VerificationRequest::VerificationRequest(
    const internal::ModelKey&, std::shared_ptr<ovra_mobile_kmp::VerificationRequest> verificationRequest)
    : verificationRequest_(std::move(verificationRequest)) {}

std::string VerificationRequest::id() const { return verificationRequest_->id(); }
std::string VerificationRequest::toIdentifier() const { return verificationRequest_->toIdentifier(); }
std::string VerificationRequest::fromIdentifier() const { return verificationRequest_->fromIdentifier(); }
std::string VerificationRequest::type() const { return verificationRequest_->type(); }

std::map<std::string, std::shared_ptr<DataObject>> VerificationRequest::proofs() const {
  // wrapAll keeps each key and puts a new plain DataObject around each core proof, so two calls
  // give distinct wrapper objects for the same proofs.
  return internal::ModelAccess::wrapAll<DataObject>(verificationRequest_->proofs());
}

VerificationRequest::Builder& VerificationRequest::Builder::toIdentifier(std::string toIdentifier) {
  toIdentifier_ = std::move(toIdentifier);
  return *this;
}

VerificationRequest::Builder& VerificationRequest::Builder::withType(std::string type) {
  type_ = std::move(type);
  return *this;
}

VerificationRequest::Builder& VerificationRequest::Builder::withProofs(
    std::map<std::string, std::shared_ptr<DataObject>> proofs) {
  proofs_ = std::move(proofs);
  return *this;
}

std::shared_ptr<VerificationRequest> VerificationRequest::Builder::build() const {
  // Type is checked before proofs, so a builder missing both stops on the type message.
  if (type_.empty()) preconditionFailure("type is required");
  if (proofs_.empty()) preconditionFailure("proofs is required");
  // The recipient goes in as an optional, so an unset recipient stays distinct from one set to an
  // empty text; the proofs go in as their core objects under the same keys.
  auto core = std::make_shared<ovra_mobile_kmp::VerificationRequest>(
      toIdentifier_, type_, internal::ModelAccess::coreObjects(proofs_));
  return internal::ModelAccess::make<VerificationRequest>(std::move(core));
}

}  // namespace ovra
