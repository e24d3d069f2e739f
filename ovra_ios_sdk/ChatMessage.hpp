// ChatMessage: a text message with attachments, from one identity to another. A read-only view of
// one core chat message: every getter reads it anew at each call.
//
// Made only by ChatMessage::Builder, or by the account when a message arrives. Threads: a message
// may be read from any thread; a builder is a plain value for one thread at a time.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "ovra_ios_sdk/Attachment.hpp"
#include "ovra_ios_sdk/Message.hpp"

namespace ovra_mobile_kmp {
class ChatMessage;
}  // namespace ovra_mobile_kmp

namespace ovra {

class ChatMessage final : public Message {
 public:
  class Builder {
   public:
    Builder() = default;
    // Each setter replaces its value (a list as a whole) and returns this builder.
    Builder& withId(std::string messageId);
    Builder& toIdentifier(std::string toIdentifier);
    Builder& fromIdentifier(std::string fromIdentifier);
    Builder& withMessage(std::string message);
    Builder& withAttachments(std::vector<std::shared_ptr<Attachment>> attachments);
    // A new message with a new core message. An empty recipient, then an empty text, stops the
    // process with "toIdentifier, message are required"; the id and the sender may stay empty (the
    // account fills them in when sending). The builder is not changed.
    std::shared_ptr<ChatMessage> build() const;

   private:
    std::string messageId_;
    std::string toIdentifier_;
    std::string fromIdentifier_;
    std::string message_;
    std::vector<std::shared_ptr<Attachment>> attachments_;
  };

  // SDK-internal: wraps a core chat message, which the new object holds for its whole life.
  ChatMessage(const internal::ModelKey& key, std::shared_ptr<ovra_mobile_kmp::ChatMessage> chatMessage);

  std::string id() const override;
  std::string toIdentifier() const override;
  std::string fromIdentifier() const override;
  std::string message() const;
  // A new Attachment around each core attachment, in the core's order.
  std::vector<std::shared_ptr<Attachment>> attachments() const;

 private:
  friend class internal::ModelAccess;
  const std::shared_ptr<ovra_mobile_kmp::ChatMessage>& coreObject() const { return chatMessage_; }

  const std::shared_ptr<ovra_mobile_kmp::ChatMessage> chatMessage_;
};

}  // namespace ovra
