#include "platform/facedetection/HeadPose.hpp"

#include <cmath>
#include <numbers>
#include <opencv2/calib3d.hpp>
#include <opencv2/core.hpp>
#include <vector>

namespace facedetection {

namespace {

double degrees(double radians) { return radians * 180.0 / std::numbers::pi; }

cv::Point2d point(foundation::CGPoint p) { return {p.x, p.y}; }

}  // namespace

const std::array<Point3, 6>& genericHeadModel() {
  static const std::array<Point3, 6> model{{
      {0.0, 0.0, 0.0},          // nose tip
      {0.0, 330.0, 65.0},       // chin
      {-225.0, -170.0, 135.0},  // outer corner of the eye on the picture's left
      {225.0, -170.0, 135.0},   // outer corner of the eye on the picture's right
      {-150.0, 150.0, 125.0},   // mouth corner on the picture's left
      {150.0, 150.0, 125.0},    // mouth corner on the picture's right
  }};
  return model;
}

std::optional<HeadPose> estimateHeadPose(const PoseLandmarks& landmarks, foundation::CGSize pictureSize) {
  if (pictureSize.width <= 0 || pictureSize.height <= 0) return std::nullopt;
  std::vector<cv::Point3d> modelPoints;
  for (const auto& p : genericHeadModel()) modelPoints.emplace_back(p.x, p.y, p.z);
  const std::vector<cv::Point2d> imagePoints{
      point(landmarks.noseTip),
      point(landmarks.chin),
      point(landmarks.pictureLeftEyeOuterCorner),
      point(landmarks.pictureRightEyeOuterCorner),
      point(landmarks.pictureLeftMouthCorner),
      point(landmarks.pictureRightMouthCorner),
  };
  const double focal = pictureSize.width;
  const cv::Point2d centre(pictureSize.width / 2, pictureSize.height / 2);
  const cv::Matx33d camera(focal, 0, centre.x, 0, focal, centre.y, 0, 0, 1);

  // Start from a head facing the camera at the distance its eye span suggests: the iterative
  // solver then settles on the facing solution instead of a mirrored one behind the camera.
  const cv::Point2d eyeSpan = imagePoints[3] - imagePoints[2];
  const double span = std::hypot(eyeSpan.x, eyeSpan.y);
  if (!(span > 0)) return std::nullopt;
  const double distance = focal * 450.0 / span;
  cv::Vec3d rotation(0, 0, 0);
  cv::Vec3d translation((imagePoints[0].x - centre.x) * distance / focal,
                        (imagePoints[0].y - centre.y) * distance / focal, distance);
  if (!cv::solvePnP(modelPoints, imagePoints, camera, cv::noArray(), rotation, translation, true,
                    cv::SOLVEPNP_ITERATIVE)) {
    return std::nullopt;
  }
  cv::Matx33d matrix;
  cv::Rodrigues(rotation, matrix);
  // Where the nose points, in camera axes: the model's -z (towards the camera) turned by the fit.
  const cv::Vec3d facing(-matrix(0, 2), -matrix(1, 2), -matrix(2, 2));
  // Angles are measured from the line of sight, so that a face looking into the camera reads 0
  // wherever it is in the picture: the angles of the camera-to-head line are added back.
  HeadPose pose;
  pose.yaw = degrees(std::atan2(facing[0], -facing[2]) + std::atan2(translation[0], translation[2]));
  pose.pitch = degrees(std::atan2(-facing[1], std::hypot(facing[0], facing[2])) +
                       std::atan2(-translation[1], std::hypot(translation[0], translation[2])));
  if (!std::isfinite(pose.yaw) || !std::isfinite(pose.pitch)) return std::nullopt;
  return pose;
}

}  // namespace facedetection
