/*
 * Activates and deactivates layout constraints by installing each one on the nearest view shared
 * by both of its views' ancestor chains. Deactivation removes a constraint from that view and
 * clears the link.
 */
#include "platform/uikit/NSLayoutConstraint.hpp"

#include <algorithm>

#include "platform/foundation/Precondition.hpp"
#include "platform/uikit/UIView.hpp"

namespace uikit {
namespace {

// The nearest view that is `first` or one of its ancestors and also `second` or one of its.
std::shared_ptr<UIView> commonAncestor(const std::shared_ptr<UIView>& first,
                                       const std::shared_ptr<UIView>& second) {
  // The chain includes `first` itself, so equal views give that view; for A under B under root C
  // and D under B, the second walk meets B first.
  std::vector<std::shared_ptr<UIView>> firstChain;
  for (auto view = first; view; view = view->superview()) firstChain.push_back(view);
  for (auto view = second; view; view = view->superview()) {
    if (std::find(firstChain.begin(), firstChain.end(), view) != firstChain.end()) return view;
  }
  return nullptr;
}

}  // namespace

NSLayoutConstraint::NSLayoutConstraint(std::weak_ptr<UIView> first, Attribute firstAttribute,
                                       std::weak_ptr<UIView> second, Attribute secondAttribute,
                                       foundation::CGFloat constant)
    : first_(std::move(first)),
      firstAttribute_(firstAttribute),
      second_(std::move(second)),
      secondAttribute_(secondAttribute),
      constant_(constant) {}

void NSLayoutConstraint::activate(const std::vector<std::shared_ptr<NSLayoutConstraint>>& constraints) {
  for (const auto& constraint : constraints) {
    // Null entries are skipped; activity is read from holder_, which deactivate clears.
    if (!constraint || constraint->isActive()) continue;
    const auto first = constraint->firstItem();
    const auto second = constraint->secondItem();
    foundation::precondition(first && second,
                             "NSLayoutConstraint.activate: a constraint's view no longer exists");
    // The search runs when activation happens, so the holder reflects the tree at that moment.
    const auto holder = commonAncestor(first, second);
    foundation::precondition(
        holder != nullptr,
        "NSLayoutConstraint.activate: unable to activate a constraint between views that have no "
        "common ancestor (they are in different view hierarchies)");
    holder->install(constraint);
  }
}

void NSLayoutConstraint::deactivate(const std::vector<std::shared_ptr<NSLayoutConstraint>>& constraints) {
  for (const auto& constraint : constraints) {
    if (!constraint) continue;
    // A holder that no longer exists needs no uninstalling, but holder_ is still reset so the
    // constraint reads as inactive.
    if (const auto holder = constraint->holder_.lock()) holder->uninstall(*constraint);
    constraint->holder_.reset();
  }
}

}  // namespace uikit
