// The road of one camera frame: on the video-output queue it becomes an image for the face detector
// and a whole-frame picture, the detector runs, the preview is refreshed; the faces then go to the
// main thread, where tracking, the selfie gate and the active challenge's detector look at them.
#include "ovra_ios_sdk/core/Ez.hpp"
#include "ovra_ios_sdk/core/Print.hpp"
#include "ovra_ios_sdk/liveness/LivenessCheck.hpp"
#include "ovra_ios_sdk/liveness/UIUtilities.hpp"
#include "platform/coregraphics/CGContext.hpp"
#include "platform/coremedia/CMSampleBuffer.hpp"
#include "platform/dispatch/Dispatch.hpp"
#include "platform/dispatch/RunLoop.hpp"
#include "platform/facedetection/FaceDetector.hpp"
#include "platform/uikit/UIImage.hpp"

namespace ovra {

namespace {

constexpr double pauseAfterFaceChange = 2.0;

// 32-bit little-endian with premultiplied alpha first: the BGRA bytes of a camera buffer.
constexpr std::uint32_t cameraBitmapInfo = 8194;

// A picture of the whole frame over the locked buffer's own bytes; null when it cannot be made.
std::shared_ptr<uikit::UIImage> wholeFrameImage(const coremedia::CVImageBufferRef& pixelBuffer,
                                                uikit::UIImageOrientation orientation) {
  coremedia::CVPixelBufferLockBaseAddress(pixelBuffer, coremedia::kCVPixelBufferLock_ReadOnly);
  auto* baseAddress = coremedia::CVPixelBufferGetBaseAddress(pixelBuffer);
  const auto bytesPerRow = coremedia::CVPixelBufferGetBytesPerRow(pixelBuffer);
  const auto width = coremedia::CVPixelBufferGetWidth(pixelBuffer);
  const auto height = coremedia::CVPixelBufferGetHeight(pixelBuffer);
  auto colorSpace = coregraphics::CGColorSpaceCreateDeviceRGB();
  auto context = coregraphics::CGBitmapContextCreate(baseAddress, width, height, 8, bytesPerRow,
                                                     colorSpace, cameraBitmapInfo);
  std::shared_ptr<coregraphics::CGImage> cgImage;
  if (context) cgImage = coregraphics::CGBitmapContextCreateImage(context);
  coremedia::CVPixelBufferUnlockBaseAddress(pixelBuffer, coremedia::kCVPixelBufferLock_ReadOnly);
  if (!cgImage) return nullptr;
  return uikit::UIImage::create(cgImage, 1.0, orientation);
}

}  // namespace

void LivenessCheck::captureOutput(const std::shared_ptr<avfoundation::AVCaptureVideoDataOutput>&,
                                  const std::shared_ptr<const coremedia::CMSampleBuffer>& sampleBuffer,
                                  const std::shared_ptr<avfoundation::AVCaptureConnection>&) {
  handleSampleBuffer(sampleBuffer);
}

void LivenessCheck::handleSampleBuffer(const std::shared_ptr<const coremedia::CMSampleBuffer>& sampleBuffer) {
  auto pixelBuffer = coremedia::CMSampleBufferGetImageBuffer(sampleBuffer);
  if (!pixelBuffer) {
    print("Failed to get image buffer from sample buffer.");
    return;
  }
  {
    // Written here and read by the preview block on the main thread while this queue waits for it;
    // the mutex only makes that hand-off visible to the race detector's model as well.
    std::lock_guard guard(lastFrameMutex_);
    lastFrame_ = sampleBuffer;
  }
  facedetection::VisionImage visionImage(sampleBuffer);
  const auto position = isUsingFrontCamera_ ? avfoundation::AVCaptureDevice::Position::front
                                            : avfoundation::AVCaptureDevice::Position::back;
  visionImage.orientation = UIUtilities::imageOrientation(position);
  auto image = wholeFrameImage(pixelBuffer, visionImage.orientation);
  detectFaces(visionImage, image, static_cast<double>(pixelBuffer->width()),
              static_cast<double>(pixelBuffer->height()));
}

void LivenessCheck::detectFaces(const facedetection::VisionImage& visionImage,
                                const std::shared_ptr<uikit::UIImage>& image, double width, double height) {
  facedetection::FaceDetectorOptions options;
  options.landmarkMode = facedetection::FaceDetectorLandmarkMode::none;
  options.contourMode = facedetection::FaceDetectorContourMode::none;
  options.classificationMode = facedetection::FaceDetectorClassificationMode::all;
  options.performanceMode = facedetection::FaceDetectorPerformanceMode::accurate;
  options.isTrackingEnabled = true;
  auto detector = facedetection::FaceDetector::faceDetector(options);

  std::vector<facedetection::Face> faces;
  // The detector gives whatever its backend throws as a FaceDetectionError, so nothing else can
  // leave this queue's block.
  try {
    faces = detector->results(visionImage);
  } catch (const facedetection::FaceDetectionError& error) {
    print("Failed to detect faces with error: " + error.localizedDescription() + ".");
    refreshPreview();
    return;
  }
  refreshPreview();
  if (faces.empty()) {
    print("On-Device face detector returned no results.");
    return;
  }
  dispatch::mainQueue()->sync([self = shared_from_this(), &faces, height, width, &image] {
    self->processFaces(faces, height, width, image);
  });
}

void LivenessCheck::processFaces(const std::vector<facedetection::Face>& faces, double height, double width,
                                 const std::shared_ptr<uikit::UIImage>& image) {
  for (const auto& face : faces) {
    if (!isEnableDetecting_) continue;
    if (face.trackingID) {
      if (faceID_ == -1) faceID_ = *face.trackingID;
      if (faceID_ != *face.trackingID) {
        faceChanged();
        return;
      }
    }
    if (captureImage_) captureSelfieIfReady(face, image, height, width);

    bool passed = false;
    const auto challenge = currentChallenge_.type;
    switch (challenge) {
      case Challenge::TurnLeft: passed = detectHeadTurn(challenge, face, -5.0, -30.0, width); break;
      case Challenge::TurnRight: passed = detectHeadTurn(challenge, face, 5.0, 30.0, width); break;
      case Challenge::LookUp: passed = detectHeadTilt(challenge, face, 5.0, 30.0, width); break;
      case Challenge::LookDown: passed = detectHeadTilt(challenge, face, 0.0, -15.0, width); break;
      case Challenge::Smile: passed = detectSmile(face, height, width); break;
      case Challenge::Blink: passed = detectBlink(face, height, width); break;
      case Challenge::None:
      case Challenge::Done: continue;
    }
    if (passed) {
      challengeResult_.set(rawValue(challenge), true);
      challengePassed(true);
    }
  }
}

void LivenessCheck::faceChanged() {
  if (onChallengeChanged) onChallengeChanged(currentChallenge_.type, Error::FaceChanged);
  updateChallengeView(currentChallenge_.type, Error::FaceChanged);
  if (timeoutTimer_) timeoutTimer_->invalidate();
  isTimeoutTimerStarted_ = false;
  resetChallenges();
  pauseThen(pauseAfterFaceChange, [](LivenessCheck& check) { check.nextChallenge(); });
}

void LivenessCheck::captureSelfieIfReady(const facedetection::Face& face,
                                         const std::shared_ptr<uikit::UIImage>& image, double height,
                                         double width) {
  const auto& box = face.frame;
  // The box's height is compared with the frame's width and its width with the frame's height:
  // the box is in the turned picture's pixels, the frame size is the buffer's.
  const bool qualifies = box.origin.x >= 0 && box.origin.y >= 0 &&
                         box.origin.x + box.size.height <= width &&
                         box.origin.y + box.size.width <= height &&
                         face.leftEyeOpenProbability.value_or(0.0) >= 0.8 &&
                         face.rightEyeOpenProbability.value_or(0.0) >= 0.8 &&
                         face.smilingProbability.value_or(0.0) <= 0.8 && face.headEulerAngleX <= 5.0 &&
                         face.headEulerAngleY <= 5.0;
  if (!qualifies) return;
  captureImage_ = false;
  selfieImage_ = image;
}

}  // namespace ovra
