// A decoded image: 8-bit RGBA pixels, rows top to bottom, alpha not premultiplied, one pixel per point.
// An image never changes once made, so it may be shared between threads.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/foundation/Geometry.hpp"
#include "platform/uikit/UIImageOrientation.hpp"

namespace uikit {

class UIImage {
 public:
  using Orientation = UIImageOrientation;

  // The most pixels an image may hold; bigger pictures are refused before any pixel is decoded.
  static constexpr std::uint64_t maximumPixelCount = std::uint64_t{1} << 26;

  struct Pixel {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
    std::uint8_t alpha = 0;
    bool operator==(const Pixel&) const = default;
  };

  // The image the bytes hold, when they are a whole JPEG (baseline or progressive; greyscale, YCbCr
  // or RGB) or PNG (any colour type and depth, read as 8-bit sRGB) file. Null when they are neither,
  // when the file is damaged or cut short, and when it holds more than maximumPixelCount pixels.
  static std::shared_ptr<UIImage> create(const std::vector<std::uint8_t>& data);

  // An image of `width` x `height` pixels from their RGBA bytes, top row first. Throws
  // std::invalid_argument when a side is not positive, the picture holds more than
  // maximumPixelCount pixels, or `rgba` does not hold exactly width * height * 4 bytes.
  UIImage(int width, int height, std::vector<std::uint8_t> rgba);

  // The size in points: the pixel size, at a scale of 1.
  foundation::CGSize size() const;
  int pixelWidth() const { return width_; }
  int pixelHeight() const { return height_; }
  // The pixel in column x and row y (row 0 at the top). Throws std::out_of_range outside the image.
  Pixel pixelAt(int x, int y) const;
  const std::vector<std::uint8_t>& rgba() const { return rgba_; }

 private:
  int width_;
  int height_;
  std::vector<std::uint8_t> rgba_;
};

}  // namespace uikit
