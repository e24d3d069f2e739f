/*
 * Keeps two configurations: staged, which every setter edits and the accessors read, and
 * committed, copied from staged whenever no configuration is open. After a commit,
 * updateConnectionLocked rebuilds the connection for the committed input and output, and
 * updateFeedLocked compares the wanted feed with the current one. When the feed changes, it closes
 * the delivery gate and unsubscribes the old feed, then opens a new gate generation and subscribes
 * with a handler carrying that generation. Frames of an ended feed are then refused by the gate.
 * All state is guarded by mutex_, and stopRunning waits on the gate only after releasing it.
 */
#include "platform/avfoundation/AVCaptureSession.hpp"

#include <algorithm>

#include "platform/avfoundation/DeliveryGate.hpp"
#include "platform/foundation/Precondition.hpp"

namespace avfoundation {

namespace {

constexpr std::int32_t kNanosecondsPerSecond = 1'000'000'000;

}  // namespace

CaptureFormat captureFormat(AVCaptureSessionPreset preset) {
  if (preset == AVCaptureSessionPresetMedium) return {480, 360};
  if (preset == AVCaptureSessionPresetHigh) return {1280, 720};
  // The zero width of an unknown preset is what canSetSessionPreset reads as unsupported.
  return {};
}

std::shared_ptr<AVCaptureSession> AVCaptureSession::create() {
  return std::make_shared<AVCaptureSession>(Passkey{});
}

AVCaptureSession::AVCaptureSession(Passkey) : gate_(std::make_shared<DeliveryGate>()) {}

// Ends the feed as stopRunning would, without waiting, and clears the staged output's connection
// so the output reports none once the session is gone.
AVCaptureSession::~AVCaptureSession() {
  std::lock_guard lock(mutex_);
  running_ = false;
  updateFeedLocked();
  if (staged_.output) {
    std::lock_guard outputLock(staged_.output->mutex_);
    staged_.output->connection_.reset();
  }
}

void AVCaptureSession::beginConfiguration() {
  std::lock_guard lock(mutex_);
  ++configurationDepth_;
  // Opening a configuration ends the feed at once, because updateFeedLocked wants no feed while
  // the depth is above zero.
  updateFeedLocked();
}

void AVCaptureSession::commitConfiguration() {
  std::lock_guard lock(mutex_);
  foundation::precondition(configurationDepth_ > 0, "commitConfiguration without beginConfiguration");
  // With nested calls, begin, begin, commit leaves the depth at 1 and applies nothing; the second
  // commit brings it to 0 and applies the staged changes.
  --configurationDepth_;
  applyIfNotConfiguringLocked();
}

AVCaptureSessionPreset AVCaptureSession::sessionPreset() const {
  std::lock_guard lock(mutex_);
  // The staged preset is one of the constants, which outlive every session.
  return staged_.preset == AVCaptureSessionPresetMedium ? AVCaptureSessionPresetMedium
                                                        : AVCaptureSessionPresetHigh;
}

bool AVCaptureSession::canSetSessionPreset(AVCaptureSessionPreset preset) const {
  return captureFormat(preset).width > 0;
}

void AVCaptureSession::setSessionPreset(AVCaptureSessionPreset preset) {
  // The check runs before the lock is taken; canSetSessionPreset does not lock.
  foundation::precondition(canSetSessionPreset(preset), "unsupported session preset");
  std::lock_guard lock(mutex_);
  staged_.preset = std::string(preset);
  applyIfNotConfiguringLocked();
}

std::vector<std::shared_ptr<AVCaptureDeviceInput>> AVCaptureSession::inputs() const {
  std::lock_guard lock(mutex_);
  return staged_.inputs;
}

bool AVCaptureSession::canAddInput(const std::shared_ptr<AVCaptureDeviceInput>& input) const {
  std::lock_guard lock(mutex_);
  // Only one input is taken: any second input is refused, whatever its device.
  return input != nullptr && staged_.inputs.empty();
}

void AVCaptureSession::addInput(const std::shared_ptr<AVCaptureDeviceInput>& input) {
  std::lock_guard lock(mutex_);
  foundation::precondition(input != nullptr && staged_.inputs.empty(),
                           "addInput: the session cannot take this input");
  staged_.inputs.push_back(input);
  applyIfNotConfiguringLocked();
}

void AVCaptureSession::removeInput(const std::shared_ptr<AVCaptureDeviceInput>& input) {
  std::lock_guard lock(mutex_);
  auto found = std::find(staged_.inputs.begin(), staged_.inputs.end(), input);
  if (found == staged_.inputs.end()) return;
  staged_.inputs.erase(found);
  applyIfNotConfiguringLocked();
}

std::vector<std::shared_ptr<AVCaptureVideoDataOutput>> AVCaptureSession::outputs() const {
  std::lock_guard lock(mutex_);
  if (!staged_.output) return {};
  return {staged_.output};
}

bool AVCaptureSession::canAddOutput(const std::shared_ptr<AVCaptureVideoDataOutput>& output) const {
  std::lock_guard lock(mutex_);
  if (output == nullptr || staged_.output != nullptr) return false;
  std::lock_guard outputLock(output->mutex_);
  // An output whose owning session still exists cannot join another session; once that session is
  // destroyed, the weak pointer expires and the output may be added again.
  return output->session_.expired();
}

void AVCaptureSession::addOutput(const std::shared_ptr<AVCaptureVideoDataOutput>& output) {
  foundation::precondition(canAddOutput(output), "addOutput: the session cannot take this output");
  std::lock_guard lock(mutex_);
  {
    std::lock_guard outputLock(output->mutex_);
    output->session_ = weak_from_this();
  }
  staged_.output = output;
  applyIfNotConfiguringLocked();
}

void AVCaptureSession::startRunning() {
  std::lock_guard lock(mutex_);
  running_ = true;
  updateFeedLocked();
}

void AVCaptureSession::stopRunning() {
  std::shared_ptr<dispatch::Queue> delegateQueue;
  {
    std::lock_guard lock(mutex_);
    running_ = false;
    updateFeedLocked();
    // The committed output's queue is read under the lock and used after the lock is released.
    if (committed_.output) delegateQueue = committed_.output->sampleBufferCallbackQueue();
  }
  // A delegate call under way may itself be waiting for the calling thread: the delegate queue is
  // the caller, or the delegate waits for the main queue. Waiting then would never end.
  const bool callerMayBeAwaited = (delegateQueue && delegateQueue->isCurrent()) || dispatch::isMainThread();
  // The wait runs after mutex_ is released, so a delegate call under way that calls back into the
  // session can still take the lock and return.
  if (!callerMayBeAwaited) gate_->waitUntilIdle();
}

bool AVCaptureSession::isRunning() const {
  std::lock_guard lock(mutex_);
  return running_;
}

void AVCaptureSession::applyIfNotConfiguringLocked() {
  if (configurationDepth_ > 0) return;
  // Copies the whole staged configuration, so both configurations point to the same input and
  // output objects.
  committed_ = staged_;
  updateConnectionLocked();
  updateFeedLocked();
}

void AVCaptureSession::updateConnectionLocked() {
  std::shared_ptr<AVCaptureDeviceInput> input =
      committed_.inputs.empty() ? nullptr : committed_.inputs.front();
  const auto& output = committed_.output;
  // The connection is kept when neither the input nor the output changed, so a preset change
  // leaves the output's connection object as it was.
  const bool unchanged = connection_ && connection_->input() == input && connection_->output() == output;
  if (unchanged) return;
  // A connection needs both an input and an output. Otherwise the output, if any, is handed a null
  // connection.
  connection_ = input && output ? std::make_shared<AVCaptureConnection>(input, output) : nullptr;
  if (output) {
    std::lock_guard outputLock(output->mutex_);
    output->connection_ = connection_;
  }
}

void AVCaptureSession::updateFeedLocked() {
  Feed wanted;
  // Any missing condition leaves `wanted` empty, which means no feed at all.
  if (running_ && configurationDepth_ == 0 && !committed_.inputs.empty() && committed_.output) {
    wanted = {committed_.inputs.front(), committed_.output, captureFormat(committed_.preset)};
  }
  // Equality ignores the subscription id. Switching from High to Medium changes the format from
  // 1280x720 to 480x360, so the feed is restarted; an unchanged feed is left running.
  if (wanted == feed_) return;
  if (feed_.input) {
    // The gate is closed before unsubscribing, so frames of the old generation already posted to
    // the delegate queue are refused when they arrive.
    gate_->close();
    feed_.input->device()->unsubscribe(feed_.subscription);
  }
  feed_ = wanted;
  if (!feed_.input) return;
  const std::uint64_t generation = gate_->open();
  // Gets 0 if the device has been disconnected; no frames then come, and the later unsubscribe(0)
  // does nothing.
  feed_.subscription = feed_.input->device()->subscribe(feed_.format, frameHandler(generation, feed_));
}

FrameHandler AVCaptureSession::frameHandler(std::uint64_t generation, const Feed& feed) const {
  // Captures the connection current at this time, since updateConnectionLocked has already run in
  // apply; the output is held only weakly.
  return [gate = gate_, generation, weakOutput = std::weak_ptr(feed.output),
          connection = connection_](coremedia::CVImageBufferRef frame) {
    // Frames of a closed generation are dropped before any sample buffer is built.
    if (!gate->accepts(generation)) return;
    auto output = weakOutput.lock();
    if (!output) return;
    // The clock's nanoseconds over a timescale of 1e9: 2.5 s gives value 2'500'000'000 with
    // timescale 1'000'000'000.
    const auto now = coremedia::CMTimeMake(dispatch::Time::now().nanoseconds, kNanosecondsPerSecond);
    output->offer(std::make_shared<const coremedia::CMSampleBuffer>(now, std::move(frame)), connection, gate,
                  generation);
  };
}

}  // namespace avfoundation
