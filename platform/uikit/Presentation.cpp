/*
 * Runs modal presentation between view controllers through the links each controller keeps: a
 * strong presented, a weak presenting, the style, a waiting list and a running-dismissal count.
 * present links the top container of the caller to the new controller, then beginPresentation
 * calls the appearance hooks and schedules the end of the transition on the main queue. dismiss
 * unlinks the whole chain above the presenter, counts itself as running and, when its transition
 * ends, restores the presenter's view. Presentations requested while a dismissal runs wait until
 * the count drops to zero. Every public member except description stops the process off the main
 * thread.
 */
#include "platform/uikit/Presentation.hpp"

#include <cxxabi.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <typeinfo>
#include <utility>
#include <vector>

#include "platform/dispatch/Dispatch.hpp"
#include "platform/foundation/Console.hpp"
#include "platform/foundation/Precondition.hpp"
#include "platform/uikit/MainThread.hpp"
#include "platform/uikit/UINavigationController.hpp"
#include "platform/uikit/UIViewController.hpp"
#include "platform/uikit/UIWindow.hpp"

namespace uikit {

namespace detail {
namespace {

// Where a controller's stack begins: up through navigation parents and presenters.
std::shared_ptr<UIViewController> rootOf(std::shared_ptr<UIViewController> controller) {
  while (true) {
    // Parents win over presenters at each step: a child C of navigation controller N presented by
    // P climbs C, N, P, then P's own root.
    if (auto parent = controller->parent()) {
      controller = std::move(parent);
    } else if (auto presenter = PresentationAccess::links(*controller).presenting.lock()) {
      controller = std::move(presenter);
    } else {
      return controller;
    }
  }
}

// A controller in a navigation stack presents and dismisses through its navigation controller.
std::shared_ptr<UIViewController> containerOf(std::shared_ptr<UIViewController> controller) {
  while (auto parent = controller->parent()) controller = parent;
  // Unlike rootOf, this stops at a presenter and climbs only parents.
  return controller;
}

std::shared_ptr<UIWindow> windowOfView(const std::shared_ptr<UIViewController>& controller) {
  // Uses viewIfLoaded so that asking for a window never loads a view; an unloaded controller has
  // none.
  const auto view = controller->viewIfLoaded();
  return view ? view->window() : nullptr;
}

// The hooks of a presentation whose links are set, then its transition; when that ends, the presented
// view goes into the presenter's window, if it is still presented and the presenter shows. A
// presenter in no window then shows nothing, and the line UIKit prints for that misuse says so.
void beginPresentation(const std::shared_ptr<UIViewController>& presenter,
                       const std::shared_ptr<UIViewController>& viewController, bool animated,
                       std::function<void()> completion) {
  const auto style = PresentationAccess::links(*viewController).style;
  // Hooks run only while the link still holds and the presenter shows; only full-screen takes the
  // presenter out, so only it gets viewWillDisappear.
  if (PresentationAccess::links(*presenter).presented == viewController && windowOfView(presenter)) {
    if (style == UIModalPresentationStyle::fullScreen) presenter->viewWillDisappear(animated);
    viewController->viewWillAppear(animated);
  }
  // Always asynchronous, so neither the view nor the completion appears inside the caller's
  // present.
  PresentationAccess::endTransition(
      animated, [presenter, viewController, animated, completion = std::move(completion)] {
        // A dismissal before the transition ends clears the link; the view is then never added,
        // yet the completion still runs.
        if (PresentationAccess::links(*presenter).presented == viewController) {
          if (const auto window = windowOfView(presenter)) {
            const auto view = viewController->view();
            view->setFrame(window->bounds());
            window->addSubview(view);
            viewController->viewDidAppear(animated);
            // The style is read again here, so a change during the transition decides whether the
            // presenter's view is removed.
            if (PresentationAccess::links(*viewController).style == UIModalPresentationStyle::fullScreen) {
              // The presenter's view is loaded, since windowOfView just found a window through it.
              presenter->viewIfLoaded()->removeFromSuperview();
              presenter->viewDidDisappear(animated);
            }
          } else {
            foundation::console::writeErrorLine("Attempt to present " + viewController->description() +
                                                " on " + presenter->description() +
                                                " whose view is not in the window hierarchy!");
          }
        }
        if (completion) completion();
      });
}

// After the last running dismissal of `presenter`: what was asked for meanwhile begins.
void beginWaitingPresentations(const std::shared_ptr<UIViewController>& presenter) {
  auto& links = PresentationAccess::links(*presenter);
  if (links.runningDismissals > 0) return;
  // The list is taken out whole, so each entry runs once and the list is left empty.
  for (auto& waiting : std::exchange(links.waiting, {})) {
    // A presentation swept by a dismissal never shows, but its completion still runs on the main
    // queue.
    if (waiting.dismissed) {
      if (waiting.completion)
        PresentationAccess::endTransition(waiting.animated, std::move(waiting.completion));
    } else {
      beginPresentation(presenter, waiting.controller, waiting.animated, std::move(waiting.completion));
    }
  }
}

}  // namespace

PresentationLinks& PresentationAccess::links(UIViewController& controller) {
  return controller.presentation_;
}

void PresentationAccess::endTransition(bool animated, std::function<void()> finish) {
  if (animated) {
    // An animated transition ends after kTransitionDuration; an unanimated one ends on a later
    // turn of the main queue.
    dispatch::mainQueue()->asyncAfter(dispatch::Time::now() + kTransitionDuration, std::move(finish));
  } else {
    dispatch::mainQueue()->async(std::move(finish));
  }
}

std::shared_ptr<UIWindow> PresentationAccess::windowOf(const std::shared_ptr<UIViewController>& controller) {
  // Climbs to the stack's root, then descends the presented chain to the first window: if a
  // full-screen presentation took root R out and presented P sits in window W, the result is W.
  for (auto shown = rootOf(controller); shown; shown = links(*shown).presented) {
    if (auto window = windowOfView(shown)) return window;
  }
  return nullptr;
}

}  // namespace detail

using detail::PresentationAccess;

void UIViewController::present(const std::shared_ptr<UIViewController>& viewController, bool animated,
                               std::function<void()> completion) {
  requireMainThread("UIViewController.present");
  foundation::precondition(viewController != nullptr,
                           "UIViewController.present: the view controller is null");
  // The link goes on the top container, so a controller inside a navigation stack presents on its
  // navigation controller.
  const auto presenter = detail::containerOf(shared_from_this());
  auto& presented = viewController->presentation_;
  foundation::precondition(
      presented.presenting.expired() && !viewController->parent() && viewController != presenter,
      "UIViewController.present: the view controller is already presented or in a stack");
  // A second presentation is refused with the platform's message; it is not linked and its
  // completion never runs.
  if (const auto current = presenter->presentation_.presented) {
    foundation::console::writeErrorLine("Attempt to present " + viewController->description() + " on " +
                                        presenter->description() + " which is already presenting " +
                                        current->description());
    return;
  }
  // Links are set before any transition, so presentedViewController shows the new controller at
  // once.
  presenter->presentation_.presented = viewController;
  presented.presenting = presenter;
  // While a dismissal runs, the presenter's view may be out of its window until that dismissal ends.
  if (presenter->presentation_.runningDismissals > 0) {
    // The completion waits with the request; beginWaitingPresentations starts it once
    // runningDismissals is back to zero.
    presenter->presentation_.waiting.push_back({viewController, animated, std::move(completion)});
    return;
  }
  detail::beginPresentation(presenter, viewController, animated, std::move(completion));
}

void UIViewController::dismiss(bool animated, std::function<void()> completion) {
  requireMainThread("UIViewController.dismiss");
  auto presenter = detail::containerOf(shared_from_this());
  // A container that presents nothing dismisses itself through its presenter: if P presents Q,
  // Q.dismiss acts on P.
  if (!presenter->presentation_.presented) presenter = presenter->presentation_.presenting.lock();
  if (!presenter) {
    // With nothing to dismiss, the completion still runs asynchronously.
    if (completion) PresentationAccess::endTransition(false, std::move(completion));
    return;
  }
  // Everything presented above goes too.
  std::vector<std::shared_ptr<UIViewController>> dismissed;
  // Moving each presented link out clears it, so P presenting Q presenting R leaves [Q, R], bottom
  // first, all unlinked.
  for (auto covering = std::move(presenter->presentation_.presented); covering;) {
    covering->presentation_.presenting.reset();
    dismissed.push_back(covering);
    covering = std::move(covering->presentation_.presented);
  }
  bool shown = false;
  // Only controllers in a window get viewWillDisappear; `shown` records whether any did.
  for (const auto& controller : dismissed) {
    if (!detail::windowOfView(controller)) continue;
    shown = true;
    controller->viewWillDisappear(animated);
  }
  // A presentation still waiting, here or on a controller that goes too, never begins.
  const auto sweep = [&dismissed](UIViewController& waitingOn) {
    for (auto& waiting : waitingOn.presentation_.waiting) {
      if (std::find(dismissed.begin(), dismissed.end(), waiting.controller) != dismissed.end()) {
        waiting.dismissed = true;
      }
    }
  };
  sweep(*presenter);
  // Entries are marked, not removed, so their completions still run when the waiting list is
  // processed.
  for (const auto& controller : dismissed) sweep(*controller);
  const auto presenterView = presenter->viewIfLoaded();
  // A presenter that full-screen took out gets viewWillAppear only when something visible goes.
  if (shown && presenterView && !presenterView->window()) presenter->viewWillAppear(animated);
  // Raised before the transition so that a present in the meantime queues instead of starting.
  ++presenter->presentation_.runningDismissals;
  PresentationAccess::endTransition(
      animated, [presenter, dismissed = std::move(dismissed), animated, completion = std::move(completion)] {
        std::shared_ptr<UIWindow> window;
        for (const auto& controller : dismissed) {
          // The window of the last shown controller is kept for restoring the presenter.
          if (auto shownIn = detail::windowOfView(controller)) {
            window = shownIn;
            controller->viewIfLoaded()->removeFromSuperview();
            controller->viewDidDisappear(animated);
          }
        }
        // A presenter that a full-screen presentation had taken out shows again; a presentation it
        // was asked for meanwhile has not begun yet.
        const auto presenterView = presenter->viewIfLoaded();
        // If no dismissed controller was in a window, the presenter is not put back.
        if (window && presenterView && !presenterView->window()) {
          window->addSubview(presenterView);
          presenter->viewDidAppear(animated);
        }
        // The count drops before the completion runs, and waiting presentations begin only after
        // it.
        --presenter->presentation_.runningDismissals;
        if (completion) completion();
        detail::beginWaitingPresentations(presenter);
      });
}

std::shared_ptr<UIViewController> UIViewController::presentedViewController() const {
  requireMainThread("UIViewController.presentedViewController");
  return presentation_.presented;
}

std::shared_ptr<UIViewController> UIViewController::presentingViewController() const {
  requireMainThread("UIViewController.presentingViewController");
  return presentation_.presenting.lock();
}

std::shared_ptr<UINavigationController> UIViewController::navigationController() const {
  requireMainThread("UIViewController.navigationController");
  // Gives null unless the direct parent is a navigation controller.
  return std::dynamic_pointer_cast<UINavigationController>(parent());
}

UIModalPresentationStyle UIViewController::modalPresentationStyle() const {
  requireMainThread("UIViewController.modalPresentationStyle");
  return presentation_.style;
}

void UIViewController::setModalPresentationStyle(UIModalPresentationStyle style) {
  requireMainThread("UIViewController.setModalPresentationStyle");
  presentation_.style = style;
}

std::string UIViewController::description() const {
  const char* mangled = typeid(*this).name();
  int status = 0;
  // Itanium ABI demangling; on failure the mangled name is used, and freeing a null result does
  // nothing.
  char* demangled = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
  std::string name = status == 0 && demangled ? demangled : mangled;
  std::free(demangled);
  // The class's own name, without its namespaces (template arguments keep theirs).
  const auto scope = name.rfind("::", name.find('<'));
  if (scope != std::string::npos) name.erase(0, scope + 2);
  char address[32];
  // The address makes two instances of one class distinguishable in the printed line.
  std::snprintf(address, sizeof address, "%p", static_cast<const void*>(this));
  return "<" + name + ": " + address + ">";
}

}  // namespace uikit
