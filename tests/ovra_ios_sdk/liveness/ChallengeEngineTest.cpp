/*
 * Tests the liveness challenge engine under a virtual clock, so pauses and timeouts advance only
 * when a test moves time on. The fixture makes a check and records each challenge announced
 * without an error, along with each status. It then starts the check and advances 3 s, by which
 * point the first challenge has been offered. Tests feed synthetic face detections through
 * LivenessCheckInternals and advance the clock past the 1 s and 2 s pauses and the 20 s timeout.
 * Further tests check the key order of ChallengeResults and the raw-value round trips of the
 * liveness enumerations.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "ovra_ios_sdk/liveness/LivenessCheck.hpp"
#include "ovra_ios_sdk/liveness/internal/LivenessCheckInternals.hpp"
#include "platform/dispatch/Testing.hpp"
#include "platform/foundation/Testing.hpp"
#include "tests/ovra_ios_sdk/liveness/LivenessFixture.hpp"

using namespace std::chrono_literals;
using ovra::LivenessCheck;
using ovra::LivenessCheckInternals;
using Challenge = LivenessCheck::Challenge;
using Status = LivenessCheck::Status;

namespace {

// processFaces takes the height before the width, so the calls below pass frameHeight first.
constexpr double frameWidth = 480, frameHeight = 360;

// The box stays inside the 480 × 360 frame, the smile probability is low and both eyes are open,
// so that only the tracking ID and the head angles change the engine's view of the face.
facedetection::Face face(std::optional<int> trackingID, double yaw = 0, double pitch = 0) {
  facedetection::Face face;
  face.frame = {{100, 100}, {150, 150}};
  face.trackingID = trackingID;
  face.headEulerAngleY = yaw;
  face.headEulerAngleX = pitch;
  face.smilingProbability = 0.1;
  face.leftEyeOpenProbability = face.rightEyeOpenProbability = 0.95;
  return face;
}

class ChallengeEngine : public testing::Test {
 protected:
  void SetUp() override {
    check = LivenessCheck::make();
    check->onChallengeChanged = [this](Challenge challenge, std::optional<LivenessCheck::Error> error) {
      if (!error) announced.push_back(challenge);
    };
    check->onStatusUpdated = [this](Status status) { statuses.push_back(status); };
    check->start();
    // After 3 s the first challenge has been announced, which the tests rely on when they expect
    // exactly one entry in announced.
    clock.advanceBy(3s);
  }
  void TearDown() override {
    // The engine keeps announcing after stop(), from pauses and timers that hold the check: none of
    // it may reach this test's members or a test's locals any more.
    check->onChallengeChanged = nullptr;
    check->onStatusUpdated = nullptr;
    check->stop();
    // Waits for queued session work to finish, so nothing touches the check after it is released.
    livenesstest::awaitSessionWork(*check);
    check.reset();
  }

  Challenge current() const { return LivenessCheckInternals::currentChallenge(*check).type; }

  // Performs the current challenge with the face `id`, then waits out the pause after the pass.
  void performCurrent(int id = 1) {
    const auto challenge = current();
    // Look-up and look-down challenges move the pitch (headEulerAngleX); turns move the yaw
    // (headEulerAngleY).
    const bool tilt = challenge == Challenge::LookUp || challenge == Challenge::LookDown;
    for (double angle : livenesstest::passingAngles(challenge)) {
      auto frame = tilt ? face(id, 0, angle) : face(id, angle, 0);
      LivenessCheckInternals::processFaces(*check, {frame}, frameHeight, frameWidth, nullptr);
    }
    // After a pass the engine pauses before it offers the next challenge; 2 s covers that pause.
    clock.advanceBy(2s);
  }

  std::vector<std::string> keys() const { return LivenessCheckInternals::challengeResult(*check).keys(); }

  dispatch::testing::VirtualClock clock;
  std::shared_ptr<LivenessCheck> check;
  std::vector<Challenge> announced;
  std::vector<Status> statuses;
};

TEST_F(ChallengeEngine, FirstChallengeIsTheSecondKeyAndTimeoutsCycleWithWrapAround) {
  // The four keys come from ChallengeResults in its own order, and the first challenge offered is
  // order[1], not order[0].
  const auto order = keys();
  ASSERT_EQ(order.size(), 4u);
  ASSERT_EQ(announced.size(), 1u);
  EXPECT_EQ(ovra::rawValue(announced[0]), order[1]);
  EXPECT_TRUE(LivenessCheckInternals::isTimeoutTimerStarted(*check));
  // Each timeout reports Error, pauses a second and offers the next key, wrapping after the last.
  for (std::size_t round = 0; round < 5; ++round) {
    clock.advanceBy(20s);
    EXPECT_EQ(statuses.size(), round + 1);
    EXPECT_EQ(announced.size(), round + 1);  // nothing offered during the pause
    clock.advanceBy(1s);
    ASSERT_EQ(announced.size(), round + 2);
    // Round 0 offers order[2] and round 1 order[3]; round 2 wraps to order[0], and round 4 gives
    // (4 + 2) % 4 = 2, order[2] again.
    EXPECT_EQ(ovra::rawValue(announced.back()), order[(round + 2) % 4]);
  }
  EXPECT_EQ(statuses, std::vector<Status>(5, Status::Error));
}

TEST_F(ChallengeEngine, TwoPassesWithATurnCompleteTheCheck) {
  foundation::testing::ConsoleCapture console;
  std::vector<Challenge> performed;
  // The cap of four stops the loop if the check never reaches Done, so a failure cannot hang the
  // test.
  while (announced.back() != Challenge::Done && performed.size() < 4) {
    performed.push_back(current());
    performCurrent();
  }
  auto isTilt = [](Challenge c) { return c == Challenge::LookUp || c == Challenge::LookDown; };
  ASSERT_GE(performed.size(), 2u);
  // Tilts alone never complete the check: after two tilts the first turn completes it.
  EXPECT_EQ(performed.size(), isTilt(performed[0]) && isTilt(performed[1]) ? 3u : 2u);
  const int passes = static_cast<int>(performed.size());
  EXPECT_EQ(announced.back(), Challenge::Done);
  EXPECT_EQ(std::count(statuses.begin(), statuses.end(), Status::Passed), passes);
  EXPECT_FALSE(LivenessCheckInternals::isEnableDetecting(*check));
  EXPECT_FALSE(LivenessCheckInternals::requiredChallenges(*check).empty());
  EXPECT_TRUE(console.waitForLine("onChallengeChange: Done error: nil"));
  EXPECT_TRUE(console.waitForLine("Account is required to verify livess image."));
  // Complete: no timer is left to report a timeout.
  clock.advanceBy(60s);
  EXPECT_EQ(std::count(statuses.begin(), statuses.end(), Status::Error), 0);
}

TEST_F(ChallengeEngine, ASecondTrackedFaceRestartsTheRunAfterAPause) {
  const auto firstChallenge = current();
  std::vector<std::pair<Challenge, std::optional<LivenessCheck::Error>>> changes;
  check->onChallengeChanged = [&](Challenge challenge, std::optional<LivenessCheck::Error> error) {
    changes.emplace_back(challenge, error);
  };
  // Two tracked faces in one frame count as a changed face: the current challenge is re-announced
  // with FaceChanged, the tracked ID goes back to -1, and detection and the timer stop.
  LivenessCheckInternals::processFaces(*check, {face(7), face(8)}, frameHeight, frameWidth, nullptr);
  ASSERT_FALSE(changes.empty());
  EXPECT_EQ(changes.back(), std::make_pair(firstChallenge, std::optional(LivenessCheck::Error::FaceChanged)));
  EXPECT_EQ(LivenessCheckInternals::faceID(*check), -1);
  EXPECT_FALSE(LivenessCheckInternals::isEnableDetecting(*check));
  EXPECT_FALSE(LivenessCheckInternals::isTimeoutTimerStarted(*check));
  changes.clear();
  // The challenge is re-offered exactly 2 s after the change and not a millisecond sooner, this
  // time with no error.
  clock.advanceBy(1999ms);
  EXPECT_TRUE(changes.empty());
  clock.advanceBy(1ms);
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes[0].second, std::nullopt);
  EXPECT_TRUE(LivenessCheckInternals::isTimeoutTimerStarted(*check));
  // The old 20-second timer was invalidated: only the new one reports, 20 s after the new offer.
  clock.advanceBy(19s);
  EXPECT_TRUE(statuses.empty());
  clock.advanceBy(1s);
  EXPECT_EQ(statuses, std::vector<Status>{Status::Error});
}

TEST_F(ChallengeEngine, StopLeavesTheEngineRunning) {
  // stop does not cancel the timers: 20 s later the timeout reports Error, and after the 1 s pause
  // a second challenge is announced.
  check->stop();
  clock.advanceBy(21s);
  EXPECT_EQ(statuses, std::vector<Status>{Status::Error});
  EXPECT_EQ(announced.size(), 2u);
}

TEST(ChallengeResultsOrder, StableWhileUpdatedAndVariesBetweenMaps) {
  std::map<std::vector<std::string>, int> orders;
  // Each unseeded map may order its keys differently; over 64 maps more than four distinct orders
  // must appear. Within one map, updating values never moves a key.
  for (int i = 0; i < 64; ++i) {
    ovra::ChallengeResults results;
    for (const char* key : {"LookUp", "LookDown", "TurnLeft", "TurnRight"}) results.set(key, false);
    const auto before = results.keys();
    results.set("TurnLeft", true);
    results.set("LookUp", true);
    EXPECT_EQ(results.keys(), before);
    EXPECT_EQ(results.countPassed(), 2u);
    ++orders[before];
  }
  EXPECT_GT(orders.size(), 4u);
  // Insertion order does not decide the order: the same seed gives the same order either way.
  ovra::ChallengeResults forward(42), backward(42);
  for (const char* key : {"LookUp", "LookDown", "TurnLeft", "TurnRight"}) forward.set(key, false);
  for (const char* key : {"TurnRight", "TurnLeft", "LookDown", "LookUp"}) backward.set(key, false);
  EXPECT_EQ(forward.keys(), backward.keys());
}

TEST(LivenessEnumerations, RawValuesRoundTripAndOtherTextIsAbsent) {
  for (auto challenge : {Challenge::None, Challenge::Done, Challenge::Smile, Challenge::Blink, Challenge::TurnLeft,
                         Challenge::TurnRight, Challenge::LookUp, Challenge::LookDown}) {
    EXPECT_EQ(ovra::fromRawValue<Challenge>(ovra::rawValue(challenge)), challenge);
  }
  EXPECT_EQ(ovra::rawValue(Status::Error), "Error");
  EXPECT_EQ(ovra::fromRawValue<LivenessCheck::Error>("OutOfPreview"), LivenessCheck::Error::OutOfPreview);
  // Lookup matches only the exact raw text: a different case, a trailing space, an empty string or
  // an unknown name all give no value.
  for (const char* text : {"", "turnLeft", "Done ", "Info2"}) {
    EXPECT_EQ(ovra::fromRawValue<Challenge>(text), std::nullopt) << text;
    EXPECT_EQ(ovra::fromRawValue<Status>(text), std::nullopt) << text;
    EXPECT_EQ(ovra::fromRawValue<LivenessCheck::Error>(text), std::nullopt) << text;
  }
}

}  // namespace
