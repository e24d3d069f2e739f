/*
 * Computes eye and mouth ratios from distances between landmarks and maps them linearly onto
 * probabilities between 0.0 and 1.0.
 */
#include "platform/facedetection/FaceMeasures.hpp"

#include <algorithm>
#include <cmath>

namespace facedetection {

namespace {

double distance(foundation::CGPoint a, foundation::CGPoint b) { return std::hypot(a.x - b.x, a.y - b.y); }

// 0.0 at `low`, 1.0 at `high`, straight in between, clamped outside.
double ramp(double value, double low, double high) {
  // Example with eyeClosedRatio 0.19 and eyeOpenRatio 0.25: a ratio of 0.22 gives (0.22 - 0.19) /
  // 0.06 = 0.5.
  return std::clamp((value - low) / (high - low), 0.0, 1.0);
}

}  // namespace

double eyeAspectRatio(const FaceLandmarks& landmarks, bool pictureRight) {
  // Corners at 0 and 3; upper lid 1, 2; lower lid 5, 4 below them.
  const auto* eye = &landmarks[pictureRight ? 42 : 36];
  const double width = distance(eye[0], eye[3]);
  // A zero or NaN width reads as a shut eye (ratio 0) instead of dividing by zero.
  if (!(width > 0)) return 0;
  return (distance(eye[1], eye[5]) + distance(eye[2], eye[4])) / (2 * width);
}

double eyeOpenProbability(double eyeAspectRatio) {
  return ramp(eyeAspectRatio, eyeClosedRatio, eyeOpenRatio);
}

EyeOpenProbabilities eyeOpenProbabilities(const FaceLandmarks& landmarks, bool mirroredPicture) {
  // Unmirrored, the person's left eye shows on the picture's right, so `left` measures
  // pictureRight = true.
  return {eyeOpenProbability(eyeAspectRatio(landmarks, !mirroredPicture)),
          eyeOpenProbability(eyeAspectRatio(landmarks, mirroredPicture))};
}

double mouthWidthRatio(const FaceLandmarks& landmarks) {
  const double eyeSpan = distance(landmarks[36], landmarks[45]);
  // A zero or NaN eye span gives ratio 0, which reads as not smiling.
  if (!(eyeSpan > 0)) return 0;
  return distance(landmarks[48], landmarks[54]) / eyeSpan;
}

double smilingProbability(double mouthWidthRatio) {
  return ramp(mouthWidthRatio, smileRestRatio, smileFullRatio);
}

}  // namespace facedetection
