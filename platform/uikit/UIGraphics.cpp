#include "platform/uikit/UIGraphics.hpp"

#include <cmath>
#include <vector>

#include "platform/uikit/UIImage.hpp"

namespace uikit {
namespace {

std::vector<coregraphics::CGContextRef>& contextStack() {
  thread_local std::vector<coregraphics::CGContextRef> stack;
  return stack;
}

// Whole pixels covering `points`; a rounding error of the caller's arithmetic (a width that should
// be 2 but reads 2.0000000000000004) does not add a pixel.
std::size_t pixelsFor(foundation::CGFloat points) {
  if (!(points > 0) || points > foundation::CGFloat(coregraphics::maximumBitmapSide)) return 0;
  return std::size_t(std::ceil(points - 1e-9));
}

}  // namespace

void UIGraphicsBeginImageContext(foundation::CGSize size) {
  const std::size_t width = pixelsFor(size.width);
  const std::size_t height = pixelsFor(size.height);
  contextStack().push_back(width > 0 && height > 0 ? coregraphics::makeFlippedImageContext(width, height)
                                                   : nullptr);
}

coregraphics::CGContextRef UIGraphicsGetCurrentContext() {
  const auto& stack = contextStack();
  return stack.empty() ? nullptr : stack.back();
}

std::shared_ptr<UIImage> UIGraphicsGetImageFromCurrentImageContext() {
  const auto context = UIGraphicsGetCurrentContext();
  return context ? UIImage::create(context->makeImage()) : nullptr;
}

void UIGraphicsEndImageContext() {
  auto& stack = contextStack();
  if (!stack.empty()) stack.pop_back();
}

}  // namespace uikit
