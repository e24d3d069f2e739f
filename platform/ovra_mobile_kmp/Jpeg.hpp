// Internal: the JPEG checks of selfies, through libjpeg-turbo.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace ovra_mobile_kmp::jpeg {

// The largest selfie looked at, in bytes and in pixels: a phone's front camera stays far below both.
inline constexpr std::size_t largestSelfieBytes = 16u << 20;
inline constexpr std::uint64_t largestSelfiePixels = 1u << 25;

// Whether the bytes are a whole JPEG image that decodes without error: a non-empty picture of at
// most largestSelfiePixels, in at most largestSelfieBytes. The size is checked from the header
// before any decoding; the picture is decoded at an eighth of its size, which reads all its data.
bool isDecodable(const std::vector<std::uint8_t>& bytes);
// A plain grey JPEG of the given size.
std::vector<std::uint8_t> encodeGrey(int width, int height);

}  // namespace ovra_mobile_kmp::jpeg
