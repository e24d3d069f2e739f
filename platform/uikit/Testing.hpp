// Test controls of the UIKit stand-in. Host code never calls these.
#pragma once

#include "platform/uikit/UIApplication.hpp"
#include "platform/uikit/UIDevice.hpp"

namespace uikit::testing {

// The device's orientation as the motion sensor would report it; any thread.
void setDeviceOrientation(UIDeviceOrientation orientation);

// The status bar's orientation as the window system would set it; on the main thread.
void setStatusBarOrientation(UIInterfaceOrientation orientation);

}  // namespace uikit::testing
