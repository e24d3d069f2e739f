#include "platform/uikit/UIView.hpp"

#include <algorithm>

namespace uikit {

void UIView::addSubview(const std::shared_ptr<UIView>& view) {
  if (!view || view.get() == this) return;
  view->removeFromSuperview();
  view->superview_ = weak_from_this();
  subviews_.push_back(view);
}

void UIView::removeFromSuperview() {
  const auto parent = superview_.lock();
  superview_.reset();
  if (!parent) return;
  std::erase_if(parent->subviews_, [this](const auto& child) { return child.get() == this; });
}

}  // namespace uikit
