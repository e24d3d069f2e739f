#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "platform/facedetection/HeadPose.hpp"

using namespace facedetection;

namespace {

double radians(double degrees) { return degrees * std::numbers::pi / 180; }

// The generic head turned by `yaw` and `pitch` from looking into the camera, at `distance` along
// the line through the picture point `at`, seen by a pinhole camera of focal length `focal`.
PoseLandmarks project(double yaw, double pitch, foundation::CGPoint at, foundation::CGSize picture,
                      double focal, double distance) {
  const double cx = picture.width / 2, cy = picture.height / 2;
  // The line of sight to the head, and the head's position on it.
  const double lx = (at.x - cx) / focal, ly = (at.y - cy) / focal;
  const double norm = std::sqrt(lx * lx + ly * ly + 1);
  const double tx = lx / norm * distance, ty = ly / norm * distance, tz = 1 / norm * distance;
  // Turn the head to look back along the line of sight, then by the asked angles: yaw about the
  // vertical, pitch about the horizontal (positive pitch raises the nose, towards -y). A head right
  // of the centre looks into the camera when turned left by the sight line's angle.
  const double sightYaw = std::atan2(tx, tz), sightPitch = std::atan2(-ty, std::hypot(tx, tz));
  const double a = radians(yaw) - sightYaw, b = radians(pitch) - sightPitch;
  auto turn = [&](const Point3& p) {
    // Pitch first (about x), then yaw (about y); with a = b = 0 the head faces the camera (-z).
    const double y1 = p.y * std::cos(b) + p.z * std::sin(b);
    const double z1 = -p.y * std::sin(b) + p.z * std::cos(b);
    const double x2 = p.x * std::cos(a) - z1 * std::sin(a);
    const double z2 = p.x * std::sin(a) + z1 * std::cos(a);
    return Point3{x2 + tx, y1 + ty, z2 + tz};
  };
  auto image = [&](const Point3& p) {
    const Point3 q = turn(p);
    return foundation::CGPoint{cx + focal * q.x / q.z, cy + focal * q.y / q.z};
  };
  const auto& model = genericHeadModel();
  return {image(model[0]), image(model[1]), image(model[2]),
          image(model[3]), image(model[4]), image(model[5])};
}

}  // namespace

TEST(HeadPose, RecoversTurnsAndTiltsWithTheirSigns) {
  const foundation::CGSize picture{640, 480};
  struct Case {
    double yaw, pitch;
    foundation::CGPoint at;
  };
  const Case cases[] = {
      {0, 0, {320, 240}},   {25, 0, {320, 240}},   {-25, 0, {320, 240}},  {0, 20, {320, 240}},
      {0, -20, {320, 240}}, {35, -15, {320, 240}}, {-40, 10, {320, 240}}, {0, 0, {120, 100}},
      {0, 0, {560, 420}},   {-30, 0, {500, 150}},  // away from the centre
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << "yaw " << c.yaw << " pitch " << c.pitch << " at " << c.at.x << "," << c.at.y);
    const PoseLandmarks landmarks = project(c.yaw, c.pitch, c.at, picture, picture.width, 4000);
    const auto pose = estimateHeadPose(landmarks, picture);
    ASSERT_TRUE(pose.has_value());
    EXPECT_NEAR(pose->yaw, c.yaw, 1.0);
    EXPECT_NEAR(pose->pitch, c.pitch, 1.0);
    // The signs as the picture shows them: a head turned towards the picture's right has its nose
    // right of the middle between its eyes; a raised head has its nose closer to the eye line.
    const double eyesMiddle =
        (landmarks.pictureLeftEyeOuterCorner.x + landmarks.pictureRightEyeOuterCorner.x) / 2;
    if (c.yaw > 0) {
      EXPECT_GT(landmarks.noseTip.x, eyesMiddle);
    } else if (c.yaw < 0) {
      EXPECT_LT(landmarks.noseTip.x, eyesMiddle);
    }
  }
}

TEST(HeadPose, DegenerateLandmarksGiveNoPose) {
  const PoseLandmarks collapsed{};  // every point at the origin
  EXPECT_FALSE(estimateHeadPose(collapsed, {640, 480}).has_value());
  const PoseLandmarks frontal =
      PoseLandmarks{{320, 240}, {320, 300}, {280, 220}, {360, 220}, {300, 270}, {340, 270}};
  EXPECT_FALSE(estimateHeadPose(frontal, {0, 0}).has_value());
}
