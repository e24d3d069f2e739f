// Internal: the core's access to a message's identifiers.
#pragma once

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
};

}  // namespace ovra_mobile_kmp
