/*
 * Implements bitmap contexts on a cairo image surface and its drawing state. CGBitmapContextCreate
 * checks the request and builds a surface, either over the caller's bytes or of its own. It then
 * sets cairo's matrix to a vertical flip, so user space starts y-up; makeFlippedImageContext
 * resets that matrix to identity for a y-down space. Transform, clip and fill calls pass straight
 * to cairo, and ctm composes the flip back on to report the matrix in y-up bitmap space. makeImage
 * flushes cairo and copies the pixels into a new CGImage: byte for byte from caller memory, or
 * through layout::fromCairo from cairo's own buffer.
 */
#include "platform/coregraphics/CGContext.hpp"

#include <cairo.h>

#include <climits>
#include <cstring>
#include <utility>

#include "platform/coregraphics/PixelLayout.hpp"

namespace coregraphics {
namespace {

// cairo's xx, yx, xy, yy, x0 and y0 line up with a, b, c, d, tx and ty, because both map x' = xx*x
// + xy*y + x0.
CGAffineTransform fromCairo(const cairo_matrix_t& m) { return {m.xx, m.yx, m.xy, m.yy, m.x0, m.y0}; }

cairo_matrix_t toCairo(const CGAffineTransform& t) {
  cairo_matrix_t m;
  cairo_matrix_init(&m, t.a, t.b, t.c, t.d, t.tx, t.ty);
  return m;
}

// The cap at maximumBitmapSide also keeps the int casts made from the sides in range.
bool acceptableSide(std::size_t side) { return side > 0 && side <= maximumBitmapSide; }

// The platform's bitmap space has y upwards; cairo's device space is the bitmap's rows, y downwards.
CGAffineTransform bitmapFlip(int height) { return {1, 0, 0, -1, 0, CGFloat(height)}; }

}  // namespace

// Takes over the surface reference it is given and creates its own cairo state on top of it; the
// destructor releases both.
CGContext::CGContext(Passkey, cairo_surface_t* surface, std::uint8_t* callerBytes, int width, int height,
                     std::size_t bytesPerRow, CGColorSpaceRef colorSpace, CGBitmapInfo bitmapInfo)
    : surface_(surface),
      cairo_(cairo_create(surface)),
      callerBytes_(callerBytes),
      width_(width),
      height_(height),
      bytesPerRow_(bytesPerRow),
      colorSpace_(std::move(colorSpace)),
      bitmapInfo_(bitmapInfo) {}

// Each call drops one cairo reference. callerBytes_ is left alone, because the caller owns that
// memory.
CGContext::~CGContext() {
  cairo_destroy(cairo_);
  cairo_surface_destroy(surface_);
}

// cairo_translate, like the platform, puts the step in front of the matrix, so it acts on user
// coordinates first.
void CGContext::translateBy(CGFloat x, CGFloat y) { cairo_translate(cairo_, x, y); }

void CGContext::rotate(CGFloat angle) { cairo_rotate(cairo_, angle); }

void CGContext::scaleBy(CGFloat x, CGFloat y) { cairo_scale(cairo_, x, y); }

void CGContext::concatenate(const CGAffineTransform& transform) {
  const cairo_matrix_t m = toCairo(transform);
  cairo_transform(cairo_, &m);
}

// Example: a fresh context 100 pixels high holds the cairo matrix {1,0,0,-1,0,100}; concatenating
// the flip gives d = 1 and ty = -100 + 100 = 0, which is the identity of the y-up bitmap space.
CGAffineTransform CGContext::ctm() const {
  cairo_matrix_t m;
  cairo_get_matrix(cairo_, &m);
  return fromCairo(m).concatenating(bitmapFlip(height_));
}

void CGContext::saveGState() { cairo_save(cairo_); }

void CGContext::restoreGState() { cairo_restore(cairo_); }

// cairo_clip intersects with the current clip and the result is part of the saved state, so only
// restoreGState widens it again.
void CGContext::clip(CGRect rect) {
  cairo_rectangle(cairo_, rect.origin.x, rect.origin.y, rect.size.width, rect.size.height);
  cairo_clip(cairo_);
}

void CGContext::setFillColor(CGFloat red, CGFloat green, CGFloat blue, CGFloat alpha) {
  cairo_set_source_rgba(cairo_, red, green, blue, alpha);
}

void CGContext::fill(CGRect rect) {
  cairo_rectangle(cairo_, rect.origin.x, rect.origin.y, rect.size.width, rect.size.height);
  cairo_fill(cairo_);
}

// Nothing is drawn when the image is null, the rectangle is empty, or layout::sourceSurface yields
// no surface.
void CGContext::draw(const CGImageRef& image, CGRect rect) {
  if (!image || CGRectIsEmpty(rect)) return;
  const auto source = layout::sourceSurface(*image);
  if (!source) return;
  cairo_save(cairo_);
  // Image rows run top to bottom; in user space the top row lies along the rectangle's max-y edge.
  cairo_translate(cairo_, rect.origin.x, rect.origin.y + rect.size.height);
  // The negative y scale turns image rows downward from the max-y edge. Example: a 10-pixel-high
  // image drawn into a rectangle 20 high gets a y scale of -2.
  cairo_scale(cairo_, rect.size.width / image->width(), -rect.size.height / image->height());
  cairo_set_source_surface(cairo_, source.get(), 0, 0);
  cairo_pattern_t* pattern = cairo_get_source(cairo_);
  // Edge pixels repeat outward so a scaled image does not fade into transparency at its border;
  // the rectangle below limits the paint to the image itself.
  cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
  cairo_pattern_set_filter(pattern, CAIRO_FILTER_GOOD);
  // This rectangle is in image pixels, because the scale above is already in effect.
  cairo_rectangle(cairo_, 0, 0, image->width(), image->height());
  cairo_fill(cairo_);
  // Restoring drops the temporary matrix and the image source, so later fills use the caller's
  // fill colour again.
  cairo_restore(cairo_);
}

CGImageRef CGContext::makeImage() {
  // Flushing writes any pending cairo drawing into the pixel memory before it is read.
  cairo_surface_flush(surface_);
  // Caller bytes are only accepted in cairo-native layouts, so they already match bitmapInfo and
  // are copied as is, row padding included.
  if (callerBytes_ != nullptr) {
    const std::size_t size = bytesPerRow_ * std::size_t(height_);
    std::vector<std::uint8_t> copy(callerBytes_, callerBytes_ + size);
    return CGImage::create(width_, height_, 8, 32, bytesPerRow_, colorSpace_, bitmapInfo_, std::move(copy));
  }
  // An owned surface is always ARGB32 with cairo's own stride. The bytes are converted into the
  // context's layout, and the image rows are exactly 4 x width bytes, not the context's
  // bytesPerRow.
  auto bytes =
      layout::fromCairo(cairo_image_surface_get_data(surface_),
                        std::size_t(cairo_image_surface_get_stride(surface_)), width_, height_, bitmapInfo_);
  return CGImage::create(width_, height_, 8, 32, std::size_t(width_) * 4, colorSpace_, bitmapInfo_,
                         std::move(bytes));
}

CGContextRef CGBitmapContextCreate(void* data, std::size_t width, std::size_t height,
                                   std::size_t bitsPerComponent, std::size_t bytesPerRow,
                                   CGColorSpaceRef colorSpace, CGBitmapInfo bitmapInfo) {
  if (!acceptableSide(width) || !acceptableSide(height) || !colorSpace) return nullptr;
  if (!isSupportedLayout(bitsPerComponent, 32, bitmapInfo)) return nullptr;
  // Only an owned bitmap may let the context choose the row length. Caller bytes with bytesPerRow
  // 0 fail the next check, since 0 is less than 4 x width.
  if (data == nullptr && bytesPerRow == 0) bytesPerRow = width * 4;
  // The INT_MAX bound exists because cairo takes the stride as an int.
  if (bytesPerRow < width * 4 || bytesPerRow > INT_MAX) return nullptr;
  cairo_surface_t* surface = nullptr;
  auto* callerBytes = static_cast<std::uint8_t*>(data);
  if (callerBytes != nullptr) {
    // cairo draws on caller bytes directly, so they must already be in cairo's in-memory layout,
    // with a stride that is a multiple of 4.
    if (!layout::isCairoNative(bitmapInfo) || bytesPerRow % 4 != 0) return nullptr;
    // A skip-alpha layout (a negative alpha index) becomes RGB24, whose fourth byte cairo ignores;
    // premultiplied-first becomes ARGB32.
    const auto format = layout::layoutOf(bitmapInfo).alpha < 0 ? CAIRO_FORMAT_RGB24 : CAIRO_FORMAT_ARGB32;
    surface =
        cairo_image_surface_create_for_data(callerBytes, format, int(width), int(height), int(bytesPerRow));
  } else {
    // An owned surface is ARGB32 whatever bitmapInfo asks for; makeImage converts it on the way
    // out.
    surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, int(width), int(height));
  }
  // A failed surface still has to be destroyed. Returning here keeps a half-made context from
  // being built.
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    return nullptr;
  }
  auto context = std::make_shared<CGContext>(CGContext::Passkey{}, surface, callerBytes, int(width),
                                             int(height), bytesPerRow, std::move(colorSpace), bitmapInfo);
  // Starts user space with its origin at the bottom-left and y upwards, the platform's bitmap
  // space.
  const cairo_matrix_t flip = toCairo(bitmapFlip(int(height)));
  cairo_set_matrix(context->cairo_, &flip);
  return context;
}

CGImageRef CGBitmapContextCreateImage(const CGContextRef& context) {
  return context ? context->makeImage() : nullptr;
}

CGContextRef makeFlippedImageContext(std::size_t width, std::size_t height) {
  auto context = CGBitmapContextCreate(nullptr, width, height, 8, 0, CGColorSpaceCreateDeviceRGB(),
                                       kCGBitmapByteOrder32Little | kCGImageAlphaPremultipliedFirst);
  // Dropping the flip leaves cairo's native space: origin at the top-left, y downwards.
  if (context) cairo_identity_matrix(context->cairo_);
  return context;
}

}  // namespace coregraphics
