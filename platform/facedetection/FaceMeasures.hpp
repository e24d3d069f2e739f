// Expression measures of one face from its 68 landmarks (the iBUG 300-W layout: 36-41 and 42-47 the
// eyes on the picture's left and right, 48-67 the mouth), as probabilities 0.0-1.0.
//
// Eye open: the eye aspect ratio (Soukupova and Cech, "Real-Time Eye Blink Detection using Facial
// Landmarks", 2016): the two lid-to-lid heights over twice the corner-to-corner width. The paper
// measures about 0.25-0.35 for open eyes and takes 0.2 as the blink threshold; the 68-point model
// gives about 0.32-0.35 for the open eyes of our portrait test picture and below 0.15 for shut
// ones. The ratio maps linearly onto 0.0-1.0 between eyeClosedRatio and eyeOpenRatio: the paper's
// blink threshold 0.2 reads 0.17 (below 0.2, shut), 0.238 reads 0.8, and 0.25 or more reads 1.0.
//
// Smiling: the mouth's width over the distance between the outer eye corners. In adult faces the
// mouth is about 50 mm wide and the outer eye corners about 90 mm apart (facial anthropometry
// norms), a ratio near 0.55 at rest; a smile draws the corners apart by a fifth or more. The ratio
// maps linearly onto 0.0-1.0 between smileRestRatio and smileFullRatio; the smiling portrait test
// picture measures 0.73.
#pragma once

#include <array>

#include "platform/foundation/Geometry.hpp"

namespace facedetection {

using FaceLandmarks = std::array<foundation::CGPoint, 68>;

inline constexpr double eyeClosedRatio = 0.19;
inline constexpr double eyeOpenRatio = 0.25;
inline constexpr double smileRestRatio = 0.58;
inline constexpr double smileFullRatio = 0.70;

// The aspect ratio of the eye on the picture's left (false) or right (true).
double eyeAspectRatio(const FaceLandmarks& landmarks, bool pictureRight);
double eyeOpenProbability(double eyeAspectRatio);

// Eye-open probabilities of the person's own eyes. Their left eye shows on the picture's right,
// unless the picture is mirrored (a selfie view), where it shows on the picture's left.
struct EyeOpenProbabilities {
  double left = 0;
  double right = 0;
};
EyeOpenProbabilities eyeOpenProbabilities(const FaceLandmarks& landmarks, bool mirroredPicture);

double mouthWidthRatio(const FaceLandmarks& landmarks);
double smilingProbability(double mouthWidthRatio);

}  // namespace facedetection
