// An image: a bitmap (CGImage) with the scale of its points and the orientation in which it is
// shown. The bitmap is kept as stored; the orientation only says how a viewer turns it upright.
// An image never changes once made, so it may be shared between threads and used on any of them.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "platform/coregraphics/CGImage.hpp"
#include "platform/foundation/Geometry.hpp"
#include "platform/uikit/UIImageOrientation.hpp"

namespace uikit {

class UIImage {
 public:
  using Orientation = UIImageOrientation;
  using Pixel = coregraphics::CGPixel;

  // The most pixels an image may hold; bigger pictures are refused before any pixel is decoded.
  static constexpr std::uint64_t maximumPixelCount = std::uint64_t{1} << 26;
  // The most bytes a file of such a picture needs: its pixels stored without compression at four
  // bytes each (8-bit RGBA, all that is kept of any file), and a fifth for a PNG's row filter bytes,
  // the framing of its stored blocks and the headers. No image needs a longer file, so bytes from
  // outside may be refused past this before they are held.
  static constexpr std::uint64_t maximumFileSize = maximumPixelCount * 5;

  // The image the bytes hold, when they are a whole JPEG (baseline or progressive; greyscale, YCbCr
  // or RGB) or PNG (any colour type and depth, read as 8-bit sRGB) file, at scale 1. A JPEG's EXIF
  // orientation tag becomes the image's orientation (`up` without one). Null when the bytes are
  // neither, when the file is damaged or cut short, and when it holds more than maximumPixelCount
  // pixels.
  static std::shared_ptr<UIImage> create(const std::vector<std::uint8_t>& data);

  // An image over the bitmap (`UIImage(cgImage:scale:orientation:)`). Null for a null bitmap or a
  // scale that is not positive.
  static std::shared_ptr<UIImage> create(coregraphics::CGImageRef cgImage, foundation::CGFloat scale = 1.0,
                                         Orientation orientation = Orientation::up);

  // An upright image of scale 1 from `width` x `height` straight-alpha RGBA bytes, top row first.
  // Throws std::invalid_argument when a side is not positive, the picture holds more than
  // maximumPixelCount pixels, or `rgba` does not hold exactly width * height * 4 bytes.
  UIImage(int width, int height, std::vector<std::uint8_t> rgba);

  const coregraphics::CGImageRef& cgImage() const { return cgImage_; }
  foundation::CGFloat scale() const { return scale_; }
  Orientation imageOrientation() const { return orientation_; }
  // The size in points as shown: the bitmap's width and height, swapped for the orientations that
  // turn the picture by a quarter (left, right and their mirrored forms), divided by the scale.
  foundation::CGSize size() const;

  // The bitmap's size in pixels, as stored.
  int pixelWidth() const { return cgImage_->width(); }
  int pixelHeight() const { return cgImage_->height(); }
  // The stored pixel in column x and row y (row 0 at the top), straight alpha; the orientation is
  // not applied. Throws std::out_of_range outside the bitmap.
  Pixel pixelAt(int x, int y) const { return cgImage_->pixelAt(x, y); }

  // Draws the image as shown (orientation applied), scaled into `rect` of the current image
  // context (UIGraphicsGetCurrentContext, flipped: y downwards). Draws nothing without one.
  void draw(foundation::CGRect rect) const;

 private:
  struct Passkey {};

 public:
  UIImage(Passkey, coregraphics::CGImageRef cgImage, foundation::CGFloat scale, Orientation orientation);

 private:
  coregraphics::CGImageRef cgImage_;
  foundation::CGFloat scale_;
  Orientation orientation_;
};

// The image as JPEG bytes (`UIImageJPEGRepresentation`): the bitmap as stored, at `quality` from
// 0.0 (smallest) to 1.0 (best), clamped to that range, with the image's orientation written as the
// file's EXIF orientation tag, as a phone camera does. Alpha is dropped. Absent for a null image or
// when the encoder fails. Any thread.
std::optional<std::vector<std::uint8_t>> UIImageJPEGRepresentation(const std::shared_ptr<UIImage>& image,
                                                                   foundation::CGFloat quality);

// The image as PNG bytes (`UIImagePNGRepresentation`): the bitmap as stored, straight-alpha RGBA.
// PNG has no orientation tag, so draw the image upright first when that matters. Absent for a null
// image or when the encoder fails. Any thread.
std::optional<std::vector<std::uint8_t>> UIImagePNGRepresentation(const std::shared_ptr<UIImage>& image);

}  // namespace uikit
