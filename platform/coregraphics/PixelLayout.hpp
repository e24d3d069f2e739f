// Where the colour and alpha bytes of a 32-bit pixel sit for a bitmap-info value, and conversions
// between such layouts and cairo's native one (premultiplied ARGB in a native-endian 32-bit word,
// which is B, G, R, A in memory on the little-endian hosts this builds for). Shared by the graphics
// and image modules; not for hosts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/coregraphics/CGImage.hpp"

typedef struct _cairo_surface cairo_surface_t;

namespace coregraphics::layout {

struct PixelLayout {
  int red = 0;  // byte offset within the pixel
  int green = 1;
  int blue = 2;
  int alpha = 3;  // -1 when the layout has no alpha (skipped or none)
  bool premultiplied = true;
};

// A premultiplied colour value back to straight alpha (0 when alpha is 0).
std::uint8_t unpremultiply(std::uint8_t value, std::uint8_t alpha);

// The layout of a supported bitmap-info value (see isSupportedLayout).
PixelLayout layoutOf(CGBitmapInfo bitmapInfo);

// Whether pixels of this bitmap info are cairo's own ARGB32 bytes.
bool isCairoNative(CGBitmapInfo bitmapInfo);

struct SurfaceDeleter {
  void operator()(cairo_surface_t* surface) const;
};
using Surface = std::unique_ptr<cairo_surface_t, SurfaceDeleter>;

// A cairo surface showing the image's pixels, to draw from. It reads the image's own bytes when
// they are already in cairo's layout (the image must then outlive the surface), else a converted
// copy. Null when cairo cannot make the surface.
Surface sourceSurface(const CGImage& image);

// Pixels from cairo's layout (height rows of `stride` bytes) into `target`'s layout, rows of
// exactly 4 x width bytes.
std::vector<std::uint8_t> fromCairo(const std::uint8_t* pixels, std::size_t stride, int width, int height,
                                    CGBitmapInfo target);

// The image's pixels as straight-alpha R, G, B, A bytes, rows of exactly 4 x width bytes.
std::vector<std::uint8_t> straightRGBA(const CGImage& image);

}  // namespace coregraphics::layout
