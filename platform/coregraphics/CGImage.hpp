// Immutable bitmaps and their colour spaces.
//
// A CGImage holds 8-bit-per-component pixels of 32 bits each, rows top to bottom, in one of the
// layouts that a bitmap-info value names (alpha first or last, premultiplied or not or skipped, in
// big-endian or 32-bit little-endian byte order). The pixels never change once the image is made,
// so an image may be shared between threads and read from any of them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace coregraphics {

class CGColorSpace {
 public:
  enum class Model { rgb };
  Model model() const { return Model::rgb; }
  // Components per pixel, without alpha.
  std::size_t numberOfComponents() const { return 3; }
};
using CGColorSpaceRef = std::shared_ptr<const CGColorSpace>;

// The device's RGB colour space: the same object on every call.
CGColorSpaceRef CGColorSpaceCreateDeviceRGB();

enum CGImageAlphaInfo : std::uint32_t {
  kCGImageAlphaNone = 0,
  kCGImageAlphaPremultipliedLast = 1,
  kCGImageAlphaPremultipliedFirst = 2,
  kCGImageAlphaLast = 3,
  kCGImageAlphaFirst = 4,
  kCGImageAlphaNoneSkipLast = 5,
  kCGImageAlphaNoneSkipFirst = 6,
  kCGImageAlphaOnly = 7,
};

using CGBitmapInfo = std::uint32_t;
inline constexpr CGBitmapInfo kCGBitmapAlphaInfoMask = 0x1F;
inline constexpr CGBitmapInfo kCGBitmapByteOrderMask = 0x7000;
inline constexpr CGBitmapInfo kCGBitmapByteOrderDefault = 0;
inline constexpr CGBitmapInfo kCGBitmapByteOrder32Little = 2 << 12;
inline constexpr CGBitmapInfo kCGBitmapByteOrder32Big = 4 << 12;

// Whether this module reads and writes pixels of that layout: 8 bits per component, 32 bits per
// pixel, an alpha info of premultiplied, straight or skipped alpha (first or last), and the default,
// 32-bit big-endian or 32-bit little-endian byte order. (Little-endian premultiplied-first, 8194,
// is B, G, R, A in memory, a camera buffer's BGRA.)
bool isSupportedLayout(std::size_t bitsPerComponent, std::size_t bitsPerPixel, CGBitmapInfo bitmapInfo);

// One pixel with straight (not premultiplied) alpha.
struct CGPixel {
  std::uint8_t red = 0;
  std::uint8_t green = 0;
  std::uint8_t blue = 0;
  std::uint8_t alpha = 0;
  bool operator==(const CGPixel&) const = default;
};

class CGImage {
 public:
  // An image over `bytes` (height x bytesPerRow of them; a row may hold padding past its pixels).
  // Null when a side is not positive, the layout is not supported (see isSupportedLayout), the
  // colour space is null, bytesPerRow is shorter than 4 x width, or `bytes` has another size.
  static std::shared_ptr<CGImage> create(int width, int height, std::size_t bitsPerComponent,
                                         std::size_t bitsPerPixel, std::size_t bytesPerRow,
                                         CGColorSpaceRef colorSpace, CGBitmapInfo bitmapInfo,
                                         std::vector<std::uint8_t> bytes);

  int width() const { return width_; }
  int height() const { return height_; }
  std::size_t bitsPerComponent() const { return 8; }
  std::size_t bitsPerPixel() const { return 32; }
  std::size_t bytesPerRow() const { return bytesPerRow_; }
  const CGColorSpaceRef& colorSpace() const { return colorSpace_; }
  CGBitmapInfo bitmapInfo() const { return bitmapInfo_; }
  CGImageAlphaInfo alphaInfo() const { return CGImageAlphaInfo(bitmapInfo_ & kCGBitmapAlphaInfoMask); }
  // The stored bytes, height x bytesPerRow.
  const std::vector<std::uint8_t>& bytes() const { return bytes_; }

  // The pixel in column x and row y (row 0 at the top) with straight alpha; a layout without alpha
  // reads as opaque. Throws std::out_of_range outside the image.
  CGPixel pixelAt(int x, int y) const;

 private:
  struct Passkey {};

 public:
  CGImage(Passkey, int width, int height, std::size_t bytesPerRow, CGColorSpaceRef colorSpace,
          CGBitmapInfo bitmapInfo, std::vector<std::uint8_t> bytes);
  CGImage(const CGImage&) = delete;
  CGImage& operator=(const CGImage&) = delete;

 private:
  const int width_;
  const int height_;
  const std::size_t bytesPerRow_;
  const CGColorSpaceRef colorSpace_;
  const CGBitmapInfo bitmapInfo_;
  const std::vector<std::uint8_t> bytes_;
};
using CGImageRef = std::shared_ptr<CGImage>;

}  // namespace coregraphics
