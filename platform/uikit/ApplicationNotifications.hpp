// Names of the application's life-cycle notifications, posted on the main thread by the host's
// application object to foundation::NotificationCenter::defaultCenter().
#pragma once

namespace uikit {

inline constexpr const char* UIApplicationDidEnterBackgroundNotification =
    "UIApplicationDidEnterBackgroundNotification";
inline constexpr const char* UIApplicationDidBecomeActiveNotification =
    "UIApplicationDidBecomeActiveNotification";

}  // namespace uikit
