// Whole checks as a host embeds them: the synthetic camera delivers frames, the scripted detector
// says what each frame shows, the virtual clock runs the pauses and timers.
//
// Mixing real threads and virtual time, by one rule: a frame is delivered, then the main run loop
// runs (real time, waiting on a condition) until the camera's queue has finished that frame, which
// includes its two synchronous hops to the main thread; only then does the test move the clock.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "ovra_ios_sdk/Account.hpp"
#include "ovra_ios_sdk/Attestation.hpp"
#include "ovra_ios_sdk/liveness/LivenessCheck.hpp"
#include "ovra_ios_sdk/liveness/internal/LivenessCheckInternals.hpp"
#include "platform/avfoundation/AVCaptureSession.hpp"
#include "platform/avfoundation/SyntheticCamera.hpp"
#include "platform/avfoundation/Testing.hpp"
#include "platform/dispatch/Future.hpp"
#include "platform/dispatch/Testing.hpp"
#include "platform/facedetection/ScriptedFaceDetection.hpp"
#include "platform/foundation/Testing.hpp"
#include "platform/ovra_mobile_kmp/Testing.hpp"
#include "platform/uikit/UIImage.hpp"
#include "platform/uikit/UIImageView.hpp"
#include "platform/uikit/UIView.hpp"

using namespace std::chrono_literals;
using ovra::LivenessCheck;
using ovra::LivenessCheckInternals;
using Challenge = LivenessCheck::Challenge;

namespace {

constexpr int frameWidth = 480, frameHeight = 360;

// A frame in the sensor's layout: one colour, with a red block in the top left corner of the buffer.
coremedia::CVImageBufferRef makeFrame() {
  auto frame = coremedia::CVPixelBuffer::create(frameWidth, frameHeight);
  frame->lock(0);
  std::uint8_t* bytes = frame->baseAddress();
  for (int y = 0; y < frameHeight; ++y) {
    for (int x = 0; x < frameWidth; ++x) {
      std::uint8_t* pixel = bytes + y * frame->bytesPerRow() + x * 4;
      const bool corner = x < 40 && y < 40;
      pixel[0] = corner ? 0 : 200;    // blue
      pixel[1] = corner ? 0 : 120;    // green
      pixel[2] = corner ? 255 : 40;   // red
      pixel[3] = 255;
    }
  }
  frame->unlock(0);
  return frame;
}

facedetection::Face lookingAtTheCamera(double yaw = 0, double pitch = 0) {
  facedetection::Face face;
  face.frame = {{120, 60}, {200, 200}};
  face.trackingID = 1;
  face.headEulerAngleY = yaw;
  face.headEulerAngleX = pitch;
  face.smilingProbability = 0.1;
  face.leftEyeOpenProbability = face.rightEyeOpenProbability = 0.95;
  return face;
}

std::vector<double> passingAngles(Challenge challenge) {
  switch (challenge) {
    case Challenge::TurnRight:
    case Challenge::LookUp: return {0, 10, 17, 31, 20, 8, 0};
    case Challenge::TurnLeft: return {0, -10, -17, -31, -20, -8, 0};
    case Challenge::LookDown: return {1, -5, -9, -16, -12, -3, 1};
    default: return {};
  }
}

class LivenessRun : public testing::Test {
 protected:
  void SetUp() override {
    ovra_mobile_kmp::testing::resetNetwork();
    detection = std::make_shared<facedetection::ScriptedFaceDetection>();
    facedetection::setFaceDetectionBackend(detection);
    device = avfoundation::SyntheticCamera::makeDevice("front camera", avfoundation::AVCaptureDevice::Position::front);
    avfoundation::AVCaptureDevice::connect(device);
    camera = avfoundation::SyntheticCamera::of(device);
    account = ovra::Account::Builder().withEnvironment(ovra::Environment::sandbox).withStoragePath("").build();
    cameraView = std::make_shared<uikit::UIView>(foundation::CGRect{{0, 0}, {360, 480}});
    check = LivenessCheck::make();
    check->onResult = [this](const ovra::Data& selfie, const std::vector<std::shared_ptr<ovra::Attestation>>& list,
                             std::optional<LivenessCheck::Error> error) {
      results.push_back({selfie, list, error});
    };
  }

  void TearDown() override {
    check->stop();
    check.reset();
    avfoundation::AVCaptureDevice::disconnect(device);
    facedetection::setFaceDetectionBackend(nullptr);
    dispatch::awaitResult(account->close());
    ovra_mobile_kmp::testing::resetNetwork();
  }

