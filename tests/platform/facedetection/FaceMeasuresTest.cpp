/*
 * Tests the eye and mouth measures on landmarks built by face(). It covers the eye aspect ratio
 * and its mapping to an open probability, which picture eye counts as which of the person's eyes
 * with and without mirroring, and the mouth width over the eye span mapped to a smiling
 * probability.
 */
#include <gtest/gtest.h>

#include "platform/facedetection/FaceMeasures.hpp"

using namespace facedetection;

namespace {

// A face whose eyes are 30 wide with lids `leftHeight` and `rightHeight` apart (picture left and
// right), outer eye corners 100 apart, and a mouth `mouthWidth` wide.
FaceLandmarks face(double leftHeight, double rightHeight, double mouthWidth) {
  FaceLandmarks landmarks{};
  // The corners sit at first+0 and first+3 on y = 100, and each lid pair is height apart. So the
  // expected ratio is (height + height) / (2 × 30) = height / 30, and 9 gives 0.3.
  auto eye = [&](int first, double left, double height) {
    landmarks[first + 0] = {left, 100};
    landmarks[first + 1] = {left + 10, 100 - height / 2};
    landmarks[first + 2] = {left + 20, 100 - height / 2};
    landmarks[first + 3] = {left + 30, 100};
    landmarks[first + 4] = {left + 20, 100 + height / 2};
    landmarks[first + 5] = {left + 10, 100 + height / 2};
  };
  // The picture-left eye spans x 100–130 and the picture-right eye 170–200, so the outer corners
  // are 100 apart, and a 55-wide mouth gives 0.55.
  eye(36, 100, leftHeight);
  eye(42, 170, rightHeight);
  landmarks[48] = {150 - mouthWidth / 2, 180};
  landmarks[54] = {150 + mouthWidth / 2, 180};
  return landmarks;
}

}  // namespace

TEST(FaceMeasures, EyeOpennessComesFromTheAspectRatioOfEachEye) {
  const FaceLandmarks landmarks = face(9, 3, 55);
  EXPECT_DOUBLE_EQ(eyeAspectRatio(landmarks, false), 0.3);
  EXPECT_DOUBLE_EQ(eyeAspectRatio(landmarks, true), 0.1);
  struct Case {
    double ratio, probability;
  };
  // The table pins a linear ramp from 0.19 to 0.25: (0.238 − 0.19) / 0.06 = 0.8.
  const Case cases[] = {
      {0.0, 0.0}, {0.15, 0.0}, {0.19, 0.0}, {0.22, 0.5}, {0.238, 0.8}, {0.25, 1.0}, {0.35, 1.0},
  };
  for (const auto& c : cases) EXPECT_NEAR(eyeOpenProbability(c.ratio), c.probability, 1e-9) << c.ratio;
  // (0.2 − 0.19) / 0.06 ≈ 0.17, below 0.2.
  EXPECT_LT(eyeOpenProbability(0.2), 0.2) << "the usual blink threshold reads shut";
}

TEST(FaceMeasures, EyesAreThePersonsOwnInPlainAndMirroredPictures) {
  // The picture-left lids are 2 apart (ratio ≈ 0.07, shut) and the picture-right lids 9 apart
  // (0.3, open).
  const FaceLandmarks pictureLeftEyeShut = face(2, 9, 55);
  const auto plain = eyeOpenProbabilities(pictureLeftEyeShut, false);
  EXPECT_EQ(plain.left, 1.0) << "the person's left eye shows on the picture's right";
  EXPECT_EQ(plain.right, 0.0);
  const auto mirrored = eyeOpenProbabilities(pictureLeftEyeShut, true);
  EXPECT_EQ(mirrored.left, 0.0) << "a selfie view shows the person's left eye on the left";
  EXPECT_EQ(mirrored.right, 1.0);
}

TEST(FaceMeasures, SmilingComesFromTheMouthWidthOverTheEyeSpan) {
  EXPECT_DOUBLE_EQ(mouthWidthRatio(face(9, 9, 55)), 0.55);
  struct Case {
    double ratio, probability;
  };
  // A linear ramp from 0.58 to 0.70: (0.64 − 0.58) / 0.12 = 0.5.
  const Case cases[] = {{0.5, 0.0}, {0.58, 0.0}, {0.64, 0.5}, {0.70, 1.0}, {0.8, 1.0}};
  for (const auto& c : cases) EXPECT_NEAR(smilingProbability(c.ratio), c.probability, 1e-9) << c.ratio;
  // Every point is at the origin, and these zero spans are expected to give 0.
  EXPECT_EQ(mouthWidthRatio(FaceLandmarks{}), 0.0) << "a collapsed face";
  EXPECT_EQ(eyeAspectRatio(FaceLandmarks{}, false), 0.0);
}
