// Internal: the core's access to a message's identifiers.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "platform/ovra_mobile_kmp/Messages.hpp"

namespace ovra_mobile_kmp {

class MessageAccess {
 public:
  // A fresh message id: 32 lower-case hexadecimal digits from the random source.
  static std::string newMessageId();
  // Fills an empty id with a fresh one and an empty sender with `sender`.
  static void fillIdentifiers(Message& message, const std::string& sender);
  static void setIdentifiers(Message& message, std::string id, std::string fromIdentifier);
  // The recipient, read without a copy: it is fixed when the message is made.
  static const std::string& recipientOf(const Message& message) { return message.toIdentifier_; }
  // Whether the sender is `identifier`, compared without a copy.
  static bool isFrom(const Message& message, const std::string& identifier);

  // A copy for a recipient: the same kind and identifiers, with data objects and byte arrays of its
  // own. Null for a class that is none of the five kinds.
  static std::shared_ptr<Message> copyForDelivery(const Message& message);
  // The response as a rejection: same identifiers and request, status `rejected`, no attestations.
  // Null for a message that is not a response.
  static std::shared_ptr<Message> asRejection(const Message& message);
  // What the message holds, in bytes: its texts and the content of its data objects and
  // attestations (what it costs to carry and to hold, give or take a little per field).
  static std::size_t sizeOf(const Message& message);
  static bool isResponse(const Message& message);
  static bool isRequest(const Message& message);
};

}  // namespace ovra_mobile_kmp
