#include "platform/uikit/UserActions.hpp"

#include "platform/uikit/UIHostingController.hpp"

namespace uikit {
namespace {

// The last hosted screen of the tree in drawing order: the one drawn on top.
const UIHostingView* topmostHostingView(const UIView& view) {
  const auto& subviews = view.subviews();
  for (auto subview = subviews.rbegin(); subview != subviews.rend(); ++subview) {
    if (const auto* found = topmostHostingView(**subview)) return found;
  }
  return dynamic_cast<const UIHostingView*>(&view);
}

}  // namespace

std::optional<AnyView> visibleScreen(const std::shared_ptr<UIViewController>& controller) {
  detail::PresentationAccess::requireMainThread("visibleScreen");
  const auto top = controller ? detail::PresentationAccess::visibleTop(controller) : nullptr;
  if (!top) return std::nullopt;
  const auto* hosting = topmostHostingView(*top->view());
  if (!hosting) return std::nullopt;
  return hosting->rootView();
}

bool performAction(const std::shared_ptr<UIViewController>& controller, std::string_view buttonTitle,
                   const std::vector<std::string>& texts) {
  const auto screen = visibleScreen(controller);
  return screen && screen->perform(buttonTitle, texts);
}

}  // namespace uikit
