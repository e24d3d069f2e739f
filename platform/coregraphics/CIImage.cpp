/*
 * Wraps a BGRA camera pixel buffer as an image and copies a rectangle of it into a new CGImage.
 * The context's reference overload snaps the rectangle to whole pixels, clips it to the image's
 * extent, turns its bottom-up y into the buffer's top-down row index, and copies those rows under
 * a read-only lock. The shared-pointer overload only checks for null and forwards.
 */
#include "platform/coregraphics/CIImage.hpp"

#include <vector>

namespace coregraphics {

std::shared_ptr<CIImage> CIImage::create(coremedia::CVPixelBufferRef pixelBuffer) {
  if (!pixelBuffer || pixelBuffer->pixelFormatType() != coremedia::kCVPixelFormatType_32BGRA) return nullptr;
  return std::make_shared<CIImage>(std::move(pixelBuffer));
}

CGRect CIImage::extent() const {
  return {{0, 0}, {CGFloat(pixelBuffer_->width()), CGFloat(pixelBuffer_->height())}};
}

std::shared_ptr<CIContext> CIContext::create() { return std::make_shared<CIContext>(); }

CGImageRef CIContext::createCGImage(const CIImageRef& image, CGRect from) const {
  return image ? createCGImage(*image, from) : nullptr;
}

CGImageRef CIContext::createCGImage(const CIImage& image, CGRect from) const {
  // Example: a 100 x 50 image and from (10.5, 5.2, 20, 10) widen to (10, 5, 21, 11); that
  // rectangle lies inside the extent and is kept whole.
  const CGRect area = CGRectIntersection(CGRectIntegral(from), image.extent());
  if (CGRectIsEmpty(area)) return nullptr;
  const auto& buffer = image.pixelBuffer();
  const int width = int(area.size.width);
  const int height = int(area.size.height);
  const std::size_t left = std::size_t(area.origin.x);
  // Core Image counts rows from the bottom; the buffer's first row is the top one.
  const std::size_t top = std::size_t(buffer->height() - int(CGRectGetMaxY(area)));
  const std::size_t rowBytes = std::size_t(width) * 4;
  std::vector<std::uint8_t> bytes;
  bytes.reserve(rowBytes * std::size_t(height));  // filled row by row: one pass over the pixels
  buffer->lock(coremedia::kCVPixelBufferLock_ReadOnly);
  // The cast selects the const overload of baseAddress, in keeping with the read-only lock taken
  // just above.
  const std::uint8_t* base = static_cast<const coremedia::CVPixelBuffer&>(*buffer).baseAddress();
  for (int row = 0; row < height; ++row) {
    const std::uint8_t* from = base + (top + std::size_t(row)) * buffer->bytesPerRow() + left * 4;
    bytes.insert(bytes.end(), from, from + rowBytes);
  }
  buffer->unlock(coremedia::kCVPixelBufferLock_ReadOnly);
  // These flags name the buffer's own B, G, R, A byte order, so the rows are copied without
  // reordering any bytes.
  return CGImage::create(width, height, 8, 32, rowBytes, CGColorSpaceCreateDeviceRGB(),
                         kCGBitmapByteOrder32Little | kCGImageAlphaPremultipliedFirst, std::move(bytes));
}

}  // namespace coregraphics
