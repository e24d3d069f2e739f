/*
 * Wraps a shared core chat message, forwarding each getter to it, and builds new messages through
 * ChatMessage::Builder. Attachments become SDK Attachment objects on each read, and the builder
 * passes the core objects of its attachments to the new core message. Only the recipient and the
 * text are checked when building; the id, the sender and the attachments may be empty.
 */
#include "ovra_ios_sdk/ChatMessage.hpp"

#include "ovra_ios_sdk/core/Print.hpp"
#include "ovra_ios_sdk/internal/ModelAccess.hpp"
#include "platform/ovra_mobile_kmp/Messages.hpp"

namespace ovra {

// The key is not read; the core message is moved in and kept for the object's life.
ChatMessage::ChatMessage(const internal::ModelKey&, std::shared_ptr<ovra_mobile_kmp::ChatMessage> chatMessage)
    : chatMessage_(std::move(chatMessage)) {}

std::string ChatMessage::id() const { return chatMessage_->id(); }
std::string ChatMessage::toIdentifier() const { return chatMessage_->toIdentifier(); }
std::string ChatMessage::fromIdentifier() const { return chatMessage_->fromIdentifier(); }
std::string ChatMessage::message() const { return chatMessage_->message(); }

std::vector<std::shared_ptr<Attachment>> ChatMessage::attachments() const {
  return internal::ModelAccess::wrapAll<Attachment>(chatMessage_->attachments());
}

ChatMessage::Builder& ChatMessage::Builder::withId(std::string messageId) {
  messageId_ = std::move(messageId);
  return *this;
}

ChatMessage::Builder& ChatMessage::Builder::toIdentifier(std::string toIdentifier) {
  toIdentifier_ = std::move(toIdentifier);
  return *this;
}

ChatMessage::Builder& ChatMessage::Builder::fromIdentifier(std::string fromIdentifier) {
  fromIdentifier_ = std::move(fromIdentifier);
  return *this;
}

ChatMessage::Builder& ChatMessage::Builder::withMessage(std::string message) {
  message_ = std::move(message);
  return *this;
}

ChatMessage::Builder& ChatMessage::Builder::withAttachments(
    std::vector<std::shared_ptr<Attachment>> attachments) {
  attachments_ = std::move(attachments);
  return *this;
}

std::shared_ptr<ChatMessage> ChatMessage::Builder::build() const {
  // Both checks give the same message, so a failure does not tell whether the recipient or the
  // text was empty; an empty attachment list passes.
  if (toIdentifier_.empty()) preconditionFailure("toIdentifier, message are required");
  if (message_.empty()) preconditionFailure("toIdentifier, message are required");
  auto core = std::make_shared<ovra_mobile_kmp::ChatMessage>(
      messageId_, toIdentifier_, fromIdentifier_, message_, internal::ModelAccess::coreObjects(attachments_));
  return internal::ModelAccess::make<ChatMessage>(std::move(core));
}

}  // namespace ovra
