// Base64 text of bytes (RFC 4648, standard alphabet).
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace foundation {

// The standard base64 text of the bytes: alphabet A-Z a-z 0-9 + /, padded with "=" to a multiple of
// four characters, no line breaks. No bytes give the empty text.
std::string base64EncodedString(std::span<const std::uint8_t> data);

}  // namespace foundation
