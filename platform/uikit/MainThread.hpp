// The check that main-thread objects (the application, view controllers, views inside a window)
// make before they are touched. Internal to the UIKit stand-in.
#pragma once

#include <string>
#include <string_view>

#include "platform/dispatch/Dispatch.hpp"
#include "platform/foundation/Precondition.hpp"

namespace uikit {

// Stops the process with "<what> must be used from the main thread only" off the main thread.
inline void requireMainThread(std::string_view what) {
  if (!dispatch::isMainThread()) {
    foundation::preconditionFailure(std::string(what) + " must be used from the main thread only");
  }
}

}  // namespace uikit
