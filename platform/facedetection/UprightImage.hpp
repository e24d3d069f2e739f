// Turns a camera frame into the upright grey picture in which faces are looked for.
#pragma once

#include <opencv2/core/mat.hpp>

#include "platform/coremedia/CVPixelBuffer.hpp"
#include "platform/uikit/UIImageOrientation.hpp"

namespace facedetection {

// The buffer's pixels as 8-bit grey, turned as `orientation` says the stored pixels are shown. The
// buffer is locked read-only while it is read. An empty matrix for a null buffer.
cv::Mat uprightGray(const coremedia::CVPixelBufferRef& buffer, uikit::UIImageOrientation orientation);

// Turns a picture in place as `orientation` says stored pixels are shown.
void orientUpright(cv::Mat& picture, uikit::UIImageOrientation orientation);

}  // namespace facedetection
