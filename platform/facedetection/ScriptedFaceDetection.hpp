// A face detector that reports what it is told: per frame, the faces to report or an error to raise.
// For tests, and for hosts without a camera that play a head movement (the synthetic camera's
// frames with a scripted yaw, say).
//
// A frame is matched first by its presentation time, then by its order (0 for the first frame this
// backend is asked about, counting every call). A frame with neither script reports no faces.
// Scripted faces pass through the detector's options as real ones would: with tracking off they
// carry no identifier, with classification off no probabilities. Scripting and detection are safe
// from any thread.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/facedetection/FaceDetector.hpp"

namespace facedetection {

// What one frame gives: faces, or an error with this description.
struct FrameScript {
  std::vector<Face> faces;
  std::optional<std::string> errorDescription;

  static FrameScript reporting(std::vector<Face> faces) { return {std::move(faces), std::nullopt}; }
  static FrameScript failing(std::string description) { return {{}, std::move(description)}; }
};

class ScriptedFaceDetection : public FaceDetectionBackend {
 public:
  // The frame presented at `time` (compared as a time: 1/30 s and 2/60 s are the same). Replaces an
  // earlier script for the same time.
  void scriptFrame(coremedia::CMTime time, FrameScript script);
  // The frame at position `order` among the calls, when no script matches its time.
  void scriptFrame(std::size_t order, FrameScript script);

  // Throws FaceDetectionError (code `scripted`) for a failing script.
  std::vector<Face> detect(const VisionImage& image, const FaceDetectorOptions& options) override;

  // One detection the backend was asked for; the record is read through the test controls.
  struct Call {
    // Absent when the image had no sample buffer or the buffer no valid time.
    std::optional<coremedia::CMTime> presentationTime;
    std::size_t order = 0;
    uikit::UIImageOrientation orientation = uikit::UIImageOrientation::up;
    FaceDetectorOptions options;

    bool operator==(const Call&) const = default;
  };

 private:
  friend std::vector<Call> recordedCalls(const ScriptedFaceDetection&);

  // A time as a reduced fraction of seconds, so that equal times meet in the map.
  using TimeKey = std::pair<std::int64_t, std::int64_t>;
  static TimeKey keyOf(coremedia::CMTime time);

  mutable std::mutex mutex_;
  std::map<TimeKey, FrameScript> byTime_;
  std::map<std::size_t, FrameScript> byOrder_;
  std::vector<Call> calls_;
};

}  // namespace facedetection
