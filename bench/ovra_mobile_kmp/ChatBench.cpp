// Chat messages between two accounts of one environment: delivered messages per second and the
// median time from the send call to the recipient's listener, in bursts and one at a time, beside
// the anchor of the same run: a bare hand-off of the same messages from one thread to another.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/ovra_mobile_kmp/OvraMobileKmp.hpp"
#include "platform/ovra_mobile_kmp/Testing.hpp"

namespace {

namespace kmp = ovra_mobile_kmp;
using Clock = std::chrono::steady_clock;

constexpr int batch = 1000;

template <class T>
T await(const dispatch::Future<T>& future) {
  if (!future.waitFor(std::chrono::seconds(60))) throw std::runtime_error("the core did not answer in time");
  return future.get();
}

std::shared_ptr<kmp::Account> registered(const std::string& storage, int selfieSize) {
  auto account = std::make_shared<kmp::Account>(std::make_shared<kmp::PreferenceManager>(storage),
                                                kmp::Environment::sandbox, storage);
  await(account->createAccount());
  auto selfie = kmp::toByteArray(kmp::testing::makeJpeg(selfieSize, selfieSize));
  await(account->register_(selfie, await(account->verifySelfieImage(selfie))));
  return account;
}

// Reports the median of the latencies.
void reportMedian(benchmark::State& state, std::vector<double>& latencies) {
  if (latencies.empty()) return;
  auto middle = latencies.begin() + static_cast<std::ptrdiff_t>(latencies.size() / 2);
  std::nth_element(latencies.begin(), middle, latencies.end());
  state.counters["median_latency_us"] = *middle;
}

// Reports the median of the latencies and closes both accounts.
void finish(benchmark::State& state, std::vector<double>& latencies,
            const std::shared_ptr<kmp::Account>& sender, const std::shared_ptr<kmp::Account>& recipient,
            const std::filesystem::path& root) {
  reportMedian(state, latencies);
  recipient->setOnMessage({});
  await(sender->close());
  await(recipient->close());
  std::filesystem::remove_all(root);
}

// Bursts of `batch` chat messages, numbered by their text, each timed from its hand-over to its
// arrival; the same bookkeeping for the chat and for its anchor.
class Bursts {
 public:
  Bursts() : sentAt_(batch) { latencies_.reserve(static_cast<std::size_t>(batch) * 64); }

  // Sends one burst through `handOver` and waits until all of it has arrived.
  template <class HandOver>
  bool run(HandOver&& handOver) {
    {
      std::lock_guard lock(mutex_);
      arrived_ = 0;
    }
    for (int i = 0; i < batch; ++i) {
      auto message = std::make_shared<kmp::ChatMessage>("", to, "", std::to_string(i),
                                                        std::vector<std::shared_ptr<kmp::Attachment>>{});
      {
        std::lock_guard lock(mutex_);
        sentAt_[static_cast<std::size_t>(i)] = Clock::now();
      }
      handOver(std::move(message));
    }
    std::unique_lock lock(mutex_);
    return allArrived_.wait_for(lock, std::chrono::seconds(60), [&] { return arrived_ == batch; });
  }

  // What the listener does with each message.
  void arrive(const std::shared_ptr<kmp::Message>& message) {
    auto now = Clock::now();
    int index = std::stoi(std::static_pointer_cast<kmp::ChatMessage>(message)->message());
    std::lock_guard lock(mutex_);
    latencies_.push_back(
        std::chrono::duration<double, std::micro>(now - sentAt_[static_cast<std::size_t>(index)]).count());
    if (++arrived_ == batch) allArrived_.notify_all();
  }

  std::vector<double> latencies() {
    std::lock_guard lock(mutex_);
    return latencies_;
  }

  std::string to;  // the recipient the messages name

