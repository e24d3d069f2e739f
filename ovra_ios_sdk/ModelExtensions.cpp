/*
 * Converts between the SDK's types and the core library's: enumerations by the position of their
 * case, and messages by testing which of the five models or core kinds an object is. Core to SDK
 * wraps the core message in a new model; SDK to core hands back the core object the model already
 * holds. An unknown position, an unknown type or a null message stops the process.
 */
#include "ovra_ios_sdk/ModelExtensions.hpp"

#include <string>

#include "ovra_ios_sdk/AttestationRequest.hpp"
#include "ovra_ios_sdk/AttestationResponse.hpp"
#include "ovra_ios_sdk/ChatMessage.hpp"
#include "ovra_ios_sdk/VerificationRequest.hpp"
#include "ovra_ios_sdk/VerificationResponse.hpp"
#include "ovra_ios_sdk/core/Print.hpp"
#include "ovra_ios_sdk/internal/ModelAccess.hpp"
#include "platform/ovra_mobile_kmp/Messages.hpp"

namespace ovra {

namespace {

// The core case at the SDK case's position.
template <class CoreEnum, class SdkEnum>
CoreEnum toCorePosition(SdkEnum value) {
  // Relies on both enumerations listing their cases in the same order: the SDK case at position 2
  // becomes the core value 2.
  return static_cast<CoreEnum>(value.position());
}

// The SDK case at the core case's position.
template <class SdkEnum, class CoreEnum>
SdkEnum fromCorePosition(CoreEnum value, const char* enumerationName) {
  const int position = static_cast<int>(value);
  // Example: with three SDK cases, core value 3 stops with "no Environment at core position 3",
  // while values 0 to 2 index allCases directly.
  if (position < 0 || static_cast<std::size_t>(position) >= SdkEnum::allCases.size()) {
    preconditionFailure(std::string("no ") + enumerationName + " at core position " +
                        std::to_string(position));
  }
  return SdkEnum::allCases[static_cast<std::size_t>(position)];
}

}  // namespace

ovra_mobile_kmp::Environment toCore(Environment environment) {
  return toCorePosition<ovra_mobile_kmp::Environment>(environment);
}

ovra_mobile_kmp::ResponseStatus toCore(ResponseStatus status) {
  return toCorePosition<ovra_mobile_kmp::ResponseStatus>(status);
}

Environment fromCore(ovra_mobile_kmp::Environment environment) {
  return fromCorePosition<Environment>(environment, "Environment");
}

ResponseStatus fromCore(ovra_mobile_kmp::ResponseStatus status) {
  return fromCorePosition<ResponseStatus>(status, "ResponseStatus");
}

namespace {

// Wraps the core message when it is an instance of CoreKind (or of a class derived from it).
template <class Model, class CoreKind>
std::shared_ptr<Message> wrapIfKind(const std::shared_ptr<ovra_mobile_kmp::Message>& message) {
  // dynamic_pointer_cast gives null for a null message or a message of another class, so the
  // caller moves on to the next kind.
  auto kind = std::dynamic_pointer_cast<CoreKind>(message);
  if (!kind) return nullptr;
  return internal::ModelAccess::make<Model>(std::move(kind));
}

// The core message of the model when the message is a Model.
template <class Model>
std::shared_ptr<ovra_mobile_kmp::Message> coreIfKind(const Message& message) {
  // dynamic_cast on a pointer gives null instead of throwing, so a host's own Message type fails
  // every test and falls through to "invalid type".
  const auto* model = dynamic_cast<const Model*>(&message);
  if (!model) return nullptr;
  // The result shares ownership of the model's core object, converted to the core Message base.
  return internal::ModelAccess::coreObject(*model);
}

}  // namespace

std::shared_ptr<Message> ModelUtils::toSDKMessage(const std::shared_ptr<ovra_mobile_kmp::Message>& message) {
  namespace core = ovra_mobile_kmp;
  // A null message fails every test and reaches the "invalid type" stop below.
  if (auto model = wrapIfKind<ChatMessage, core::ChatMessage>(message)) return model;
  if (auto model = wrapIfKind<AttestationRequest, core::AttestationRequest>(message)) return model;
  if (auto model = wrapIfKind<AttestationResponse, core::AttestationResponse>(message)) return model;
  if (auto model = wrapIfKind<VerificationRequest, core::VerificationRequest>(message)) return model;
  if (auto model = wrapIfKind<VerificationResponse, core::VerificationResponse>(message)) return model;
  preconditionFailure("invalid type");
}

std::shared_ptr<ovra_mobile_kmp::Message> toCoreMessage(const Message& message) {
  if (auto core = coreIfKind<ChatMessage>(message)) return core;
  if (auto core = coreIfKind<AttestationRequest>(message)) return core;
  if (auto core = coreIfKind<AttestationResponse>(message)) return core;
  if (auto core = coreIfKind<VerificationRequest>(message)) return core;
  if (auto core = coreIfKind<VerificationResponse>(message)) return core;
  preconditionFailure("invalid type");
}

std::shared_ptr<ovra_mobile_kmp::Message> toCoreMessage(const std::shared_ptr<Message>& message) {
  // Checked here because the reference overload would otherwise dereference null.
  if (!message) preconditionFailure("invalid type");
  return toCoreMessage(*message);
}

}  // namespace ovra
