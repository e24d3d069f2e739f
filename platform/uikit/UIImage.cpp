/*
 * Wraps a CGImage with a point scale and an orientation; images come from raw RGBA bytes, checked
 * and packed into a CGImage, or from an existing CGImage through create. size reports points, with
 * rotated orientations swapping the sides, and draw paints into the calling thread's current image
 * context, mapping stored pixels into the target rectangle through the orientation transform.
 */
#include "platform/uikit/UIImage.hpp"

#include <stdexcept>
#include <string>
#include <utility>

#include "platform/coregraphics/CGContext.hpp"
#include "platform/uikit/UIGraphics.hpp"

namespace uikit {
namespace {

using coregraphics::CGAffineTransform;
using foundation::CGFloat;

coregraphics::CGImageRef imageFromRgba(int width, int height, std::vector<std::uint8_t> rgba) {
  // Multiplying in 64 bits keeps a large product from overflowing int: 70000 × 70000 is about 4.9
  // billion, beyond 32 bits.
  const bool acceptable =
      width > 0 && height > 0 && std::uint64_t(width) * std::uint64_t(height) <= UIImage::maximumPixelCount;
  if (!acceptable) {
    throw std::invalid_argument("UIImage: each side must be positive and the picture at most " +
                                std::to_string(UIImage::maximumPixelCount) + " pixels");
  }
  if (rgba.size() != std::size_t(width) * std::size_t(height) * 4) {
    throw std::invalid_argument("UIImage: the pixel bytes must be width * height * 4");
  }
  // Rows are packed with no padding (stride width × 4); alpha is last and not premultiplied, so
  // the bytes run R, G, B, A.
  return coregraphics::CGImage::create(width, height, 8, 32, std::size_t(width) * 4,
                                       coregraphics::CGColorSpaceCreateDeviceRGB(),
                                       coregraphics::kCGImageAlphaLast, std::move(rgba));
}

// Maps the stored picture (w x h, y downwards) onto the shown one (y downwards), per orientation.
CGAffineTransform storedToShown(UIImageOrientation orientation, CGFloat w, CGFloat h) {
  switch (orientation) {
    case UIImageOrientation::up:
      return {1, 0, 0, 1, 0, 0};
    case UIImageOrientation::down:
      return {-1, 0, 0, -1, w, h};
    case UIImageOrientation::left:
      // A quarter turn: x' = y, y' = w − x, so the stored top-right corner (w, 0) lands on the
      // shown origin and the shown picture is h wide, w tall.
      return {0, -1, 1, 0, 0, w};
    case UIImageOrientation::right:
      return {0, 1, -1, 0, h, 0};
    case UIImageOrientation::upMirrored:
      return {-1, 0, 0, 1, w, 0};
    case UIImageOrientation::downMirrored:
      return {1, 0, 0, -1, 0, h};
    case UIImageOrientation::leftMirrored:
      return {0, 1, 1, 0, 0, 0};
    case UIImageOrientation::rightMirrored:
      return {0, -1, -1, 0, h, w};
  }
  return {};
}

}  // namespace

std::shared_ptr<UIImage> UIImage::create(coregraphics::CGImageRef cgImage, CGFloat scale,
                                         Orientation orientation) {
  // The negated test also rejects a NaN scale.
  if (!cgImage || !(scale > 0)) return nullptr;
  return std::make_shared<UIImage>(Passkey{}, std::move(cgImage), scale, orientation);
}

UIImage::UIImage(Passkey, coregraphics::CGImageRef cgImage, CGFloat scale, Orientation orientation)
    : cgImage_(std::move(cgImage)), scale_(scale), orientation_(orientation) {}

UIImage::UIImage(int width, int height, std::vector<std::uint8_t> rgba)
    : cgImage_(imageFromRgba(width, height, std::move(rgba))), scale_(1.0), orientation_(Orientation::up) {}

foundation::CGSize UIImage::size() const {
  const CGFloat width = CGFloat(cgImage_->width()) / scale_;
  const CGFloat height = CGFloat(cgImage_->height()) / scale_;
  // Example: 200 × 100 pixels at scale 2 with orientation left is 50 wide and 100 tall in points.
  return swapsWidthAndHeight(orientation_) ? foundation::CGSize{height, width}
                                           : foundation::CGSize{width, height};
}

void UIImage::draw(foundation::CGRect rect) const {
  const auto context = UIGraphicsGetCurrentContext();
  if (!context) return;
  const CGFloat storedWidth = cgImage_->width();
  const CGFloat storedHeight = cgImage_->height();
  const bool swapped = swapsWidthAndHeight(orientation_);
  const CGFloat shownWidth = swapped ? storedHeight : storedWidth;
  const CGFloat shownHeight = swapped ? storedWidth : storedHeight;
  context->saveGState();
  context->translateBy(rect.origin.x, rect.origin.y);
  context->scaleBy(rect.size.width / shownWidth, rect.size.height / shownHeight);
  // The rect's origin and scale come first so that the orientation transform works in stored
  // pixels; e.g. stored 4 × 2 shown right (2 × 4) into a 100 × 200 rect scales by 50 both ways.
  context->concatenate(storedToShown(orientation_, storedWidth, storedHeight));
  // The context draws an image's top row along the rectangle's max-y edge; this space has y down.
  context->translateBy(0, storedHeight);
  context->scaleBy(1, -1);
  context->draw(cgImage_, {{0, 0}, {storedWidth, storedHeight}});
  context->restoreGState();
}

}  // namespace uikit
