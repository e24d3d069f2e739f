// The SDK's own crossings between its types and the core library's: enumerations and messages, and
// (through core/CoreByteArray.hpp) bytes. Used by the SDK's models and account; hosts have no use
// for them.
//
// Threads: every function runs on the caller's thread and holds no state.
#pragma once

#include <memory>

#include "ovra_ios_sdk/core/CoreByteArray.hpp"
#include "ovra_ios_sdk/core/Data.hpp"
#include "ovra_ios_sdk/core/Environment.hpp"
#include "platform/ovra_mobile_kmp/Enums.hpp"

namespace ovra_mobile_kmp {
class Message;
}  // namespace ovra_mobile_kmp

namespace ovra {

class Message;

// --- Enumerations, crossing by position ---------------------------------------------------------------

ovra_mobile_kmp::Environment toCore(Environment environment);
ovra_mobile_kmp::ResponseStatus toCore(ResponseStatus status);
// A core value at a position without an SDK case stops the process: the core gives only known cases.
Environment fromCore(ovra_mobile_kmp::Environment environment);
ResponseStatus fromCore(ovra_mobile_kmp::ResponseStatus status);

// --- Messages ---------------------------------------------------------------------------------------

class ModelUtils {
 public:
  // A new SDK model around the core message, of the first kind it is an instance of, tested in this
  // order: ChatMessage, AttestationRequest, AttestationResponse, VerificationRequest,
  // VerificationResponse. Any other class (or null) stops the process with "invalid type".
  static std::shared_ptr<Message> toSDKMessage(const std::shared_ptr<ovra_mobile_kmp::Message>& message);
};

// The core message that one of the five models holds (the same object, not a copy). Any other type
// implementing Message (or null) stops the process with "invalid type".
std::shared_ptr<ovra_mobile_kmp::Message> toCoreMessage(const Message& message);
std::shared_ptr<ovra_mobile_kmp::Message> toCoreMessage(const std::shared_ptr<Message>& message);

}  // namespace ovra
