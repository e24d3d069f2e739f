// The byte buffers of the passport reader.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace nfcpassport {

using Bytes = std::vector<std::uint8_t>;
using ByteView = std::span<const std::uint8_t>;

// Upper-case hexadecimal text of the bytes, without separators.
std::string toHex(ByteView bytes);
// The bytes of hexadecimal text (either case, no separators); empty when the text is not hex.
Bytes fromHex(std::string_view text);

inline Bytes concat(std::initializer_list<ByteView> parts) {
  Bytes joined;
  for (auto part : parts) joined.insert(joined.end(), part.begin(), part.end());
  return joined;
}

}  // namespace nfcpassport
