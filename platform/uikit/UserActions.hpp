// Acting as the user, as a UI test or an accessibility client does: find the screen on top of what
// is presented and press one of its buttons. For tests and example hosts; the SDK never calls it.
// Main thread only.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/uikit/UIViewController.hpp"
#include "platform/uikit/View.hpp"

namespace uikit {

// The screen the user sees over the stack that holds `controller` (usually the host's own root
// controller): the last hosted screen in the view tree of the top controller, which is the last one
// presented, or the top of that one's navigation stack. Empty when that stack is off screen
// (dismissed) or its top hosts no screen.
std::optional<AnyView> visibleScreen(const std::shared_ptr<UIViewController>& controller);

// Presses the button titled `buttonTitle` on visibleScreen(controller), with one text per field of
// the button. Gives false, and does nothing, when there is no screen, no such button, or the number
// of texts differs.
bool performAction(const std::shared_ptr<UIViewController>& controller, std::string_view buttonTitle,
                   const std::vector<std::string>& texts = {});

}  // namespace uikit
