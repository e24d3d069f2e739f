// A camera frame handed to a face detector, with the orientation in which its pixels are shown
// upright. A plain value that shares the frame; copy it freely between threads.
#pragma once

#include <utility>

#include "platform/coremedia/CMSampleBuffer.hpp"
#include "platform/uikit/UIImageOrientation.hpp"

namespace facedetection {

struct VisionImage {
  explicit VisionImage(coremedia::CMSampleBufferRef sampleBuffer) : sampleBuffer(std::move(sampleBuffer)) {}

  // The frame; a detector reads its pixel buffer (32-bit BGRA) under a read-only lock.
  coremedia::CMSampleBufferRef sampleBuffer;
  // How the stored pixels turn into the upright picture in which faces are looked for and reported.
  uikit::UIImageOrientation orientation = uikit::UIImageOrientation::up;
};

}  // namespace facedetection