 private:
  std::mutex mutex_;
  std::condition_variable allArrived_;
  std::vector<Clock::time_point> sentAt_;
  std::vector<double> latencies_;
  int arrived_ = 0;
};

void BM_ChatBetweenTwoAccounts(benchmark::State& state) {
  kmp::testing::resetNetwork();
  auto root = std::filesystem::temp_directory_path() / ("ovra_chat_bench_" + std::to_string(::getpid()));
  auto sender = registered((root / "sender").string(), 16);
  auto recipient = registered((root / "recipient").string(), 24);
  Bursts bursts;
  bursts.to = *recipient->identifier();
  recipient->setOnMessage([&](std::shared_ptr<kmp::Message> message) { bursts.arrive(message); });

  for (auto _ : state) {
    if (!bursts.run([&](std::shared_ptr<kmp::Message> message) { sender->send(std::move(message), {}); })) {
      state.SkipWithError("messages did not arrive");
      break;
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * batch);
  auto latencies = bursts.latencies();
  finish(state, latencies, sender, recipient, root);
}
BENCHMARK(BM_ChatBetweenTwoAccounts)->Unit(benchmark::kMillisecond)->UseRealTime();

// One message at a time: the send-to-listener latency without a queue in front of it.
void BM_ChatRoundOfOne(benchmark::State& state) {
  kmp::testing::resetNetwork();
  auto root = std::filesystem::temp_directory_path() / ("ovra_chat_bench_one_" + std::to_string(::getpid()));
  auto sender = registered((root / "sender").string(), 16);
  auto recipient = registered((root / "recipient").string(), 24);
  std::string to = *recipient->identifier();

  std::mutex mutex;
  std::condition_variable arrivedSignal;
  bool arrived = false;
  Clock::time_point arrivedAt;
  recipient->setOnMessage([&](std::shared_ptr<kmp::Message>) {
    auto now = Clock::now();
    std::lock_guard lock(mutex);
    arrived = true;
    arrivedAt = now;
    arrivedSignal.notify_all();
  });
  std::vector<double> latencies;
  for (auto _ : state) {
    auto message = std::make_shared<kmp::ChatMessage>("", to, "", "ping",
                                                      std::vector<std::shared_ptr<kmp::Attachment>>{});
    auto sentAt = Clock::now();
    sender->send(message, {});
    std::unique_lock lock(mutex);
    if (!arrivedSignal.wait_for(lock, std::chrono::seconds(60), [&] { return arrived; })) {
      state.SkipWithError("the message did not arrive");
      break;
    }
    arrived = false;
    latencies.push_back(std::chrono::duration<double, std::micro>(arrivedAt - sentAt).count());
  }
  finish(state, latencies, sender, recipient, root);
}
BENCHMARK(BM_ChatRoundOfOne)->Unit(benchmark::kMicrosecond)->UseRealTime();

// A locked queue of messages with one consumer thread, which hands each message to `take`.
class HandOffThread {
 public:
  template <class Take>
  explicit HandOffThread(Take take)
      : consumer_([this, take = std::move(take)] {
          for (;;) {
            std::shared_ptr<kmp::Message> message;
            {
              std::unique_lock lock(mutex_);
              queued_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
              if (queue_.empty()) return;
              message = std::move(queue_.front());
              queue_.pop_front();
            }
            take(std::move(message));
          }
        }) {}

  ~HandOffThread() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    queued_.notify_one();
    consumer_.join();
  }

  void push(std::shared_ptr<kmp::Message> message) {
    {
      std::lock_guard lock(mutex_);
      queue_.push_back(std::move(message));
    }
    queued_.notify_one();
  }

 private:
  std::mutex mutex_;
  std::condition_variable queued_;
  std::deque<std::shared_ptr<kmp::Message>> queue_;
  bool stopping_ = false;
  std::thread consumer_;  // last: starts once the queue exists
};

// Anchor: the same messages, made the same way, handed from this thread to one consumer thread
// through a locked queue; the consumer takes each one as the chat listener does. What the chat
// costs beyond this is the core's own.
void BM_BareHandOff(benchmark::State& state) {
  Bursts bursts;
  {
    HandOffThread consumer([&](std::shared_ptr<kmp::Message> message) { bursts.arrive(message); });
    for (auto _ : state)
      bursts.run([&](std::shared_ptr<kmp::Message> message) { consumer.push(std::move(message)); });
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * batch);
  auto latencies = bursts.latencies();
  reportMedian(state, latencies);
}
BENCHMARK(BM_BareHandOff)->Unit(benchmark::kMillisecond)->UseRealTime();

// Second anchor: the hand-offs a chat message takes at the least, bare. A send returns before the
// message is routed (the sender's operations run in order on a thread of their own), and the
// recipient's listener runs on the recipient's delivery thread: two hand-offs, three threads.
void BM_BareTwoHandOffs(benchmark::State& state) {
  Bursts bursts;
  {
    HandOffThread recipient([&](std::shared_ptr<kmp::Message> message) { bursts.arrive(message); });
    HandOffThread sender([&](std::shared_ptr<kmp::Message> message) { recipient.push(std::move(message)); });
    for (auto _ : state)
      bursts.run([&](std::shared_ptr<kmp::Message> message) { sender.push(std::move(message)); });
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * batch);
  auto latencies = bursts.latencies();
  reportMedian(state, latencies);
}
BENCHMARK(BM_BareTwoHandOffs)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
