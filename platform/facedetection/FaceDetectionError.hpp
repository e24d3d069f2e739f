// The failure of a detection, with a text for people.
#pragma once

#include <exception>
#include <string>

#include "platform/foundation/Error.hpp"

namespace facedetection {

inline constexpr const char* faceDetectionErrorDomain = "facedetection";

enum class FaceDetectionErrorCode : long {
  // The image has no pixels to look at: no sample buffer, or one without a pixel buffer.
  invalidImage = 1,
  // The model that measures faces could not be loaded.
  modelUnavailable = 2,
  // A scripted detector was told to fail this frame.
  scripted = 3,
  // The backend failed with an error of its own (a library's, a host backend's); the description
  // is that error's text, or "unknown error" when it carried none.
  backendFailed = 4,
};

class FaceDetectionError : public std::exception {
 public:
  FaceDetectionError(FaceDetectionErrorCode code, std::string localizedDescription);

  const foundation::Error& error() const { return error_; }
  FaceDetectionErrorCode code() const { return static_cast<FaceDetectionErrorCode>(error_.code); }
  const std::string& localizedDescription() const { return error_.localizedDescription; }
  const char* what() const noexcept override { return error_.localizedDescription.c_str(); }

 private:
  foundation::Error error_;
};

}  // namespace facedetection
