#include "platform/uikit/Testing.hpp"

namespace uikit::testing {

void setDeviceOrientation(UIDeviceOrientation orientation) {
  UIDevice::current()->orientation_.store(orientation);
}

void setStatusBarOrientation(UIInterfaceOrientation orientation) {
  UIApplication::shared()->setStatusBarOrientation(orientation);
}

}  // namespace uikit::testing
