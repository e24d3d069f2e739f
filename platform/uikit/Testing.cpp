/*
 * Forwards test controls: device orientation through the internal seam, status bar orientation
 * through the shared application.
 */
#include "platform/uikit/Testing.hpp"

namespace uikit::testing {

void setDeviceOrientation(UIDeviceOrientation orientation) { internal::setDeviceOrientation(orientation); }

void setStatusBarOrientation(UIInterfaceOrientation orientation) {
  UIApplication::shared()->setStatusBarOrientation(orientation);
}

}  // namespace uikit::testing
