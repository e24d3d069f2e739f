// Internal: the JPEG checks of selfies, through libjpeg-turbo.
#pragma once

#include <cstdint>
#include <vector>

namespace ovra_mobile_kmp::jpeg {

// Whether the bytes start a JPEG image whose header decodes (with a non-empty picture).
bool isDecodable(const std::vector<std::uint8_t>& bytes);
// A plain grey JPEG of the given size.
std::vector<std::uint8_t> encodeGrey(int width, int height);

}  // namespace ovra_mobile_kmp::jpeg
