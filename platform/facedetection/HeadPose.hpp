// Pitch and yaw of a head from six landmarks of one face in an upright picture.
#pragma once

#include <array>
#include <optional>

#include "platform/foundation/Geometry.hpp"

namespace facedetection {

// The six landmarks the pose is fitted to, as the picture shows them.
struct PoseLandmarks {
  foundation::CGPoint noseTip;
  foundation::CGPoint chin;
  foundation::CGPoint pictureLeftEyeOuterCorner;
  foundation::CGPoint pictureRightEyeOuterCorner;
  foundation::CGPoint pictureLeftMouthCorner;
  foundation::CGPoint pictureRightMouthCorner;
};

struct Point3 {
  double x = 0, y = 0, z = 0;
};

// A generic 3D head (arbitrary units; the eye corners are 450 apart) in the order of
// PoseLandmarks, seen by a camera looking along +z: x to the picture's right, y down, z away from
// the camera, nose tip at the origin. These are the widely used average-face positions of the six
// points, with y and z pointing the camera's way.
const std::array<Point3, 6>& genericHeadModel();

// Angles of the head from looking straight into the camera.
struct HeadPose {
  double pitch = 0;  // degrees, positive looking up (towards the picture's top)
  double yaw = 0;    // degrees, positive turned towards the picture's right
};

// Fits the generic head to the landmarks with a pinhole camera whose focal length is the picture's
// width and whose centre is the picture's centre. Absent when no fit is found.
std::optional<HeadPose> estimateHeadPose(const PoseLandmarks& landmarks, foundation::CGSize pictureSize);

}  // namespace facedetection
