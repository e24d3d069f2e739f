/*
 * Reads and writes BER-TLV objects over a byte view. readHeader decodes the tag and the length,
 * and read checks that the value fits in the view and slices it without copying; readAll,
 * readTagged and find build on read. encode writes the tag's nonzero high bytes, then
 * encodeLength's short or long form, then the value.
 */
#include "platform/nfcpassport/Tlv.hpp"

namespace nfcpassport::tlv {

bool Header::constructed() const {
  std::uint32_t first = tag;
  while (first > 0xFF) first >>= 8;
  return (first & 0x20) != 0;
}

std::optional<Header> readHeader(ByteView bytes) {
  std::size_t at = 0;
  if (bytes.empty()) return std::nullopt;
  std::uint32_t tag = bytes[at++];
  if ((tag & 0x1F) == 0x1F) {
    // Subsequent tag bytes carry a continuation bit; three tag bytes are the most these files use.
    for (int more = 0;; ++more) {
      if (at >= bytes.size() || more == 2) return std::nullopt;
      std::uint8_t next = bytes[at++];
      tag = (tag << 8) | next;
      if ((next & 0x80) == 0) break;
    }
  }
  if (at >= bytes.size()) return std::nullopt;
  std::uint8_t first = bytes[at++];
  std::size_t length = first;
  if (first & 0x80) {
    std::size_t count = first & 0x7F;
    // A count of 0 (the indefinite form) or above four is refused, and so are length bytes cut off
    // by the view.
    if (count == 0 || count > 4 || at + count > bytes.size()) return std::nullopt;
    length = 0;
    for (std::size_t i = 0; i < count; ++i) length = (length << 8) | bytes[at++];
  }
  return Header{tag, at, length};
}

std::optional<Object> read(ByteView bytes) {
  auto header = readHeader(bytes);
  // readHeader never returns a headerLength above bytes.size(), so this subtraction cannot wrap.
  if (!header || header->valueLength > bytes.size() - header->headerLength) return std::nullopt;
  return Object{header->tag, bytes.subspan(header->headerLength, header->valueLength), header->totalLength()};
}

std::optional<std::vector<Object>> readAll(ByteView bytes) {
  std::vector<Object> objects;
  while (!bytes.empty()) {
    auto object = read(bytes);
    if (!object) return std::nullopt;
    objects.push_back(*object);
    bytes = bytes.subspan(object->totalLength);
  }
  return objects;
}

std::optional<Object> readTagged(ByteView bytes, std::uint32_t tag) {
  auto object = read(bytes);
  if (!object || object->tag != tag) return std::nullopt;
  return object;
}

std::optional<Object> find(const std::vector<Object>& objects, std::uint32_t tag) {
  for (const auto& object : objects) {
    if (object.tag == tag) return object;
  }
  return std::nullopt;
}

Bytes encodeLength(std::size_t length) {
  if (length < 0x80) return {static_cast<std::uint8_t>(length)};
  Bytes digits;
  // Example: 300 gives the digits 01 2C, then the prefix 0x82 is added, so the result is 82 01 2C.
  for (std::size_t rest = length; rest > 0; rest >>= 8) digits.insert(digits.begin(), rest & 0xFF);
  digits.insert(digits.begin(), static_cast<std::uint8_t>(0x80 | digits.size()));
  return digits;
}

Bytes encode(std::uint32_t tag, ByteView value) {
  Bytes out;
  for (int shift = 16; shift > 0; shift -= 8) {
    if (tag >> shift) out.push_back(static_cast<std::uint8_t>(tag >> shift));
  }
  out.push_back(static_cast<std::uint8_t>(tag));
  auto length = encodeLength(value.size());
  out.insert(out.end(), length.begin(), length.end());
  out.insert(out.end(), value.begin(), value.end());
  return out;
}

}  // namespace nfcpassport::tlv
