// Views: rectangles in a tree, each with a position, a size, a transform and a background colour.
//
// Geometry follows the platform. A view's `bounds` is its own coordinate space; its `center` is the
// middle of the bounds in the superview's space; its `transform` turns and scales it about that
// centre. `frame` is derived: with the identity transform, the bounds' size placed around the
// centre; otherwise the smallest axis-aligned rectangle holding the transformed view.
//
// Ownership: a view holds its subviews strongly and its superview weakly. Views are made with
// std::make_shared (the tree and the anchors need shared ownership).
//
// Threads: a view inside a window (see UIWindow) belongs to the main thread, and any use of it from
// another thread is a precondition failure ("Fatal error: ..."). A view outside every window may be
// made, measured and drawn on any thread, by one thread at a time.
//
// Layout: activated constraints (NSLayoutConstraint.hpp) take effect when layoutIfNeeded runs on
// an ancestor, or when the tree is drawn with drawHierarchy after screen updates. A view whose
// translatesAutoresizingMaskIntoConstraints is true (the default) keeps the frame it was given.
#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <vector>

#include "platform/coregraphics/CGAffineTransform.hpp"
#include "platform/coregraphics/CGContext.hpp"
#include "platform/foundation/Geometry.hpp"
#include "platform/uikit/NSLayoutConstraint.hpp"
#include "platform/uikit/UIColor.hpp"

namespace uikit {

class UIWindow;

class UIView : public std::enable_shared_from_this<UIView> {
 public:
  // How a view places its content (an image view's image) within its bounds.
  enum class ContentMode {
    scaleToFill,
    scaleAspectFit,
    scaleAspectFill,
    redraw,
    center,
    top,
    bottom,
    left,
    right,
    topLeft,
    topRight,
    bottomLeft,
    bottomRight,
  };

  explicit UIView(foundation::CGRect frame = {});
  virtual ~UIView();
  UIView(const UIView&) = delete;
  UIView& operator=(const UIView&) = delete;

  foundation::CGRect frame() const;
  // Places the view: its centre at the rectangle's middle and its bounds' size to the rectangle's.
  void setFrame(foundation::CGRect frame);
  foundation::CGRect bounds() const;
  void setBounds(foundation::CGRect bounds);
  foundation::CGPoint center() const;
  void setCenter(foundation::CGPoint center);
  coregraphics::CGAffineTransform transform() const;
  void setTransform(const coregraphics::CGAffineTransform& transform);

  // Absent (the default) draws no background, as does UIColor::clear().
  std::optional<UIColor> backgroundColor() const;
  void setBackgroundColor(std::optional<UIColor> color);
  ContentMode contentMode() const;
  void setContentMode(ContentMode mode);
  bool translatesAutoresizingMaskIntoConstraints() const;
  void setTranslatesAutoresizingMaskIntoConstraints(bool translates);

  // The subviews, bottom to top.
  std::vector<std::shared_ptr<UIView>> subviews() const;
  std::shared_ptr<UIView> superview() const;
  // The window at the root of this view's tree, or null.
  std::shared_ptr<UIWindow> window() const;

  // Puts `view` on top of this view's subviews. A view that is already a subview here moves to the
  // top and keeps its constraints; a view of another superview is first removed from there. Adding
  // the view itself or one of its ancestors is a precondition failure; a null view is ignored.
  void addSubview(const std::shared_ptr<UIView>& view);
  // Takes the view out of its superview (nothing without one) and deactivates every constraint
  // that involves it or one of its subviews.
  void removeFromSuperview();

  NSLayoutXAxisAnchor leadingAnchor();
  NSLayoutXAxisAnchor trailingAnchor();
  NSLayoutXAxisAnchor centerXAnchor();
  NSLayoutYAxisAnchor topAnchor();
  NSLayoutYAxisAnchor bottomAnchor();
  NSLayoutYAxisAnchor centerYAnchor();
  // The active constraints installed on this view, in activation order.
  std::vector<std::shared_ptr<NSLayoutConstraint>> constraints() const;

  // Resolves the active constraints installed on this view and its descendants into the centres
  // and sizes of the descendants that do not translate their autoresizing mask; this view stays.
  // Each constrained view takes its horizontal (vertical) placement from the first two distinct
  // attributes of that axis that constraints give it, in activation order (later, conflicting ones
  // are ignored); with only one, it keeps its size. Transforms play no part in layout.
  void layoutIfNeeded();

  // Draws the view's own content into the current image context (UIGraphicsGetCurrentContext),
  // whose user space is the view's bounds at that moment. The base view draws nothing; subclasses
  // draw their content here. Called by drawHierarchy.
  virtual void draw(foundation::CGRect rect);

  // Draws the view and its subviews, as a person would see them, into `rect` of the current image
  // context: the view's bounds scaled onto the rectangle; each view clipped to its bounds, its
  // background colour, then its content (draw), then its subviews bottom to top with their centres,
  // bounds and transforms. With afterScreenUpdates, lays the tree out first (layoutIfNeeded).
  // Gives false when the calling thread has no current context.
  bool drawHierarchy(foundation::CGRect rect, bool afterScreenUpdates);

 protected:
  // After the view has entered or left a window (with its superview or an ancestor); window()
  // tells which. Does nothing by default.
  virtual void didMoveToWindow();

  // The thread check of every operation; `operation` names it in the failure message.
  void checkThread(const char* operation) const;

 private:
  friend class NSLayoutConstraint;
  friend class UIWindow;

  bool isAncestorOf(const UIView& view) const;
  void setInWindow(bool inWindow);
  void drawTree(coregraphics::CGContext& context);
  void install(const std::shared_ptr<NSLayoutConstraint>& constraint);
  void uninstall(const NSLayoutConstraint& constraint);
  void collectConstraints(std::vector<std::shared_ptr<NSLayoutConstraint>>& into) const;

  foundation::CGPoint center_;
  foundation::CGRect bounds_;
  coregraphics::CGAffineTransform transform_;
  std::optional<UIColor> backgroundColor_;
  ContentMode contentMode_ = ContentMode::scaleToFill;
  bool translatesAutoresizingMask_ = true;
  std::vector<std::shared_ptr<UIView>> subviews_;
  std::weak_ptr<UIView> superview_;
  std::vector<std::shared_ptr<NSLayoutConstraint>> constraints_;
  std::atomic<bool> inWindow_{false};
};

}  // namespace uikit
