// Presentation of view controllers over one another, and when transitions end.
//
// Guarantees, stated first (every operation here is for the main thread only):
// - A transition (present, dismiss, push, pop, setting a navigation stack) changes the links and
//   stacks at once, but never ends inside the call that asks for it. An animated one ends
//   kTransitionDuration later on the dispatch clock (tests move it with dispatch::testing); one
//   without animation ends on the next turn of the main run loop. The views change when it ends, and
//   then its completion runs, on the main thread.
// - What shows is what is in a window (UIWindow): a presented controller's view goes into the
//   window of its presenter; a full-screen presentation takes the presenter's view out until it is
//   dismissed. A controller whose presenter is in no window when its transition ends (a dismissed
//   navigation controller, a host controller outside any window) keeps its links and shows nothing,
//   and "Attempt to present <presented> on <presenter> whose view is not in the window hierarchy!"
//   is written to standard error (each in its description()).
// - A presentation asked for while a dismissal of what the presenter presented is still running
//   changes the links at once but begins only when that dismissal has ended, after its completion:
//   the presenter is back in its window by then, and the new presentation's hooks, transition and
//   completion follow as usual. Dismissed before it begins, by its own dismissal or by one that
//   takes its presenter along, it never begins; its completion still runs at the end of its own
//   transition.
// - A hosted screen appears (its appear action runs) each time its view enters a window: when its
//   controller is pushed, presented, or uncovered by a pop or by the dismissal of a full-screen
//   presentation, or when its view is laid into a shown view.
// - A controller whose view a transition puts into a window or takes out of it (a navigation
//   controller's shown child included) hears viewWillAppear or viewWillDisappear in the call and
//   viewDidAppear or viewDidDisappear when the transition ends.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

namespace uikit {

class UIViewController;
class UINavigationController;
class UIWindow;

enum class UIModalPresentationStyle { automatic, fullScreen, pageSheet };

// How long an animated transition takes.
inline constexpr std::chrono::milliseconds kTransitionDuration{350};

namespace detail {

// A presentation waiting for its presenter's dismissals to end.
struct WaitingPresentation {
  std::shared_ptr<UIViewController> controller;
  bool animated = false;
  std::function<void()> completion;
  bool dismissed = false;  // dismissed while waiting: only its completion is left to run
};

// A controller's place among presentations and navigation stacks.
struct PresentationLinks {
  UIModalPresentationStyle style = UIModalPresentationStyle::automatic;
  std::shared_ptr<UIViewController> presented;
  std::weak_ptr<UIViewController> presenting;
  // Dismissals of what this controller presented whose transitions have not ended, and the
  // presentations asked for meanwhile, which begin when the last of those dismissals ends.
  int runningDismissals = 0;
  std::vector<WaitingPresentation> waiting;
};

// Internal: what navigation and presentation share. Not for hosts.
struct PresentationAccess {
  static PresentationLinks& links(UIViewController& controller);
  // Calls `finish` when a transition ends: after kTransitionDuration when animated, else on the
  // next turn of the main run loop.
  static void endTransition(bool animated, std::function<void()> finish);
  // The window that shows the stack holding `controller` (its own controllers or those presented
  // over them), or null.
  static std::shared_ptr<UIWindow> windowOf(const std::shared_ptr<UIViewController>& controller);
};

}  // namespace detail
}  // namespace uikit
