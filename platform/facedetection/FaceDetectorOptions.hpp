// The settings of a face detector. A plain value: copy it freely between threads.
#pragma once

namespace facedetection {

// Whether the detector locates landmarks (eyes, nose, mouth) of each face.
enum class FaceDetectorLandmarkMode { none, all };
// Whether the detector traces contours of each face.
enum class FaceDetectorContourMode { none, all };
// Whether the detector rates each face as smiling and its eyes as open; with `none` a face carries
// no probabilities.
enum class FaceDetectorClassificationMode { none, all };
// `fast` looks at the picture as it is; `accurate` may look at an enlarged copy to find faces that
// are small for the picture, and takes longer.
enum class FaceDetectorPerformanceMode { fast, accurate };

struct FaceDetectorOptions {
  FaceDetectorLandmarkMode landmarkMode = FaceDetectorLandmarkMode::none;
  FaceDetectorContourMode contourMode = FaceDetectorContourMode::none;
  FaceDetectorClassificationMode classificationMode = FaceDetectorClassificationMode::none;
  FaceDetectorPerformanceMode performanceMode = FaceDetectorPerformanceMode::fast;
  // With tracking, each face carries an identifier that stays the same while the face stays in view.
  bool isTrackingEnabled = false;
  // The smallest face to report, as the width of the face's box over the width of the upright
  // picture (0.0-1.0).
  double minFaceSize = 0.1;

  bool operator==(const FaceDetectorOptions&) const = default;
};

}  // namespace facedetection
