// The core's messages: a polymorphic base and five kinds.
//
// Identifiers: a message's id and sender may be empty when it is made; `Account::send` (and accept,
// reject) fills an empty id with a fresh one and an empty sender with the sending account's
// identity identifier, before the call returns. A VerificationRequest gets its id when it is made,
// so a caller can key its response handler by `id()` before the send has run.
//
// Threads: messages may be read from any thread; the id and sender are guarded by a lock because
// the core fills them in. What a recipient receives is a copy: the recipient never shares a data
// object or byte array with the sender.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/ovra_mobile_kmp/Enums.hpp"
#include "platform/ovra_mobile_kmp/Models.hpp"

namespace ovra_mobile_kmp {

class Message {
 public:
  virtual ~Message() = default;

  std::string id() const;
  std::string toIdentifier() const;
  std::string fromIdentifier() const;

 protected:
  Message(std::string id, std::string toIdentifier, std::string fromIdentifier);

 private:
  friend class MessageAccess;
  mutable std::mutex mutex_;
  std::string id_, toIdentifier_, fromIdentifier_;
};

class ChatMessage : public Message {
 public:
  ChatMessage(std::string messageId, std::string toIdentifier, std::string fromIdentifier,
              std::string message, std::vector<std::shared_ptr<Attachment>> attachments);

  const std::string& message() const { return message_; }
  const std::vector<std::shared_ptr<Attachment>>& attachments() const { return attachments_; }

 private:
  std::string message_;
  std::vector<std::shared_ptr<Attachment>> attachments_;
};

class AttestationRequest : public Message {
 public:
  AttestationRequest(std::string messageId, std::string toIdentifier, std::string fromIdentifier,
                     std::vector<std::shared_ptr<Fact>> facts);

  const std::vector<std::shared_ptr<Fact>>& facts() const { return facts_; }

 private:
  std::vector<std::shared_ptr<Fact>> facts_;
};

// What both response kinds carry besides the message fields.
class ResponseContent {
 public:
  const std::string& requestId() const { return requestId_; }
  ResponseStatus status() const { return status_; }
  const std::vector<std::shared_ptr<Attestation>>& attestations() const { return attestations_; }

 protected:
  ResponseContent(std::string requestId, ResponseStatus status, std::vector<std::shared_ptr<Attestation>> attestations)
      : requestId_(std::move(requestId)), status_(status), attestations_(std::move(attestations)) {}
  ~ResponseContent() = default;

 private:
  std::string requestId_;
  ResponseStatus status_;
  std::vector<std::shared_ptr<Attestation>> attestations_;
};

class AttestationResponse : public Message, public ResponseContent {
 public:
  AttestationResponse(std::string requestId, std::string toIdentifier, std::string fromIdentifier,
                      ResponseStatus status, std::vector<std::shared_ptr<Attestation>> attestations);
};

// A request to verify a document. Without a recipient (absent or empty) it goes to the
// environment's verifier, which answers the sender with a VerificationResponse.
class VerificationRequest : public Message {
 public:
  VerificationRequest(std::optional<std::string> toIdentifier, std::string type,
                      std::map<std::string, std::shared_ptr<DataObject>> proofs);

  // The recipient exactly as given: absent when none was.
  const std::optional<std::string>& recipient() const { return recipient_; }
  const std::string& type() const { return type_; }
  const std::map<std::string, std::shared_ptr<DataObject>>& proofs() const { return proofs_; }

 private:
  std::optional<std::string> recipient_;
  std::string type_;
  std::map<std::string, std::shared_ptr<DataObject>> proofs_;
};

// Not derived from AttestationResponse: the two kinds are told apart by class.
class VerificationResponse : public Message, public ResponseContent {
 public:
  VerificationResponse(std::string requestId, std::string toIdentifier, std::string fromIdentifier,
                       ResponseStatus status, std::vector<std::shared_ptr<Attestation>> attestations);
};

}  // namespace ovra_mobile_kmp
