#include "platform/avfoundation/SensorLayout.hpp"

#include <cmath>
#include <opencv2/imgproc.hpp>

namespace avfoundation {

namespace {

// The largest centred part of a width x height picture with the aspect viewWidth:viewHeight.
cv::Rect centredCrop(int width, int height, int viewWidth, int viewHeight) {
  const double aspect = double(viewWidth) / viewHeight;
  int cropWidth = width;
  int cropHeight = height;
  if (width > height * aspect) {
    cropWidth = std::max(1, int(std::lround(height * aspect)));
  } else {
    cropHeight = std::max(1, int(std::lround(width / aspect)));
  }
  return {(width - cropWidth) / 2, (height - cropHeight) / 2, cropWidth, cropHeight};
}

}  // namespace

coremedia::CVImageBufferRef sensorLayoutFrame(const cv::Mat& picture, const CaptureFormat& format) {
  if (picture.empty() || format.width <= 0 || format.height <= 0) return nullptr;
  if (picture.depth() != CV_8U || (picture.channels() != 3 && picture.channels() != 4)) return nullptr;
  // Held upright, the phone's view is portrait: the sensor's height is the view's width.
  const int viewWidth = format.height;
  const int viewHeight = format.width;
  cv::Mat view;
  cv::resize(picture(centredCrop(picture.cols, picture.rows, viewWidth, viewHeight)), view,
             cv::Size(viewWidth, viewHeight), 0, 0, cv::INTER_AREA);
  // Mirroring left to right and then transposing is one turn counter-clockwise.
  cv::Mat sensor;
  cv::rotate(view, sensor, cv::ROTATE_90_COUNTERCLOCKWISE);

  auto buffer = coremedia::CVPixelBuffer::create(format.width, format.height);
  if (!buffer) return nullptr;
  buffer->lock(0);
  cv::Mat pixels(format.height, format.width, CV_8UC4, buffer->baseAddress(), buffer->bytesPerRow());
  if (sensor.channels() == 3) {
    cv::cvtColor(sensor, pixels, cv::COLOR_BGR2BGRA);
  } else {
    sensor.copyTo(pixels);
  }
  buffer->unlock(0);
  return buffer;
}

}  // namespace avfoundation
