// Image and orientation utilities of the liveness camera.
//
// UIUtilities groups three operations of the capture pipeline: the device orientation that the
// status bar implies, the orientation in which a camera frame is read, and a camera pixel buffer
// turned into an image. The two free functions below are offered to hosts for any image. None of
// them keeps state between calls.
#pragma once

#include <memory>

#include "platform/avfoundation/AVCaptureDevicePosition.hpp"
#include "platform/coremedia/CVPixelBuffer.hpp"
#include "platform/foundation/Geometry.hpp"
#include "platform/uikit/UIDevice.hpp"
#include "platform/uikit/UIImage.hpp"

namespace ovra {

class UIUtilities {
 public:
  UIUtilities() = delete;

  // The device orientation that the application's status bar implies: `unknown` and `portrait`
  // give portrait, `portraitUpsideDown` gives itself, `landscapeRight` gives `landscapeLeft` and
  // `landscapeLeft` gives `landscapeRight`. Reads the application object directly on the main
  // thread; from any other thread it waits until the main queue has run the read, so it must not
  // be called from a queue the main thread waits on.
  static uikit::UIDeviceOrientation interfaceDeviceOrientation();

  // The orientation in which a frame of the camera at `position` must be read: from the device's
  // orientation, or from the status bar (interfaceDeviceOrientation) while the device lies flat or
  // its orientation is unknown. The front camera's frames are mirrored; `back` and `unspecified`
  // share the other column. Any thread (see interfaceDeviceOrientation for the hop).
  static uikit::UIImage::Orientation imageOrientation(avfoundation::AVCaptureDevicePosition position);

  // The buffer's pixels as an image of scale 1 tagged with `orientation` (the pixels are not
  // turned), rendered through a new Core Image context. Null when the buffer cannot be rendered
  // (a null buffer included). Any thread.
  static std::shared_ptr<uikit::UIImage> makeImage(const coremedia::CVImageBufferRef& imageBuffer,
                                                   uikit::UIImage::Orientation orientation);
};

// A new image of scale 1 holding `image`'s bitmap, as stored (its orientation is not applied),
// turned by `degrees` about its centre: clockwise as displayed for a positive angle. Its size is
// the box that bounds the turned image's point size, in whole pixels. Gives `image` itself when no
// drawing context can be made for that size, and null for a null image. Any thread.
std::shared_ptr<uikit::UIImage> imageRotatedByDegrees(const std::shared_ptr<uikit::UIImage>& image,
                                                      foundation::CGFloat degrees);

// The image redrawn upright: orientation `up`, scale 1, its pixel size the source's point size
// truncated to whole numbers. An `up` image gives the same object. Gives `image` itself when no
// bitmap context can be made for it (a point size under one pixel, for one), and null for a null
// image. Any thread.
std::shared_ptr<uikit::UIImage> fixedOrientation(const std::shared_ptr<uikit::UIImage>& image);

}  // namespace ovra
