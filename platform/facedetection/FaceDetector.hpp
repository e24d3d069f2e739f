// The on-device face detector: a detector is obtained for an options record and finds faces in one
// camera frame at a time, synchronously.
//
// The work is done by a backend that the host chooses once, before a check starts: the real one
// (the default; it finds and measures faces in the frame's pixels) or a scripted one (it reports
// what a script says, for tests and for hosts without a camera). Detectors are cheap and may be
// obtained for every frame: whatever lasts from frame to frame, such as the identifiers of tracked
// faces, lives in the backend, not in the detector.
#pragma once

#include <memory>
#include <vector>

#include "platform/facedetection/Face.hpp"
#include "platform/facedetection/FaceDetectionError.hpp"
#include "platform/facedetection/FaceDetectorOptions.hpp"
#include "platform/facedetection/VisionImage.hpp"

namespace facedetection {

// What actually looks at the frames. Implementations must accept calls from any thread; the SDK
// makes them from one serial queue.
class FaceDetectionBackend {
 public:
  virtual ~FaceDetectionBackend() = default;
  // The faces in the image, in the backend's order (possibly none), with the options applied.
  // Throws FaceDetectionError when the image cannot be looked at. Anything else it throws reaches
  // callers of FaceDetector::results() as a FaceDetectionError too (code `backendFailed`).
  virtual std::vector<Face> detect(const VisionImage& image, const FaceDetectorOptions& options) = 0;
};

// Makes `backend` serve every detector obtained from now on; null returns to the real detector.
// Detectors obtained earlier keep the backend they were obtained with. Safe from any thread.
void setFaceDetectionBackend(std::shared_ptr<FaceDetectionBackend> backend);
// The backend that serves new detectors: the host's choice, or the process's one real detector.
std::shared_ptr<FaceDetectionBackend> faceDetectionBackend();

class FaceDetector {
 public:
  // A detector with these options, served by the backend chosen now.
  static std::shared_ptr<FaceDetector> faceDetector(const FaceDetectorOptions& options);

  // A detector with these options served by `backend`, which must not be null (a null backend stops
  // the process with a "Fatal error: " line).
  FaceDetector(std::shared_ptr<FaceDetectionBackend> backend, const FaceDetectorOptions& options);

  const FaceDetectorOptions& options() const { return options_; }

  // The faces in the image (an empty list when there are none), or FaceDetectionError with a
  // localized description; never another exception: whatever else the backend throws becomes a
  // FaceDetectionError of code `backendFailed` carrying its text. Runs on the calling thread and
  // may take tens of milliseconds with the real backend: call it off the main thread. Safe to call
  // from several threads.
  std::vector<Face> results(const VisionImage& image) const;

 private:
  std::shared_ptr<FaceDetectionBackend> backend_;
  FaceDetectorOptions options_;
};

}  // namespace facedetection
