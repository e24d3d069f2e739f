/*
 * Builds the liveness check's screens as view bodies: each body gives a title, state lines,
 * buttons bound to the screen's actions and, where set, the shorter shownLines the user reads. The
 * camera screen keeps its challenge and highlight in a shared state that onChallengeChanged and
 * onHighlight update and body reads, so copies of one view share one display, and wordsFor turns
 * that state into the instructions shown.
 */
#include "platform/OvraUI/LivenessScreens.hpp"

#include <map>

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
  const std::string introduction = "Turn your head as asked while looking at the camera.";
  uikit::ViewBody content{"Liveness check",
                          {introduction, "State: " + yesNo(state)},
                          {button("Get started", onGettingStarted), button("Back", onNavigateBack)}};
  // The state is the flow's own business, not the user's.
  content.shownLines = std::vector<std::string>{introduction};
  return content;
}

LivenessView::LivenessView(std::function<void()> onAppeared, std::function<void()> onNavigateBack)
    : onAppeared(std::move(onAppeared)),
      onNavigateBack(std::move(onNavigateBack)),
      state_(std::make_shared<detail::SharedState<Display>>()) {}

void LivenessView::onChallengeChanged(const std::string& challenge, bool isPassed) const {
  state_->update([&](Display& display) {
    // Only a different challenge ends the highlight's news; the same challenge sent again keeps
    // it, so the last "Well done." or "Try again." stays shown.
    if (challenge != display.challenge) display.highlightIsNews = false;
    display.challenge = challenge;
    display.isPassed = isPassed;
  });
}

void LivenessView::onHighlight(bool isPassed) const {
  state_->update([&](Display& display) {
    display.highlight = isPassed;
    // Marks the highlight as new, so wordsFor shows it until a different challenge arrives.
    display.highlightIsNews = true;
  });
}

namespace {

// What the user is asked to do for a challenge's raw value.
std::string instructionFor(const std::string& challenge) {
  static const std::map<std::string, std::string, std::less<>> kInstructions{
      {"Smile", "Smile."},
      {"Blink", "Blink your eyes."},
      {"TurnLeft", "Turn your head to the left."},
      {"TurnRight", "Turn your head to the right."},
      {"LookUp", "Look up."},
      {"LookDown", "Look down."},
      {"Done", "All done."},
  };
  const auto found = kInstructions.find(challenge);
  // Raw values missing from the table, and the empty challenge before the first one, both fall
  // back to the generic instruction.
  return found == kInstructions.end() ? "Look at the camera." : found->second;
}

}  // namespace

std::vector<std::string> LivenessView::wordsFor(const Display& shown) {
  std::vector<std::string> lines{instructionFor(shown.challenge)};
  // Example: "TurnLeft", not passed, highlight true and still news gives three lines: "Turn your
  // head to the left.", the centring hint, then "Well done."; an empty challenge never adds the
  // hint.
  if (!shown.challenge.empty() && !shown.isPassed) {
    lines.push_back("Keep your face in the middle of the picture.");
  }
  // A highlight speaks of the challenge it followed; the next one makes it old news.
  if (shown.highlight && shown.highlightIsNews) {
    lines.push_back(*shown.highlight ? "Well done." : "Time ran out. Try again.");
  }
  return lines;
}

uikit::ViewBody LivenessView::body() const {
  // One copy of the display is read, so every line below describes the same state.
  const Display shown = state_->read();
  // The optional has three states: absent gives "none", true "passed", false "failed".
  const std::string highlight = !shown.highlight ? "none" : *shown.highlight ? "passed" : "failed";
  uikit::ViewBody content{"Liveness camera",
                          {"Challenge: " + (shown.challenge.empty() ? std::string("none") : shown.challenge),
                           "Is passed: " + yesNo(shown.isPassed), "Highlight: " + highlight},
                          {button("Back", onNavigateBack)}};
  content.shownLines = wordsFor(shown);
  return content;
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
  // The count is shown as given, with no bound: zero or a negative value still shows.
  return {"Verification failed",
          {"Remaining retries: " + std::to_string(remainingRetryNumber)},
          {button("Get started", onGettingStarted), button("Back", onNavigationBack)}};
}

}  // namespace OvraUI
