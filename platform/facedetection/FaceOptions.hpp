// Shared by the backends: what the options leave out of a reported face.
#pragma once

#include "platform/facedetection/Face.hpp"
#include "platform/facedetection/FaceDetectorOptions.hpp"

namespace facedetection {

// Drops the tracking identifier when tracking is off and the probabilities when classification is.
inline void applyOptions(Face& face, const FaceDetectorOptions& options) {
  if (!options.isTrackingEnabled) face.trackingID.reset();
  if (options.classificationMode == FaceDetectorClassificationMode::none) {
    face.smilingProbability.reset();
    face.leftEyeOpenProbability.reset();
    face.rightEyeOpenProbability.reset();
  }
}

}  // namespace facedetection
