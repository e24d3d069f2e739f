/*
 * Drives whole liveness runs through the LivenessRun fixture. Each test initializes the check with
 * an account and a host view (or leaves them out), starts the camera, and feeds scripted faces or
 * raw frames while the virtual clock advances; the fixture's results collect what the check
 * delivers. The check's problems are observed as the lines ConsoleCapture records: a missing
 * account, view or selfie data, frames without pixels or faces, failed detection and failed
 * verification. Further tests wrap the scripted detector with a backend that throws, switch the
 * tracked face mid-run, stop and restart a check, and release it to see that it is destroyed once
 * its pending work ends.
 */
#include <mutex>

#include "tests/ovra_ios_sdk/liveness/LivenessFixture.hpp"
#include "tests/support/ForeignExceptions.hpp"

using namespace std::chrono_literals;
using namespace livenesstest;
using ovra::LivenessCheck;
using ovra::LivenessCheckInternals;
using Challenge = LivenessCheck::Challenge;

namespace {

// With an account and a view, a completed run gives exactly one result, with attestations and no
// error.
TEST_F(LivenessRun, FromStartToAVerifiedSelfieThatRegistersTheAccount) {
  foundation::testing::ConsoleCapture console;
  check->initialize(account, cameraView);
  startCamera();
  runToCompletion();
  ASSERT_TRUE(dispatch::runUntil([&] { return !results.empty(); }));
  ASSERT_EQ(results.size(), 1u);
  const auto& result = results[0];
  EXPECT_FALSE(result.attestations.empty());
  EXPECT_EQ(result.error, std::nullopt);

  // The selfie is the whole frame as stored, tagged as a front camera's frame of a portrait device.
  auto selfie = uikit::UIImage::create(result.selfie);
  ASSERT_TRUE(selfie);
  EXPECT_EQ(selfie->pixelWidth(), frameWidth);
  EXPECT_EQ(selfie->pixelHeight(), frameHeight);
  EXPECT_EQ(selfie->imageOrientation(), uikit::UIImageOrientation::leftMirrored);
  // A corner pixel strongly red and low in blue shows that the stored frame's content reached the
  // selfie unchanged.
  const auto corner = selfie->pixelAt(10, 10);
  EXPECT_GT(corner.red, 200);
  EXPECT_LT(corner.blue, 60);

  // The attestations are the network's own: they register the account.
  auto identifier = dispatch::awaitResult(account->register_(result.selfie, result.attestations));
  EXPECT_TRUE(identifier.has_value());

  const auto lines = console.lines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front(), "Start....");
  EXPECT_NE(std::find(lines.begin(), lines.end(), "Overlay view is nil"), lines.end());
  EXPECT_NE(std::find(lines.begin(), lines.end(), "onChallengeChange: Done error: nil"), lines.end());
  // The preview and the annotation layer lie over the host's view, the preview showing the frame.
  ASSERT_EQ(cameraView->subviews().size(), 2u);
}

// With no initialize call there is neither an account nor a camera view. The view message appears
// three times, and nothing reaches results.
TEST_F(LivenessRun, WithoutAnAccountTheCheckCompletesAndDeliversNothing) {
  foundation::testing::ConsoleCapture console;
  startCamera();
  runToCompletion();
  EXPECT_TRUE(console.waitForLine("Account is required to verify livess image."));
  const auto lines = console.lines();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "Camera view is nil."), 3);
  // Runs the main queue's pending work first, so a late delivery would show up before results is
  // checked.
  dispatch::testing::drainMain();
  EXPECT_TRUE(results.empty());
  // Capture stopped and released.
  EXPECT_EQ(LivenessCheckInternals::captureSession(*check), nullptr);
}

