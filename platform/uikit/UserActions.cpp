/*
 * Finds the window showing a controller's stack and searches it for the topmost hosting view,
 * whose root view value is the visible screen. performAction presses a button on that value.
 */
#include "platform/uikit/UserActions.hpp"

#include "platform/uikit/MainThread.hpp"
#include "platform/uikit/UIHostingController.hpp"
#include "platform/uikit/UIWindow.hpp"

namespace uikit {
namespace {

// The last hosted screen of the tree in drawing order: the one drawn on top.
const UIHostingView* topmostHostingView(const UIView& view) {
  const auto subviews = view.subviews();
  // Depth-first from the top subview down, so with subviews [A, B] that both host, B wins; a view
  // counts only when none of its descendants hosts.
  for (auto subview = subviews.rbegin(); subview != subviews.rend(); ++subview) {
    if (const auto* found = topmostHostingView(**subview)) return found;
  }
  return dynamic_cast<const UIHostingView*>(&view);
}

}  // namespace

std::optional<AnyView> visibleScreen(const std::shared_ptr<UIViewController>& controller) {
  requireMainThread("visibleScreen");
  const auto window = controller ? detail::PresentationAccess::windowOf(controller) : nullptr;
  if (!window) return std::nullopt;
  const auto* hosting = topmostHostingView(*window);
  if (!hosting) return std::nullopt;
  return hosting->rootView();
}

bool performAction(const std::shared_ptr<UIViewController>& controller, std::string_view buttonTitle,
                   const std::vector<std::string>& texts) {
  const auto screen = visibleScreen(controller);
  // The main-thread check happens inside visibleScreen.
  return screen && screen->perform(buttonTitle, texts);
}

}  // namespace uikit
