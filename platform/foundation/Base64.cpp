#include "platform/foundation/Base64.hpp"

namespace foundation {

// Encodes three bytes at a time as four six-bit indexes, then pads the one or two bytes left over.
// Five bytes, say, give one full group and a rest of two: eight characters, the last of them '='.
std::string base64EncodedString(std::span<const std::uint8_t> data) {
  static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string text;
  // Four characters for every started group of three bytes.
  text.reserve((data.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= data.size(); i += 3) {
    const unsigned group = (data[i] << 16) | (data[i + 1] << 8) | data[i + 2];
    text += alphabet[(group >> 18) & 63];
    text += alphabet[(group >> 12) & 63];
    text += alphabet[(group >> 6) & 63];
    text += alphabet[group & 63];
  }
  const std::size_t rest = data.size() - i;
  if (rest > 0) {
    const unsigned group = (data[i] << 16) | (rest == 2 ? data[i + 1] << 8 : 0);
    text += alphabet[(group >> 18) & 63];
    text += alphabet[(group >> 12) & 63];
    text += rest == 2 ? alphabet[(group >> 6) & 63] : '=';
    text += '=';
  }
  return text;
}

}  // namespace foundation
