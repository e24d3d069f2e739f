/*
 * Keeps one process-wide application whose status bar orientation and frame are set and read on
 * the main thread, each access checked first and then done under the mutex.
 */
#include "platform/uikit/UIApplication.hpp"

#include "platform/uikit/MainThread.hpp"

namespace uikit {

std::shared_ptr<UIApplication> UIApplication::shared() {
  // Heap-allocated and never freed, so it survives static destruction at exit; C++ initializes
  // this local once even if first calls race.
  static const auto* application = new std::shared_ptr<UIApplication>(new UIApplication);  // never destroyed
  return *application;
}

UIInterfaceOrientation UIApplication::statusBarOrientation() const {
  requireMainThread("UIApplication.statusBarOrientation");
  std::lock_guard lock(mutex_);
  return orientation_;
}

foundation::CGRect UIApplication::statusBarFrame() const {
  requireMainThread("UIApplication.statusBarFrame");
  std::lock_guard lock(mutex_);
  return statusBarFrame_;
}

void UIApplication::setStatusBarOrientation(UIInterfaceOrientation orientation) {
  requireMainThread("UIApplication.setStatusBarOrientation");
  std::lock_guard lock(mutex_);
  orientation_ = orientation;
}

void UIApplication::setStatusBarFrame(foundation::CGRect frame) {
  requireMainThread("UIApplication.setStatusBarFrame");
  std::lock_guard lock(mutex_);
  statusBarFrame_ = frame;
}

}  // namespace uikit
