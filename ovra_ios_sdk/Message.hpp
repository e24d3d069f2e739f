// Message: what the five message models (ChatMessage, AttestationRequest, AttestationResponse,
// VerificationRequest, VerificationResponse) have in common.
//
// A host may implement Message on a type of its own, but the account only sends, accepts and rejects
// the five models: any other type stops the process with "invalid type".
#pragma once

#include <string>

namespace ovra {

class Message {
 public:
  virtual ~Message() = default;

  // Each reads the message's core object at every call; an identifier the core has not filled in
  // yet is empty.
  virtual std::string id() const = 0;
  virtual std::string toIdentifier() const = 0;
  virtual std::string fromIdentifier() const = 0;
};

}  // namespace ovra
