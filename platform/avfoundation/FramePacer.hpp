// Internal: plays the frames of a source on the dispatch clock, on a serial queue of its own.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/avfoundation/FrameSource.hpp"
#include "platform/dispatch/Dispatch.hpp"

namespace avfoundation {

class FramePacer {
 public:
  // One run of frames, from start to stop. Made, asked and destroyed only on the pacer's queue.
  class Run {
   public:
    virtual ~Run() = default;
    // The next frame, or nothing once the run has no more.
    virtual std::optional<coremedia::CVImageBufferRef> nextFrame() = 0;
    // Time from one frame to the next on the dispatch clock; zero asks again at once (a source whose
    // nextFrame() waits for its device).
    virtual std::chrono::nanoseconds interval() const = 0;
  };
  // Called on the pacer's queue when a run starts; null when the source cannot deliver.
  using RunFactory = std::function<std::unique_ptr<Run>()>;

  explicit FramePacer(std::string queueLabel);
  ~FramePacer();
  FramePacer(const FramePacer&) = delete;
  FramePacer& operator=(const FramePacer&) = delete;

  // Starts a run: its first frame at once, then one per interval, each handed to `handler` on the
  // pacer's queue. Ends the previous run, if any.
  void start(RunFactory makeRun, FrameHandler handler);
  // Ends the run; returns at once. The run is destroyed on the pacer's queue soon after.
  void stop();
  // Whether the run has ended by itself: it gave no more frames, or could not be made. False from
  // start() or stop() on until then. Any thread.
  bool hasEnded() const;

 private:
  struct State;
  const std::shared_ptr<State> state_;
};

}  // namespace avfoundation
