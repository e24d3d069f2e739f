#include "platform/ovra_mobile_kmp/Messages.hpp"

#include "platform/ovra_mobile_kmp/MessageAccess.hpp"

namespace ovra_mobile_kmp {

Message::Message(std::string id, std::string toIdentifier, std::string fromIdentifier)
    : id_(std::move(id)),
      toIdentifier_(std::move(toIdentifier)),
      fromIdentifier_(std::move(fromIdentifier)) {}

std::string Message::id() const {
  std::lock_guard lock(mutex_);
  return id_;
}

std::string Message::toIdentifier() const {
  std::lock_guard lock(mutex_);
  return toIdentifier_;
}

std::string Message::fromIdentifier() const {
  std::lock_guard lock(mutex_);
  return fromIdentifier_;
}

ChatMessage::ChatMessage(std::string messageId, std::string toIdentifier, std::string fromIdentifier,
                         std::string message, std::vector<std::shared_ptr<Attachment>> attachments)
    : Message(std::move(messageId), std::move(toIdentifier), std::move(fromIdentifier)),
      message_(std::move(message)),
      attachments_(std::move(attachments)) {}

AttestationRequest::AttestationRequest(std::string messageId, std::string toIdentifier,
                                       std::string fromIdentifier, std::vector<std::shared_ptr<Fact>> facts)
    : Message(std::move(messageId), std::move(toIdentifier), std::move(fromIdentifier)),
      facts_(std::move(facts)) {}

AttestationResponse::AttestationResponse(std::string requestId, std::string toIdentifier,
                                         std::string fromIdentifier, ResponseStatus status,
                                         std::vector<std::shared_ptr<Attestation>> attestations)
    : Message({}, std::move(toIdentifier), std::move(fromIdentifier)),
      requestId_(std::move(requestId)),
      status_(status),
      attestations_(std::move(attestations)) {}

VerificationRequest::VerificationRequest(std::optional<std::string> toIdentifier, std::string type,
                                         std::map<std::string, std::shared_ptr<DataObject>> proofs)
    : Message(MessageAccess::newMessageId(), toIdentifier.value_or(std::string()), {}),
      recipient_(std::move(toIdentifier)),
      type_(std::move(type)),
      proofs_(std::move(proofs)) {}

VerificationResponse::VerificationResponse(std::string requestId, std::string toIdentifier,
                                           std::string fromIdentifier, ResponseStatus status,
                                           std::vector<std::shared_ptr<Attestation>> attestations)
    : Message({}, std::move(toIdentifier), std::move(fromIdentifier)),
      requestId_(std::move(requestId)),
      status_(status),
      attestations_(std::move(attestations)) {}

void MessageAccess::fillIdentifiers(Message& message, const std::string& sender) {
  std::lock_guard lock(message.mutex_);
  if (message.id_.empty()) message.id_ = newMessageId();
  if (message.fromIdentifier_.empty()) message.fromIdentifier_ = sender;
}

void MessageAccess::setIdentifiers(Message& message, std::string id, std::string fromIdentifier) {
  std::lock_guard lock(message.mutex_);
  message.id_ = std::move(id);
  message.fromIdentifier_ = std::move(fromIdentifier);
}

}  // namespace ovra_mobile_kmp
