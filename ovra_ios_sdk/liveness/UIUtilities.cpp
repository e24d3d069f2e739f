/*
 * Derives orientation tags for camera frames and redraws images' pixels.
 * interfaceDeviceOrientation maps the status bar to a device orientation, hopping to the main
 * queue when it has to. imageOrientation falls back on that mapping when the device lies flat or
 * its orientation is unknown. makeImage renders a pixel buffer through Core Image and only tags
 * it, while imageRotatedByDegrees and fixedOrientation redraw the bitmap through Core Graphics and
 * hand back their input when no context can be made.
 */
#include "ovra_ios_sdk/liveness/UIUtilities.hpp"

#include <numbers>

#include "platform/coregraphics/CGContext.hpp"
#include "platform/coregraphics/CIImage.hpp"
#include "platform/dispatch/Dispatch.hpp"
#include "platform/uikit/UIApplication.hpp"
#include "platform/uikit/UIGraphics.hpp"
#include "platform/uikit/UIView.hpp"

namespace ovra {
namespace {

using coregraphics::CGAffineTransform;
using foundation::CGFloat;
using foundation::CGRect;
using uikit::UIDeviceOrientation;
using uikit::UIImageOrientation;
using uikit::UIInterfaceOrientation;

// The interface and device landscape names are swapped, and unknown is read as portrait, so the
// result is never unknown, faceUp or faceDown.
UIDeviceOrientation deviceOrientationOf(UIInterfaceOrientation orientation) {
  switch (orientation) {
    case UIInterfaceOrientation::unknown:
    case UIInterfaceOrientation::portrait:
      return UIDeviceOrientation::portrait;
    case UIInterfaceOrientation::portraitUpsideDown:
      return UIDeviceOrientation::portraitUpsideDown;
    case UIInterfaceOrientation::landscapeRight:
      return UIDeviceOrientation::landscapeLeft;
    case UIInterfaceOrientation::landscapeLeft:
      return UIDeviceOrientation::landscapeRight;
  }
  // Reached only for a value outside the listed enumerators.
  return UIDeviceOrientation::portrait;
}

}  // namespace

UIDeviceOrientation UIUtilities::interfaceDeviceOrientation() {
  // On the main thread a sync onto the main queue would wait on itself, so the status bar is read
  // directly here.
  if (dispatch::isMainThread())
    return deviceOrientationOf(uikit::UIApplication::shared()->statusBarOrientation());
  UIDeviceOrientation orientation = UIDeviceOrientation::portrait;
  // sync returns only after the block has run, so the portrait start value is always overwritten
  // before it is returned.
  dispatch::mainQueue()->sync([&orientation] {
    orientation = deviceOrientationOf(uikit::UIApplication::shared()->statusBarOrientation());
  });
  return orientation;
}

UIImageOrientation UIUtilities::imageOrientation(avfoundation::AVCaptureDevicePosition position) {
  UIDeviceOrientation device = uikit::UIDevice::current()->orientation();
  // Flat or unknown states say nothing about how a frame is turned, so the status bar decides
  // instead.
  if (device == UIDeviceOrientation::unknown || device == UIDeviceOrientation::faceUp ||
      device == UIDeviceOrientation::faceDown) {
    device = interfaceDeviceOrientation();
  }
  const bool front = position == avfoundation::AVCaptureDevicePosition::front;
  // Worked cases: a back camera held in portrait falls to the default and gives right; at
  // landscapeLeft it gives up, and the front camera there gives downMirrored.
  switch (device) {
    case UIDeviceOrientation::portraitUpsideDown:
      return front ? UIImageOrientation::rightMirrored : UIImageOrientation::left;
    case UIDeviceOrientation::landscapeLeft:
      return front ? UIImageOrientation::downMirrored : UIImageOrientation::up;
    case UIDeviceOrientation::landscapeRight:
      return front ? UIImageOrientation::upMirrored : UIImageOrientation::down;
    default:
      return front ? UIImageOrientation::leftMirrored : UIImageOrientation::right;
  }
}

std::shared_ptr<uikit::UIImage> UIUtilities::makeImage(const coremedia::CVImageBufferRef& imageBuffer,
                                                       uikit::UIImage::Orientation orientation) {
  const auto ciImage = coregraphics::CIImage::create(imageBuffer);
  if (!ciImage) return nullptr;
  // A new Core Image context is made on every call; the render covers the image's whole extent.
  const auto context = coregraphics::CIContext::create();
  auto cgImage = context->createCGImage(*ciImage, ciImage->extent());
  if (!cgImage) return nullptr;
  return uikit::UIImage::create(std::move(cgImage), 1.0, orientation);
}

std::shared_ptr<uikit::UIImage> imageRotatedByDegrees(const std::shared_ptr<uikit::UIImage>& image,
                                                      CGFloat degrees) {
  if (!image) return nullptr;
  const CGFloat width = image->size().width;
  const CGFloat height = image->size().height;
  // For example, 90 degrees becomes pi/2 radians.
  const CGFloat radians = degrees * std::numbers::pi / 180;
  // The turned image's bounding box, measured as a turned view's frame.
  const auto box = std::make_shared<uikit::UIView>(CGRect{{0, 0}, {width, height}});
  box->setTransform(CGAffineTransform::rotation(radians));
  // A 100×50 image turned 90 degrees gives a 50×100 frame, which becomes the canvas size.
  const auto rotatedSize = box->frame().size;

  uikit::UIGraphicsBeginImageContext(rotatedSize);
  const auto context = uikit::UIGraphicsGetCurrentContext();
  if (!context) {
    uikit::UIGraphicsEndImageContext();
    return image;
  }
  // The origin moves to the canvas centre before the turn so the image spins about its centre; the
  // vertical flip keeps the bitmap from being drawn upside down in the UIKit context.
  context->translateBy(rotatedSize.width / 2, rotatedSize.height / 2);
  context->rotate(radians);
  context->scaleBy(1, -1);
  // The rectangle is centred on the origin, so the image's centre lands on the canvas centre.
  context->draw(image->cgImage(), {{-width / 2, -height / 2}, {width, height}});
  auto rotated = uikit::UIGraphicsGetImageFromCurrentImageContext();
  uikit::UIGraphicsEndImageContext();
  return rotated ? rotated : image;
}

std::shared_ptr<uikit::UIImage> fixedOrientation(const std::shared_ptr<uikit::UIImage>& image) {
  if (!image) return nullptr;
  const UIImageOrientation orientation = image->imageOrientation();
  if (orientation == UIImageOrientation::up) return image;
  const CGFloat width = image->size().width;
  const CGFloat height = image->size().height;
  constexpr CGFloat pi = std::numbers::pi;

  // Two passes: the first turns the content back upright and the second undoes mirroring, so
  // mirrored cases go through both.
  CGAffineTransform transform = CGAffineTransform::identity();
  switch (orientation) {
    case UIImageOrientation::down:
    case UIImageOrientation::downMirrored:
      transform = transform.translatedBy(width, height).rotated(pi);
      break;
    case UIImageOrientation::left:
    case UIImageOrientation::leftMirrored:
      // A quarter turn plus a shift by the width keeps the turned bitmap inside the width×height
      // canvas.
      transform = transform.translatedBy(width, 0).rotated(pi / 2);
      break;
    case UIImageOrientation::right:
    case UIImageOrientation::rightMirrored:
      transform = transform.translatedBy(0, height).rotated(-pi / 2);
      break;
    default:
      break;
  }
  switch (orientation) {
    case UIImageOrientation::upMirrored:
    case UIImageOrientation::downMirrored:
      transform = transform.translatedBy(width, 0).scaledBy(-1, 1);
      break;
    case UIImageOrientation::leftMirrored:
    case UIImageOrientation::rightMirrored:
      // After a quarter turn the axes are swapped, so this flip shifts by the height.
      transform = transform.translatedBy(height, 0).scaledBy(-1, 1);
      break;
    default:
      break;
  }

  const auto& cgImage = image->cgImage();
  const auto context = coregraphics::CGBitmapContextCreate(
      nullptr, std::size_t(width > 0 ? width : 0), std::size_t(height > 0 ? height : 0),
      cgImage->bitsPerComponent(), 0, cgImage->colorSpace(), coregraphics::kCGImageAlphaPremultipliedLast);
  if (!context) return image;
  context->concatenate(transform);
  const bool quarterTurn = uikit::swapsWidthAndHeight(orientation);
  // An image tagged right that displays at 300×400 stores a 400×300 bitmap, so it is drawn into
  // 400×300 and the transform fits it to the 300×400 canvas.
  context->draw(cgImage, quarterTurn ? CGRect{{0, 0}, {height, width}} : CGRect{{0, 0}, {width, height}});
  auto upright = context->makeImage();
  if (!upright) return image;
  return uikit::UIImage::create(std::move(upright));
}

}  // namespace ovra
