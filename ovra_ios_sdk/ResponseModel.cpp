/*
 * Holds the code shared by AttestationResponse and VerificationResponse: a template over the SDK
 * model and its core response class, whose getters forward to the core response and whose builder
 * makes a new core response. Status crosses by enumeration position through toCore and fromCore;
 * attestations are wrapped on read and unwrapped on build. The template's members are defined only
 * in this file and instantiated below, so a response type without its instantiation line here has
 * no member definitions.
 */
#include "ovra_ios_sdk/ResponseModel.hpp"

#include "ovra_ios_sdk/AttestationResponse.hpp"
#include "ovra_ios_sdk/ModelExtensions.hpp"
#include "ovra_ios_sdk/VerificationResponse.hpp"
#include "ovra_ios_sdk/core/Print.hpp"
#include "ovra_ios_sdk/internal/ModelAccess.hpp"
#include "platform/ovra_mobile_kmp/Messages.hpp"

namespace ovra {

// The derived constructors at the end of this file pass their core response here; it is only
// stored.
template <class Model, class CoreResponse>
ResponseModel<Model, CoreResponse>::ResponseModel(std::shared_ptr<CoreResponse> response)
    : response_(std::move(response)) {}

template <class Model, class CoreResponse>
std::string ResponseModel<Model, CoreResponse>::id() const {
  return response_->id();
}

template <class Model, class CoreResponse>
std::string ResponseModel<Model, CoreResponse>::toIdentifier() const {
  return response_->toIdentifier();
}

template <class Model, class CoreResponse>
std::string ResponseModel<Model, CoreResponse>::fromIdentifier() const {
  return response_->fromIdentifier();
}

template <class Model, class CoreResponse>
std::string ResponseModel<Model, CoreResponse>::requestId() const {
  return response_->requestId();
}

template <class Model, class CoreResponse>
ResponseStatus ResponseModel<Model, CoreResponse>::status() const {
  // A core status at a position with no SDK case stops the process inside fromCore.
  return fromCore(response_->status());
}

template <class Model, class CoreResponse>
std::vector<std::shared_ptr<Attestation>> ResponseModel<Model, CoreResponse>::attestations() const {
  return internal::ModelAccess::wrapAll<Attestation>(response_->attestations());
}

template <class Model, class CoreResponse>
auto ResponseModel<Model, CoreResponse>::Builder::withRequestId(std::string requestId) -> Builder& {
  requestId_ = std::move(requestId);
  return *this;
}

template <class Model, class CoreResponse>
auto ResponseModel<Model, CoreResponse>::Builder::withStatus(ResponseStatus status) -> Builder& {
  status_ = status;
  return *this;
}

template <class Model, class CoreResponse>
auto ResponseModel<Model, CoreResponse>::Builder::toIdentifier(std::string toIdentifier) -> Builder& {
  toIdentifier_ = std::move(toIdentifier);
  return *this;
}

template <class Model, class CoreResponse>
auto ResponseModel<Model, CoreResponse>::Builder::fromIdentifier(std::string fromIdentifier) -> Builder& {
  fromIdentifier_ = std::move(fromIdentifier);
  return *this;
}

template <class Model, class CoreResponse>
auto ResponseModel<Model, CoreResponse>::Builder::withAttestations(
    std::vector<std::shared_ptr<Attestation>> attestations) -> Builder& {
  attestations_ = std::move(attestations);
  return *this;
}

template <class Model, class CoreResponse>
std::shared_ptr<Model> ResponseModel<Model, CoreResponse>::Builder::build() const {
  // Both identifiers are required and either one empty gives the same message; the request id is
  // not checked and may be empty.
  if (toIdentifier_.empty()) preconditionFailure("toIdentifier, fromIdentifier is required");
  if (fromIdentifier_.empty()) preconditionFailure("toIdentifier, fromIdentifier is required");
  // status_ is converted by position at build time; the core constructor takes request id,
  // recipient, sender, status and attestations in that order.
  auto core = std::make_shared<CoreResponse>(requestId_, toIdentifier_, fromIdentifier_, toCore(status_),
                                             internal::ModelAccess::coreObjects(attestations_));
  return internal::ModelAccess::make<Model>(std::move(core));
}

// These pair with extern template declarations such as the one in AttestationResponse.hpp, which
// keep other files from instantiating the template themselves.
template class ResponseModel<AttestationResponse, ovra_mobile_kmp::AttestationResponse>;
template class ResponseModel<VerificationResponse, ovra_mobile_kmp::VerificationResponse>;

// The ModelKey is not read; the core response goes to the ResponseModel base, which holds it.
AttestationResponse::AttestationResponse(
    const internal::ModelKey&, std::shared_ptr<ovra_mobile_kmp::AttestationResponse> attestationResponse)
    : ResponseModel(std::move(attestationResponse)) {}

VerificationResponse::VerificationResponse(
    const internal::ModelKey&, std::shared_ptr<ovra_mobile_kmp::VerificationResponse> verificationResponse)
    : ResponseModel(std::move(verificationResponse)) {}

}  // namespace ovra
