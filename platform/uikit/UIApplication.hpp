// The application object: what the window system says about the status bar.
//
// There is no window system here: the host (or a test) sets the status bar's orientation and frame,
// and every later read sees them. Like the platform's, the application object belongs to the main
// thread: using it from another thread is a precondition failure ("Fatal error: ..."), which shows
// a wrong queue at once.
#pragma once

#include <memory>
#include <mutex>

#include "platform/foundation/Geometry.hpp"

namespace uikit {

enum class UIInterfaceOrientation {
  unknown = 0,
  portrait = 1,
  portraitUpsideDown = 2,
  landscapeLeft = 4,
  landscapeRight = 3,
};

class UIApplication {
 public:
  // The shared application: the same object on every call, alive for the whole process.
  static std::shared_ptr<UIApplication> shared();

  // `unknown` until the host sets one.
  UIInterfaceOrientation statusBarOrientation() const;
  // The status bar's frame in points; an empty rectangle at the origin until the host sets one.
  foundation::CGRect statusBarFrame() const;

  void setStatusBarOrientation(UIInterfaceOrientation orientation);
  void setStatusBarFrame(foundation::CGRect frame);

  UIApplication(const UIApplication&) = delete;
  UIApplication& operator=(const UIApplication&) = delete;

 private:
  UIApplication() = default;

  mutable std::mutex mutex_;
  UIInterfaceOrientation orientation_ = UIInterfaceOrientation::unknown;
  foundation::CGRect statusBarFrame_;
};

}  // namespace uikit
