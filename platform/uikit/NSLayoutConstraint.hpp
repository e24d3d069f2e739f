// Layout constraints between the edges and centres of views, and the anchors that make them.
//
// A constraint says `first.attribute == second.attribute + constant`. It takes effect once
// activated: NSLayoutConstraint::activate installs it on the nearest common ancestor of its two
// views, and that view's layout pass (UIView::layoutIfNeeded) resolves it into frames. A constraint
// holds its views weakly; removing a view from its superview deactivates every constraint that
// involves the view or its subviews. Thread rules are the views' (see UIView.hpp).
#pragma once

#include <memory>
#include <vector>

#include "platform/foundation/Geometry.hpp"

namespace uikit {

class UIView;

class NSLayoutConstraint {
 public:
  enum class Attribute { leading, trailing, top, bottom, centerX, centerY };

  NSLayoutConstraint(std::weak_ptr<UIView> first, Attribute firstAttribute, std::weak_ptr<UIView> second,
                     Attribute secondAttribute, foundation::CGFloat constant);

  std::shared_ptr<UIView> firstItem() const { return first_.lock(); }
  std::shared_ptr<UIView> secondItem() const { return second_.lock(); }
  Attribute firstAttribute() const { return firstAttribute_; }
  Attribute secondAttribute() const { return secondAttribute_; }
  foundation::CGFloat constant() const { return constant_; }
  bool isActive() const { return !holder_.expired(); }

  // Activates each constraint (one already active stays as it is). Both views of a constraint must
  // be alive and in one view tree: otherwise this is a precondition failure, as on the platform.
  static void activate(const std::vector<std::shared_ptr<NSLayoutConstraint>>& constraints);
  // Deactivates each active constraint.
  static void deactivate(const std::vector<std::shared_ptr<NSLayoutConstraint>>& constraints);

 private:
  friend class UIView;

  std::weak_ptr<UIView> first_;
  Attribute firstAttribute_;
  std::weak_ptr<UIView> second_;
  Attribute secondAttribute_;
  foundation::CGFloat constant_;
  std::weak_ptr<UIView> holder_;  // the view the constraint is installed on while active
};

// An anchor: one edge or centre line of a view, on one axis. Anchors of the same axis make
// constraints; mixing axes does not compile.
template <typename Axis>
class NSLayoutAnchor {
 public:
  NSLayoutAnchor(std::weak_ptr<UIView> view, NSLayoutConstraint::Attribute attribute)
      : view_(std::move(view)), attribute_(attribute) {}

  // A new, inactive constraint: this anchor equals `other` plus `constant` points.
  std::shared_ptr<NSLayoutConstraint> constraint(const NSLayoutAnchor& other,
                                                 foundation::CGFloat constant = 0) const {
    return std::make_shared<NSLayoutConstraint>(view_, attribute_, other.view_, other.attribute_, constant);
  }

 private:
  std::weak_ptr<UIView> view_;
  NSLayoutConstraint::Attribute attribute_;
};

struct NSLayoutXAxis {};
struct NSLayoutYAxis {};
using NSLayoutXAxisAnchor = NSLayoutAnchor<NSLayoutXAxis>;
using NSLayoutYAxisAnchor = NSLayoutAnchor<NSLayoutYAxis>;

}  // namespace uikit
