// The liveness check's own cost per camera frame: from the capture output's delegate call to the
// end of the main-thread processing (the whole-frame image, the preview refresh and the face's
// processing by the active challenge's detector, with both synchronous hops to the main thread).
// A detector that reports one fixed face makes detection cost nothing; a second run uses the real
// detector on a portrait, giving the frames per second the check processes. One frame lasts 33 ms
// at 30 frames per second: the budget to compare with.
//
// The benchmarks run on a thread of their own, the camera's queue as it were, while the main thread
// runs the main run loop (bench/support/OffTheMainThreadMain.cpp). Run with standard output sent to
// /dev/null: the check prints each frame's angle line, as it does in a real check.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "ovra_ios_sdk/liveness/LivenessCheck.hpp"
#include "ovra_ios_sdk/liveness/internal/LivenessCheckInternals.hpp"
#include "platform/coremedia/CMSampleBuffer.hpp"
#include "platform/dispatch/Dispatch.hpp"
#include "platform/facedetection/FaceDetector.hpp"
#include "platform/facedetection/RealFaceDetection.hpp"
#include "tests/ovra_ios_sdk/liveness/PortraitFrame.hpp"

namespace {

class OneFace : public facedetection::FaceDetectionBackend {
 public:
  std::vector<facedetection::Face> detect(const facedetection::VisionImage&,
                                          const facedetection::FaceDetectorOptions&) override {
    facedetection::Face face;
    face.frame = {{40, 40}, {120, 120}};
    face.trackingID = 1;
    face.headEulerAngleY = 12.0;    // between the thresholds of a right turn: a sample every other frame
    face.smilingProbability = 0.9;  // the selfie gate keeps looking
    face.leftEyeOpenProbability = face.rightEyeOpenProbability = 0.95;
    return {face};
  }
};

std::shared_ptr<const coremedia::CMSampleBuffer> sampleOf(int width, int height) {
  auto pixels = coremedia::CVPixelBuffer::create(width, height);
  return std::make_shared<const coremedia::CMSampleBuffer>(coremedia::CMTimeMake(0, 30), pixels);
}

// The portrait in the middle of a grey frame, in the front sensor's layout.
std::shared_ptr<const coremedia::CMSampleBuffer> portraitSample() {
  return std::make_shared<const coremedia::CMSampleBuffer>(coremedia::CMTimeMake(0, 30),
                                                           livenesstest::portraitFrame(LIVENESS_PORTRAIT));
}

void runFrames(benchmark::State& state, const std::shared_ptr<const coremedia::CMSampleBuffer>& sample,
               std::shared_ptr<facedetection::FaceDetectionBackend> backend) {
  facedetection::setFaceDetectionBackend(std::move(backend));
  std::shared_ptr<ovra::LivenessCheck> check;
  dispatch::mainQueue()->sync([&] {
    check = ovra::LivenessCheck::make();
    ovra::LivenessCheckInternals::setCurrentChallenge(*check, ovra::LivenessCheck::Challenge::TurnRight);
    ovra::LivenessCheckInternals::enableDetecting(*check);
    ovra::LivenessCheckInternals::armSelfieCapture(*check);
  });
  for (auto _ : state) check->captureOutput(nullptr, sample, nullptr);
  state.counters["frames_per_second"] =
      benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
  dispatch::mainQueue()->sync([&] { check.reset(); });
  facedetection::setFaceDetectionBackend(nullptr);
}

void BM_FrameWithScriptedFace(benchmark::State& state) {
  runFrames(state, sampleOf(int(state.range(0)), int(state.range(1))), std::make_shared<OneFace>());
}
BENCHMARK(BM_FrameWithScriptedFace)
    ->Args({480, 360})
    ->Args({1280, 720})
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);

void BM_FrameWithRealDetector(benchmark::State& state) {
  runFrames(state, portraitSample(), std::make_shared<facedetection::RealFaceDetection>());
}
// At least three seconds of real detection; one frame in CI's smoke run (OVRA_BENCHMARK_SMOKE set).
void measuredLong(benchmark::internal::Benchmark* benchmark) {
  if (std::getenv("OVRA_BENCHMARK_SMOKE") == nullptr) benchmark->MinTime(3.0);
}
BENCHMARK(BM_FrameWithRealDetector)->UseRealTime()->Unit(benchmark::kMillisecond)->Apply(measuredLong);

}  // namespace
