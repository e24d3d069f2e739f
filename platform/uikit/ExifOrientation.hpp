// The EXIF orientation tag of JPEG files: written into an APP1 segment, read back from one.
// Internal to the image module.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/uikit/UIImageOrientation.hpp"

namespace uikit::exif {

// The JPEG file (`size` bytes from `jpeg`, starting with its SOI marker) with an APP1 "Exif" segment
// holding only the orientation tag, placed after the JFIF APP0 segment when there is one.
std::vector<std::uint8_t> withOrientation(const std::uint8_t* jpeg, std::size_t size,
                                          UIImageOrientation orientation);

// The orientation that the file's first EXIF segment tags, when it has one with a valid value
// (1-8). Reads only within the bytes, whatever they hold.
std::optional<UIImageOrientation> orientationOfJpeg(const std::vector<std::uint8_t>& jpeg);

}  // namespace uikit::exif
