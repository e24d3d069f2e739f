// Presentation of view controllers over one another, and when transitions end.
//
// Guarantees, stated first (every operation here is for the main thread only):
// - A transition (present, dismiss, push, pop, setting a navigation stack) changes the links and
//   stacks at once, but never ends inside the call that asks for it. An animated one ends
//   kTransitionDuration later on the dispatch clock (tests move it with dispatch::testing); one
//   without animation ends on the next turn of the main run loop. Completions run when it ends, on
//   the main thread.
// - When a transition ends, the visible top of its stack (the last presented controller, or the top
//   of that one's navigation stack) appears when it is not the one that appeared last there: every
//   hosted screen in its view tree has its appear action called. So a screen appears each time it
//   is pushed, presented, or uncovered by a pop or by the dismissal of what covered it.
// - A dismissed controller is off screen until presented again: transitions inside it (a push onto
//   a dismissed navigation controller) make nothing appear.
// - Every presentation is shown full screen here; the style is kept for the caller.
#pragma once

#include <chrono>
#include <functional>
#include <memory>

namespace uikit {

class UIViewController;
class UINavigationController;

enum class UIModalPresentationStyle { automatic, fullScreen, pageSheet };

// How long an animated transition takes.
inline constexpr std::chrono::milliseconds kTransitionDuration{350};

namespace detail {

// A controller's place among presentations and navigation stacks.
struct PresentationLinks {
  UIModalPresentationStyle style = UIModalPresentationStyle::automatic;
  std::shared_ptr<UIViewController> presented;
  std::weak_ptr<UIViewController> presenting;
  std::weak_ptr<UINavigationController> navigationParent;
  // Dismissed, and not presented again since.
  bool offScreen = false;
  // Kept on the root of a stack: the top that appeared last.
  std::weak_ptr<UIViewController> lastAppeared;
};

// Internal: what navigation and presentation share. Not for hosts.
struct PresentationAccess {
  // Stops the process when called off the main thread.
  static void requireMainThread(const char* operation);
  static PresentationLinks& links(UIViewController& controller);
  // Calls `finish` when a transition ends: after kTransitionDuration when animated, else on the
  // next turn of the main run loop.
  static void endTransition(bool animated, std::function<void()> finish);
  // After a transition in the stack holding `controller`: refreshes what its navigation
  // controllers show and lets a new visible top appear.
  static void settle(const std::shared_ptr<UIViewController>& controller);
  // The controller on top of everything presented over the stack holding `controller`; null when
  // that stack is off screen.
  static std::shared_ptr<UIViewController> visibleTop(const std::shared_ptr<UIViewController>& controller);
};

}  // namespace detail
}  // namespace uikit
