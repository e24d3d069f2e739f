// Random bytes and base64 (standard alphabet with "=" padding, no line breaks), through libsodium.
// Every operation may be called from any thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/ovra_mobile_kmp/ByteArray.hpp"

namespace ovra_mobile_kmp {

class SodiumManager {
 public:
  // The one instance of the process.
  static SodiumManager& companion();

  // `size` bytes from the system's cryptographic random source; a negative size throws
  // std::invalid_argument.
  std::shared_ptr<ByteArray> randomByteArray(std::int32_t size);
  // The standard base64 text of the array's bytes; null gives the empty text.
  std::string bin2base64(const std::shared_ptr<ByteArray>& bytes);
  // The bytes of a standard base64 text; a text that is not valid base64 gives an empty array.
  std::shared_ptr<ByteArray> base64ToBin(const std::string& text);

 private:
  SodiumManager();
};

}  // namespace ovra_mobile_kmp
