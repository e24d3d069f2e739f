/*
 * Holds one never-freed device object whose atomic orientation the test seam stores and any thread
 * may load.
 */
#include "platform/uikit/UIDevice.hpp"

namespace uikit {

std::shared_ptr<UIDevice> UIDevice::current() {
  static const auto* device = new std::shared_ptr<UIDevice>(new UIDevice);  // never destroyed
  return *device;
}

void internal::setDeviceOrientation(UIDeviceOrientation orientation) {
  UIDevice::current()->orientation_.store(orientation);
}

}  // namespace uikit
