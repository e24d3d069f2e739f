#include "platform/uikit/UIApplication.hpp"

namespace uikit {

std::shared_ptr<UIApplication> UIApplication::shared() {
  static const auto* application = new std::shared_ptr<UIApplication>(new UIApplication);  // never destroyed
  return *application;
}

UIInterfaceOrientation UIApplication::statusBarOrientation() const {
  std::lock_guard lock(mutex_);
  return orientation_;
}

foundation::CGRect UIApplication::statusBarFrame() const {
  std::lock_guard lock(mutex_);
  return statusBarFrame_;
}

void UIApplication::setStatusBarOrientation(UIInterfaceOrientation orientation) {
  std::lock_guard lock(mutex_);
  orientation_ = orientation;
}

void UIApplication::setStatusBarFrame(foundation::CGRect frame) {
  std::lock_guard lock(mutex_);
  statusBarFrame_ = frame;
}

}  // namespace uikit
