// A camera whose frames the host or a test supplies, as a simulator's virtual camera: the frames are
// delivered as given (no scaling or turning, whatever the session preset), so they should already be
// in the sensor layout described in AVCaptureDevice.hpp. A null frame is delivered as a sample buffer
// without an image buffer. It is always available: creating an input from it never fails.
//
// Every operation is safe from any thread.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/avfoundation/AVCaptureDevice.hpp"

namespace avfoundation {

class FramePacer;

class SyntheticCamera : public FrameSource {
 public:
  static std::shared_ptr<SyntheticCamera> create();
  // A device over a new synthetic camera (built-in wide-angle type), not yet connected.
  static std::shared_ptr<AVCaptureDevice> makeDevice(std::string uniqueID,
                                                     AVCaptureDevice::Position position);
  // The synthetic camera behind a device made by makeDevice(); null for another device.
  static std::shared_ptr<SyntheticCamera> of(const std::shared_ptr<AVCaptureDevice>& device);

  // A frame of `format` that shows `uprightPicture` (a BGRA picture as a person sees it, such as a
  // decoded photograph) as the webcam shows its pictures: cropped to the portrait aspect around its
  // centre, scaled, and laid out as the sensor delivers it. Null for a null picture or an empty
  // format. The picture is locked read-only while it is read.
  static coremedia::CVImageBufferRef sensorFrame(const coremedia::CVImageBufferRef& uprightPicture,
                                                 const CaptureFormat& format);

  // Plays `frames` in order, over and over, one every 1/framesPerSecond seconds of the dispatch clock
  // (the virtual clock in tests) while a session captures from this camera; the first at once.
  // Replaces what played before. No frames, or a rate of zero or less, plays nothing.
  void play(std::vector<coremedia::CVImageBufferRef> frames, double framesPerSecond);

  // Hands one frame to the capturing sessions now, on the calling thread. Gives whether a session
  // was capturing (otherwise the frame is lost, as a camera's frame without a session).
  bool deliverFrame(coremedia::CVImageBufferRef frame);

  std::optional<AVError> check(const std::string& deviceName) override;
  void start(const CaptureFormat& format, FrameHandler handler) override;
  void stop() override;

  SyntheticCamera();
  ~SyntheticCamera() override;

 private:
  void restartPlayingLocked();

  std::mutex mutex_;
  std::vector<coremedia::CVImageBufferRef> frames_;
  double framesPerSecond_ = 0;
  FrameHandler handler_;  // set while capturing
  const std::unique_ptr<FramePacer> pacer_;
};

}  // namespace avfoundation
