// Bitmap drawing contexts over cairo.
//
// A context draws into a bitmap of 32-bit pixels. Its user space starts as the platform's bitmap
// space: origin at the bottom-left corner, y growing upwards, one unit per pixel; image contexts
// opened through UIKit start flipped instead (origin top-left, y downwards). translateBy, rotate,
// scaleBy and concatenate change the current transformation matrix (CTM) as the platform does: the
// new step acts on user-space coordinates before the transform already in place.
//
// A context is used by one thread at a time (any thread); it keeps no state shared with others.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/coregraphics/CGAffineTransform.hpp"
#include "platform/coregraphics/CGImage.hpp"

typedef struct _cairo cairo_t;
typedef struct _cairo_surface cairo_surface_t;

namespace coregraphics {

// The largest side a bitmap context may have, in pixels.
inline constexpr std::size_t maximumBitmapSide = 32767;

class CGContext {
 public:
  ~CGContext();
  CGContext(const CGContext&) = delete;
  CGContext& operator=(const CGContext&) = delete;

  int width() const { return width_; }
  int height() const { return height_; }
  std::size_t bitsPerComponent() const { return 8; }
  std::size_t bitsPerPixel() const { return 32; }
  std::size_t bytesPerRow() const { return bytesPerRow_; }
  CGBitmapInfo bitmapInfo() const { return bitmapInfo_; }
  const CGColorSpaceRef& colorSpace() const { return colorSpace_; }

  void translateBy(CGFloat x, CGFloat y);
  void rotate(CGFloat angle);  // radians; from the positive x axis towards the positive y axis
  void scaleBy(CGFloat x, CGFloat y);
  void concatenate(const CGAffineTransform& transform);
  // The current transformation matrix, from user space to the bitmap's space (y up).
  CGAffineTransform ctm() const;

  void saveGState();
  void restoreGState();
  // Later drawing only touches the part of `rect` (user space) inside the current clip.
  void clip(CGRect rect);
  // Straight-alpha colour components, each 0 to 1.
  void setFillColor(CGFloat red, CGFloat green, CGFloat blue, CGFloat alpha);
  // Paints `rect` (user space) with the fill colour, over what is there.
  void fill(CGRect rect);

  // Draws the image's bitmap as stored, scaled into `rect` (user space) with its top row along the
  // rectangle's maximum-y edge, over what is there. A null image or an empty rectangle draws nothing.
  void draw(const CGImageRef& image, CGRect rect);

  // A new image of the bitmap as it is now, in the context's layout; later drawing, and later
  // changes to caller-supplied bytes, do not reach it. Null when the copy cannot be made.
  CGImageRef makeImage();

 private:
  struct Passkey {};
  friend std::shared_ptr<CGContext> CGBitmapContextCreate(void*, std::size_t, std::size_t, std::size_t,
                                                          std::size_t, CGColorSpaceRef, CGBitmapInfo);
  friend std::shared_ptr<CGContext> makeFlippedImageContext(std::size_t, std::size_t);

 public:
  CGContext(Passkey, cairo_surface_t* surface, std::uint8_t* callerBytes, int width, int height,
            std::size_t bytesPerRow, CGColorSpaceRef colorSpace, CGBitmapInfo bitmapInfo);

 private:
  cairo_surface_t* surface_;
  cairo_t* cairo_;
  std::uint8_t* callerBytes_;  // null when the context owns its bitmap
  const int width_;
  const int height_;
  const std::size_t bytesPerRow_;
  const CGColorSpaceRef colorSpace_;
  const CGBitmapInfo bitmapInfo_;
};
using CGContextRef = std::shared_ptr<CGContext>;

// A context drawing into `data` (height x bytesPerRow bytes that the caller owns and keeps alive
// for the context's life; the context writes to them) or, when `data` is null, into a zeroed
// bitmap of its own (bytesPerRow 0 lets the context choose 4 x width).
//
// Null, never a half-made context, when: a side is 0 or above maximumBitmapSide; the bits per
// component are not 8 or the layout is not supported (see isSupportedLayout); the colour space is
// null; bytesPerRow is shorter than 4 x width or above INT_MAX; or caller bytes are given in another layout
// than 32-bit little-endian premultiplied-first or skip-first (8194, 8198) or with a bytesPerRow that is not
// a multiple of 4.
CGContextRef CGBitmapContextCreate(void* data, std::size_t width, std::size_t height,
                                   std::size_t bitsPerComponent, std::size_t bytesPerRow,
                                   CGColorSpaceRef colorSpace, CGBitmapInfo bitmapInfo);

// The context's bitmap as a new image (see CGContext::makeImage); null for a null context.
CGImageRef CGBitmapContextCreateImage(const CGContextRef& context);

// A context of its own bitmap (device RGB, premultiplied first, 32-bit little-endian) whose user
// space is flipped: origin top-left, y downwards. The image contexts of UIKit are made with it.
// Null when a side is 0 or above maximumBitmapSide.
CGContextRef makeFlippedImageContext(std::size_t width, std::size_t height);

}  // namespace coregraphics