  // start(), then waits until the session captures from the camera.
  void startCamera() {
    check->start();
    ASSERT_TRUE(dispatch::runUntil([this] {
      session = LivenessCheckInternals::captureSession(*check);
      return session && session->isRunning() && !session->inputs().empty() && !session->outputs().empty();
    }));
  }

  // One frame showing `faces`; returns when the check has finished with it.
  void deliver(std::vector<facedetection::Face> faces, coremedia::CVImageBufferRef pixels = nullptr) {
    detection->scriptFrame(framesDetected++, facedetection::FrameScript::reporting(std::move(faces)));
    deliverRaw(pixels ? pixels : frame);
  }
  void deliverRaw(coremedia::CVImageBufferRef pixels) {
    auto output = session->outputs().at(0);
    const auto before = avfoundation::testing::frameCounts(output).delivered;
    ASSERT_TRUE(camera->deliverFrame(std::move(pixels)));
    ASSERT_TRUE(dispatch::runUntil([&] { return avfoundation::testing::frameCounts(output).delivered > before; }));
  }

  Challenge current() const { return LivenessCheckInternals::currentChallenge(*check).type; }

  // Performs the challenge on offer with `face` moving through its passing angles, then waits out the
  // pause that follows a pass.
  void performCurrent(facedetection::Face face = lookingAtTheCamera()) {
    const auto challenge = current();
    const bool tilt = challenge == Challenge::LookUp || challenge == Challenge::LookDown;
    for (double angle : passingAngles(challenge)) {
      (tilt ? face.headEulerAngleX : face.headEulerAngleY) = angle;
      deliver({face});
    }
    clock.advanceBy(2s);
  }

  // Runs a whole check: waits out the first pause, then performs challenges until the check is done.
  void runToCompletion(facedetection::Face face = lookingAtTheCamera()) {
    clock.advanceBy(3s);
    for (int passes = 0; passes < 4 && !LivenessCheckInternals::challengeResult(*check).empty() &&
                         current() != Challenge::Done && !done();
         ++passes) {
      performCurrent(face);
    }
    ASSERT_TRUE(done());
  }
  bool done() const {
    const auto& results = LivenessCheckInternals::challengeResult(*check);
    return !LivenessCheckInternals::isEnableDetecting(*check) && results.countPassed() >= 2 &&
           !LivenessCheckInternals::requiredChallenges(*check).empty();
  }

  struct Result {
    ovra::Data selfie;
    std::vector<std::shared_ptr<ovra::Attestation>> attestations;
    std::optional<LivenessCheck::Error> error;
  };

  dispatch::testing::VirtualClock clock;
  std::shared_ptr<facedetection::ScriptedFaceDetection> detection;
  std::shared_ptr<avfoundation::AVCaptureDevice> device;
  std::shared_ptr<avfoundation::SyntheticCamera> camera;
  std::shared_ptr<ovra::Account> account;
  std::shared_ptr<uikit::UIView> cameraView;
  std::shared_ptr<LivenessCheck> check;
  std::shared_ptr<avfoundation::AVCaptureSession> session;
  std::vector<Result> results;
  coremedia::CVImageBufferRef frame = makeFrame();
  std::size_t framesDetected = 0;
};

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

TEST_F(LivenessRun, WithoutAnAccountTheCheckCompletesAndDeliversNothing) {
  foundation::testing::ConsoleCapture console;
  startCamera();
  runToCompletion();
  EXPECT_TRUE(console.waitForLine("Account is required to verify livess image."));
  const auto lines = console.lines();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "Camera view is nil."), 3);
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
  squinting.leftEyeOpenProbability = 0.79;
  runToCompletion(squinting);
  EXPECT_TRUE(console.waitForLine("Selfie data is missing."));
  dispatch::testing::drainMain();
  EXPECT_TRUE(results.empty());
}

TEST_F(LivenessRun, AFailedVerificationIsPrintedAndNotDelivered) {
  foundation::testing::ConsoleCapture console;
  check->initialize(account, cameraView);
  ovra_mobile_kmp::testing::scriptNext(ovra_mobile_kmp::testing::Operation::verifySelfieImage,
                                       ovra_mobile_kmp::testing::Outcome::ovraException("INVALID_SELFIE", "no face"));
  startCamera();
  runToCompletion();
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
  std::weak_ptr<LivenessCheck> weak = check;
  check.reset();
  session.reset();
  EXPECT_TRUE(dispatch::runUntil([&] { return weak.expired(); }));
  check = LivenessCheck::make();  // for TearDown
}

TEST(LivenessCheckLifetime, ANewCheckWithNothingPendingIsDestroyedAtOnce) {
  auto check = LivenessCheck::make();
  std::weak_ptr<LivenessCheck> weak = check;
  check.reset();
  EXPECT_TRUE(weak.expired());
}

}  // namespace
