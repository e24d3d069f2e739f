/*
 * Keeps one main screen, whose bounds are read and written under a mutex.
 */
#include "platform/uikit/UIScreen.hpp"

namespace uikit {

std::shared_ptr<UIScreen> UIScreen::main() {
  // Never freed, so calls during static destruction still get a live screen.
  static const auto* screen = new std::shared_ptr<UIScreen>(new UIScreen);  // never destroyed
  return *screen;
}

foundation::CGRect UIScreen::bounds() const {
  std::lock_guard lock(mutex_);
  return bounds_;
}

void UIScreen::setBounds(foundation::CGRect bounds) {
  std::lock_guard lock(mutex_);
  bounds_ = bounds;
}

}  // namespace uikit
