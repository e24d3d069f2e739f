/*
 * Answers detections from scripts stored per presentation time and per call order, both guarded by
 * one mutex. detect records each call before it looks for a script, and copies the script while
 * holding the lock. It raises the scripted error, or passes the faces through the options, only
 * after the lock is released, so a caller that is slow or throws never holds it.
 */
#include "platform/facedetection/ScriptedFaceDetection.hpp"

#include <numeric>

#include "platform/facedetection/FaceOptions.hpp"

namespace facedetection {

// Divides both parts by their greatest common divisor: value 2 at timescale 60 gives (1, 30), the
// same key as value 1 at timescale 30.
ScriptedFaceDetection::TimeKey ScriptedFaceDetection::keyOf(coremedia::CMTime time) {
  const std::int64_t divisor = std::gcd(time.value, std::int64_t{time.timescale});
  return {time.value / divisor, time.timescale / divisor};
}

void ScriptedFaceDetection::scriptFrame(coremedia::CMTime time, FrameScript script) {
  std::lock_guard guard(mutex_);
  byTime_[keyOf(time)] = std::move(script);
}

void ScriptedFaceDetection::scriptFrame(std::size_t order, FrameScript script) {
  std::lock_guard guard(mutex_);
  byOrder_[order] = std::move(script);
}

std::vector<Face> ScriptedFaceDetection::detect(const VisionImage& image,
                                                const FaceDetectorOptions& options) {
  Call call{std::nullopt, 0, image.orientation, options};
  if (image.sampleBuffer && image.sampleBuffer->presentationTimeStamp().isValid()) {
    call.presentationTime = image.sampleBuffer->presentationTimeStamp();
  }
  FrameScript script;
  {
    std::lock_guard guard(mutex_);
    // The order is the number of calls before this one, failing calls included.
    call.order = calls_.size();
    calls_.push_back(call);
    auto byTime = call.presentationTime ? byTime_.find(keyOf(*call.presentationTime)) : byTime_.end();
    if (byTime != byTime_.end()) {
      script = byTime->second;
    } else if (auto byOrder = byOrder_.find(call.order); byOrder != byOrder_.end()) {
      script = byOrder->second;
    }
  }
  if (script.errorDescription) {
    throw FaceDetectionError(FaceDetectionErrorCode::scripted, *script.errorDescription);
  }
  for (auto& face : script.faces) applyOptions(face, options);
  return std::move(script.faces);
}

}  // namespace facedetection
