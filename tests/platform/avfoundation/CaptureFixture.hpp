// Shared pieces of the capture tests: a delegate that records (and can hold) frames, and devices that
// are disconnected again when the test ends.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/avfoundation/AVCaptureDevice.hpp"
#include "platform/avfoundation/AVCaptureSession.hpp"
#include "platform/avfoundation/SyntheticCamera.hpp"
#include "platform/avfoundation/Testing.hpp"
#include "platform/dispatch/Dispatch.hpp"

namespace avfoundation::testing {

inline void PrintTo(const FrameCounts& counts, std::ostream* out) {
  *out << "{delivered " << counts.delivered << ", dropped " << counts.dropped << "}";
}

}  // namespace avfoundation::testing

namespace avfoundation::capturetest {

class RecordingDelegate : public AVCaptureVideoDataOutputSampleBufferDelegate {
 public:
  void captureOutput(const std::shared_ptr<AVCaptureVideoDataOutput>&,
                     const coremedia::CMSampleBufferRef& sampleBuffer,
                     const std::shared_ptr<AVCaptureConnection>& connection) override {
    std::function<void()> onFrame;
    {
      std::unique_lock lock(mutex_);
      frames_.push_back(sampleBuffer);
      connections_.push_back(connection);
      ++entered_;
      changed_.notify_all();
      changed_.wait(lock, [this] { return !holding_; });
      onFrame = onFrame_;
    }
    if (onFrame) onFrame();
  }

  // Makes every call wait inside the delegate until release().
  void hold() {
    std::lock_guard lock(mutex_);
    holding_ = true;
  }
  void release() {
    std::lock_guard lock(mutex_);
    holding_ = false;
    changed_.notify_all();
  }
  // Runs after each frame is recorded, still inside the delegate call.
  void setOnFrame(std::function<void()> onFrame) {
    std::lock_guard lock(mutex_);
    onFrame_ = std::move(onFrame);
  }
  // Waits (real time, generously) until `count` calls have begun.
  bool waitForCalls(std::size_t count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(30), [&] { return entered_ >= count; });
  }
  std::vector<coremedia::CMSampleBufferRef> frames() const {
    std::lock_guard lock(mutex_);
    return frames_;
  }
  std::vector<std::shared_ptr<AVCaptureConnection>> connections() const {
    std::lock_guard lock(mutex_);
    return connections_;
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool holding_ = false;
  std::size_t entered_ = 0;
  std::function<void()> onFrame_;
  std::vector<coremedia::CMSampleBufferRef> frames_;
  std::vector<std::shared_ptr<AVCaptureConnection>> connections_;
};

// Connects devices for one test and disconnects them when it ends.
class ConnectedDevices {
 public:
  ~ConnectedDevices() {
    for (const auto& device : devices_) AVCaptureDevice::disconnect(device);
  }
  std::shared_ptr<AVCaptureDevice> connect(std::shared_ptr<AVCaptureDevice> device) {
    AVCaptureDevice::connect(device);
    devices_.push_back(device);
    return device;
  }
  std::shared_ptr<AVCaptureDevice> connectSynthetic(const std::string& uniqueID,
                                                    AVCaptureDevice::Position position) {
    return connect(SyntheticCamera::makeDevice(uniqueID, position));
  }

 private:
  std::vector<std::shared_ptr<AVCaptureDevice>> devices_;
};

// A distinct small frame; its address tells frames apart.
inline coremedia::CVImageBufferRef smallFrame() { return coremedia::CVPixelBuffer::create(4, 3); }

// A session configured as the liveness check configures it: medium preset, one BGRA output with late
// frames discarded and the delegate on its own queue, one input of `device`.
struct ConfiguredSession {
  explicit ConfiguredSession(const std::shared_ptr<AVCaptureDevice>& device) {
    session->beginConfiguration();
    session->setSessionPreset(AVCaptureSessionPresetMedium);
    output->setVideoSettings({{kCVPixelBufferPixelFormatTypeKey, coremedia::kCVPixelFormatType_32BGRA}});
    output->setAlwaysDiscardsLateVideoFrames(true);
    output->setSampleBufferDelegate(delegate, delegateQueue);
    session->addOutput(output);
    session->addInput(AVCaptureDeviceInput::create(device));
    session->commitConfiguration();
  }
  // Waits until every frame queued for the delegate has been handled.
  void drainDelegateQueue() const {
    delegateQueue->sync([] {});
  }

  std::shared_ptr<AVCaptureSession> session = AVCaptureSession::create();
  std::shared_ptr<AVCaptureVideoDataOutput> output = AVCaptureVideoDataOutput::create();
  std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
  std::shared_ptr<dispatch::Queue> delegateQueue = dispatch::makeSerialQueue("test.video-output");
};

}  // namespace avfoundation::capturetest
