// The result of an asynchronous operation: a value (or completion, for void) or a failure.
//
// - get() blocks until the operation has completed, then gives the value or rethrows the failure.
//   On the main thread, a get() (or wait(), error()) that would block is a precondition failure:
//   the producer may need the main queue. The main thread waits with awaitResult() below, which keeps
//   the main run loop running.
// - then(fn) runs fn(future) once: on the completing thread when registered before completion, or
//   on a global queue when the future was already complete; never inside the then() call itself.
// - then(queue, fn) runs fn(future) on the given queue.
// A Promise is the producer's side; it completes its future once (later completions are ignored).
#pragma once

#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/dispatch/Dispatch.hpp"

namespace dispatch {

template <class T>
class Future;

namespace detail {

struct Empty {};

template <class T>
struct FutureState {
  using Stored = std::conditional_t<std::is_void_v<T>, Empty, T>;

  std::mutex mutex;
  std::condition_variable completed;
  bool done = false;
  std::optional<Stored> value;
  std::exception_ptr error;
  std::vector<std::function<void()>> continuations;

  // Gives whether this call completed the state.
  template <class Fill>
  bool complete(Fill&& fill) {
    std::vector<std::function<void()>> toRun;
    {
      std::lock_guard lock(mutex);
      if (done) return false;
      fill();
      done = true;
      toRun.swap(continuations);
    }
    completed.notify_all();
    for (auto& continuation : toRun) continuation();
    return true;
  }
};

}  // namespace detail

template <class T>
class Future {
 public:
  Future() = default;
  explicit Future(std::shared_ptr<detail::FutureState<T>> state) : state_(std::move(state)) {}

  bool valid() const { return state_ != nullptr; }

  bool isReady() const {
    std::lock_guard lock(state_->mutex);
    return state_->done;
  }

  void wait() const {
    std::unique_lock lock(state_->mutex);
    if (state_->done) return;
    refuseBlockingMainThread("Future::get()");
    BlockingWait blocking;
    state_->completed.wait(lock, [&] { return state_->done; });
  }

  // Waits up to `timeout` (real time); gives whether the future completed.
  template <class Rep, class Period>
  bool waitFor(std::chrono::duration<Rep, Period> timeout) const {
    std::unique_lock lock(state_->mutex);
    if (state_->done) return true;
    BlockingWait blocking;
    return state_->completed.wait_for(lock, timeout, [&] { return state_->done; });
  }

  T get() const {
    wait();
    std::lock_guard lock(state_->mutex);
    if (state_->error) std::rethrow_exception(state_->error);
    if constexpr (!std::is_void_v<T>) return *state_->value;
  }

  // The failure, or null when the future completed with a value. Waits for completion.
  std::exception_ptr error() const {
    wait();
    std::lock_guard lock(state_->mutex);
    return state_->error;
  }

  void then(std::function<void(Future<T>)> fn) const {
    auto self = *this;
    auto run = [self, fn = std::move(fn)] { fn(self); };
    {
      std::lock_guard lock(state_->mutex);
      if (!state_->done) {
        state_->continuations.push_back(std::move(run));
        return;
      }
    }
    globalQueue()->async(std::move(run));
  }

  void then(std::shared_ptr<Queue> queue, std::function<void(Future<T>)> fn) const {
    then([queue = std::move(queue), fn = std::move(fn)](Future<T> done) {
      queue->async([fn, done] { fn(done); });
    });
  }

 private:
  std::shared_ptr<detail::FutureState<T>> state_;
};

template <class T>
class Promise {
 public:
  Promise() : state_(std::make_shared<detail::FutureState<T>>()) {}

  Future<T> future() const { return Future<T>(state_); }

  template <class U = T>
    requires(!std::is_void_v<U>)
  bool setValue(U value) const {
    return state_->complete([&] { state_->value.emplace(std::move(value)); });
  }

  template <class U = T>
    requires std::is_void_v<U>
  bool setValue() const {
    return state_->complete([&] { state_->value.emplace(); });
  }

  bool setException(std::exception_ptr error) const {
    return state_->complete([&] { state_->error = std::move(error); });
  }

  template <class E>
  bool fail(E error) const {
    return setException(std::make_exception_ptr(std::move(error)));
  }

 private:
  std::shared_ptr<detail::FutureState<T>> state_;
};

// A future already completed with a value.
template <class T>
Future<T> makeReadyFuture(T value) {
  Promise<T> promise;
  promise.setValue(std::move(value));
  return promise.future();
}

inline Future<void> makeReadyFuture() {
  Promise<void> promise;
  promise.setValue();
  return promise.future();
}

template <class T>
Future<T> makeFailedFuture(std::exception_ptr error) {
  Promise<T> promise;
  promise.setException(std::move(error));
  return promise.future();
}

// Completes `promise` with what `fn` gives or throws.
template <class T, class Fn>
void fulfil(const Promise<T>& promise, Fn&& fn) {
  try {
    if constexpr (std::is_void_v<T>) {
      fn();
      promise.setValue();
    } else {
      promise.setValue(fn());
    }
  } catch (...) {
    promise.setException(std::current_exception());
  }
}

// A future of what fn(completed) gives or throws, where `completed` is `future` once it has
// completed; fn runs as a continuation of `future` (see then()).
template <class T, class Fn, class R = std::invoke_result_t<Fn, Future<T>>>
Future<R> continueWith(const Future<T>& future, Fn fn) {
  Promise<R> promise;
  future.then([promise, fn = std::move(fn)](Future<T> completed) mutable {
    fulfil(promise, [&]() -> R { return fn(completed); });
  });
  return promise.future();
}

// Gives the future's value or rethrows its failure once it has completed. On the main thread it
// keeps running the main run loop meanwhile, so that work the producer hands to the main queue still
// runs; on any other thread it blocks like get().
template <class T>
T awaitResult(const Future<T>& future) {
  if (isMainThread()) {
    // Wakes the run loop as soon as the future completes instead of at its next look.
    future.then([](const Future<T>&) { mainQueue()->async([] {}); });
    while (!runUntil([&] { return future.isReady(); }, std::chrono::hours(24))) {
    }
  }
  return future.get();
}

// Runs fn as a detached task on the global executor; its future completes with what fn gives or
// throws.
template <class Fn, class R = std::invoke_result_t<Fn>>
Future<R> startTask(Fn fn) {
  Promise<R> promise;
  detachTask([promise, fn = std::move(fn)]() mutable { fulfil(promise, fn); });
  return promise.future();
}

}  // namespace dispatch
