// The real face detector: finds faces in the frame's pixels and measures them.
//
// - The frame is turned upright by its orientation; faces are looked for in the upright picture,
//   and their boxes are given in its pixels. Faces narrower than the options' minimum face size are
//   not reported. In accurate mode a picture whose smallest wanted face is below the finder's
//   window is looked at once more at twice its size; fast mode never enlarges.
// - Faces are found by a HOG (histogram of oriented gradients) face finder and measured through 68
//   landmarks (the iBUG 300-W layout) from a landmark model file.
// - Pitch and yaw come from fitting a generic 3D face to six landmarks (perspective-n-point, with a
//   pinhole camera whose focal length is the picture's width). Signs as in Face.hpp.
// - Eye-open and smiling probabilities come from the landmarks' shapes; the mappings and their
//   constants are described in FaceMeasures.hpp.
// - With tracking on, a face keeps its identifier while its box overlaps its box of the previous
//   frame (intersection over union at least 0.3), and through up to ten frames in which it is
//   missed; a face that appears gets a new one (FaceTracker.hpp). The tracking state belongs to
//   this object, so detectors made for each frame share it.
//
// The landmark model (about 100 MB) is loaded on the first detection, once per process for each
// path, whichever thread asks first; detections that come meanwhile wait for that load. A model that
// cannot be loaded fails the detection with FaceDetectionError (code `modelUnavailable`), naming the
// path; the next detection tries again. Detections from several threads are safe; the face finder
// serves them one at a time.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/facedetection/FaceDetector.hpp"

namespace facedetection {

class RealFaceDetection : public FaceDetectionBackend {
 public:
  // Where Debian's libdlib-data installs the 68-point landmark model.
  static constexpr const char* defaultLandmarkModelPath =
      "/usr/share/dlib/shape_predictor_68_face_landmarks.dat";

  explicit RealFaceDetection(std::string landmarkModelPath = defaultLandmarkModelPath);
  ~RealFaceDetection() override;
  RealFaceDetection(const RealFaceDetection&) = delete;
  RealFaceDetection& operator=(const RealFaceDetection&) = delete;

  // Throws FaceDetectionError for an image without pixels (code `invalidImage`) or an unusable
  // landmark model (code `modelUnavailable`).
  std::vector<Face> detect(const VisionImage& image, const FaceDetectorOptions& options) override;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace facedetection
