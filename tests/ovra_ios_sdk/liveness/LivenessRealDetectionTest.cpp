// The check on the real face detector: still frames of a portrait photograph reach the per-frame
// processing with a tracked face, and the selfie gate decides from the measured values.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <mutex>

#include "ovra_ios_sdk/liveness/LivenessCheck.hpp"
#include "ovra_ios_sdk/liveness/internal/LivenessCheckInternals.hpp"
#include "platform/avfoundation/AVCaptureSession.hpp"
#include "platform/avfoundation/SyntheticCamera.hpp"
#include "platform/avfoundation/Testing.hpp"
#include "platform/dispatch/Testing.hpp"
#include "platform/facedetection/FaceDetector.hpp"
#include "platform/facedetection/RealFaceDetection.hpp"
#include "platform/uikit/UIImage.hpp"

using namespace std::chrono_literals;
using ovra::LivenessCheck;
using ovra::LivenessCheckInternals;

namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool sanitizedBuild = true;
#else
constexpr bool sanitizedBuild = false;
#endif

// The portrait crop laid upright in the middle of a 360 x 480 grey picture, stored as the front
// sensor delivers it: a 480 x 360 buffer that the front camera's tag (leftMirrored, a transposition)
// shows upright.
coremedia::CVImageBufferRef portraitFrame() {
  std::ifstream file(LIVENESS_PORTRAIT, std::ios::binary);
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  auto portrait = uikit::UIImage::create(bytes);
  if (!portrait) return nullptr;
  constexpr int uprightWidth = 360, uprightHeight = 480;
  auto frame = coremedia::CVPixelBuffer::create(uprightHeight, uprightWidth);
  frame->lock(0);
  std::uint8_t* base = frame->baseAddress();
  const int left = (uprightWidth - portrait->pixelWidth()) / 2;
  const int top = (uprightHeight - portrait->pixelHeight()) / 2;
  for (int y = 0; y < uprightHeight; ++y) {
    for (int x = 0; x < uprightWidth; ++x) {
      uikit::UIImage::Pixel pixel{128, 128, 128, 255};
      const int px = x - left, py = y - top;
      if (px >= 0 && py >= 0 && px < portrait->pixelWidth() && py < portrait->pixelHeight()) {
        pixel = portrait->pixelAt(px, py);
      }
      // Shown pixel (x, y) is stored at column y of row x.
      std::uint8_t* stored = base + x * frame->bytesPerRow() + y * 4;
      stored[0] = pixel.blue;
      stored[1] = pixel.green;
      stored[2] = pixel.red;
      stored[3] = 255;
    }
  }
  frame->unlock(0);
  return frame;
}

// The real detector, keeping what it reported.
class WatchedDetection : public facedetection::FaceDetectionBackend {
 public:
  std::vector<facedetection::Face> detect(const facedetection::VisionImage& image,
                                          const facedetection::FaceDetectorOptions& options) override {
    auto faces = real_.detect(image, options);
    std::lock_guard guard(mutex_);
    reported_.push_back(faces);
    return faces;
  }
  std::vector<std::vector<facedetection::Face>> reported() {
    std::lock_guard guard(mutex_);
    return reported_;
  }

 private:
  facedetection::RealFaceDetection real_;
  std::mutex mutex_;
  std::vector<std::vector<facedetection::Face>> reported_;
};

TEST(LivenessRealDetection, APortraitIsTrackedAndJudgedByTheSelfieGate) {
  if (sanitizedBuild) GTEST_SKIP() << "real detection is slow under the sanitizers; the plain build runs it";
  dispatch::testing::VirtualClock clock;
  auto detection = std::make_shared<WatchedDetection>();
  facedetection::setFaceDetectionBackend(detection);
  auto device = avfoundation::SyntheticCamera::makeDevice("front", avfoundation::AVCaptureDevice::Position::front);
  avfoundation::AVCaptureDevice::connect(device);
  auto camera = avfoundation::SyntheticCamera::of(device);
  auto frame = portraitFrame();
  ASSERT_TRUE(frame);

  auto check = LivenessCheck::make();
  check->start();
  std::shared_ptr<avfoundation::AVCaptureSession> session;
  ASSERT_TRUE(dispatch::runUntil([&] {
    session = LivenessCheckInternals::captureSession(*check);
    return session && session->isRunning() && !session->inputs().empty() && !session->outputs().empty();
  }));
  clock.advanceBy(3s);  // detection on, selfie capture armed
  auto output = session->outputs().at(0);
  for (std::uint64_t delivered = 1; delivered <= 2; ++delivered) {
    ASSERT_TRUE(camera->deliverFrame(frame));
    ASSERT_TRUE(dispatch::runUntil([&] { return avfoundation::testing::frameCounts(output).delivered >= delivered; },
                                   120s));
  }

  const auto reported = detection->reported();
  ASSERT_EQ(reported.size(), 2u);
  ASSERT_EQ(reported[0].size(), 1u);
  const auto& face = reported[1].at(0);
  ASSERT_TRUE(face.trackingID);
  EXPECT_EQ(reported[0][0].trackingID, face.trackingID);
  EXPECT_EQ(LivenessCheckInternals::faceID(*check), *face.trackingID);

  // The gate compares the box's height with the frame's width and its width with the frame's height.
  const double frameWidth = 480, frameHeight = 360;
  const auto& box = face.frame;
  const bool qualifies = box.origin.x >= 0 && box.origin.y >= 0 && box.origin.x + box.size.height <= frameWidth &&
                         box.origin.y + box.size.width <= frameHeight && *face.leftEyeOpenProbability >= 0.8 &&
                         *face.rightEyeOpenProbability >= 0.8 && *face.smilingProbability <= 0.8 &&
                         face.headEulerAngleX <= 5.0 && face.headEulerAngleY <= 5.0;
  EXPECT_EQ(LivenessCheckInternals::selfieImage(*check) != nullptr, qualifies)
      << "smiling " << *face.smilingProbability << ", eyes " << *face.leftEyeOpenProbability << "/"
      << *face.rightEyeOpenProbability << ", pitch " << face.headEulerAngleX << ", yaw " << face.headEulerAngleY;
  // The portrait smiles broadly: the gate waits for a neutral face.
  EXPECT_GT(*face.smilingProbability, 0.8);
  EXPECT_FALSE(qualifies);

  check->stop();
  check.reset();
  avfoundation::AVCaptureDevice::disconnect(device);
  facedetection::setFaceDetectionBackend(nullptr);
}

}  // namespace
