#include "platform/facedetection/FaceDetector.hpp"

#include <mutex>
#include <utility>

#include "platform/facedetection/RealFaceDetection.hpp"
#include "platform/foundation/Precondition.hpp"

namespace facedetection {

namespace {

std::mutex backendMutex;
std::shared_ptr<FaceDetectionBackend> chosenBackend;

std::shared_ptr<FaceDetectionBackend> realBackend() {
  // One for the process, so that tracking holds across detectors and the model loads once.
  static const auto backend = std::make_shared<RealFaceDetection>();
  return backend;
}

}  // namespace

void setFaceDetectionBackend(std::shared_ptr<FaceDetectionBackend> backend) {
  std::lock_guard guard(backendMutex);
  chosenBackend = std::move(backend);
}

std::shared_ptr<FaceDetectionBackend> faceDetectionBackend() {
  {
    std::lock_guard guard(backendMutex);
    if (chosenBackend) return chosenBackend;
  }
  return realBackend();
}

std::shared_ptr<FaceDetector> FaceDetector::faceDetector(const FaceDetectorOptions& options) {
  return std::make_shared<FaceDetector>(faceDetectionBackend(), options);
}

FaceDetector::FaceDetector(std::shared_ptr<FaceDetectionBackend> backend, const FaceDetectorOptions& options)
    : backend_(std::move(backend)), options_(options) {
  foundation::precondition(backend_ != nullptr, "FaceDetector needs a backend");
}

std::vector<Face> FaceDetector::results(const VisionImage& image) const {
  // Callers run on a queue that cannot let an exception out; a backend may be a host's own, or
  // fail inside a library, with any exception at all.
  try {
    return backend_->detect(image, options_);
  } catch (const FaceDetectionError&) {
    throw;
  } catch (const std::exception& error) {
    // what() of a broken exception class may be null.
    const char* text = error.what();
    throw FaceDetectionError(FaceDetectionErrorCode::backendFailed, text ? text : "unknown error");
  } catch (...) {
    throw FaceDetectionError(FaceDetectionErrorCode::backendFailed, "unknown error");
  }
}

}  // namespace facedetection
