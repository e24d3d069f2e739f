/*
 * Exercises the liveness check's per-frame detectors one call at a time through
 * LivenessCheckInternals, with no camera or screens. Head turn and tilt detectors receive angle
 * sequences frame by frame, and the captured console output is compared line for line.
 * Out-of-preview boxes, refused calls and the 100-sample reset are checked against the challenge
 * state. The list helpers meanStep and haveSameValues are tested directly, and smile and blink run
 * against a replaced date source so the time window can be set exactly. Each test makes its own
 * check and sets its challenge before calling a detector, since the detectors act on the challenge
 * on offer.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ovra_ios_sdk/liveness/LivenessCheck.hpp"
#include "ovra_ios_sdk/liveness/internal/LivenessCheckInternals.hpp"
#include "platform/foundation/Testing.hpp"

using ovra::LivenessCheck;
using ovra::LivenessCheckInternals;
using Challenge = LivenessCheck::Challenge;

namespace {

// Square box of `side` at (x, y) with a neutral expression: no smile and both eyes fully open, so
// only what a test changes can move a detector. Head angles keep their defaults.
facedetection::Face faceAt(double x, double y, double side) {
  facedetection::Face face;
  face.frame = {{x, y}, {side, side}};
  face.smilingProbability = 0.0;
  face.leftEyeOpenProbability = 1.0;
  face.rightEyeOpenProbability = 1.0;
  return face;
}

// One frame sequence for one head challenge. p1 and p2 are the thresholds passed to the detector,
// and angles holds one value per frame. passesOnLast is the detector's return for the final frame,
// and lastLines is what that frame prints after the challenge report and the angle line.
struct MovementCase {
  const char* name;
  Challenge challenge;
  double p1, p2;
  std::vector<double> angles;
  bool passesOnLast;
  std::vector<std::string> lastLines;  // what the last frame prints after its angle line
};

// Lets gtest name each instance by its case name instead of dumping the struct's bytes.
void PrintTo(const MovementCase& c, std::ostream* out) { *out << c.name; }

class HeadMovement : public testing::TestWithParam<MovementCase> {};

TEST_P(HeadMovement, PhasesAndEvaluationAsPrinted) {
  const auto& c = GetParam();
  auto check = LivenessCheck::make();
  LivenessCheckInternals::setCurrentChallenge(*check, c.challenge);
  foundation::testing::ConsoleCapture console;
  bool passed = false;
  // Tilts set pitch (headEulerAngleX) and go through detectHeadTilt; turns set yaw
  // (headEulerAngleY) and go through detectHeadTurn.
  const bool tilt = c.challenge == Challenge::LookUp || c.challenge == Challenge::LookDown;
  for (double angle : c.angles) {
    auto face = faceAt(100, 100, 200);
    (tilt ? face.headEulerAngleX : face.headEulerAngleY) = angle;
    // Cleared before every frame, so only the final frame's output is left to compare.
    console.clear();
    passed = tilt ? LivenessCheckInternals::detectHeadTilt(*check, c.challenge, face, c.p1, c.p2, 480)
                  : LivenessCheckInternals::detectHeadTurn(*check, c.challenge, face, c.p1, c.p2, 480);
  }
  EXPECT_EQ(passed, c.passesOnLast);
  auto lines = console.lines();
  // The final frame prints at least the challenge report and the angle line. The box from 100 to
  // 300 lies inside 480, so the report's error is nil. Both lines are dropped before the rest is
  // compared.
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[0], "onChallengeChange: " + ovra::rawValue(c.challenge) + " error: nil");
  lines.erase(lines.begin(), lines.begin() + 2);
  EXPECT_EQ(lines, c.lastLines);
}

// The cases pin the printed verdicts. For TurnLeft, the lists [-10, -20] and [-20, -10] hold the
// same values, so areArraysNotIdentical is false. A sample equal to p1 (5.0) is recorded and makes
// the rising list fail the direction test. From -10 to -11 is a one-degree step and is not
// recorded, while -11.5 is. An empty lastLines means the frame printed only the two dropped lines.
INSTANTIATE_TEST_SUITE_P(
    Sequences, HeadMovement,
    testing::Values(
        MovementCase{"TurnLeftSameValuesFails",
                     Challenge::TurnLeft,
                     -5.0,
                     -30.0,
                     {0.0, -10.0, -20.0, -35.0, -20.0, -10.0, 0.0},
                     false,
                     {"Detected p3",
                      "Challenge TurnLeft result: FAIL did not pass. Arrays conditions not met. "
                      "areArraysNotIdentical = false, areArraysDirectionallyCorrect = true, "
                      "areAvgDifferencesDistinct = false",
                      "p1p2Array: [-10.0, -20.0]", "p2p3Array: [-20.0, -10.0]"}},
        MovementCase{"TurnRightPasses",
                     Challenge::TurnRight,
                     5.0,
                     30.0,
                     {0.0, 10.0, 17.0, 31.0, 20.0, 8.0, 0.0},
                     true,
                     {"Detected p3", "Challenge TurnRight result: PASS"}},
        MovementCase{"FirstOutSampleOnP1IsNotDirectional",
                     Challenge::TurnRight,
                     5.0,
                     30.0,
                     {0.0, 5.0, 17.0, 31.0, 20.0, 8.0, 0.0},
                     false,
                     {"Detected p3",
                      "Challenge TurnRight result: FAIL did not pass. Arrays conditions not met. "
                      "areArraysNotIdentical = true, areArraysDirectionallyCorrect = false, "
                      "areAvgDifferencesDistinct = false",
                      "p1p2Array: [5.0, 17.0]", "p2p3Array: [20.0, 8.0]"}},
        MovementCase{"OneSampleListsHaveEqualAbsentSteps",
                     Challenge::LookUp,
                     5.0,
                     30.0,
                     {0.0, 10.0, 31.0, 20.0, 0.0},
                     false,
                     {"Detected p3",
                      "Challenge LookUp result: FAIL did not pass. Arrays conditions not met. "
                      "areArraysNotIdentical = true, areArraysDirectionallyCorrect = true, "
                      "areAvgDifferencesDistinct = false",
                      "p1p2Array: [10.0]", "p2p3Array: [20.0]"}},
        MovementCase{"StepOfExactlyOneDegreeIsNotTaken",
                     Challenge::LookDown,
                     0.0,
                     -15.0,
                     {1.0, -10.0, -11.0},
                     false,
                     {}},
        MovementCase{"StepOfOneAndAHalfDegreesIsTaken",
                     Challenge::LookDown,
                     0.0,
                     -15.0,
                     {1.0, -10.0, -11.5},
                     false,
                     {"Writing to p1p2Array: -11.5."}}));

TEST(HeadMovementDetector, OutOfPreviewReportsAndKeepsTheState) {
  auto check = LivenessCheck::make();
  LivenessCheckInternals::setCurrentChallenge(*check, Challenge::TurnRight);
  // Every onChallengeChanged call is recorded, so each frame can be checked for exactly one
  // report.
  std::vector<std::pair<Challenge, std::optional<LivenessCheck::Error>>> reported;
  check->onChallengeChanged = [&](Challenge challenge, std::optional<LivenessCheck::Error> error) {
    reported.emplace_back(challenge, error);
  };
  foundation::testing::ConsoleCapture console;
  auto face = faceAt(0, 100, 200);
  // The box from 0 to 200 lies within 480. This first frame marks p1 without passing.
  EXPECT_FALSE(LivenessCheckInternals::detectHeadTurn(*check, Challenge::TurnRight, face, 5.0, 30.0, 480));
  EXPECT_TRUE(LivenessCheckInternals::currentChallenge(*check).p1Detected);
  struct Box {
    double x, y, side;
    bool out;
  };
  // Box height against the frame width; no vertical test for head movements.
  for (const Box& box : {Box{-1, 10, 100, true}, Box{381, 10, 100, true}, Box{380, 10, 100, false},
                         Box{10, -50, 100, false}}) {
    SCOPED_TRACE(box.x);
    reported.clear();
    console.clear();
    // Worked through: x = -1 is out, 381 + 100 = 481 exceeds 480 and is out, 380 + 100 = 480 is
    // in. y = -50 is in despite lying above the frame.
    auto moved = faceAt(box.x, box.y, box.side);
    // 31 lies beyond p2 = 30, so each of these frames also reaches the second phase.
    moved.headEulerAngleY = 31.0;
    LivenessCheckInternals::detectHeadTurn(*check, Challenge::TurnRight, moved, 5.0, 30.0, 480);
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_EQ(reported[0].second.has_value(), box.out);
    EXPECT_EQ(console.lines()[0],
              std::string("onChallengeChange: TurnRight error: ") + (box.out ? "OutOfPreview" : "nil"));
  }
  // Frames reported out of preview did not undo the progress: p2 is still marked.
  EXPECT_TRUE(LivenessCheckInternals::currentChallenge(*check).p2Detected);
}

TEST(HeadMovementDetector, EqualThresholdsAndForeignChallengesAreRefused) {
  auto check = LivenessCheck::make();
  LivenessCheckInternals::setCurrentChallenge(*check, Challenge::LookUp);
  foundation::testing::ConsoleCapture console;
  auto face = faceAt(10, 10, 100);
  // Equal thresholds make the detector refuse right after its report, printing an error line.
  EXPECT_FALSE(LivenessCheckInternals::detectHeadTilt(*check, Challenge::LookUp, face, 5.0, 5.0, 480));
  EXPECT_EQ(console.lines(), (std::vector<std::string>{"onChallengeChange: LookUp error: nil",
                                                       "Error: p1Threshold and p2Threshold cannot be the same!"}));
  console.clear();
  // A turn detector called while LookUp is on offer returns false, prints only the report and
  // leaves p1Detected untouched.
  EXPECT_FALSE(LivenessCheckInternals::detectHeadTurn(*check, Challenge::LookUp, face, 5.0, 30.0, 480));
  EXPECT_EQ(console.lines(), std::vector<std::string>{"onChallengeChange: LookUp error: nil"});
  EXPECT_FALSE(LivenessCheckInternals::currentChallenge(*check).p1Detected);
}

TEST(HeadMovementDetector, ListOfOneHundredAndOneSamplesResetsSilently) {
  auto check = LivenessCheck::make();
  LivenessCheckInternals::setCurrentChallenge(*check, Challenge::TurnRight);
  auto face = faceAt(10, 10, 100);
  face.headEulerAngleY = 0.0;
  // The frame at 0 starts the list phase; each of the next 100 frames then adds a sample.
  LivenessCheckInternals::detectHeadTurn(*check, Challenge::TurnRight, face, 5.0, 30.0, 480);
  // Alternate between two angles more than a degree apart, so that every frame adds a sample.
  for (int i = 0; i < 100; ++i) {
    face.headEulerAngleY = i % 2 == 0 ? 10.0 : 12.0;
    LivenessCheckInternals::detectHeadTurn(*check, Challenge::TurnRight, face, 5.0, 30.0, 480);
  }
  EXPECT_EQ(LivenessCheckInternals::currentChallenge(*check).p1p2Array.size(), 100u);
  face.headEulerAngleY = 10.0;
  // The 101st sample clears p1Detected and the list without printing anything, and the challenge
  // type stays.
  LivenessCheckInternals::detectHeadTurn(*check, Challenge::TurnRight, face, 5.0, 30.0, 480);
  const auto state = LivenessCheckInternals::currentChallenge(*check);
  EXPECT_FALSE(state.p1Detected);
  EXPECT_TRUE(state.p1p2Array.empty());
  EXPECT_EQ(state.type, Challenge::TurnRight);
}

TEST(SampleLists, MeanStepInSinglePrecisionAndSameValues) {
  // Fewer than two values give no mean. Steps are absolute differences: {20, 8, 11} has steps 12
  // and 3, so the mean is 7.5.
  EXPECT_EQ(ovra::meanStep({}), std::nullopt);
  EXPECT_EQ(ovra::meanStep({3.0}), std::nullopt);
  EXPECT_EQ(ovra::meanStep({10.0, 17.0}), 7.0);
  EXPECT_EQ(ovra::meanStep({20.0, 8.0, 11.0}), 7.5);
  // 0.1 is not a float: each step is narrowed before it is summed.
  EXPECT_EQ(ovra::meanStep({0.0, 0.1}), static_cast<double>(0.1f));
  // Order is ignored, but lists of different lengths differ even when they hold the same members.
  // Two empty lists count as the same.
  EXPECT_TRUE(ovra::haveSameValues({-10.0, -20.0}, {-20.0, -10.0}));
  EXPECT_FALSE(ovra::haveSameValues({1.0, 2.0}, {1.0, 2.0, 2.0}));
  EXPECT_TRUE(ovra::haveSameValues({}, {}));
}

TEST(ExpressionDetectors, SmileAndBlinkPassWithinOneSecondOfTheNeutralFrame) {
  double now = 1'000'000.0;
  // The check reads the time through this closure, so moving `now` moves its clock.
  foundation::testing::setDateSource([&] { return foundation::Date{now}; });
  struct Case {
    double before, after, gapSeconds;
    bool passes;
  };
  // A gap of 0.6 passes and 1.0 fails, so exactly one second is already too late. An after value
  // of 0.9 is not enough. A before value of 0.2 does not count as neutral, whereas 0.15 does.
  for (const Case& c : {Case{0.15, 0.95, 0.6, true}, Case{0.15, 0.95, 1.0, false}, Case{0.15, 0.9, 0.2, false},
                        Case{0.2, 0.95, 0.2, false}}) {
    SCOPED_TRACE(testing::Message() << c.before << " -> " << c.after << " after " << c.gapSeconds);
    auto check = LivenessCheck::make();  // made now: its neutral times start at `now`
    now += 5.0;
    auto smile = faceAt(10, 10, 100);
    smile.smilingProbability = c.before;
    auto blink = faceAt(10, 10, 100);
    blink.leftEyeOpenProbability = blink.rightEyeOpenProbability = c.before;
    // Neutral frames return false; they give the moment the one-second window is measured from.
    EXPECT_FALSE(LivenessCheckInternals::detectSmile(*check, smile, 360, 480));
    EXPECT_FALSE(LivenessCheckInternals::detectBlink(*check, blink, 360, 480));
    now += c.gapSeconds;
    smile.smilingProbability = c.after;
    blink.leftEyeOpenProbability = blink.rightEyeOpenProbability = c.after;
    EXPECT_EQ(LivenessCheckInternals::detectSmile(*check, smile, 360, 480), c.passes);
    EXPECT_EQ(LivenessCheckInternals::detectBlink(*check, blink, 360, 480), c.passes);
  }
  // Restores the default source so later tests do not read this test's clock.
  foundation::testing::setDateSource({});
}

TEST(ExpressionDetectors, BoxOutsideTheFrameOnEitherAxisIsOutOfPreview) {
  auto check = LivenessCheck::make();
  LivenessCheckInternals::setCurrentChallenge(*check, Challenge::Smile);
  foundation::testing::ConsoleCapture console;
  // Box height against the frame width and box width against the frame height.
  for (auto [x, y, out] : {std::tuple{10.0, -1.0, true}, std::tuple{10.0, 261.0, true},
                           std::tuple{380.0, 260.0, false}}) {
    console.clear();
    LivenessCheckInternals::detectSmile(*check, faceAt(x, y, 100), 360, 480);
    // Worked through: y = -1 is out; 261 + 100 = 361 exceeds 360, so it is out; 380 + 100 = 480
    // does not exceed 480, so it is in.
    EXPECT_EQ(console.lines()[0], std::string("onChallengeChange: Smile error: ") + (out ? "OutOfPreview" : "nil"));
  }
}

}  // namespace
