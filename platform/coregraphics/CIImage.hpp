// Core Image's recipe of an image and the context that renders it, for camera pixel buffers.
//
// A CIImage made from a pixel buffer keeps the buffer and reads its pixels only when a context
// renders it. Its extent is (0, 0, width, height) in Core Image's space, whose origin is the
// picture's bottom-left corner. Both types keep no mutable state: any thread may use them.
#pragma once

#include <memory>

#include "platform/coregraphics/CGAffineTransform.hpp"
#include "platform/coregraphics/CGImage.hpp"
#include "platform/coremedia/CVPixelBuffer.hpp"

namespace coregraphics {

class CIImage {
 public:
  // The image of a BGRA pixel buffer; null for a null buffer or another pixel format.
  static std::shared_ptr<CIImage> create(coremedia::CVPixelBufferRef pixelBuffer);

  CGRect extent() const;
  const coremedia::CVPixelBufferRef& pixelBuffer() const { return pixelBuffer_; }

  explicit CIImage(coremedia::CVPixelBufferRef pixelBuffer) : pixelBuffer_(std::move(pixelBuffer)) {}

 private:
  const coremedia::CVPixelBufferRef pixelBuffer_;
};
using CIImageRef = std::shared_ptr<CIImage>;

class CIContext {
 public:
  // A context with the default options.
  static std::shared_ptr<CIContext> create();

  // The part `from` (Core Image space, y up) of the image as a new bitmap: device RGB, 32-bit
  // little-endian premultiplied-first (B, G, R, A in memory, the buffer's own byte order), rows of
  // exactly 4 x width bytes, so no row padding of the buffer is carried over. The rectangle is
  // widened to whole pixels and cut to the extent. Null for a null image, or when nothing of the
  // rectangle lies inside the extent. Locks the buffer read-only while it copies.
  CGImageRef createCGImage(const CIImage& image, CGRect from) const;
  CGImageRef createCGImage(const CIImageRef& image, CGRect from) const;
};
using CIContextRef = std::shared_ptr<CIContext>;

}  // namespace coregraphics
