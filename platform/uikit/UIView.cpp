/*
 * Implements the view tree. Geometry is kept as a centre, bounds and transform, and the frame is
 * derived from them. Superviews are held weakly and subviews strongly. A window flag is pushed
 * through each subtree so checkThread can stop off-main-thread use inside a window. layoutIfNeeded
 * gathers the constraints installed on this view and below, turns each into a rule for the view it
 * places, and places views pass after pass until none moves. drawHierarchy maps this view's bounds
 * onto a rectangle of the current context, and drawTree draws backgrounds, content and subviews in
 * turn.
 */
#include "platform/uikit/UIView.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "platform/dispatch/Dispatch.hpp"
#include "platform/foundation/Precondition.hpp"
#include "platform/uikit/UIGraphics.hpp"
#include "platform/uikit/UIWindow.hpp"

namespace uikit {
namespace {

using foundation::CGFloat;
using foundation::CGPoint;
using foundation::CGRect;
using foundation::CGSize;
using Attribute = NSLayoutConstraint::Attribute;

// A view's rectangle in its superview as layout sees it: the bounds' size around the centre.
CGRect layoutFrame(const UIView& view) {
  const CGSize size = view.bounds().size;
  const CGPoint center = view.center();
  // Unlike frame(), this ignores the transform. Example: centre (50, 40) and size 20 x 10 give
  // origin (45, 35).
  return {{center.x - size.width / 2, center.y - size.height / 2}, size};
}

// A point of the view's bounds space in the space of the root of its tree (transforms left out).
CGPoint toRoot(const UIView& view, CGPoint point) {
  const UIView* current = &view;
  std::shared_ptr<UIView> parent = current->superview();
  while (parent) {
    const CGRect bounds = current->bounds();
    const CGRect frame = layoutFrame(*current);
    // Each step leaves a view's bounds space for its superview's by taking off the bounds origin
    // and adding the frame origin. Example: (5, 5) in a view framed at (10, 20) with bounds origin
    // (0, 0) becomes (15, 25).
    point = {point.x - bounds.origin.x + frame.origin.x, point.y - bounds.origin.y + frame.origin.y};
    current = parent.get();
    parent = current->superview();
  }
  return point;
}

// The rectangle of `view`'s bounds in the bounds space of `space` (both in one tree).
CGRect rectIn(const UIView& view, const UIView& space) {
  // Both origins are carried to the root and subtracted, then moved into the bounds space of
  // `space` by adding its bounds origin.
  const CGPoint viewOrigin = toRoot(view, view.bounds().origin);
  const CGPoint spaceOrigin = toRoot(space, space.bounds().origin);
  return {{viewOrigin.x - spaceOrigin.x + space.bounds().origin.x,
           viewOrigin.y - spaceOrigin.y + space.bounds().origin.y},
          view.bounds().size};
}

bool isHorizontal(Attribute attribute) {
  return attribute == Attribute::leading || attribute == Attribute::trailing ||
         attribute == Attribute::centerX;
}

enum class Kind { minimum, middle, maximum };

Kind kindOf(Attribute attribute) {
  switch (attribute) {
    case Attribute::leading:
    case Attribute::top:
      return Kind::minimum;
    case Attribute::trailing:
    case Attribute::bottom:
      return Kind::maximum;
    case Attribute::centerX:
    case Attribute::centerY:
      return Kind::middle;
  }
  return Kind::minimum;
}

CGFloat valueOf(const CGRect& rect, Attribute attribute) {
  const bool horizontal = isHorizontal(attribute);
  const CGFloat origin = horizontal ? rect.origin.x : rect.origin.y;
  const CGFloat length = horizontal ? rect.size.width : rect.size.height;
  switch (kindOf(attribute)) {
    case Kind::minimum:
      return origin;
    case Kind::middle:
      // Example: a rectangle at x 10 with width 30 gives leading 10, centerX 25 and trailing 40.
      return origin + length / 2;
    case Kind::maximum:
      return origin + length;
  }
  return origin;
}

// One constraint seen from the view it places: target.attribute == reference.attribute + constant.
struct Rule {
  std::shared_ptr<UIView> target;
  Attribute targetAttribute;
  std::shared_ptr<UIView> reference;
  Attribute referenceAttribute;
  // Negated when the constraint's second item is the one placed, so the equation always reads from
  // the target's side.
  CGFloat constant;
};

// The midpoint and length along one axis, matching how a view stores its centre and bounds size.
struct AxisPlacement {
  CGFloat middle;
  CGFloat length;
};

// The placement along one axis from the first two distinct kinds of value the rules give;
// absent when no rule speaks of this axis.
std::optional<AxisPlacement> placeOnAxis(const std::vector<const Rule*>& rules, bool horizontal,
                                         const UIView& superview, CGFloat currentLength) {
  // One slot per kind: the first rule of a kind wins, and once two kinds are filled the remaining
  // rules are skipped, since two values fix both middle and length.
  std::optional<CGFloat> values[3];
  int distinct = 0;
  for (const Rule* rule : rules) {
    if (isHorizontal(rule->targetAttribute) != horizontal || distinct == 2) continue;
    auto& slot = values[int(kindOf(rule->targetAttribute))];
    if (slot) continue;
    // The reference is measured in the superview's bounds space, where the target's centre lives.
    slot = valueOf(rectIn(*rule->reference, superview), rule->referenceAttribute) + rule->constant;
    ++distinct;
  }
  const auto& minimum = values[int(Kind::minimum)];
  const auto& middle = values[int(Kind::middle)];
  const auto& maximum = values[int(Kind::maximum)];
  // Example: leading 10 and trailing 110 give middle 60 and length 100; leading 10 and centre 60
  // give the same by doubling the half-length 50. With one value, the current length is kept.
  if (minimum && maximum) return AxisPlacement{(*minimum + *maximum) / 2, *maximum - *minimum};
  if (minimum && middle) return AxisPlacement{*middle, 2 * (*middle - *minimum)};
  if (middle && maximum) return AxisPlacement{*middle, 2 * (*maximum - *middle)};
  if (minimum) return AxisPlacement{*minimum + currentLength / 2, currentLength};
  if (maximum) return AxisPlacement{*maximum - currentLength / 2, currentLength};
  if (middle) return AxisPlacement{*middle, currentLength};
  return std::nullopt;
}

// Differences under 1e-9 count as no move, so rounding noise cannot keep the passes going.
bool close(CGFloat a, CGFloat b) { return std::fabs(a - b) < 1e-9; }

// Places the target of `rules` (all of one view); gives whether anything moved.
bool place(UIView& target, const std::vector<const Rule*>& rules) {
  const auto superview = target.superview();
  // A view without a superview has no space to be placed in and never moves.
  if (!superview) return false;
  CGPoint center = target.center();
  CGRect bounds = target.bounds();
  if (const auto x = placeOnAxis(rules, true, *superview, bounds.size.width)) {
    center.x = x->middle;
    bounds.size.width = x->length;
  }
  if (const auto y = placeOnAxis(rules, false, *superview, bounds.size.height)) {
    center.y = y->middle;
    bounds.size.height = y->length;
  }
  // A move is reported only on a real change, which is what lets layoutIfNeeded stop early.
  const bool moved = !close(center.x, target.center().x) || !close(center.y, target.center().y) ||
                     !close(bounds.size.width, target.bounds().size.width) ||
                     !close(bounds.size.height, target.bounds().size.height);
  if (moved) {
    target.setCenter(center);
    target.setBounds(bounds);
  }
  return moved;
}

std::string threadMessage(const char* operation) {
  return std::string("UIView.") + operation + " on a view inside a window";
}

}  // namespace

UIView::UIView(CGRect frame) { setFrame(frame); }

UIView::~UIView() = default;

void UIView::checkThread(const char* operation) const {
  // Outside a window any thread may use a view; inside one, a call off the main thread stops the
  // process, naming the operation.
  if (inWindow_.load(std::memory_order_relaxed) && !dispatch::isMainThread()) {
    foundation::preconditionFailure(threadMessage(operation) + " must be used from the main thread only");
  }
}

CGRect UIView::frame() const {
  checkThread("frame");
  const CGRect untransformed = layoutFrame(*this);
  if (transform_.isIdentity()) return untransformed;
  // The transform turns the view about its centre.
  const CGRect centred{{-bounds_.size.width / 2, -bounds_.size.height / 2}, bounds_.size};
  // The bounds, centred on the origin, are turned and their bounding box taken, then shifted to
  // the centre. Example: a 100 x 50 view at centre (200, 100) turned a quarter reports a 50 x 100
  // frame at (175, 50).
  const CGRect turned = coregraphics::CGRectApplyAffineTransform(centred, transform_);
  return {{center_.x + turned.origin.x, center_.y + turned.origin.y}, turned.size};
}

void UIView::setFrame(CGRect frame) {
  checkThread("setFrame");
  // Standardizing turns a negative width or height into a moved origin. Only the centre and bounds
  // size change, and the transform is not taken into account.
  const CGRect r = coregraphics::CGRectStandardize(frame);
  center_ = {coregraphics::CGRectGetMidX(r), coregraphics::CGRectGetMidY(r)};
  bounds_.size = r.size;
}

CGRect UIView::bounds() const {
  checkThread("bounds");
  return bounds_;
}

void UIView::setBounds(CGRect bounds) {
  checkThread("setBounds");
  // The centre stays put, so a new size grows or shrinks the view about its centre, and a new
  // origin shifts what the subviews show.
  bounds_ = bounds;
}

CGPoint UIView::center() const {
  checkThread("center");
  return center_;
}

void UIView::setCenter(CGPoint center) {
  checkThread("setCenter");
  center_ = center;
}

coregraphics::CGAffineTransform UIView::transform() const {
  checkThread("transform");
  return transform_;
}

void UIView::setTransform(const coregraphics::CGAffineTransform& transform) {
  checkThread("setTransform");
  transform_ = transform;
}

std::optional<UIColor> UIView::backgroundColor() const {
  checkThread("backgroundColor");
  return backgroundColor_;
}

void UIView::setBackgroundColor(std::optional<UIColor> color) {
  checkThread("setBackgroundColor");
  backgroundColor_ = color;
}

UIView::ContentMode UIView::contentMode() const {
  checkThread("contentMode");
  return contentMode_;
}

void UIView::setContentMode(ContentMode mode) {
  checkThread("setContentMode");
  contentMode_ = mode;
}

bool UIView::translatesAutoresizingMaskIntoConstraints() const {
  checkThread("translatesAutoresizingMaskIntoConstraints");
  return translatesAutoresizingMask_;
}

void UIView::setTranslatesAutoresizingMaskIntoConstraints(bool translates) {
  checkThread("setTranslatesAutoresizingMaskIntoConstraints");
  translatesAutoresizingMask_ = translates;
}

std::vector<std::shared_ptr<UIView>> UIView::subviews() const {
  checkThread("subviews");
  return subviews_;
}

std::shared_ptr<UIView> UIView::superview() const {
  checkThread("superview");
  // Null once the parent is gone, as the link is weak.
  return superview_.lock();
}

std::shared_ptr<UIWindow> UIView::window() const {
  checkThread("window");
  auto root = std::const_pointer_cast<UIView>(shared_from_this());
  while (auto parent = root->superview_.lock()) root = parent;
  return std::dynamic_pointer_cast<UIWindow>(root);
}

bool UIView::isAncestorOf(const UIView& view) const {
  // Strict: a view is not its own ancestor.
  for (auto parent = view.superview_.lock(); parent; parent = parent->superview_.lock()) {
    if (parent.get() == this) return true;
  }
  return false;
}

void UIView::setInWindow(bool inWindow) {
  // The exchange both stores the flag and tells whether it changed, so didMoveToWindow fires only
  // on a real move, while the flag is still pushed to every subview.
  const bool moved = inWindow_.exchange(inWindow, std::memory_order_relaxed) != inWindow;
  // A copy: a view that hears of the move may change the tree.
  const auto subviews = subviews_;
  // Subviews hear first, so each view's didMoveToWindow runs after its whole subtree has the new
  // flag.
  for (const auto& subview : subviews) subview->setInWindow(inWindow);
  if (moved) didMoveToWindow();
}

void UIView::didMoveToWindow() {}

void UIView::addSubview(const std::shared_ptr<UIView>& view) {
  checkThread("addSubview");
  if (!view) return;
  // The added view's own thread rule applies too, as it may come from another tree that is in a
  // window.
  view->checkThread("addSubview");
  foundation::precondition(view.get() != this, "UIView.addSubview: can't add a view as its own subview");
  // Adding an ancestor would make a cycle.
  foundation::precondition(!view->isAncestorOf(*this),
                           "UIView.addSubview: can't add a view's ancestor as its subview");
  // Re-adding a current subview only moves it to the end of the list, which drawTree draws last,
  // on top.
  if (view->superview_.lock().get() == this) {
    subviews_.erase(std::find(subviews_.begin(), subviews_.end(), view));
    subviews_.push_back(view);
    return;
  }
  // Leaving the old parent first drops that parent's constraints on it and clears its window flag
  // before the new parent's flag is pushed down.
  view->removeFromSuperview();
  subviews_.push_back(view);
  view->superview_ = weak_from_this();
  view->setInWindow(inWindow_.load(std::memory_order_relaxed));
}

void UIView::removeFromSuperview() {
  checkThread("removeFromSuperview");
  const auto parent = superview_.lock();
  if (!parent) return;
  // Constraints that involve this subtree are installed on an ancestor; drop them there.
  for (auto ancestor = parent; ancestor; ancestor = ancestor->superview_.lock()) {
    std::erase_if(ancestor->constraints_, [this](const std::shared_ptr<NSLayoutConstraint>& constraint) {
      const auto first = constraint->firstItem();
      const auto second = constraint->secondItem();
      // Only ancestors from the parent up are searched, so constraints installed inside the
      // removed subtree stay with it.
      const bool involved = (first && (first.get() == this || isAncestorOf(*first))) ||
                            (second && (second.get() == this || isAncestorOf(*second)));
      // The constraint's holder link is cleared so it no longer points at the view that held it.
      if (involved) constraint->holder_.reset();
      return involved;
    });
  }
  std::erase(parent->subviews_, shared_from_this());
  superview_.reset();
  // The flag clears through the subtree; didMoveToWindow fires only where it was set.
  setInWindow(false);
}

NSLayoutXAxisAnchor UIView::leadingAnchor() {
  checkThread("leadingAnchor");
  // Anchors hold the view weakly, so a constraint built from them does not keep it alive.
  return {weak_from_this(), Attribute::leading};
}

NSLayoutXAxisAnchor UIView::trailingAnchor() {
  checkThread("trailingAnchor");
  return {weak_from_this(), Attribute::trailing};
}

NSLayoutXAxisAnchor UIView::centerXAnchor() {
  checkThread("centerXAnchor");
  return {weak_from_this(), Attribute::centerX};
}

NSLayoutYAxisAnchor UIView::topAnchor() {
  checkThread("topAnchor");
  return {weak_from_this(), Attribute::top};
}

NSLayoutYAxisAnchor UIView::bottomAnchor() {
  checkThread("bottomAnchor");
  return {weak_from_this(), Attribute::bottom};
}

NSLayoutYAxisAnchor UIView::centerYAnchor() {
  checkThread("centerYAnchor");
  return {weak_from_this(), Attribute::centerY};
}

std::vector<std::shared_ptr<NSLayoutConstraint>> UIView::constraints() const {
  checkThread("constraints");
  return constraints_;
}

void UIView::install(const std::shared_ptr<NSLayoutConstraint>& constraint) {
  checkThread("install constraint");
  constraints_.push_back(constraint);
  constraint->holder_ = weak_from_this();
}

void UIView::uninstall(const NSLayoutConstraint& constraint) {
  checkThread("uninstall constraint");
  // Matched by address; a constraint not held here is left alone.
  std::erase_if(constraints_, [&](const auto& installed) { return installed.get() == &constraint; });
}

void UIView::collectConstraints(std::vector<std::shared_ptr<NSLayoutConstraint>>& into) const {
  // Depth-first, a view's own constraints before its subviews'; this order decides which rule of a
  // kind counts first in placeOnAxis.
  into.insert(into.end(), constraints_.begin(), constraints_.end());
  for (const auto& subview : subviews_) subview->collectConstraints(into);
}

void UIView::layoutIfNeeded() {
  checkThread("layoutIfNeeded");
  std::vector<std::shared_ptr<NSLayoutConstraint>> constraints;
  collectConstraints(constraints);
  auto placeable = [this](const std::shared_ptr<UIView>& view) {
    // Only views below this one that opted out of mask translation are moved; this view and views
    // outside its subtree serve only as references.
    return view && !view->translatesAutoresizingMask_ && isAncestorOf(*view);
  };
  std::vector<Rule> rules;
  for (const auto& constraint : constraints) {
    auto first = constraint->firstItem();
    auto second = constraint->secondItem();
    // Constraints without a second item are skipped.
    if (!first || !second) continue;
    if (placeable(first)) {
      rules.push_back({first, constraint->firstAttribute(), second, constraint->secondAttribute(),
                       constraint->constant()});
    } else if (placeable(second)) {
      // When only the second item can be placed, the equation is turned round: first = second + c
      // becomes second = first - c.
      rules.push_back({second, constraint->secondAttribute(), first, constraint->firstAttribute(),
                       -constraint->constant()});
    }
  }
  // Group the rules by the view they place, in first-seen order.
  std::vector<std::pair<UIView*, std::vector<const Rule*>>> targets;
  for (const Rule& rule : rules) {
    auto found = std::find_if(targets.begin(), targets.end(),
                              [&](const auto& t) { return t.first == rule.target.get(); });
    if (found == targets.end()) found = targets.insert(targets.end(), {rule.target.get(), {}});
    // These pointers into rules stay valid because rules does not change after this point.
    found->second.push_back(&rule);
  }
  // A view may be placed against another constrained view; repeat until nothing moves (a chain of
  // n views settles within n + 1 passes).
  for (std::size_t pass = 0; pass <= targets.size(); ++pass) {
    bool moved = false;
    // place is called before the OR, so every target is placed in each pass, not only those up to
    // the first that moves.
    for (const auto& [target, targetRules] : targets) moved = place(*target, targetRules) || moved;
    if (!moved) break;
  }
}

void UIView::draw(CGRect) {}

void UIView::drawTree(coregraphics::CGContext& context) {
  context.saveGState();
  // The clip hides anything drawn outside the bounds, and the outer save and restore undo it along
  // with the fill colour.
  context.clip(bounds_);
  if (backgroundColor_ && backgroundColor_->alpha > 0) {
    context.setFillColor(backgroundColor_->red, backgroundColor_->green, backgroundColor_->blue,
                         backgroundColor_->alpha);
    context.fill(bounds_);
  }
  draw(bounds_);
  // A copy, so a draw that changes the subviews does not disturb the loop.
  const auto subviews = subviews_;
  for (const auto& subview : subviews) {
    context.saveGState();
    // The origin moves to the subview's centre, its transform applies about that point, and then
    // the middle of its bounds is moved there. Example: centre (50, 50) with bounds (0, 0, 20, 20)
    // puts its bounds origin at (40, 40).
    context.translateBy(subview->center_.x, subview->center_.y);
    context.concatenate(subview->transform_);
    context.translateBy(-(subview->bounds_.origin.x + subview->bounds_.size.width / 2),
                        -(subview->bounds_.origin.y + subview->bounds_.size.height / 2));
    subview->drawTree(context);
    context.restoreGState();
  }
  context.restoreGState();
}

bool UIView::drawHierarchy(CGRect rect, bool afterScreenUpdates) {
  checkThread("drawHierarchy");
  const auto context = UIGraphicsGetCurrentContext();
  // False only when there is no current context.
  if (!context) return false;
  // Layout runs before the emptiness checks, so it happens even when nothing is drawn.
  if (afterScreenUpdates) layoutIfNeeded();
  // Empty bounds would divide by zero below; either emptiness draws nothing but still counts as
  // success.
  if (coregraphics::CGRectIsEmpty(bounds_) || coregraphics::CGRectIsEmpty(rect)) return true;
  context->saveGState();
  context->translateBy(rect.origin.x, rect.origin.y);
  // Example: 100 x 50 bounds drawn into a 200 x 200 rectangle scale x by 2 and y by 4, so the
  // aspect is not kept.
  context->scaleBy(rect.size.width / bounds_.size.width, rect.size.height / bounds_.size.height);
  context->translateBy(-bounds_.origin.x, -bounds_.origin.y);
  drawTree(*context);
  context->restoreGState();
  return true;
}

}  // namespace uikit
