/*
 * Stores the code and text in a foundation::Error under the facedetection domain, the enum's value
 * as its code.
 */
#include "platform/facedetection/FaceDetectionError.hpp"

#include <utility>

namespace facedetection {

FaceDetectionError::FaceDetectionError(FaceDetectionErrorCode code, std::string localizedDescription)
    : error_{faceDetectionErrorDomain, static_cast<long>(code), std::move(localizedDescription)} {}

}  // namespace facedetection
