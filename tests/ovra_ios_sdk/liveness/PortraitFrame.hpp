// A still camera frame of a portrait photograph, for running the check on the real face detector.
#pragma once

#include <cstdint>
#include <fstream>
#include <iterator>
#include <vector>

#include "platform/coremedia/CVPixelBuffer.hpp"
#include "platform/uikit/UIImage.hpp"

namespace livenesstest {

// The picture at `picturePath` (a JPEG no larger than 360 x 480) laid upright in the middle of a 360 x 480
// grey picture, stored as the front sensor delivers it: a 480 x 360 buffer that the front camera's tag
// (leftMirrored, a transposition) shows upright.
inline coremedia::CVImageBufferRef portraitFrame(const char* picturePath) {
  std::ifstream file(picturePath, std::ios::binary);
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  auto portrait = uikit::UIImage::create(bytes);
  if (!portrait) return nullptr;
  constexpr int uprightWidth = 360, uprightHeight = 480;
  auto frame = coremedia::CVPixelBuffer::create(uprightHeight, uprightWidth);
  frame->lock(0);
  std::uint8_t* base = frame->baseAddress();
  const int left = (uprightWidth - portrait->pixelWidth()) / 2;
  const int top = (uprightHeight - portrait->pixelHeight()) / 2;
  for (int y = 0; y < uprightHeight; ++y) {
    for (int x = 0; x < uprightWidth; ++x) {
      uikit::UIImage::Pixel pixel{128, 128, 128, 255};
      const int px = x - left, py = y - top;
      if (px >= 0 && py >= 0 && px < portrait->pixelWidth() && py < portrait->pixelHeight()) {
        pixel = portrait->pixelAt(px, py);
      }
      // Shown pixel (x, y) is stored at column y of row x.
      std::uint8_t* stored = base + x * frame->bytesPerRow() + y * 4;
      stored[0] = pixel.blue;
      stored[1] = pixel.green;
      stored[2] = pixel.red;
      stored[3] = 255;
    }
  }
  frame->unlock(0);
  return frame;
}

}  // namespace livenesstest
