// Milliseconds per camera frame for the real face detector, fast and accurate, at 480 x 360 and
// 1280 x 720, next to dlib's bare face finder plus 68-point landmarks on the same pixels (already
// grey and upright, as the detector would make them). The frames show the astronaut portrait's head
// (about a fifth of the frame's height). "fps" is the frames per second one thread sustains.
#include <benchmark/benchmark.h>
#include <dlib/image_processing.h>
#include <dlib/image_processing/frontal_face_detector.h>
#include <dlib/opencv.h>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <stdexcept>

#include "platform/facedetection/RealFaceDetection.hpp"

namespace {

using facedetection::FaceDetectorPerformanceMode;

cv::Mat frameOfSize(int width, int height) {
  cv::Mat head = cv::imread(FACE_PICTURES_DIR "/astronaut-head.jpg", cv::IMREAD_COLOR);
  if (head.empty()) throw std::runtime_error("the astronaut picture is missing");
  const double scale = height / 360.0;
  cv::resize(head, head, {}, scale, scale, cv::INTER_LINEAR);
  cv::Mat frame(height, width, CV_8UC3, cv::Scalar(128, 128, 128));
  head.copyTo(frame(cv::Rect((width - head.cols) / 2, (height - head.rows) / 2, head.cols, head.rows)));
  return frame;
}

facedetection::VisionImage visionImageOf(const cv::Mat& frame) {
  cv::Mat bgra;
  cv::cvtColor(frame, bgra, cv::COLOR_BGR2BGRA);
  auto buffer = coremedia::CVPixelBuffer::create(bgra.cols, bgra.rows, bgra.step,
                                                 std::vector<std::uint8_t>(bgra.datastart, bgra.dataend));
  return facedetection::VisionImage(
      std::make_shared<const coremedia::CMSampleBuffer>(coremedia::CMTimeMake(0, 30), buffer));
}

void reportRate(benchmark::State& state, std::size_t faces) {
  state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["faces"] = double(faces);
}

void BM_RealDetector(benchmark::State& state) {
  const cv::Mat frame = frameOfSize(int(state.range(0)), int(state.range(1)));
  const auto image = visionImageOf(frame);
  facedetection::FaceDetectorOptions options;
  options.classificationMode = facedetection::FaceDetectorClassificationMode::all;
  options.isTrackingEnabled = true;
  options.performanceMode =
      state.range(2) ? FaceDetectorPerformanceMode::accurate : FaceDetectorPerformanceMode::fast;
  static facedetection::RealFaceDetection backend;
  std::size_t faces = backend.detect(image, options).size();  // loads the model outside the timing
  for (auto _ : state) {
    faces = backend.detect(image, options).size();
    benchmark::DoNotOptimize(faces);
  }
  reportRate(state, faces);
}

void BM_BareDlib(benchmark::State& state) {
  const cv::Mat frame = frameOfSize(int(state.range(0)), int(state.range(1)));
  cv::Mat gray;
  cv::cvtColor(frame, gray, cv::COLOR_BGR2GRAY);
  dlib::array2d<unsigned char> pixels;
  dlib::assign_image(pixels, dlib::cv_image<unsigned char>(gray));
  // Enlarged once, as dlib's examples do for faces below 80 pixels, when the accurate run does.
  const bool enlarge = state.range(2) && 0.1 * frame.cols < 80;
  if (enlarge) dlib::pyramid_up(pixels);
  static dlib::frontal_face_detector finder = dlib::get_frontal_face_detector();
  static dlib::shape_predictor landmarks = [] {
    dlib::shape_predictor model;
    dlib::deserialize(facedetection::RealFaceDetection::defaultLandmarkModelPath) >> model;
    return model;
  }();
  std::size_t faces = 0;
  for (auto _ : state) {
    const auto boxes = finder(pixels);
    for (const auto& box : boxes) benchmark::DoNotOptimize(landmarks(pixels, box));
    faces = boxes.size();
  }
  reportRate(state, faces);
}

// Bare and real side by side for each frame size and mode (width, height, accurate), so that both
// of a pair run under the same load.
#define FRAME_CASE(width, height, accurate)                                               \
  BENCHMARK(BM_BareDlib)->Args({width, height, accurate})->Unit(benchmark::kMillisecond); \
  BENCHMARK(BM_RealDetector)->Args({width, height, accurate})->Unit(benchmark::kMillisecond)
FRAME_CASE(480, 360, 0);
FRAME_CASE(480, 360, 1);
FRAME_CASE(1280, 720, 0);
FRAME_CASE(1280, 720, 1);

}  // namespace

BENCHMARK_MAIN();
