// The check on the real face detector: still frames of a portrait photograph reach the per-frame
// processing with a tracked face, and the selfie gate decides from the measured values.
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>

#include "ovra_ios_sdk/liveness/LivenessCheck.hpp"
#include "ovra_ios_sdk/liveness/internal/LivenessCheckInternals.hpp"
#include "platform/avfoundation/AVCaptureSession.hpp"
#include "platform/avfoundation/SyntheticCamera.hpp"
#include "platform/avfoundation/Testing.hpp"
#include "platform/dispatch/Testing.hpp"
#include "platform/facedetection/FaceDetector.hpp"
#include "platform/facedetection/RealFaceDetection.hpp"
#include "tests/ovra_ios_sdk/liveness/PortraitFrame.hpp"

using namespace std::chrono_literals;
using ovra::LivenessCheck;
using ovra::LivenessCheckInternals;

namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// Set when the build runs under AddressSanitizer or ThreadSanitizer. The test reads it to skip,
// because real detection is too slow there.
constexpr bool sanitizedBuild = true;
#else
constexpr bool sanitizedBuild = false;
#endif

// The real detector, keeping what it reported.
class WatchedDetection : public facedetection::FaceDetectionBackend {
 public:
  // Passes each call through to the real detector and records its faces under the mutex. This lets
  // the test thread read the record while detection runs on the thread that delivers frames.
  std::vector<facedetection::Face> detect(const facedetection::VisionImage& image,
                                          const facedetection::FaceDetectorOptions& options) override {
    auto faces = real_.detect(image, options);
    std::lock_guard guard(mutex_);
    reported_.push_back(faces);
    return faces;
  }
  // Hands back a copy taken under the lock. The caller can then look at it while detection goes
  // on.
  std::vector<std::vector<facedetection::Face>> reported() {
    std::lock_guard guard(mutex_);
    return reported_;
  }

 private:
  facedetection::RealFaceDetection real_;
  std::mutex mutex_;
  std::vector<std::vector<facedetection::Face>> reported_;
};

// The test delivers two still portrait frames to a running check. It then checks that the check
// adopted the detector's tracking ID, and that the selfie exists exactly when the gate's
// conditions hold for the measured face.
TEST(LivenessRealDetection, APortraitIsTrackedAndJudgedByTheSelfieGate) {
  if (sanitizedBuild) GTEST_SKIP() << "real detection is slow under the sanitizers; the plain build runs it";
  dispatch::testing::VirtualClock clock;
  auto detection = std::make_shared<WatchedDetection>();
  facedetection::setFaceDetectionBackend(detection);
  auto device =
      avfoundation::SyntheticCamera::makeDevice("front", avfoundation::AVCaptureDevice::Position::front);
  avfoundation::AVCaptureDevice::connect(device);
  auto camera = avfoundation::SyntheticCamera::of(device);
  auto frame = livenesstest::portraitFrame(LIVENESS_PORTRAIT);
  ASSERT_TRUE(frame);

  auto check = LivenessCheck::make();
  check->start();
  std::shared_ptr<avfoundation::AVCaptureSession> session;
  // Frames can only reach the check's output once its session runs with an input and an output.
  // This polls until all three are true.
  ASSERT_TRUE(dispatch::runUntil([&] {
    session = LivenessCheckInternals::captureSession(*check);
    return session && session->isRunning() && !session->inputs().empty() && !session->outputs().empty();
  }));
  clock.advanceBy(3s);  // detection on, selfie capture armed
  auto output = session->outputs().at(0);
  // Each frame is delivered and waited for before the next, so the detector sees them in order.
  // The generous 120s limit allows for slow real detection. The second frame shows whether the
  // tracking ID holds across frames.
  for (std::uint64_t delivered = 1; delivered <= 2; ++delivered) {
    ASSERT_TRUE(camera->deliverFrame(frame));
    ASSERT_TRUE(dispatch::runUntil(
        [&] { return avfoundation::testing::frameCounts(output).delivered >= delivered; }, 120s));
  }

  const auto reported = detection->reported();
  // Exactly one detection per delivered frame, and one face found in the first.
  ASSERT_EQ(reported.size(), 2u);
  ASSERT_EQ(reported[0].size(), 1u);
  const auto& face = reported[1].at(0);
  ASSERT_TRUE(face.trackingID);
  // The same face keeps its tracking ID across both frames, and the check took that ID as the face
  // it follows.
  EXPECT_EQ(reported[0][0].trackingID, face.trackingID);
  EXPECT_EQ(LivenessCheckInternals::faceID(*check), *face.trackingID);

  // The gate compares the box's height with the frame's width and its width with the frame's height.
  const double frameWidth = 480, frameHeight = 360;
  const auto& box = face.frame;
  // Recomputes the gate from the reported face with the axes crossed. For example, a box at x 100
  // with height 300 ends at 400 ≤ 480 and fits, whatever its width.
  const bool qualifies =
      box.origin.x >= 0 && box.origin.y >= 0 && box.origin.x + box.size.height <= frameWidth &&
      box.origin.y + box.size.width <= frameHeight && *face.leftEyeOpenProbability >= 0.8 &&
      *face.rightEyeOpenProbability >= 0.8 && *face.smilingProbability <= 0.8 &&
      face.headEulerAngleX <= 5.0 && face.headEulerAngleY <= 5.0;
  // The selfie is set if and only if the recomputed gate passes. On failure, the message prints
  // the measured values.
  EXPECT_EQ(LivenessCheckInternals::selfieImage(*check) != nullptr, qualifies)
      << "smiling " << *face.smilingProbability << ", eyes " << *face.leftEyeOpenProbability << "/"
      << *face.rightEyeOpenProbability << ", pitch " << face.headEulerAngleX << ", yaw "
      << face.headEulerAngleY;
  // The portrait smiles broadly: the gate waits for a neutral face.
  EXPECT_GT(*face.smilingProbability, 0.8);
  EXPECT_FALSE(qualifies);

  // Teardown mirrors the setup in reverse: stop and release the check, disconnect the synthetic
  // camera, then clear the backend.
  check->stop();
  check.reset();
  avfoundation::AVCaptureDevice::disconnect(device);
  facedetection::setFaceDetectionBackend(nullptr);
}

}  // namespace
