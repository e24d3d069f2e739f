// One face found in a picture. A plain value: copy it freely between threads.
#pragma once

#include <optional>

#include "platform/foundation/Geometry.hpp"

namespace facedetection {

struct Face {
  // The face's box in pixels of the upright picture: the picture as its orientation shows it (for a
  // turned picture, width and height are those of the turned one), origin at the top left. A face at
  // the picture's edge may have a box that reaches past it (a negative origin, say).
  foundation::CGRect frame;
  // Present when tracking is on: the same value for the same face from frame to frame.
  std::optional<int> trackingID;
  // Pitch in degrees: positive when the face looks up, towards the top of the upright picture;
  // negative when it looks down.
  double headEulerAngleX = 0;
  // Yaw in degrees: positive when the face turns towards the right side of the upright picture;
  // negative when it turns towards the left side. In a mirrored front-camera picture (a selfie
  // view), a person turning their head to their own left turns towards the picture's left: negative.
  double headEulerAngleY = 0;
  // Present when classification is on, each 0.0-1.0. "Left" and "right" are the person's own.
  std::optional<double> smilingProbability;
  std::optional<double> leftEyeOpenProbability;
  std::optional<double> rightEyeOpenProbability;

  bool operator==(const Face&) const = default;
};

}  // namespace facedetection
