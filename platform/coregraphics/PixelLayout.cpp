/*
 * Maps a bitmap-info value to the byte offsets of red, green, blue and alpha inside a 4-byte
 * pixel, and uses that map to move pixels between a CGImage's layout and cairo's premultiplied B,
 * G, R, A layout. layoutOf is the table that every converter consults. isCairoNative marks the
 * layouts whose bytes cairo can take unchanged, and both sourceSurface and fromCairo then skip
 * per-pixel work. sourceSurface prepares an image for drawing, fromCairo converts rendered pixels
 * back, and straightRGBA yields straight-alpha RGBA. Multiplying and dividing by alpha both round
 * to nearest.
 */
#include "platform/coregraphics/PixelLayout.hpp"

#include <cairo.h>

#include <bit>
#include <climits>
#include <cstring>

namespace coregraphics::layout {
namespace {

// Every fixed offset below depends on this; on a big-endian host the build stops instead of
// swapping channels.
static_assert(std::endian::native == std::endian::little,
              "cairo's pixel layout is assumed B, G, R, A in memory");

std::uint8_t premultiply(std::uint8_t value, std::uint8_t alpha) {
  // Rounds to nearest: value 200 at alpha 128 gives (25600 + 127) / 255 = 100.
  return std::uint8_t((unsigned(value) * alpha + 127) / 255);
}

bool alphaIsLast(CGImageAlphaInfo info) {
  return info == kCGImageAlphaPremultipliedLast || info == kCGImageAlphaLast ||
         info == kCGImageAlphaNoneSkipLast;
}

}  // namespace

std::uint8_t unpremultiply(std::uint8_t value, std::uint8_t alpha) {
  if (alpha == 0) return 0;
  // Value 100 at alpha 128 gives (25500 + 64) / 128 = 199. A value above its alpha would exceed
  // 255 (200 at alpha 100 gives 510), hence the clamp.
  const unsigned result = (unsigned(value) * 255 + alpha / 2) / alpha;
  return std::uint8_t(result > 255 ? 255 : result);
}

void SurfaceDeleter::operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }

PixelLayout layoutOf(CGBitmapInfo bitmapInfo) {
  // Any byte order other than 32Little is read as big-endian, the bytes in the order the alpha
  // info names them.
  const auto info = CGImageAlphaInfo(bitmapInfo & kCGBitmapAlphaInfoMask);
  const bool little = (bitmapInfo & kCGBitmapByteOrderMask) == kCGBitmapByteOrder32Little;
  PixelLayout layout;
  // In big-endian order the bytes come as named (R G B A or A R G B); little-endian reverses them.
  if (alphaIsLast(info)) {
    // Little-endian premultiplied-last stores the word R G B A as A, B, G, R in memory: red at 3,
    // alpha at 0.
    layout = little ? PixelLayout{3, 2, 1, 0, true} : PixelLayout{0, 1, 2, 3, true};
  } else {
    // Little-endian alpha-first stores A R G B as B, G, R, A: cairo's own order. kCGImageAlphaNone
    // also takes this branch.
    layout = little ? PixelLayout{2, 1, 0, 3, true} : PixelLayout{1, 2, 3, 0, true};
  }
  layout.premultiplied = info == kCGImageAlphaPremultipliedLast || info == kCGImageAlphaPremultipliedFirst;
  if (info == kCGImageAlphaNoneSkipLast || info == kCGImageAlphaNoneSkipFirst || info == kCGImageAlphaNone) {
    layout.alpha = -1;
  }
  return layout;
}

bool isCairoNative(CGBitmapInfo bitmapInfo) {
  // Exact equality: a value with any other flag bit set takes the converting path.
  return bitmapInfo == (kCGBitmapByteOrder32Little | kCGImageAlphaPremultipliedFirst) ||
         bitmapInfo == (kCGBitmapByteOrder32Little | kCGImageAlphaNoneSkipFirst);
}

