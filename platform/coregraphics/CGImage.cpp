/*
 * Provides the shared RGB colour space, the layout check that bitmap contexts also use, and the
 * checked creation and pixel reading of images. create refuses any size, layout or buffer mismatch
 * before the private-keyed constructor runs. Every image built through it therefore has bytes that
 * exactly cover height rows of bytesPerRow. pixelAt reads one 4-byte pixel through the channel
 * positions that layout::layoutOf gives for the bitmap info, and undoes premultiplication where
 * the layout has it.
 */
#include "platform/coregraphics/CGImage.hpp"

#include <stdexcept>
#include <utility>

#include "platform/coregraphics/PixelLayout.hpp"

namespace coregraphics {

CGColorSpaceRef CGColorSpaceCreateDeviceRGB() {
  // Because the object is never destroyed, the shared colour space stays valid even for code that
  // runs during static destruction.
  static const auto* space = new CGColorSpaceRef(std::make_shared<CGColorSpace>());  // never destroyed
  return *space;
}

bool isSupportedLayout(std::size_t bitsPerComponent, std::size_t bitsPerPixel, CGBitmapInfo bitmapInfo) {
  if (bitsPerComponent != 8 || bitsPerPixel != 32) return false;
  // Any bit set outside the alpha and byte-order masks, 0x100 for example, makes the layout
  // unsupported.
  if ((bitmapInfo & ~(kCGBitmapAlphaInfoMask | kCGBitmapByteOrderMask)) != 0) return false;
  const CGBitmapInfo order = bitmapInfo & kCGBitmapByteOrderMask;
  if (order != kCGBitmapByteOrderDefault && order != kCGBitmapByteOrder32Big &&
      order != kCGBitmapByteOrder32Little) {
    return false;
  }
  const CGBitmapInfo alpha = bitmapInfo & kCGBitmapAlphaInfoMask;
  // The range 1 to 6 admits premultiplied, straight and skipped alpha, first or last. It excludes
  // none (0) and alpha-only (7).
  return alpha >= kCGImageAlphaPremultipliedLast && alpha <= kCGImageAlphaNoneSkipFirst;
}

std::shared_ptr<CGImage> CGImage::create(int width, int height, std::size_t bitsPerComponent,
                                         std::size_t bitsPerPixel, std::size_t bytesPerRow,
                                         CGColorSpaceRef colorSpace, CGBitmapInfo bitmapInfo,
                                         std::vector<std::uint8_t> bytes) {
  if (width <= 0 || height <= 0 || !colorSpace) return nullptr;
  if (!isSupportedLayout(bitsPerComponent, bitsPerPixel, bitmapInfo)) return nullptr;
  // Example: width 10 needs bytesPerRow of at least 40, since 39 / 4 = 9 is below 10.
  if (bytesPerRow / 4 < std::size_t(width)) return nullptr;
  // Checking bytesPerRow against size / height first guarantees that bytesPerRow x height cannot
  // overflow in the exact-size test. Example: 40 bytes per row over 3 rows needs exactly 120
  // bytes.
  if (bytesPerRow > bytes.size() / std::size_t(height) || bytes.size() != bytesPerRow * std::size_t(height)) {
    return nullptr;
  }
  return std::make_shared<CGImage>(Passkey{}, width, height, bytesPerRow, std::move(colorSpace), bitmapInfo,
                                   std::move(bytes));
}

CGImage::CGImage(Passkey, int width, int height, std::size_t bytesPerRow, CGColorSpaceRef colorSpace,
                 CGBitmapInfo bitmapInfo, std::vector<std::uint8_t> bytes)
    : width_(width),
      height_(height),
      bytesPerRow_(bytesPerRow),
      colorSpace_(std::move(colorSpace)),
      bitmapInfo_(bitmapInfo),
      bytes_(std::move(bytes)) {}

CGPixel CGImage::pixelAt(int x, int y) const {
  if (x < 0 || y < 0 || x >= width_ || y >= height_)
    throw std::out_of_range("CGImage: pixel outside the image");
  const auto layout = layout::layoutOf(bitmapInfo_);
  // Row y starts at y x bytesPerRow, so any padding at the end of a row is skipped; each pixel is
  // 4 bytes.
  const std::uint8_t* pixel = bytes_.data() + std::size_t(y) * bytesPerRow_ + std::size_t(x) * 4;
  const std::uint8_t alpha = layout.alpha < 0 ? 255 : pixel[layout.alpha];
  auto straight = [&](std::uint8_t value) {
    // Colour values are divided back by alpha only for premultiplied layouts that actually store
    // alpha. Straight and skipped-alpha layouts are returned unchanged.
    return layout.premultiplied && layout.alpha >= 0 ? layout::unpremultiply(value, alpha) : value;
  };
  return {straight(pixel[layout.red]), straight(pixel[layout.green]), straight(pixel[layout.blue]), alpha};
}

}  // namespace coregraphics
