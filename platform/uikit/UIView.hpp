// A view: a rectangle in a tree of views. Main thread.
#pragma once

#include <memory>
#include <vector>

#include "platform/foundation/Geometry.hpp"

namespace uikit {

class UIView : public std::enable_shared_from_this<UIView> {
 public:
  UIView() = default;
  explicit UIView(foundation::CGRect frame) : frame_(frame) {}
  virtual ~UIView() = default;

  foundation::CGRect frame() const { return frame_; }
  void setFrame(foundation::CGRect frame) { frame_ = frame; }

  // Adds `view` as the top subview, taking it from its former superview.
  void addSubview(const std::shared_ptr<UIView>& view);
  void removeFromSuperview();
  const std::vector<std::shared_ptr<UIView>>& subviews() const { return subviews_; }
  std::shared_ptr<UIView> superview() const { return superview_.lock(); }

 private:
  foundation::CGRect frame_;
  std::vector<std::shared_ptr<UIView>> subviews_;
  std::weak_ptr<UIView> superview_;
};

}  // namespace uikit
