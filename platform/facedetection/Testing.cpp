/*
 * Hands tests a copy of the scripted backend's call record, taken under that backend's mutex so
 * that detections running meanwhile cannot disturb it.
 */
#include "platform/facedetection/Testing.hpp"

#include <mutex>

namespace facedetection {

std::vector<ScriptedFaceDetection::Call> recordedCalls(const ScriptedFaceDetection& backend) {
  std::lock_guard guard(backend.mutex_);
  return backend.calls_;
}

namespace testing {

std::vector<DetectionCall> calls(const ScriptedFaceDetection& backend) { return recordedCalls(backend); }

}  // namespace testing
}  // namespace facedetection