TEST_F(LivenessRun, AFaceThatNeverQualifiesGivesNoSelfie) {
  foundation::testing::ConsoleCapture console;
  check->initialize(account, cameraView);
  startCamera();
  auto squinting = lookingAtTheCamera();
  // 0.79 sits just under the 0.8 eye threshold, so no frame passes the selfie gate even though the
  // challenges complete.
  squinting.leftEyeOpenProbability = 0.79;
  runToCompletion(squinting);
  EXPECT_TRUE(console.waitForLine("Selfie data is missing."));
  dispatch::testing::drainMain();
  EXPECT_TRUE(results.empty());
}

TEST_F(LivenessRun, AFailedVerificationIsPrintedAndNotDelivered) {
  foundation::testing::ConsoleCapture console;
  check->initialize(account, cameraView);
  // The next verifySelfieImage call fails with an exception carrying the code INVALID_SELFIE and
  // the message "no face".
  ovra_mobile_kmp::testing::scriptNext(ovra_mobile_kmp::testing::Operation::verifySelfieImage,
                                       ovra_mobile_kmp::testing::Outcome::ovraException("INVALID_SELFIE", "no face"));
  startCamera();
  runToCompletion();
  // rfind with position 0 matches only at the start, so this tests the prefix and then looks for
  // the code anywhere after it.
  EXPECT_TRUE(console.waitForLine([](const std::string& line) {
    return line.rfind("Verify selfie error: ", 0) == 0 && line.find("INVALID_SELFIE") != std::string::npos;
  }));
  dispatch::testing::drainMain();
  EXPECT_TRUE(results.empty());
}

TEST_F(LivenessRun, FramesWithoutPixelsFacesOrDetectionArePrinted) {
  foundation::testing::ConsoleCapture console;
  check->initialize(account, cameraView);
  startCamera();
  clock.advanceBy(3s);
  // Three separate failures, each with its own line: a null buffer, a frame whose detection finds
  // no face, and a frame whose scripted detection fails. framesDetected++ picks the script slot
  // for the next detection.
  deliverRaw(nullptr);
  EXPECT_TRUE(console.waitForLine("Failed to get image buffer from sample buffer."));
  deliver({});
  EXPECT_TRUE(console.waitForLine("On-Device face detector returned no results."));
  detection->scriptFrame(framesDetected++, facedetection::FrameScript::failing("the model is not there"));
  deliverRaw(frame);
  EXPECT_TRUE(console.waitForLine("Failed to detect faces with error: the model is not there."));
  // A frame with pixels shows in the preview, tagged as the front camera's.
  auto preview = std::dynamic_pointer_cast<uikit::UIImageView>(cameraView->subviews().at(0));
  ASSERT_TRUE(preview && preview->image());
  EXPECT_EQ(preview->image()->imageOrientation(), uikit::UIImageOrientation::leftMirrored);
}

// A host's backend that throws what it is armed with for one frame and leaves the others to the
// scripted detector.
class ThrowingOnce final : public facedetection::FaceDetectionBackend {
 public:
  // Wraps the backend that handles every frame it does not throw on.
  explicit ThrowingOnce(std::shared_ptr<facedetection::FaceDetectionBackend> next) : next_(std::move(next)) {}
  void arm(std::function<void()> raise) {
    std::lock_guard lock(mutex_);
    raise_ = std::move(raise);
  }
  std::vector<facedetection::Face> detect(const facedetection::VisionImage& image,
                                          const facedetection::FaceDetectorOptions& options) override {
    // Swapping under the lock takes the armed function and leaves raise_ empty. An arm therefore
    // throws on one frame only, even if frames arrive on different threads.
    std::function<void()> raise;
    {
      std::lock_guard lock(mutex_);
      raise.swap(raise_);
    }
    // The throw happens before next_ is reached, so that frame gets no detection at all.
    if (raise) raise();
    return next_->detect(image, options);
  }

 private:
  const std::shared_ptr<facedetection::FaceDetectionBackend> next_;
  std::mutex mutex_;
  std::function<void()> raise_;
};

