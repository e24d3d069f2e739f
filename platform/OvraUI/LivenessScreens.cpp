#include "platform/OvraUI/LivenessScreens.hpp"

#include "platform/OvraUI/ScreenParts.hpp"

namespace OvraUI {

using detail::button;
using detail::yesNo;

LivenessIntroductionView::LivenessIntroductionView(bool state, std::function<void()> onGettingStarted,
                                                   std::function<void()> onNavigateBack)
    : state(state),
      onGettingStarted(std::move(onGettingStarted)),
      onNavigateBack(std::move(onNavigateBack)) {}

uikit::ViewBody LivenessIntroductionView::body() const {
  return {"Liveness check",
          {"Turn your head as asked while looking at the camera.", "State: " + yesNo(state)},
          {button("Get started", onGettingStarted), button("Back", onNavigateBack)}};
}

LivenessView::LivenessView(std::function<void()> onAppeared, std::function<void()> onNavigateBack)
    : onAppeared(std::move(onAppeared)),
      onNavigateBack(std::move(onNavigateBack)),
      state_(std::make_shared<detail::SharedState<Display>>()) {}

void LivenessView::onChallengeChanged(const std::string& challenge, bool isPassed) const {
  state_->update([&](Display& display) {
    display.challenge = challenge;
    display.isPassed = isPassed;
  });
}

void LivenessView::onHighlight(bool isPassed) const {
  state_->update([&](Display& display) { display.highlight = isPassed; });
}

uikit::ViewBody LivenessView::body() const {
  const Display shown = state_->read();
  const std::string highlight = !shown.highlight ? "none" : *shown.highlight ? "passed" : "failed";
  return {"Liveness camera",
          {"Challenge: " + (shown.challenge.empty() ? std::string("none") : shown.challenge),
           "Is passed: " + yesNo(shown.isPassed), "Highlight: " + highlight},
          {button("Back", onNavigateBack)}};
}

void LivenessView::appeared() const {
  if (onAppeared) onAppeared();
}

std::shared_ptr<uikit::ViewState> LivenessView::displayState() const { return state_; }

LivenessVerificationFailedView::LivenessVerificationFailedView(std::int64_t remainingRetryNumber,
                                                               std::function<void()> onGettingStarted,
                                                               std::function<void()> onNavigationBack)
    : remainingRetryNumber(remainingRetryNumber),
      onGettingStarted(std::move(onGettingStarted)),
      onNavigationBack(std::move(onNavigationBack)) {}

uikit::ViewBody LivenessVerificationFailedView::body() const {
  return {"Verification failed",
          {"Remaining retries: " + std::to_string(remainingRetryNumber)},
          {button("Get started", onGettingStarted), button("Back", onNavigationBack)}};
}

}  // namespace OvraUI
