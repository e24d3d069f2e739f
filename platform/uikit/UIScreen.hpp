// The device's screen.
//
// There is no display here: the host (or a test) sets the main screen's bounds, and every later read
// sees them. Reads and writes are safe from any thread; the SDK reads them on the main thread, as a
// phone's would.
#pragma once

#include <memory>
#include <mutex>

#include "platform/foundation/Geometry.hpp"

namespace uikit {

class UIScreen {
 public:
  // The main screen: the same object on every call, alive for the whole process.
  static std::shared_ptr<UIScreen> main();

  // The screen's rectangle in points; an empty rectangle at the origin until the host sets one.
  foundation::CGRect bounds() const;
  void setBounds(foundation::CGRect bounds);

  UIScreen(const UIScreen&) = delete;
  UIScreen& operator=(const UIScreen&) = delete;

 private:
  UIScreen() = default;

  mutable std::mutex mutex_;
  foundation::CGRect bounds_;
};

}  // namespace uikit
