// Internal: turns a camera picture into a frame in the sensor layout (see AVCaptureDevice.hpp).
#pragma once

#include <opencv2/core.hpp>

#include "platform/avfoundation/FrameSource.hpp"

namespace avfoundation {

// `picture` is 8-bit BGR or BGRA, upright as the camera sees it. Gives a BGRA buffer of
// `format.width` x `format.height`: the picture cropped to the portrait aspect around its centre,
// scaled, mirrored and turned 90 degrees counter-clockwise. Null for an empty picture or format.
coremedia::CVImageBufferRef sensorLayoutFrame(const cv::Mat& picture, const CaptureFormat& format);

}  // namespace avfoundation
