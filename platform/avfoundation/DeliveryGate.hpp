// Internal: the gate between a session's capture and its delegate calls. Each run of the feed
// (from start, or from a commit that changed the input or output, to stop) is a generation; a frame
// reaches the delegate only while its generation is still open, so closing the gate discards every
// frame of the run already queued, and the delegate calls under way can be waited for.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace avfoundation {

struct DeliveryGate {
  // Begins a new generation and gives it.
  std::uint64_t open() {
    std::lock_guard lock(mutex);
    isOpen = true;
    return ++generation;
  }
  void close() {
    std::lock_guard lock(mutex);
    isOpen = false;
    ++generation;
  }
  bool accepts(std::uint64_t frameGeneration) {
    std::lock_guard lock(mutex);
    return isOpen && frameGeneration == generation;
  }
  // Enters a delegate call for a frame of `frameGeneration`; false when that run has ended.
  bool enter(std::uint64_t frameGeneration) {
    std::lock_guard lock(mutex);
    if (!isOpen || frameGeneration != generation) return false;
    ++callsUnderWay;
    return true;
  }
  void leave() {
    {
      std::lock_guard lock(mutex);
      --callsUnderWay;
    }
    idle.notify_all();
  }
  void waitUntilIdle() {
    std::unique_lock lock(mutex);
    idle.wait(lock, [this] { return callsUnderWay == 0; });
  }

  std::mutex mutex;
  std::condition_variable idle;
  bool isOpen = false;
  std::uint64_t generation = 0;
  int callsUnderWay = 0;
};

}  // namespace avfoundation
