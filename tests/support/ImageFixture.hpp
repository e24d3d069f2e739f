// Small test pictures with a distinct colour per pixel, and what a viewer sees of them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/coregraphics/CGImage.hpp"
#include "platform/uikit/UIImage.hpp"

namespace ovra::test {

using Pixel = coregraphics::CGPixel;

inline std::string describe(const Pixel& p) {
  return "(" + std::to_string(p.red) + "," + std::to_string(p.green) + "," + std::to_string(p.blue) + "," +
         std::to_string(p.alpha) + ")";
}

// An opaque colour that tells column x and row y apart (for pictures up to 8 x 8).
inline Pixel distinctColour(int x, int y) {
  return {std::uint8_t(30 + 30 * x), std::uint8_t(30 + 30 * y), std::uint8_t(90 + 10 * (x + y)), 255};
}

// A picture whose every logical pixel has its own colour, drawn as blocks of `block` x `block` bitmap
// pixels (so a picture at scale 2 shrinks back to one colour per point), straight RGBA.
inline std::shared_ptr<uikit::UIImage> distinctImage(int width, int height,
                                                     uikit::UIImageOrientation orientation, int block = 1) {
  std::vector<std::uint8_t> rgba;
  for (int y = 0; y < height * block; ++y) {
    for (int x = 0; x < width * block; ++x) {
      const Pixel p = distinctColour(x / block, y / block);
      rgba.insert(rgba.end(), {p.red, p.green, p.blue, p.alpha});
    }
  }
  auto bitmap = coregraphics::CGImage::create(
      width * block, height * block, 8, 32, std::size_t(width * block) * 4,
      coregraphics::CGColorSpaceCreateDeviceRGB(), coregraphics::kCGImageAlphaLast, std::move(rgba));
  return uikit::UIImage::create(std::move(bitmap), block, orientation);
}

struct StoredPosition {
  int x;
  int y;
};

// Which stored pixel a viewer sees at column x, row y of the shown picture, for a stored picture of
// `width` x `height` pixels: the EXIF meaning of each orientation.
inline StoredPosition shownFrom(uikit::UIImageOrientation orientation, int width, int height, int x, int y) {
  using O = uikit::UIImageOrientation;
  switch (orientation) {
    case O::up:
      return {x, y};
    case O::down:
      return {width - 1 - x, height - 1 - y};  // turned 180 degrees
    case O::left:
      return {width - 1 - y, x};  // turned 90 degrees counter-clockwise
    case O::right:
      return {y, height - 1 - x};  // turned 90 degrees clockwise
    case O::upMirrored:
      return {width - 1 - x, y};  // mirrored left to right
    case O::downMirrored:
      return {x, height - 1 - y};  // mirrored top to bottom
    case O::leftMirrored:
      return {y, x};  // transposed
    case O::rightMirrored:
      return {width - 1 - y, height - 1 - x};  // transversed
  }
  return {x, y};
}

inline const char* nameOf(uikit::UIImageOrientation orientation) {
  static const char* names[] = {"up",         "down",         "left",         "right",
                                "upMirrored", "downMirrored", "leftMirrored", "rightMirrored"};
  return names[int(orientation)];
}

inline const uikit::UIImageOrientation allOrientations[] = {
    uikit::UIImageOrientation::up,           uikit::UIImageOrientation::down,
    uikit::UIImageOrientation::left,         uikit::UIImageOrientation::right,
    uikit::UIImageOrientation::upMirrored,   uikit::UIImageOrientation::downMirrored,
    uikit::UIImageOrientation::leftMirrored, uikit::UIImageOrientation::rightMirrored};

}  // namespace ovra::test
