// BER-TLV objects as the chip's files and the document security object use them (ISO/IEC 7816-4,
// ASN.1 DER): tags of up to three bytes, lengths in short form or long form of up to four bytes.
//
// Every reader here takes untrusted bytes: it never reads past the given view and answers nullopt
// for anything malformed or truncated.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/nfcpassport/Bytes.hpp"

namespace nfcpassport::tlv {

struct Header {
  std::uint32_t tag = 0;
  std::size_t headerLength = 0;  // tag and length bytes
  std::size_t valueLength = 0;

  std::size_t totalLength() const { return headerLength + valueLength; }
  bool constructed() const;
};

struct Object {
  std::uint32_t tag = 0;
  ByteView value;
  std::size_t totalLength = 0;
};

// The header at the start of `bytes`; the value itself may lie beyond the view (a file's first
// bytes tell its length). Nullopt when the tag or length is malformed or cut off, or uses the
// indefinite form.
std::optional<Header> readHeader(ByteView bytes);

// The whole object at the start of `bytes`; nullopt when the header is malformed or the value is
// cut off.
std::optional<Object> read(ByteView bytes);

// The objects that exactly fill `bytes`, in order; nullopt when any is malformed or they do not
// end where the bytes end.
std::optional<std::vector<Object>> readAll(ByteView bytes);

// The object at the start of `bytes` when it carries `tag`.
std::optional<Object> readTagged(ByteView bytes, std::uint32_t tag);

// The first object among `objects` with the given tag.
std::optional<Object> find(const std::vector<Object>& objects, std::uint32_t tag);

Bytes encodeLength(std::size_t length);
Bytes encode(std::uint32_t tag, ByteView value);

}  // namespace nfcpassport::tlv
