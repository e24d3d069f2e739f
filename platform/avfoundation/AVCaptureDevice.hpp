// Capture devices (cameras) and their discovery.
//
// Camera geometry. Every device delivers frames as a phone's front sensor does: landscape buffers of
// the session preset's size (480x360 for AVCaptureSessionPresetMedium, 1280x720 for
// AVCaptureSessionPresetHigh) that hold the camera picture of a phone held upright (portrait). The
// webcam and the video file turn their picture into that layout: the picture is cropped to the
// portrait aspect (height:width of the buffer) around its centre, scaled, mirrored left to right and
// turned 90 degrees counter-clockwise. Shown with the `leftMirrored` orientation (the transposed
// buffer), a frame is the camera picture upright and mirrored, as a selfie view shows it: the top
// left corner of the webcam's picture appears at the top right of the view. Buffer column x of row
// y holds the view's pixel at column y of row x. The synthetic camera delivers its buffers as given.
//
// Devices. A device is a name, a type, a position and a frame source. Discovery lists the connected
// devices in the order they were connected. On this platform no device is connected until the host
// (or a test) connects one: the webcam, a video file played as a camera, or the synthetic camera.
// Disconnecting a device makes it gone: no longer listed, new inputs fail with
// AVError::Code::deviceNotConnected, and running sessions get no more frames from it.
//
// Every operation is safe from any thread.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/avfoundation/AVCaptureDevicePosition.hpp"
#include "platform/avfoundation/FrameSource.hpp"

namespace avfoundation {

using AVCaptureDeviceType = std::string_view;
inline constexpr AVCaptureDeviceType AVCaptureDeviceTypeBuiltInWideAngleCamera =
    "AVCaptureDeviceTypeBuiltInWideAngleCamera";
inline constexpr AVCaptureDeviceType AVCaptureDeviceTypeExternal = "AVCaptureDeviceTypeExternal";

using AVMediaType = std::string_view;
inline constexpr AVMediaType AVMediaTypeVideo = "vide";
inline constexpr AVMediaType AVMediaTypeAudio = "soun";

class AVCaptureSession;

class AVCaptureDevice : public std::enable_shared_from_this<AVCaptureDevice> {
 public:
  using Position = AVCaptureDevicePosition;

  // A video device (not yet connected). `source` must not be null.
  static std::shared_ptr<AVCaptureDevice> create(std::string uniqueID, std::string localizedName,
                                                 AVCaptureDeviceType deviceType, Position position,
                                                 std::shared_ptr<FrameSource> source);

  // Makes the device discoverable, after those connected before it. Connecting it again does nothing.
  static void connect(const std::shared_ptr<AVCaptureDevice>& device);
  // Makes the device gone (see above). Disconnecting a device not connected does nothing.
  static void disconnect(const std::shared_ptr<AVCaptureDevice>& device);
  // The connected devices, in connection order.
  static std::vector<std::shared_ptr<AVCaptureDevice>> connectedDevices();

  const std::string& uniqueID() const { return uniqueID_; }
  const std::string& localizedName() const { return localizedName_; }
  AVCaptureDeviceType deviceType() const { return deviceType_; }
  Position position() const { return position_; }
  bool hasMediaType(AVMediaType mediaType) const { return mediaType == AVMediaTypeVideo; }
  bool isConnected() const;
  const std::shared_ptr<FrameSource>& source() const { return source_; }

  // Lists the connected devices of the given types and media type at `position` (`unspecified`
  // matches every position), in connection order, at the moment `devices()` is called.
  class DiscoverySession {
   public:
    DiscoverySession(std::vector<AVCaptureDeviceType> deviceTypes, AVMediaType mediaType, Position position);
    std::vector<std::shared_ptr<AVCaptureDevice>> devices() const;

   private:
    std::vector<std::string> deviceTypes_;
    std::string mediaType_;
    Position position_;
  };

 private:
  struct Passkey {};
  friend class AVCaptureSession;

  using SubscriptionId = std::uint64_t;
  // Sessions running on this device share its one feed; the first subscriber's format is the feed's.
  // Gives 0 when the device is gone (nothing will be fed).
  SubscriptionId subscribe(const CaptureFormat& format, FrameHandler handler);
  void unsubscribe(SubscriptionId id);
  void distribute(const coremedia::CVImageBufferRef& frame);
  void endFeed();

 public:
  AVCaptureDevice(Passkey, std::string uniqueID, std::string localizedName, AVCaptureDeviceType deviceType,
                  Position position, std::shared_ptr<FrameSource> source);

 private:
  const std::string uniqueID_;
  const std::string localizedName_;
  const std::string deviceType_;
  const Position position_;
  const std::shared_ptr<FrameSource> source_;

  // Held across a change of the feed (start or stop of the source), so that changes keep their order.
  std::mutex feedMutex_;
  // Guards the fields below; never held while calling the source or a handler.
  mutable std::mutex mutex_;
  bool connected_ = false;
  SubscriptionId nextSubscription_ = 1;
  std::vector<std::pair<SubscriptionId, FrameHandler>> subscribers_;
};

// The platform's default text form of a position, as string interpolation gives it: the type's
// name, "AVCaptureDevicePosition", whatever the value.
std::string describe(AVCaptureDevice::Position position);

}  // namespace avfoundation
