// The challenge engine: which head movement the user is asked for, 20 seconds for each, pauses
// between them, and completion after two passes of which at least one is a head turn. Main thread.
#include <algorithm>
#include <array>
#include <random>

#include "ovra_ios_sdk/core/Ez.hpp"
#include "ovra_ios_sdk/core/Print.hpp"
#include "ovra_ios_sdk/liveness/LivenessCheck.hpp"
#include "platform/dispatch/Dispatch.hpp"
#include "platform/dispatch/RunLoop.hpp"

namespace ovra {

namespace {

// Seconds that an unpassed challenge may run before challengeTimedOut is called.
constexpr double challengeTimeout = 20.0;
// Detection is off during these pauses, so frames that arrive then cannot pass a challenge.
constexpr double pauseAfterPass = 2.0;
constexpr double pauseAfterTimeout = 1.0;

// Only these two count toward the one required turn; looking up or down never does.
bool isTurn(const std::string& rawChallenge) {
  return rawChallenge == "TurnLeft" || rawChallenge == "TurnRight";
}

}  // namespace

// Detection goes off now and back on after the delay on the main queue, just before followUp runs;
// the block holds the check, so followUp runs even if the host has dropped it.
void LivenessCheck::pauseThen(double seconds, std::function<void(LivenessCheck&)> followUp) {
  isEnableDetecting_ = false;
  ez::runThisAfterDelay(seconds, dispatch::mainQueue(),
                        [self = shared_from_this(), followUp = std::move(followUp)] {
                          self->isEnableDetecting_ = true;
                          followUp(*self);
                        });
}

// The four movements enter a fresh map with a new random seed, all unpassed; the order of
// iteration follows their hashes under that seed, not this shuffle. requiredChallenges_ is not
// cleared, so turns passed in an earlier run still count.
void LivenessCheck::resetChallenges() {
  faceID_ = -1;
  std::array<Challenge, 4> order{Challenge::LookUp, Challenge::LookDown, Challenge::TurnLeft,
                                 Challenge::TurnRight};
  std::random_device source;
  std::mt19937 generator(source());
  std::shuffle(order.begin(), order.end(), generator);
  challengeResult_ = ChallengeResults();
  for (auto challenge : order) challengeResult_.set(rawValue(challenge), false);
}

void LivenessCheck::nextChallenge() {
  const std::string current = rawValue(currentChallenge_.type);
  if (challengeResult_.find(current).value_or(false) && isTurn(current)) {
    requiredChallenges_.push_back(currentChallenge_.type);
  }

  // For example, LookUp passed and then TurnLeft passed give countPassed 2 and a non-empty
  // required list, so the check completes; LookUp and LookDown passed give 2 as well, but with no
  // turn, so another challenge comes.
  if (static_cast<std::int64_t>(challengeResult_.countPassed()) >= requiredMinChallenges_ &&
      !requiredChallenges_.empty()) {
    isEnableDetecting_ = false;
    if (timeoutTimer_) timeoutTimer_->invalidate();
    if (onChallengeChanged) onChallengeChanged(Challenge::Done, std::nullopt);
    updateChallengeView(Challenge::Done, std::nullopt);
    currentChallenge_.clear();
    finishLiveness();
    return;
  }

  // The first unpassed key after the current one in the map's order, wrapping around; a challenge
  // not in the map (None) counts as position 0.
  const auto& entries = challengeResult_.entries();
  // For example, with entries TurnRight, LookUp, TurnLeft, LookDown, current LookUp at index 1 and
  // TurnLeft passed, the second loop picks LookDown at index 3.
  std::size_t position = 0;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (entries[i].first == current) position = i;
  }
  std::optional<std::string> next;
  for (std::size_t i = position + 1; i < entries.size() && !next; ++i) {
    if (!entries[i].second) next = entries[i].first;
  }
  for (std::size_t i = 0; i < entries.size() && !next; ++i) {
    if (!entries[i].second) next = entries[i].first;
  }
  // When every key is passed or detection is paused, the current challenge stays and nothing is
  // announced.
  if (!next || !isEnableDetecting_) return;

  currentChallenge_ = ChallengeState::fresh(*fromRawValue<Challenge>(*next));
  if (onChallengeChanged) onChallengeChanged(currentChallenge_.type, std::nullopt);
  updateChallengeView(currentChallenge_.type, std::nullopt);
  // At most one timer is armed per challenge round: the started mark is cleared only by a pass or
  // by the end of a timeout pause.
  if (!isTimeoutTimerStarted_) {
    isTimeoutTimerStarted_ = true;
    // The timer held before is dropped without being invalidated; the run loop keeps it until it
    // fires.
    timeoutTimer_ = dispatch::scheduledTimer(
        challengeTimeout, false,
        [self = shared_from_this()](const std::shared_ptr<dispatch::RunLoopTimer>&) {
          self->challengeTimedOut();
        });
  }
}

void LivenessCheck::challengePassed(bool passed) {
  // A pass stops the timer and clears the started mark, so the next challenge arms a new timer.
  if (!passed) return;
  if (timeoutTimer_) timeoutTimer_->invalidate();
  isTimeoutTimerStarted_ = false;
  if (onStatusUpdated) onStatusUpdated(Status::Passed);
  pauseThen(pauseAfterPass, [](LivenessCheck& check) { check.nextChallenge(); });
}

// Reports Error, then after the pause clears the started mark so that nextChallenge arms a fresh
// timer; this is how the timer keeps re-arming while the check has not completed.
void LivenessCheck::challengeTimedOut() {
  if (onStatusUpdated) onStatusUpdated(Status::Error);
  pauseThen(pauseAfterTimeout, [](LivenessCheck& check) {
    check.isTimeoutTimerStarted_ = false;
    check.nextChallenge();
  });
}

void LivenessCheck::updateChallengeView(Challenge challenge, std::optional<Error> error) {
  print("onChallengeChange: " + rawValue(challenge) + " error: " + (error ? rawValue(*error) : "nil"));
  // The overlay receives the challenge's raw value and whether the change came without an error.
  if (livenessOverlayView_) livenessOverlayView_->onChallengeChanged(rawValue(challenge), !error);
}

}  // namespace ovra
