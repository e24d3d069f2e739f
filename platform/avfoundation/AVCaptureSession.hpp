// A capture session: joins one camera input to one video data output and runs the feed between them.
//
// Configuration. Between beginConfiguration() and the matching commitConfiguration() (calls nest;
// only the outermost commit counts) changes of preset, inputs and outputs are staged: inputs(),
// outputs(), sessionPreset() and the can... checks see them at once, but capture keeps to the last
// committed configuration, and while a configuration is open nothing is delivered at all. A change
// made outside a configuration takes effect at once. A session takes one input and one video data
// output: canAddInput/canAddOutput are false for a second one, and for an output that belongs to
// another session. Adding what cannot be added, or committing without a begin, stops the process
// with a "Fatal error: " line (programming errors).
//
// Running. startRunning()/stopRunning() may be called on any thread or queue. The session delivers
// frames while it runs, no configuration is open, and the committed configuration has an input and
// an output; a running session without them delivers nothing. stopRunning() returns once no further
// frame will be delivered: frames captured or queued for the delegate are discarded, and a delegate
// call under way has returned, except when stopRunning() is called on the delegate queue or on the
// main thread (where the delegate may be waiting for the main queue): then it does not wait, and
// that call is the last.
//
// Every operation is safe from any thread.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/avfoundation/AVCaptureDeviceInput.hpp"
#include "platform/avfoundation/AVCaptureVideoDataOutput.hpp"

namespace avfoundation {

using AVCaptureSessionPreset = std::string_view;
// 480x360 frames (sensor layout).
inline constexpr AVCaptureSessionPreset AVCaptureSessionPresetMedium = "AVCaptureSessionPresetMedium";
// 1280x720 frames (sensor layout); the default.
inline constexpr AVCaptureSessionPreset AVCaptureSessionPresetHigh = "AVCaptureSessionPresetHigh";

// The frame size of a preset, in the sensor's landscape layout; 0x0 for an unknown preset.
CaptureFormat captureFormat(AVCaptureSessionPreset preset);

struct DeliveryGate;

class AVCaptureSession : public std::enable_shared_from_this<AVCaptureSession> {
 public:
  static std::shared_ptr<AVCaptureSession> create();
  ~AVCaptureSession();

  void beginConfiguration();
  void commitConfiguration();

  AVCaptureSessionPreset sessionPreset() const;
  bool canSetSessionPreset(AVCaptureSessionPreset preset) const;
  // An unknown preset stops the process.
  void setSessionPreset(AVCaptureSessionPreset preset);

  std::vector<std::shared_ptr<AVCaptureDeviceInput>> inputs() const;
  bool canAddInput(const std::shared_ptr<AVCaptureDeviceInput>& input) const;
  void addInput(const std::shared_ptr<AVCaptureDeviceInput>& input);
  // Removing an input the session does not hold does nothing.
  void removeInput(const std::shared_ptr<AVCaptureDeviceInput>& input);

  std::vector<std::shared_ptr<AVCaptureVideoDataOutput>> outputs() const;
  bool canAddOutput(const std::shared_ptr<AVCaptureVideoDataOutput>& output) const;
  void addOutput(const std::shared_ptr<AVCaptureVideoDataOutput>& output);

  void startRunning();
  void stopRunning();
  bool isRunning() const;

 private:
  struct Passkey {};

 public:
  explicit AVCaptureSession(Passkey);

 private:
  struct Configuration {
    std::string preset{AVCaptureSessionPresetHigh};
    std::vector<std::shared_ptr<AVCaptureDeviceInput>> inputs;
    std::shared_ptr<AVCaptureVideoDataOutput> output;
  };
  struct Feed {
    std::shared_ptr<AVCaptureDeviceInput> input;
    std::shared_ptr<AVCaptureVideoDataOutput> output;
    CaptureFormat format;
    std::uint64_t subscription = 0;
    bool operator==(const Feed& other) const {
      return input == other.input && output == other.output && format == other.format;
    }
  };

  // Takes the staged configuration as committed when no configuration is open.
  void applyIfNotConfiguringLocked();
  // Starts, ends or moves the feed so that it matches the running state and committed configuration.
  void updateFeedLocked();
  void updateConnectionLocked();
  FrameHandler frameHandler(std::uint64_t generation, const Feed& feed) const;

  mutable std::mutex mutex_;
  Configuration staged_;
  Configuration committed_;
  int configurationDepth_ = 0;
  bool running_ = false;
  Feed feed_;
  std::shared_ptr<AVCaptureConnection> connection_;
  const std::shared_ptr<DeliveryGate> gate_;
};

}  // namespace avfoundation
