// Shared by the face detection tests: the options a liveness check uses, test pictures, and frames
// made from them.
#pragma once

#include <opencv2/core.hpp>
#include <string>

#include "platform/facedetection/FaceDetectorOptions.hpp"
#include "platform/facedetection/VisionImage.hpp"

namespace facefixtures {

// Finding faces is slow under the sanitizers: most picture tests run only in plain builds, and a few
// (the frontal face, model errors, detection from several threads) run under the sanitizers too.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool sanitizedBuild = true;
#else
inline constexpr bool sanitizedBuild = false;
#endif
#define SKIP_SLOW_UNDER_SANITIZERS() \
  if (facefixtures::sanitizedBuild) GTEST_SKIP() << "slow under the sanitizers; the plain build runs it"

// Classification, accurate mode and tracking, as the liveness check asks.
facedetection::FaceDetectorOptions livenessOptions();

// The head-and-shoulders crop of the astronaut portrait (BGR), 270 x 300.
cv::Mat astronautHead();
// The whole portrait, from Debian's python3-skimage.
cv::Mat astronautWhole();

// A frame whose pixel buffer holds `stored` (BGR) as BGRA, tagged with `orientation`.
facedetection::VisionImage frameOf(const cv::Mat& stored,
                                   uikit::UIImageOrientation orientation = uikit::UIImageOrientation::up,
                                   int frameNumber = 0);

// `picture` pasted onto a grey canvas of the given size with its top left at (x, y).
cv::Mat onCanvas(const cv::Mat& picture, cv::Size canvas, int x, int y);

}  // namespace facefixtures
