// The camera side of the check: the capture session, configured, started and stopped on the check's
// session queue in request order, and the views laid over the camera view.
#include "ovra_ios_sdk/core/Print.hpp"
#include "ovra_ios_sdk/liveness/LivenessCheck.hpp"
#include "ovra_ios_sdk/liveness/UIUtilities.hpp"
#include "platform/avfoundation/AVCaptureSession.hpp"
#include "platform/avfoundation/AVError.hpp"
#include "platform/coremedia/CMSampleBuffer.hpp"
#include "platform/dispatch/Dispatch.hpp"
#include "platform/uikit/UIImageView.hpp"
#include "platform/uikit/UIView.hpp"

namespace ovra {

namespace {

// Each run of configureVideoOutput's block makes a new serial queue with this label for frame
// delivery.
constexpr const char* videoOutputQueueLabel = "ovra.liveness.video-output";
// Printed when a queued block finds that the check is already destroyed.
constexpr const char* checkGoneLine = "Self is nil!";

// Constraints that pin `view` to the edges of `cameraView`, and to its centre when `centred`.
std::vector<std::shared_ptr<uikit::NSLayoutConstraint>> pinned(const std::shared_ptr<uikit::UIView>& view,
                                                               const std::shared_ptr<uikit::UIView>& cameraView,
                                                               bool centred) {
  std::vector<std::shared_ptr<uikit::NSLayoutConstraint>> constraints;
  // Both branches pin all four edges; the centred one also adds the two centre constraints. The
  // bottom edge is added after the branch for both.
  if (centred) {
    constraints.push_back(view->centerXAnchor().constraint(cameraView->centerXAnchor()));
    constraints.push_back(view->centerYAnchor().constraint(cameraView->centerYAnchor()));
    constraints.push_back(view->leadingAnchor().constraint(cameraView->leadingAnchor()));
    constraints.push_back(view->trailingAnchor().constraint(cameraView->trailingAnchor()));
    constraints.push_back(view->topAnchor().constraint(cameraView->topAnchor()));
  } else {
    constraints.push_back(view->topAnchor().constraint(cameraView->topAnchor()));
    constraints.push_back(view->leadingAnchor().constraint(cameraView->leadingAnchor()));
    constraints.push_back(view->trailingAnchor().constraint(cameraView->trailingAnchor()));
  }
  constraints.push_back(view->bottomAnchor().constraint(cameraView->bottomAnchor()));
  return constraints;
}

}  // namespace

// Made once and cached. It starts with a zero frame because Auto Layout places it after
// attachPreviewView pins it, which is why autoresizing translation is off; aspect fill crops the
// frame image rather than letterboxing it.
const std::shared_ptr<uikit::UIImageView>& LivenessCheck::previewOverlayView() {
  if (!previewOverlayView_) {
    previewOverlayView_ = std::make_shared<uikit::UIImageView>(foundation::CGRect{});
    previewOverlayView_->setContentMode(uikit::UIView::ContentMode::scaleAspectFill);
    previewOverlayView_->setTranslatesAutoresizingMaskIntoConstraints(false);
  }
  return previewOverlayView_;
}

// Made once and cached, with a zero frame, for Auto Layout like the preview view.
const std::shared_ptr<uikit::UIView>& LivenessCheck::annotationOverlayView() {
  if (!annotationOverlayView_) {
    annotationOverlayView_ = std::make_shared<uikit::UIView>(foundation::CGRect{});
    annotationOverlayView_->setTranslatesAutoresizingMaskIntoConstraints(false);
  }
  return annotationOverlayView_;
}

// Locked because the main thread sets the session while blocks on the session queue read it; each
// caller gets its own reference, which keeps the session alive even if it is released meanwhile.
std::shared_ptr<avfoundation::AVCaptureSession> LivenessCheck::currentSession() const {
  std::lock_guard guard(sessionMutex_);
  return captureSession_;
}

void LivenessCheck::setCurrentSession(std::shared_ptr<avfoundation::AVCaptureSession> session) {
  std::lock_guard guard(sessionMutex_);
  captureSession_ = std::move(session);
}

// The session is made here on the calling thread if none is held, then configured on the session
// queue: medium preset, BGRA frames, late frames dropped, and the check as frame delegate. The
// block holds the check weakly, so a check dropped before the block runs is not revived.
void LivenessCheck::configureVideoOutput() {
  if (!currentSession()) setCurrentSession(avfoundation::AVCaptureSession::create());
  sessionQueue()->async([weakCheck = weak_from_this()] {
    auto check = weakCheck.lock();
    if (!check) {
      print(checkGoneLine);
      return;
    }
    auto session = check->currentSession();
    // stop() may have released the session before this block ran; in that case nothing is
    // configured.
    if (!session) return;
    session->beginConfiguration();
    session->setSessionPreset(avfoundation::AVCaptureSessionPresetMedium);
    auto output = avfoundation::AVCaptureVideoDataOutput::create();
    output->setVideoSettings(
        {{avfoundation::kCVPixelBufferPixelFormatTypeKey, coremedia::kCVPixelFormatType_32BGRA}});
    output->setAlwaysDiscardsLateVideoFrames(true);
    output->setSampleBufferDelegate(check, dispatch::makeSerialQueue(videoOutputQueueLabel));
    if (session->canAddOutput(output)) {
      session->addOutput(output);
      session->commitConfiguration();
    } else {
      print("Failed to add capture session output.");
    }
  });
}

void LivenessCheck::configureCameraInput() {
  // Unlike the other blocks, this one holds the check strongly, so the input is configured even
  // after the host drops its reference.
  sessionQueue()->async([check = shared_from_this()] {
    using Position = avfoundation::AVCaptureDevice::Position;
    const auto position = check->isUsingFrontCamera_ ? Position::front : Position::back;
    auto device = check->cameraDevice(position);
    if (!device) {
      print("Failed to get capture device for camera position: " + avfoundation::describe(position));
      return;
    }
    auto session = check->currentSession();
    if (!session) return;
    session->beginConfiguration();
    // Every existing input is removed first, so the session ends with only the chosen camera's
    // input.
    for (const auto& input : session->inputs()) session->removeInput(input);
    std::shared_ptr<avfoundation::AVCaptureDeviceInput> input;
    // A failure to create the input arrives as an AVError; its description is printed and the
    // block ends.
    try {
      input = avfoundation::AVCaptureDeviceInput::create(device);
    } catch (const avfoundation::AVError& error) {
      print("Failed to create capture device input: " + error.localizedDescription());
      return;
    }
    if (session->canAddInput(input)) {
      session->addInput(input);
      session->commitConfiguration();
    } else {
      print("Failed to add capture session input.");
    }
  });
}

// Lists the built-in wide-angle video cameras at any position and returns the first one at the
// requested position, or null when there is none there.
std::shared_ptr<avfoundation::AVCaptureDevice> LivenessCheck::cameraDevice(
    avfoundation::AVCaptureDevice::Position position) {
  avfoundation::AVCaptureDevice::DiscoverySession discovery(
      {avfoundation::AVCaptureDeviceTypeBuiltInWideAngleCamera}, avfoundation::AVMediaTypeVideo,
      avfoundation::AVCaptureDevice::Position::unspecified);
  for (const auto& device : discovery.devices()) {
    if (device->position() == position) return device;
  }
  return nullptr;
}

// This block is queued on the same serial queue after the two configuration blocks that start()
// queues, so the session runs only once it is configured.
void LivenessCheck::startCapture() {
  sessionQueue()->async([weakCheck = weak_from_this()] {
    auto check = weakCheck.lock();
    if (!check) {
      print(checkGoneLine);
      return;
    }
    if (auto session = check->currentSession()) session->startRunning();
  });
}

// The session is read now, and the block holds it: stopAndReleaseSession clears captureSession_
// right after this call, yet the block still stops that same session.
void LivenessCheck::stopCapture() {
  auto session = currentSession();
  if (!session) return;
  sessionQueue()->async([session] { session->stopRunning(); });
}

// Needs the camera view passed to initialize(); without it nothing is attached and only a line is
// printed.
void LivenessCheck::attachPreviewView() {
  if (!cameraView_) {
    print("Camera view is nil.");
    return;
  }
  cameraView_->addSubview(previewOverlayView());
  uikit::NSLayoutConstraint::activate(pinned(previewOverlayView(), cameraView_, true));
}

void LivenessCheck::attachAnnotationView() {
  if (!cameraView_) {
    print("Camera view is nil.");
    return;
  }
  cameraView_->addSubview(annotationOverlayView());
  uikit::NSLayoutConstraint::activate(pinned(annotationOverlayView(), cameraView_, false));
}

// Needs both the camera view and overlayView_; if either is missing, a line is printed and nothing
// is attached.
void LivenessCheck::attachOverlayView() {
  if (!cameraView_) {
    print("Camera view is nil.");
    return;
  }
  if (!overlayView_) {
    print("Overlay view is nil");
    return;
  }
  cameraView_->addSubview(overlayView_);
  overlayView_->setTranslatesAutoresizingMaskIntoConstraints(false);
  uikit::NSLayoutConstraint::activate(pinned(overlayView_, cameraView_, true));
}

void LivenessCheck::refreshPreview() {
  // The camera's queue waits here for the main thread; the main thread never waits for it.
  dispatch::mainQueue()->sync([check = shared_from_this()] {
    // lastFrame_ is copied under its mutex and used outside it, so the lock is not held while the
    // image is built.
    std::shared_ptr<const coremedia::CMSampleBuffer> frame;
    {
      std::lock_guard guard(check->lastFrameMutex_);
      frame = check->lastFrame_;
    }
    auto pixelBuffer = coremedia::CMSampleBufferGetImageBuffer(frame);
    // If no image buffer comes back, both the preview and the annotations stay as they are.
    if (!pixelBuffer) return;
    // Frames from the front camera are shown left-mirrored; frames from the back camera are shown
    // rotated right.
    const auto orientation =
        check->isUsingFrontCamera_ ? uikit::UIImageOrientation::leftMirrored : uikit::UIImageOrientation::right;
    check->previewOverlayView()->setImage(UIUtilities::makeImage(pixelBuffer, orientation));
    // Annotations of the previous frame are removed each time a new frame is shown.
    check->clearAnnotations();
  });
}

void LivenessCheck::clearAnnotations() {
  // Creates the annotation overlay on first use if needed.
  for (const auto& subview : annotationOverlayView()->subviews()) subview->removeFromSuperview();
}

}  // namespace ovra
