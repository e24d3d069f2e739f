#include "FaceFixtures.hpp"

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <stdexcept>

namespace facefixtures {

namespace {

cv::Mat read(const std::string& path) {
  cv::Mat picture = cv::imread(path, cv::IMREAD_COLOR);
  if (picture.empty()) throw std::runtime_error("cannot read the test picture " + path);
  return picture;
}

}  // namespace

facedetection::FaceDetectorOptions livenessOptions() {
  facedetection::FaceDetectorOptions options;
  options.classificationMode = facedetection::FaceDetectorClassificationMode::all;
  options.performanceMode = facedetection::FaceDetectorPerformanceMode::accurate;
  options.isTrackingEnabled = true;
  return options;
}

cv::Mat astronautHead() { return read(FACE_PICTURES_DIR "/astronaut-head.jpg"); }

cv::Mat astronautWhole() { return read("/usr/lib/python3/dist-packages/skimage/data/astronaut.png"); }

facedetection::VisionImage frameOf(const cv::Mat& stored, uikit::UIImageOrientation orientation,
                                   int frameNumber) {
  cv::Mat bgra;
  cv::cvtColor(stored, bgra, cv::COLOR_BGR2BGRA);
  std::vector<std::uint8_t> bytes(bgra.datastart, bgra.dataend);
  auto buffer = coremedia::CVPixelBuffer::create(bgra.cols, bgra.rows, bgra.step, std::move(bytes));
  facedetection::VisionImage image(
      std::make_shared<const coremedia::CMSampleBuffer>(coremedia::CMTimeMake(frameNumber, 30), buffer));
  image.orientation = orientation;
  return image;
}

cv::Mat onCanvas(const cv::Mat& picture, cv::Size canvas, int x, int y) {
  cv::Mat result(canvas, picture.type(), cv::Scalar(128, 128, 128));
  picture.copyTo(result(cv::Rect(x, y, picture.cols, picture.rows)));
  return result;
}

}  // namespace facefixtures