TEST_F(LivenessRun, ABackendThrowingAnythingFailsThatFrameOnlyAndTheCheckGoesOn) {
  foundation::testing::ConsoleCapture console;
  auto throwing = std::make_shared<ThrowingOnce>(detection);
  facedetection::setFaceDetectionBackend(throwing);
  check->initialize(account, cameraView);
  startCamera();
  // Each named thrower must surface as one detection error with its own text. After the loop, the
  // run must still complete with attestations.
  for (const auto& foreign : testsupport::foreignExceptions()) {
    SCOPED_TRACE(foreign.name);
    throwing->arm(foreign.raise);
    deliverRaw(frame);
    EXPECT_TRUE(console.waitForLine("Failed to detect faces with error: " + foreign.text + "."));
  }
  runToCompletion();
  ASSERT_TRUE(dispatch::runUntil([&] { return !results.empty(); }));
  EXPECT_FALSE(results[0].attestations.empty());
}

TEST_F(LivenessRun, AFaceChangeMidChallengePausesAndKeepsEarlierTurns) {
  check->initialize(account, cameraView);
  startCamera();
  clock.advanceBy(3s);
  // Pass challenges until a turn has been passed, with one face.
  while (LivenessCheckInternals::requiredChallenges(*check).empty() && !done()) {
    const auto before = LivenessCheckInternals::challengeResult(*check).countPassed();
    performCurrent();
    ASSERT_GT(LivenessCheckInternals::challengeResult(*check).countPassed(), before);
    if (done()) break;
    // After one pass, another face takes over before the second: the run restarts on a fresh map.
    auto stranger = lookingAtTheCamera();
    stranger.trackingID = 2;
    // A face with tracking ID 2 replaces the followed one. The check drops its passed count to 0
    // and its face ID to -1.
    deliver({stranger});
    EXPECT_EQ(LivenessCheckInternals::challengeResult(*check).countPassed(), 0u);
    EXPECT_EQ(LivenessCheckInternals::faceID(*check), -1);
    clock.advanceBy(2s);
  }
  if (done()) GTEST_SKIP() << "the first two challenges completed the check before the face changed";
  // A turn passed with the first face still counts: any two passes with the new face complete it.
  auto stranger = lookingAtTheCamera();
  stranger.trackingID = 2;
  performCurrent(stranger);
  performCurrent(stranger);
  EXPECT_TRUE(done());
}

TEST_F(LivenessRun, StopBeforeStartAndAgainAfterACompletedCheck) {
  foundation::testing::ConsoleCapture console;
  // Stopping a check that never started prints nothing.
  check->stop();
  EXPECT_TRUE(console.lines().empty());
  check->initialize(account, cameraView);
  startCamera();
  runToCompletion();
  ASSERT_TRUE(dispatch::runUntil([&] { return results.size() == 1; }));

  // A new run: the turn passed before still counts, so any two passes complete it.
  startCamera();
  clock.advanceBy(3s);
  performCurrent();
  performCurrent();
  ASSERT_TRUE(dispatch::runUntil([&] { return results.size() == 2; }));
}

TEST_F(LivenessRun, AReleasedCheckGoesWhenItsWorkIsDone) {
  check->initialize(account, cameraView);
  startCamera();
  runToCompletion();
  ASSERT_TRUE(dispatch::runUntil([&] { return results.size() == 1; }));
  // The weak pointer only watches the check. Once the test drops its own references to the check
  // and the session, runUntil waits for pending work to let the check go.
  std::weak_ptr<LivenessCheck> weak = check;
  check.reset();
  session.reset();
  EXPECT_TRUE(dispatch::runUntil([&] { return weak.expired(); }));
  // TearDown expects a check to exist, so a fresh one is made.
  check = LivenessCheck::make();  // for TearDown
}

// A check that never started holds no pending work, so dropping the last reference destroys it at
// once.
TEST(LivenessCheckLifetime, ANewCheckWithNothingPendingIsDestroyedAtOnce) {
  auto check = LivenessCheck::make();
  std::weak_ptr<LivenessCheck> weak = check;
  check.reset();
  EXPECT_TRUE(weak.expired());
}

}  // namespace
