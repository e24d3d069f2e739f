// The camera's image work per frame, each beside its floor measured in the same run:
// - the selfie JPEG (a 640 x 480 frame at quality 0.9) beside a bare libjpeg-turbo compression of
//   the same pixels with the same settings;
// - a pixel buffer made into an image, through Core Image (the preview) and through a bitmap
//   context over the locked bytes (the whole-frame image), beside a memcpy of the same bytes.
#include <benchmark/benchmark.h>
#include <turbojpeg.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "ovra_ios_sdk/liveness/UIUtilities.hpp"
#include "platform/coregraphics/CGContext.hpp"
#include "platform/coremedia/CVPixelBuffer.hpp"
#include "platform/uikit/UIImage.hpp"

namespace {

using namespace coregraphics;
constexpr CGBitmapInfo kBGRA = kCGBitmapByteOrder32Little | kCGImageAlphaPremultipliedFirst;

// A frame with smooth shading and some grain, so the encoder has real work, as with a face.
std::vector<std::uint8_t> frameBytes(int width, int height) {
  std::vector<std::uint8_t> bytes(std::size_t(width) * std::size_t(height) * 4);
  std::uint32_t noise = 12345;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      noise = noise * 1103515245 + 12345;
      std::uint8_t* p = bytes.data() + (std::size_t(y) * std::size_t(width) + std::size_t(x)) * 4;
      p[0] = std::uint8_t(x * 255 / width + (noise >> 28));
      p[1] = std::uint8_t(y * 255 / height + (noise >> 27 & 7));
      p[2] = std::uint8_t((x + y) * 127 / (width + height) + 64);
      p[3] = 255;
    }
  }
  return bytes;
}

coremedia::CVPixelBufferRef frameBuffer(int width, int height) {
  return coremedia::CVPixelBuffer::create(width, height, std::size_t(width) * 4, frameBytes(width, height));
}

// The whole-frame image as the frame handler makes it: a bitmap context over the locked bytes.
std::shared_ptr<uikit::UIImage> wholeFrameImage(const coremedia::CVPixelBufferRef& buffer) {
  coremedia::CVPixelBufferLockBaseAddress(buffer, coremedia::kCVPixelBufferLock_ReadOnly);
  const auto context = CGBitmapContextCreate(coremedia::CVPixelBufferGetBaseAddress(buffer),
                                             std::size_t(buffer->width()), std::size_t(buffer->height()), 8,
                                             buffer->bytesPerRow(), CGColorSpaceCreateDeviceRGB(), kBGRA);
  auto image = CGBitmapContextCreateImage(context);
  coremedia::CVPixelBufferUnlockBaseAddress(buffer, coremedia::kCVPixelBufferLock_ReadOnly);
  return uikit::UIImage::create(std::move(image), 1.0, uikit::UIImageOrientation::leftMirrored);
}

void BM_SelfieJpeg(benchmark::State& state) {
  const auto image = wholeFrameImage(frameBuffer(640, 480));
  for (auto _ : state) {
    auto jpeg = uikit::UIImageJPEGRepresentation(image, 0.9);
    benchmark::DoNotOptimize(jpeg->data());
  }
}
BENCHMARK(BM_SelfieJpeg)->Unit(benchmark::kMicrosecond);

void BM_BareTurboJpeg(benchmark::State& state) {
  const auto bytes = frameBytes(640, 480);
  tjhandle encoder = tjInitCompress();
  for (auto _ : state) {
    unsigned char* output = nullptr;
    unsigned long size = 0;
    tjCompress2(encoder, bytes.data(), 640, 640 * 4, 480, TJPF_BGRX, &output, &size, TJSAMP_420, 90, 0);
    benchmark::DoNotOptimize(output);
    tjFree(output);
  }
  tjDestroy(encoder);
}
BENCHMARK(BM_BareTurboJpeg)->Unit(benchmark::kMicrosecond);

void BM_MakeImageThroughCoreImage(benchmark::State& state) {
  const auto buffer = frameBuffer(int(state.range(0)), int(state.range(1)));
  for (auto _ : state) {
    auto image = ovra::UIUtilities::makeImage(buffer, uikit::UIImageOrientation::leftMirrored);
    benchmark::DoNotOptimize(image.get());
  }
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(buffer->dataSize()));
}
BENCHMARK(BM_MakeImageThroughCoreImage)->Args({480, 360})->Args({1280, 720})->Unit(benchmark::kMicrosecond);

void BM_WholeFrameImage(benchmark::State& state) {
  const auto buffer = frameBuffer(int(state.range(0)), int(state.range(1)));
  for (auto _ : state) {
    auto image = wholeFrameImage(buffer);
    benchmark::DoNotOptimize(image.get());
  }
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(buffer->dataSize()));
}
BENCHMARK(BM_WholeFrameImage)->Args({480, 360})->Args({1280, 720})->Unit(benchmark::kMicrosecond);

void BM_MemcpyOfTheFrame(benchmark::State& state) {
  const auto bytes = frameBytes(int(state.range(0)), int(state.range(1)));
  for (auto _ : state) {
    // A fresh destination each time, as each image gets its own pixels.
    std::vector<std::uint8_t> copy(bytes.size());
    std::memcpy(copy.data(), bytes.data(), bytes.size());
    benchmark::DoNotOptimize(copy.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(bytes.size()));
}
BENCHMARK(BM_MemcpyOfTheFrame)->Args({480, 360})->Args({1280, 720})->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
