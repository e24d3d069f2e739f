/*
 * Builds the test pictures and frames for the face detection tests. Pictures are decoded into
 * 3-channel BGR cv::Mat with libjpeg-turbo or libpng; a file that cannot be read or decoded throws
 * runtime_error naming its path. frameOf converts such a picture to BGRA and wraps its bytes in a
 * pixel buffer inside a sample buffer. onCanvas pastes a picture onto a grey background so tests
 * can place a face anywhere in a frame.
 */
#include "FaceFixtures.hpp"

#include <png.h>
#include <turbojpeg.h>

#include <fstream>
#include <iterator>
#include <opencv2/imgproc.hpp>
#include <stdexcept>

namespace facefixtures {

namespace {

// Pictures are decoded with libjpeg-turbo and libpng directly: OpenCV's reader also tries GDAL,
// whose locks ThreadSanitizer cannot see into.
std::vector<unsigned char> readFile(const std::string& path) {
  // A file that fails to open yields no bytes, so it hits the same empty check as an empty file.
  std::ifstream file(path, std::ios::binary);
  std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  if (bytes.empty()) throw std::runtime_error("cannot read the test picture " + path);
  return bytes;
}

cv::Mat decodeJpeg(const std::string& path) {
  auto bytes = readFile(path);
  tjhandle decoder = tjInitDecompress();
  int width = 0, height = 0, subsampling = 0, colorspace = 0;
  cv::Mat picture;
  if (tjDecompressHeader3(decoder, bytes.data(), bytes.size(), &width, &height, &subsampling, &colorspace) ==
      0) {
    picture.create(height, width, CV_8UC3);
    // picture.step is passed as the row pitch, so rows are written straight into the Mat. A failed
    // decode releases the Mat, which the empty check then turns into an exception.
    if (tjDecompress2(decoder, bytes.data(), bytes.size(), picture.data, width, int(picture.step), height,
                      TJPF_BGR, 0) != 0) {
      picture.release();
    }
  }
  // The handle is destroyed on both paths, before any throw.
  tjDestroy(decoder);
  if (picture.empty()) throw std::runtime_error("cannot decode the test picture " + path);
  return picture;
}

cv::Mat decodePng(const std::string& path) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  cv::Mat picture;
  if (png_image_begin_read_from_file(&image, path.c_str())) {
    // libpng converts whatever the file holds into 3-byte BGR, matching CV_8UC3 and the JPEG path.
    image.format = PNG_FORMAT_BGR;
    picture.create(int(image.height), int(image.width), CV_8UC3);
    if (!png_image_finish_read(&image, nullptr, picture.data, int(picture.step), nullptr)) picture.release();
  }
  // Frees libpng's reading state after both success and failure.
  png_image_free(&image);
  if (picture.empty()) throw std::runtime_error("cannot decode the test picture " + path);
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

cv::Mat astronautHead() { return decodeJpeg(FACE_PICTURES_DIR "/astronaut-head.jpg"); }

cv::Mat astronautWhole() { return decodePng("/usr/lib/python3/dist-packages/skimage/data/astronaut.png"); }

facedetection::VisionImage frameOf(const cv::Mat& stored, uikit::UIImageOrientation orientation,
                                   int frameNumber) {
  cv::Mat bgra;
  cv::cvtColor(stored, bgra, cv::COLOR_BGR2BGRA);
  // Copies from datastart to dataend, which includes any row padding, and that is why the buffer
  // is given bgra.step as its pitch.
  std::vector<std::uint8_t> bytes(bgra.datastart, bgra.dataend);
  auto buffer = coremedia::CVPixelBuffer::create(bgra.cols, bgra.rows, bgra.step, std::move(bytes));
  facedetection::VisionImage image(
      std::make_shared<const coremedia::CMSampleBuffer>(coremedia::CMTimeMake(frameNumber, 30), buffer));
  image.orientation = orientation;
  return image;
}

cv::Mat onCanvas(const cv::Mat& picture, cv::Size canvas, int x, int y) {
  cv::Mat result(canvas, picture.type(), cv::Scalar(128, 128, 128));
  // The ROI throws unless the picture at (x, y) fits inside the canvas.
  picture.copyTo(result(cv::Rect(x, y, picture.cols, picture.rows)));
  return result;
}

}  // namespace facefixtures
