/*
 * Builds the five message kinds and gives the core its private access to them through
 * MessageAccess. The core fills an empty id and sender under the message's lock when it sends. For
 * delivery, it makes a copy per recipient whose data objects hold byte arrays of their own. A
 * response is turned into a rejection by copying it with a new status. sizeOf totals the lengths
 * of the texts and contents a message carries. The kind is always found by dynamic_cast on the
 * concrete class, because the two response kinds share no base but Message and ResponseContent.
 */
#include "platform/ovra_mobile_kmp/Messages.hpp"

#include "platform/ovra_mobile_kmp/Crypto.hpp"
#include "platform/ovra_mobile_kmp/MessageAccess.hpp"

namespace ovra_mobile_kmp {

// The recipient is only set here; no MessageAccess call writes it, which is why recipientOf reads
// it without the lock.
Message::Message(std::string id, std::string toIdentifier, std::string fromIdentifier)
    : id_(std::move(id)),
      toIdentifier_(std::move(toIdentifier)),
      fromIdentifier_(std::move(fromIdentifier)) {}

// Each getter returns a copy taken under the lock, so a reader never sees an id or sender
// half-written by fillIdentifiers.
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

// A response starts with an empty id; the send fills it in, or copyResponse sets it from the
// original.
AttestationResponse::AttestationResponse(std::string requestId, std::string toIdentifier,
                                         std::string fromIdentifier, ResponseStatus status,
                                         std::vector<std::shared_ptr<Attestation>> attestations)
    : Message({}, std::move(toIdentifier), std::move(fromIdentifier)),
      ResponseContent(std::move(requestId), status, std::move(attestations)) {}

// The id is drawn here, so it is known before sending; an absent recipient is stored as an empty
// toIdentifier, while recipient() keeps it absent.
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
      ResponseContent(std::move(requestId), status, std::move(attestations)) {}

// Only empty fields are filled, so calling this twice, or on a message that already has an id,
// changes nothing.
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

bool MessageAccess::isFrom(const Message& message, const std::string& identifier) {
  std::lock_guard lock(message.mutex_);
  return message.fromIdentifier_ == identifier;
}

namespace {

// The copy gets fresh bytes through toNSData and toByteArray, so sender and recipient never share
// an array; an Attachment stays an Attachment, keeping its name, and null stays null.
std::shared_ptr<DataObject> copyDataObject(const std::shared_ptr<DataObject>& original) {
  if (!original) return nullptr;
  auto bytes = toByteArray(original->content()->toNSData());
  if (auto* attachment = dynamic_cast<const Attachment*>(original.get())) {
    return std::make_shared<Attachment>(bytes, attachment->contentType(), attachment->name());
  }
  auto copy = std::make_shared<DataObject>();
  copy->setData(bytes);
  copy->setContentType(original->contentType());
  return copy;
}

// The copy is made with an empty id; setIdentifiers then gives it the original's id and sender, so
// a rejection answers under the same message id.
template <class Response>
std::shared_ptr<Message> copyResponse(const Response& response, ResponseStatus status,
                                      std::vector<std::shared_ptr<Attestation>> attestations) {
  auto copy = std::make_shared<Response>(response.requestId(), response.toIdentifier(),
                                         response.fromIdentifier(), status, std::move(attestations));
  MessageAccess::setIdentifiers(*copy, response.id(), response.fromIdentifier());
  return copy;
}

}  // namespace

std::shared_ptr<Message> MessageAccess::copyForDelivery(const Message& message) {
  if (auto* chat = dynamic_cast<const ChatMessage*>(&message)) {
    std::vector<std::shared_ptr<Attachment>> attachments;
    for (const auto& attachment : chat->attachments()) {
      // Each element is an Attachment or null, and copyDataObject returns the same kind, so the
      // static cast holds.
      attachments.push_back(std::static_pointer_cast<Attachment>(copyDataObject(attachment)));
    }
    return std::make_shared<ChatMessage>(chat->id(), recipientOf(*chat), chat->fromIdentifier(),
                                         chat->message(), std::move(attachments));
  }
  if (auto* request = dynamic_cast<const AttestationRequest*>(&message)) {
    return std::make_shared<AttestationRequest>(request->id(), request->toIdentifier(),
                                                request->fromIdentifier(), request->facts());
  }
  if (auto* response = dynamic_cast<const AttestationResponse*>(&message)) {
    return copyResponse(*response, response->status(), response->attestations());
  }
  if (auto* request = dynamic_cast<const VerificationRequest*>(&message)) {
    std::map<std::string, std::shared_ptr<DataObject>> proofs;
    for (const auto& [key, proof] : request->proofs()) proofs[key] = copyDataObject(proof);
    // The constructor draws a new id, which setIdentifiers at once replaces with the original's id
    // and sender.
    auto copy =
        std::make_shared<VerificationRequest>(request->recipient(), request->type(), std::move(proofs));
    setIdentifiers(*copy, request->id(), request->fromIdentifier());
    return copy;
  }
  if (auto* response = dynamic_cast<const VerificationResponse*>(&message)) {
    return copyResponse(*response, response->status(), response->attestations());
  }
  // A Message subclass that is none of the five kinds has no copy.
  return nullptr;
}

std::shared_ptr<Message> MessageAccess::asRejection(const Message& message) {
  if (auto* response = dynamic_cast<const AttestationResponse*>(&message)) {
    // The status becomes rejected and the attestation list empty; request id, recipient, id and
    // sender are kept.
    return copyResponse(*response, ResponseStatus::rejected, {});
  }
  if (auto* response = dynamic_cast<const VerificationResponse*>(&message)) {
    return copyResponse(*response, ResponseStatus::rejected, {});
  }
  return nullptr;
}

namespace {

std::size_t bytesOf(const Fact* fact) {
  return fact ? fact->source().size() + fact->name().size() + fact->value().size() : 0;
}

std::size_t bytesOf(const DataObject* object) {
  if (!object) return 0;
  auto content = object->content();
  return object->contentType().size() + (content ? static_cast<std::size_t>(content->size()) : 0);
}

std::size_t bytesOf(const Attestation* attestation) {
  if (!attestation) return 0;
  std::size_t size = attestation->id().size() + attestation->payload().size() +
                     attestation->signedValue().size() + bytesOf(attestation->fact().get());
  if (const auto& signer = attestation->signer())
    size += signer->ovraIdentifier().size() + signer->keyIdentifier().size();
  return size;
}

}  // namespace

// For example, a chat with a 32-digit id, a 37-character recipient and sender, and the text "hi"
// counts 32 + 37 + 37 + 2 = 108 bytes.
std::size_t MessageAccess::sizeOf(const Message& message) {
  std::size_t size = recipientOf(message).size();
  {
    // The lengths only: copying the texts would cost an allocation each, on every message routed.
    std::lock_guard lock(message.mutex_);
    size += message.id_.size() + message.fromIdentifier_.size();
  }
  if (const auto* chat = dynamic_cast<const ChatMessage*>(&message)) {
    size += chat->message().size();
    for (const auto& attachment : chat->attachments()) {
      // A null attachment adds nothing; otherwise its name, content type and byte count are
      // counted.
      if (attachment) size += attachment->name().size() + bytesOf(attachment.get());
    }
  } else if (const auto* request = dynamic_cast<const AttestationRequest*>(&message)) {
    for (const auto& fact : request->facts()) size += bytesOf(fact.get());
  } else if (const auto* verification = dynamic_cast<const VerificationRequest*>(&message)) {
    size += verification->type().size();
    for (const auto& [name, proof] : verification->proofs()) size += name.size() + bytesOf(proof.get());
  }
  // ResponseContent is reached by a cross-cast from Message, so both response kinds add their
  // request id and attestations here.
  if (const auto* response = dynamic_cast<const ResponseContent*>(&message)) {
    size += response->requestId().size();
    for (const auto& attestation : response->attestations()) size += bytesOf(attestation.get());
  }
  return size;
}

bool MessageAccess::isResponse(const Message& message) {
  return dynamic_cast<const AttestationResponse*>(&message) ||
         dynamic_cast<const VerificationResponse*>(&message);
}

bool MessageAccess::isRequest(const Message& message) {
  return dynamic_cast<const AttestationRequest*>(&message) ||
         dynamic_cast<const VerificationRequest*>(&message);
}

// Sixteen bytes of the per-thread random stream give the 32 hexadecimal digits of an id.
std::string MessageAccess::newMessageId() { return crypto::streamRandomHex(16); }

}  // namespace ovra_mobile_kmp
