// The capture session's own cost per frame, next to a plain copy of the same frames; and the video
// file camera's decode rate, next to OpenCV's decoding alone. Rates are frames per second
// (items_per_second).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>
#include <vector>

#include "platform/avfoundation/AVCaptureSession.hpp"
#include "platform/avfoundation/SyntheticCamera.hpp"
#include "platform/avfoundation/VideoCameras.hpp"
#include "platform/dispatch/Testing.hpp"

namespace {

using namespace avfoundation;

constexpr int kBatch = 100;
constexpr int kPoolSize = 8;
constexpr int kClipFrames = 60;

class CountingDelegate : public AVCaptureVideoDataOutputSampleBufferDelegate {
 public:
  void captureOutput(const std::shared_ptr<AVCaptureVideoDataOutput>&, const coremedia::CMSampleBufferRef&,
                     const std::shared_ptr<AVCaptureConnection>&) override {
    std::lock_guard lock(mutex_);
    ++count_;
    if (count_ >= target_) reached_.notify_all();
  }
  void waitFor(long target) {
    std::unique_lock lock(mutex_);
    target_ = target;
    reached_.wait(lock, [&] { return count_ >= target_; });
  }
  long count() {
    std::lock_guard lock(mutex_);
    return count_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable reached_;
  long count_ = 0;
  long target_ = 0;
};

struct Capture {
  Capture(const std::shared_ptr<AVCaptureDevice>& device, AVCaptureSessionPreset preset,
          bool discardsLateFrames) {
    AVCaptureDevice::connect(device);
    output->setAlwaysDiscardsLateVideoFrames(discardsLateFrames);
    output->setSampleBufferDelegate(delegate, dispatch::makeSerialQueue("bench.video-output"));
    session->setSessionPreset(preset);
    session->addOutput(output);
    session->addInput(AVCaptureDeviceInput::create(device));
    this->device = device;
  }
  ~Capture() {
    session->stopRunning();
    AVCaptureDevice::disconnect(device);
  }

  std::shared_ptr<AVCaptureDevice> device;
  std::shared_ptr<AVCaptureSession> session = AVCaptureSession::create();
  std::shared_ptr<AVCaptureVideoDataOutput> output = AVCaptureVideoDataOutput::create();
  std::shared_ptr<CountingDelegate> delegate = std::make_shared<CountingDelegate>();
};

AVCaptureSessionPreset presetOf(const benchmark::State& state) {
  return state.range(0) == 480 ? AVCaptureSessionPresetMedium : AVCaptureSessionPresetHigh;
}

std::vector<coremedia::CVImageBufferRef> framePool(CaptureFormat format) {
  std::vector<coremedia::CVImageBufferRef> pool;
  for (int index = 0; index < kPoolSize; ++index)
    pool.push_back(coremedia::CVPixelBuffer::create(format.width, format.height));
  return pool;
}

// Frames from the synthetic camera to a delegate that does nothing, `batch` at a time before
// waiting for the delegate to have taken them all. Late frames are kept.
void deliverInBatches(benchmark::State& state, int batch) {
  const auto preset = presetOf(state);
  const auto pool = framePool(captureFormat(preset));
  Capture capture(SyntheticCamera::makeDevice("bench", AVCaptureDevice::Position::front), preset, false);
  auto camera = SyntheticCamera::of(capture.device);
  capture.session->startRunning();
  long sent = 0;
  for (auto _ : state) {
    for (int index = 0; index < batch; ++index) camera->deliverFrame(pool[++sent % kPoolSize]);
    capture.delegate->waitFor(sent);
  }
  state.SetItemsProcessed(state.iterations() * batch);
}

// Batches of frames, every frame queued.
void BM_SessionDelivers(benchmark::State& state) { deliverInBatches(state, kBatch); }
BENCHMARK(BM_SessionDelivers)->Arg(480)->Arg(1280)->Unit(benchmark::kMicrosecond)->UseRealTime();

// One frame at a time, as the liveness check takes them: deliver, then wait for the delegate. (Late
// frames are kept: the next frame may be sent while the delegate is still returning.)
void BM_SessionDeliversOneAtATime(benchmark::State& state) { deliverInBatches(state, 1); }
BENCHMARK(BM_SessionDeliversOneAtATime)->Arg(480)->Arg(1280)->Unit(benchmark::kMicrosecond)->UseRealTime();

// Anchor: a plain loop that copies the same frames.
void BM_CopyFrames(benchmark::State& state) {
  const auto format = captureFormat(presetOf(state));
  const auto pool = framePool(format);
  auto target = coremedia::CVPixelBuffer::create(format.width, format.height);
  target->lock(0);
  long copied = 0;
  for (auto _ : state) {
    for (int index = 0; index < kBatch; ++index) {
      auto& source = pool[++copied % kPoolSize];
      source->lock(coremedia::kCVPixelBufferLock_ReadOnly);
      std::memcpy(target->baseAddress(), source->baseAddress(), source->dataSize());
      source->unlock(coremedia::kCVPixelBufferLock_ReadOnly);
    }
    benchmark::ClobberMemory();
  }
  target->unlock(0);
  state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_CopyFrames)->Arg(480)->Arg(1280)->Unit(benchmark::kMicrosecond)->UseRealTime();

// A 640x480 MJPG clip, as a webcam gives pictures, written once.
const std::string& clipPath() {
  static const std::string path = [] {
    char directory[] = "/tmp/capture-bench-XXXXXX";
    if (::mkdtemp(directory) == nullptr) std::abort();
    std::string file = std::string(directory) + "/clip.avi";
    cv::VideoWriter writer(file, cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), 30, cv::Size(640, 480));
    cv::Mat picture(480, 640, CV_8UC3);
    for (int index = 0; index < kClipFrames; ++index) {
      cv::randu(picture, cv::Scalar::all(0), cv::Scalar::all(255));
      cv::circle(picture, {320, 240}, 100 + index, cv::Scalar(40, 90, 200), cv::FILLED);
      writer.write(picture);
    }
    std::atexit([] { std::filesystem::remove_all(std::filesystem::path(path).parent_path()); });
    return file;
  }();
  return path;
}

// The video file camera through a session: decode, crop, scale, turn, BGRA. The virtual clock is
// moved past the clip's end at once, so the frames come as fast as they are decoded.
void BM_VideoFileCamera(benchmark::State& state) {
  const auto preset = presetOf(state);
  dispatch::testing::VirtualClock clock;
  Capture capture(makeVideoFileCamera(clipPath()), preset, false);
  long expected = 0;
  for (auto _ : state) {
    capture.session->startRunning();
    // The run's clock starts with its first frame; move it only after that.
    capture.delegate->waitFor(expected + 1);
    clock.advanceBy(std::chrono::seconds(10));
    expected += kClipFrames;
    capture.delegate->waitFor(expected);
    capture.session->stopRunning();
  }
  state.SetItemsProcessed(state.iterations() * kClipFrames);
}
BENCHMARK(BM_VideoFileCamera)->Arg(480)->Arg(1280)->Unit(benchmark::kMillisecond)->UseRealTime();

// Anchor: OpenCV decoding the same clip, nothing else.
void BM_DecodeOnly(benchmark::State& state) {
  cv::Mat picture;
  for (auto _ : state) {
    cv::VideoCapture capture(clipPath(), cv::CAP_FFMPEG);
    while (capture.read(picture)) benchmark::DoNotOptimize(picture.data);
  }
  state.SetItemsProcessed(state.iterations() * kClipFrames);
}
BENCHMARK(BM_DecodeOnly)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
