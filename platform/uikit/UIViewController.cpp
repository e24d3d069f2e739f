#include "platform/uikit/UIViewController.hpp"

#include "platform/uikit/UIScreen.hpp"

namespace uikit {

std::shared_ptr<UIView> UIViewController::view() {
  if (!view_) view_ = loadView();
  return view_;
}

std::shared_ptr<UIView> UIViewController::loadView() {
  return std::make_shared<UIView>(UIScreen::main()->bounds());
}

}  // namespace uikit
