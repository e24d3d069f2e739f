/*
 * Keeps a process-wide list of connected devices in connection order, and runs each device's
 * single frame feed. connect and disconnect edit the list under its mutex and set or clear the
 * device's connected flag; discovery filters a copy of the list. Sessions join a feed through
 * subscribe and unsubscribe: the first subscriber starts the frame source, the last one leaving
 * stops it, and distribute hands each frame to every current handler. feedMutex_ orders the
 * source's starts and stops, while mutex_ guards the subscriber state and is released before the
 * source or a handler is called.
 */
#include "platform/avfoundation/AVCaptureDevice.hpp"

#include <algorithm>
#include <utility>

#include "platform/foundation/Precondition.hpp"

namespace avfoundation {

namespace {

struct Registry {
  std::mutex mutex;
  std::vector<std::shared_ptr<AVCaptureDevice>> devices;
};

Registry& registry() {
  static Registry* shared = new Registry;  // lives to the end of the process, past static destructors
  return *shared;
}

}  // namespace

std::shared_ptr<AVCaptureDevice> AVCaptureDevice::create(std::string uniqueID, std::string localizedName,
                                                         AVCaptureDeviceType deviceType, Position position,
                                                         std::shared_ptr<FrameSource> source) {
  foundation::precondition(source != nullptr, "AVCaptureDevice needs a frame source");
  return std::make_shared<AVCaptureDevice>(Passkey{}, std::move(uniqueID), std::move(localizedName),
                                           deviceType, position, std::move(source));
}

AVCaptureDevice::AVCaptureDevice(Passkey, std::string uniqueID, std::string localizedName,
                                 AVCaptureDeviceType deviceType, Position position,
                                 std::shared_ptr<FrameSource> source)
    : uniqueID_(std::move(uniqueID)),
      localizedName_(std::move(localizedName)),
      deviceType_(deviceType),
      position_(position),
      source_(std::move(source)) {}

void AVCaptureDevice::connect(const std::shared_ptr<AVCaptureDevice>& device) {
  foundation::precondition(device != nullptr, "connecting a null capture device");
  auto& shared = registry();
  std::lock_guard lock(shared.mutex);
  // A second connect returns here, so a device is listed once and keeps its first place in the
  // order.
  if (std::find(shared.devices.begin(), shared.devices.end(), device) != shared.devices.end()) return;
  shared.devices.push_back(device);
  // The list lock is still held, so a concurrent disconnect, which must find the device in the
  // list first, cannot run before connected_ is set. Locks are taken list first, then device.
  std::lock_guard deviceLock(device->mutex_);
  device->connected_ = true;
}

void AVCaptureDevice::disconnect(const std::shared_ptr<AVCaptureDevice>& device) {
  if (!device) return;
  {
    auto& shared = registry();
    std::lock_guard lock(shared.mutex);
    auto found = std::find(shared.devices.begin(), shared.devices.end(), device);
    if (found == shared.devices.end()) return;
    shared.devices.erase(found);
  }
  // The feed is ended after the list lock is released, so stopping the source never holds up other
  // users of the list.
  device->endFeed();
}

std::vector<std::shared_ptr<AVCaptureDevice>> AVCaptureDevice::connectedDevices() {
  auto& shared = registry();
  std::lock_guard lock(shared.mutex);
  return shared.devices;
}

bool AVCaptureDevice::isConnected() const {
  std::lock_guard lock(mutex_);
  return connected_;
}

AVCaptureDevice::SubscriptionId AVCaptureDevice::subscribe(const CaptureFormat& format,
                                                           FrameHandler handler) {
  // Held across the source start so that a concurrent unsubscribe or endFeed cannot run its stop
  // between this subscription and the start.
  std::lock_guard feedLock(feedMutex_);
  bool first = false;
  SubscriptionId id = 0;
  {
    std::lock_guard lock(mutex_);
    // Ids start at 1, so the 0 returned for a gone device matches no subscriber, and
    // unsubscribe(0) does nothing.
    if (!connected_) return 0;
    id = nextSubscription_++;
    first = subscribers_.empty();
    subscribers_.emplace_back(id, std::move(handler));
  }
  // Only the first subscriber starts the source, with its own format; later subscribers join the
  // running feed whatever format they ask for.
  if (first) {
    // The source's callback holds only a weak pointer, so it does not keep the device alive;
    // frames arriving after the device is destroyed are dropped.
    std::weak_ptr<AVCaptureDevice> weakSelf = weak_from_this();
    source_->start(format, [weakSelf](coremedia::CVImageBufferRef frame) {
      if (auto self = weakSelf.lock()) self->distribute(frame);
    });
  }
  return id;
}

void AVCaptureDevice::unsubscribe(SubscriptionId id) {
  std::lock_guard feedLock(feedMutex_);
  {
    std::lock_guard lock(mutex_);
    auto found = std::find_if(subscribers_.begin(), subscribers_.end(),
                              [id](const auto& entry) { return entry.first == id; });
    if (found == subscribers_.end()) return;
    subscribers_.erase(found);
    // While others remain subscribed the source keeps running; only removing the last one stops
    // it.
    if (!subscribers_.empty()) return;
  }
  source_->stop();
}

void AVCaptureDevice::distribute(const coremedia::CVImageBufferRef& frame) {
  // Handlers are copied under the lock and called after it is released, so a handler removed in
  // the meantime may still receive this frame.
  std::vector<FrameHandler> handlers;
  {
    std::lock_guard lock(mutex_);
    for (const auto& entry : subscribers_) handlers.push_back(entry.second);
  }
  for (const auto& handler : handlers) handler(frame);
}

void AVCaptureDevice::endFeed() {
  std::lock_guard feedLock(feedMutex_);
  bool wasFeeding = false;
  {
    std::lock_guard lock(mutex_);
    // Once cleared, subscribe returns 0 and AVCaptureDeviceInput::create throws deviceNotConnected
    // for this device.
    connected_ = false;
    wasFeeding = !subscribers_.empty();
    subscribers_.clear();
  }
  // The source is stopped only if a subscriber had started it, so a device that never fed gets no
  // stop.
  if (wasFeeding) source_->stop();
}

std::string describe(AVCaptureDevice::Position) { return "AVCaptureDevicePosition"; }

AVCaptureDevice::DiscoverySession::DiscoverySession(std::vector<AVCaptureDeviceType> deviceTypes,
                                                    AVMediaType mediaType, Position position)
    : deviceTypes_(deviceTypes.begin(), deviceTypes.end()), mediaType_(mediaType), position_(position) {}

std::vector<std::shared_ptr<AVCaptureDevice>> AVCaptureDevice::DiscoverySession::devices() const {
  std::vector<std::shared_ptr<AVCaptureDevice>> found;
  for (const auto& device : connectedDevices()) {
    const bool typeMatches =
        std::find(deviceTypes_.begin(), deviceTypes_.end(), device->deviceType()) != deviceTypes_.end();
    const bool positionMatches = position_ == Position::unspecified || device->position() == position_;
    // hasMediaType accepts only video, so a session asking for audio finds no devices.
    if (typeMatches && positionMatches && device->hasMediaType(mediaType_)) found.push_back(device);
  }
  return found;
}

}  // namespace avfoundation
