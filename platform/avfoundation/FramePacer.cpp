#include "platform/avfoundation/FramePacer.hpp"

#include <mutex>

namespace avfoundation {

struct FramePacer::State : std::enable_shared_from_this<FramePacer::State> {
  explicit State(std::string label) : queue(dispatch::makeSerialQueue(std::move(label))) {}

  const std::shared_ptr<dispatch::Queue> queue;

  mutable std::mutex mutex;
  std::uint64_t generation = 0;  // the run that should be playing
  bool ended = false;            // that run has ended by itself

  // Only on the queue.
  std::unique_ptr<Run> run;
  std::uint64_t runGeneration = 0;
  FrameHandler handler;

  bool isCurrent(std::uint64_t runId) {
    std::lock_guard lock(mutex);
    return runId == generation;
  }

  void endRun() {
    run.reset();
    handler = nullptr;
  }

  // The run gives no more frames: ends it, and says so while no later start or stop came.
  void runOut(std::uint64_t runId) {
    endRun();
    std::lock_guard lock(mutex);
    if (runId == generation) ended = true;
  }

  void tick(std::uint64_t runId, dispatch::Time deadline) {
    if (runId != runGeneration || !run) return;
    if (!isCurrent(runId)) return endRun();
    std::optional<coremedia::CVImageBufferRef> frame = run->nextFrame();
    if (!frame) return runOut(runId);
    handler(*frame);
    const auto interval = run->interval();
    // Weakly: a tick waiting for its deadline must not keep a stopped pacer and its queue alive.
    std::weak_ptr<State> weakSelf = weak_from_this();
    if (interval.count() <= 0) {
      queue->async([weakSelf, runId] {
        if (auto self = weakSelf.lock()) self->tick(runId, dispatch::Time::now());
      });
    } else {
      const dispatch::Time next = deadline + interval;
      queue->asyncAfter(next, [weakSelf, runId, next] {
        if (auto self = weakSelf.lock()) self->tick(runId, next);
      });
    }
  }
};

FramePacer::FramePacer(std::string queueLabel) : state_(std::make_shared<State>(std::move(queueLabel))) {}

FramePacer::~FramePacer() { stop(); }

void FramePacer::start(RunFactory makeRun, FrameHandler handler) {
  std::uint64_t runId = 0;
  {
    std::lock_guard lock(state_->mutex);
    runId = ++state_->generation;
    state_->ended = false;
  }
  state_->queue->async([state = state_, runId, makeRun = std::move(makeRun), handler = std::move(handler)] {
    state->endRun();
    if (!state->isCurrent(runId)) return;
    state->run = makeRun();
    state->runGeneration = runId;
    if (!state->run) return state->runOut(runId);
    state->handler = handler;
    state->tick(runId, dispatch::Time::now());
  });
}

void FramePacer::stop() {
  {
    std::lock_guard lock(state_->mutex);
    ++state_->generation;
    state_->ended = false;
  }
  state_->queue->async([state = state_] {
    if (!state->isCurrent(state->runGeneration)) state->endRun();
  });
}

bool FramePacer::hasEnded() const {
  std::lock_guard lock(state_->mutex);
  return state_->ended;
}

}  // namespace avfoundation
