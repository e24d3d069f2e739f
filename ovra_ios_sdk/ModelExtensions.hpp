// The SDK's own crossings between its types and the core library's: bytes, enumerations and
// messages. Used by the SDK's models and account; hosts have no use for them.
//
// Threads: every function runs on the caller's thread and holds no state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "ovra_ios_sdk/Data.hpp"
#include "ovra_ios_sdk/core/Environment.hpp"
#include "platform/ovra_mobile_kmp/Enums.hpp"

namespace ovra_mobile_kmp {
class ByteArray;
class Message;
}  // namespace ovra_mobile_kmp

namespace ovra {

class Message;

// --- Bytes ------------------------------------------------------------------------------------------

// The most bytes one core byte array holds: its size and indices are signed 32-bit integers.
inline constexpr std::size_t coreByteArrayLimit = 2'147'483'647;

// Stops the process with a precondition failure when `count` bytes cannot become one core byte
// array. The conversions below call it before they make any core array.
void checkCoreByteArraySize(std::size_t count);

// A new core byte array of the same length holding the same bit patterns (0x80..0xFF become the
// signed values -128..-1); an empty buffer gives an array of size 0. The caller owns the array.
// More than coreByteArrayLimit bytes stop the process before any array exists.
std::shared_ptr<ovra_mobile_kmp::ByteArray> toCoreByteArray(const Data& data);
// The same for a list of bytes held elsewhere.
std::shared_ptr<ovra_mobile_kmp::ByteArray> toCoreByteArray(std::span<const std::uint8_t> bytes);

// The core array's bytes; a null array gives empty bytes.
Data toData(const std::shared_ptr<ovra_mobile_kmp::ByteArray>& array);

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
