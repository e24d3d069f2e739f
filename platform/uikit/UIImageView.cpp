/*
 * Places and draws an image view's image. The view holds a shared image, and draw asks contentRect
 * where the image's point size lands within the rectangle it is given, for the current content
 * mode, then lets the image draw itself there with its orientation applied. The image accessors
 * follow the view's thread rule. contentRect is static and reads no view state.
 */
#include "platform/uikit/UIImageView.hpp"

#include <algorithm>

namespace uikit {

using foundation::CGFloat;
using foundation::CGRect;
using foundation::CGSize;

// The frame is sized to the image's point size at the origin, so a 200 x 100 pixel image of scale
// 2 starts the view as a 100 x 50 rectangle.
UIImageView::UIImageView(std::shared_ptr<UIImage> image) : image_(std::move(image)) {
  if (image_) setFrame({{0, 0}, image_->size()});
}

std::shared_ptr<UIImage> UIImageView::image() const {
  checkThread("image");
  return image_;
}

void UIImageView::setImage(std::shared_ptr<UIImage> image) {
  checkThread("setImage");
  // Unlike the constructor, this leaves the frame as it is; the new image is placed by the content
  // mode on the next draw.
  image_ = std::move(image);
}

CGRect UIImageView::contentRect(ContentMode mode, CGSize image, CGRect bounds) {
  // An image with no area gives nothing to scale by, since the divisions below would be infinite,
  // so it yields an empty rectangle at the bounds' origin.
  if (image.width <= 0 || image.height <= 0) return {bounds.origin, {0, 0}};
  const CGFloat minX = bounds.origin.x;
  const CGFloat minY = bounds.origin.y;
  const CGFloat width = bounds.size.width;
  const CGFloat height = bounds.size.height;
  auto centred = [&](CGSize size) {
    return CGRect{{minX + (width - size.width) / 2, minY + (height - size.height) / 2}, size};
  };
  switch (mode) {
    case ContentMode::scaleToFill:
    case ContentMode::redraw:
      return bounds;
    case ContentMode::scaleAspectFit:
    case ContentMode::scaleAspectFill: {
      // Example: for 400 x 200 bounds and a 100 x 100 image, across is 4 and down is 2. Fit takes
      // 2, giving 200 x 200 at an x offset of 100; fill takes 4, giving 400 x 400 at a y offset of
      // -100.
      const CGFloat across = width / image.width;
      const CGFloat down = height / image.height;
      const CGFloat scale =
          mode == ContentMode::scaleAspectFit ? std::min(across, down) : std::max(across, down);
      return centred({image.width * scale, image.height * scale});
    }
    default:
      break;
  }
  // The remaining modes keep the image's size. They start centred, so modes naming one edge stay
  // centred on the other axis, then move each named edge; an image larger than the bounds gets a
  // negative offset.
  CGRect placed = centred(image);
  const bool alignLeft =
      mode == ContentMode::left || mode == ContentMode::topLeft || mode == ContentMode::bottomLeft;
  const bool alignRight =
      mode == ContentMode::right || mode == ContentMode::topRight || mode == ContentMode::bottomRight;
  const bool alignTop =
      mode == ContentMode::top || mode == ContentMode::topLeft || mode == ContentMode::topRight;
  const bool alignBottom =
      mode == ContentMode::bottom || mode == ContentMode::bottomLeft || mode == ContentMode::bottomRight;
  if (alignLeft) placed.origin.x = minX;
  if (alignRight) placed.origin.x = minX + width - image.width;
  if (alignTop) placed.origin.y = minY;
  if (alignBottom) placed.origin.y = minY + height - image.height;
  return placed;
}

void UIImageView::draw(CGRect rect) {
  if (image_) image_->draw(contentRect(contentMode(), image_->size(), rect));
}

}  // namespace uikit
