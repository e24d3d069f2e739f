// The SDK's crossing between its bytes and the core library's byte arrays. Used by the SDK's own
// code (models, account, hooks); hosts have no use for it.
//
// Threads: every function runs on the caller's thread and holds no state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "ovra_ios_sdk/core/Data.hpp"

namespace ovra_mobile_kmp {
class ByteArray;
}  // namespace ovra_mobile_kmp

namespace ovra {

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

}  // namespace ovra