Surface sourceSurface(const CGImage& image) {
  const int width = image.width();
  const int height = image.height();
  // The stride is handed to cairo as an int, so it must fit in one.
  if (isCairoNative(image.bitmapInfo()) && image.bytesPerRow() % 4 == 0 && image.bytesPerRow() <= INT_MAX) {
    // Skip-first maps to RGB24, where cairo ignores the filler byte instead of reading it as
    // alpha.
    const auto format = layoutOf(image.bitmapInfo()).alpha < 0 ? CAIRO_FORMAT_RGB24 : CAIRO_FORMAT_ARGB32;
    // cairo only reads a source surface, so handing it the image's const bytes is safe.
    Surface surface(cairo_image_surface_create_for_data(const_cast<std::uint8_t*>(image.bytes().data()),
                                                        format, width, height, int(image.bytesPerRow())));
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return nullptr;
    return surface;
  }
  Surface surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height));
  if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return nullptr;
  // cairo expects a flush before its data is written directly and mark_dirty afterwards, so it
  // drops any cached copy of the pixels.
  cairo_surface_flush(surface.get());
  std::uint8_t* target = cairo_image_surface_get_data(surface.get());
  const std::size_t targetStride = std::size_t(cairo_image_surface_get_stride(surface.get()));
  const PixelLayout from = layoutOf(image.bitmapInfo());
  for (int y = 0; y < height; ++y) {
    const std::uint8_t* in = image.bytes().data() + std::size_t(y) * image.bytesPerRow();
    std::uint8_t* out = target + std::size_t(y) * targetStride;
    for (int x = 0; x < width; ++x, in += 4, out += 4) {
      const std::uint8_t alpha = from.alpha < 0 ? 255 : in[from.alpha];
      // Opaque pixels are the same premultiplied or straight, so only translucent straight pixels
      // are multiplied.
      const bool convert = !from.premultiplied && alpha != 255;
      out[0] = convert ? premultiply(in[from.blue], alpha) : in[from.blue];
      out[1] = convert ? premultiply(in[from.green], alpha) : in[from.green];
      out[2] = convert ? premultiply(in[from.red], alpha) : in[from.red];
      out[3] = alpha;
    }
  }
  cairo_surface_mark_dirty(surface.get());
  return surface;
}

std::vector<std::uint8_t> fromCairo(const std::uint8_t* pixels, std::size_t stride, int width, int height,
                                    CGBitmapInfo target) {
  const std::size_t rowBytes = std::size_t(width) * 4;
  std::vector<std::uint8_t> bytes(rowBytes * std::size_t(height));
  // Same bytes: rows are copied one by one only to drop cairo's stride padding.
  if (isCairoNative(target)) {
    for (int y = 0; y < height; ++y) {
      std::memcpy(bytes.data() + std::size_t(y) * rowBytes, pixels + std::size_t(y) * stride, rowBytes);
    }
    return bytes;
  }
  const PixelLayout to = layoutOf(target);
  for (int y = 0; y < height; ++y) {
    const std::uint8_t* in = pixels + std::size_t(y) * stride;
    std::uint8_t* out = bytes.data() + std::size_t(y) * rowBytes;
    for (int x = 0; x < width; ++x, in += 4, out += 4) {
      const std::uint8_t alpha = in[3];
      // A target without alpha keeps the premultiplied values, which is the colour over black.
      const bool convert = !to.premultiplied && to.alpha >= 0;
      out[to.blue] = convert ? unpremultiply(in[0], alpha) : in[0];
      out[to.green] = convert ? unpremultiply(in[1], alpha) : in[1];
      out[to.red] = convert ? unpremultiply(in[2], alpha) : in[2];
      // A layout without alpha keeps the colour composited over black and an opaque filler byte
      // (the one of the four that holds no colour).
      out[to.alpha < 0 ? 6 - to.red - to.green - to.blue : to.alpha] = to.alpha < 0 ? 255 : alpha;
    }
  }
  return bytes;
}

std::vector<std::uint8_t> straightRGBA(const CGImage& image) {
  const int width = image.width();
  const int height = image.height();
  // One contiguous block: the image's row padding is not carried over.
  std::vector<std::uint8_t> rgba(std::size_t(width) * std::size_t(height) * 4);
  std::uint8_t* out = rgba.data();
  const PixelLayout from = layoutOf(image.bitmapInfo());
  for (int y = 0; y < height; ++y) {
    const std::uint8_t* in = image.bytes().data() + std::size_t(y) * image.bytesPerRow();
    for (int x = 0; x < width; ++x, in += 4, out += 4) {
      const std::uint8_t alpha = from.alpha < 0 ? 255 : in[from.alpha];
      // Premultiplied translucent pixels are divided back; alpha 0 yields colour 0.
      const bool convert = from.premultiplied && alpha != 255;
      out[0] = convert ? unpremultiply(in[from.red], alpha) : in[from.red];
      out[1] = convert ? unpremultiply(in[from.green], alpha) : in[from.green];
      out[2] = convert ? unpremultiply(in[from.blue], alpha) : in[from.blue];
      out[3] = alpha;
    }
  }
  return rgba;
}

}  // namespace coregraphics::layout
