#include "platform/avfoundation/FramePacer.hpp"

#include <mutex>

namespace avfoundation {

struct FramePacer::State : std::enable_shared_from_this<FramePacer::State> {
  explicit State(std::string label) : queue(dispatch::makeSerialQueue(std::move(label))) {}

  const std::shared_ptr<dispatch::Queue> queue;

  std::mutex mutex;
  std::uint64_t generation = 0;  // the run that should be playing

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

  void tick(std::uint64_t runId, dispatch::Time deadline) {
    if (runId != runGeneration || !run) return;
    if (!isCurrent(runId)) return endRun();
    std::optional<coremedia::CVImageBufferRef> frame = run->nextFrame();
    if (!frame) return endRun();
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
  }
  state_->queue->async([state = state_, runId, makeRun = std::move(makeRun), handler = std::move(handler)] {
    state->endRun();
    if (!state->isCurrent(runId)) return;
    state->run = makeRun();
    state->runGeneration = runId;
    state->handler = handler;
    state->tick(runId, dispatch::Time::now());
  });
}

void FramePacer::stop() {
  {
    std::lock_guard lock(state_->mutex);
    ++state_->generation;
  }
  state_->queue->async([state = state_] {
    if (!state->isCurrent(state->runGeneration)) state->endRun();
  });
}

}  // namespace avfoundation
