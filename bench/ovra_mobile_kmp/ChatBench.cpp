// Chat messages between two accounts of one environment: delivered messages per second and the
// median time from the send call to the recipient's listener, in bursts and one at a time.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <stdexcept>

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

// Reports the median of the latencies and closes both accounts.
void finish(benchmark::State& state, std::vector<double>& latencies, const std::shared_ptr<kmp::Account>& sender,
            const std::shared_ptr<kmp::Account>& recipient, const std::filesystem::path& root) {
  if (!latencies.empty()) {
    auto middle = latencies.begin() + static_cast<std::ptrdiff_t>(latencies.size() / 2);
    std::nth_element(latencies.begin(), middle, latencies.end());
    state.counters["median_latency_us"] = *middle;
  }
  recipient->setOnMessage({});
  await(sender->close());
  await(recipient->close());
  std::filesystem::remove_all(root);
}

void BM_ChatBetweenTwoAccounts(benchmark::State& state) {
  kmp::testing::resetNetwork();
  auto root = std::filesystem::temp_directory_path() / ("ovra_chat_bench_" + std::to_string(::getpid()));
  auto sender = registered((root / "sender").string(), 16);
  auto recipient = registered((root / "recipient").string(), 24);
  std::string to = *recipient->identifier();

  std::vector<Clock::time_point> sentAt(batch);
  std::vector<double> latencies;
  latencies.reserve(static_cast<std::size_t>(batch) * 64);
  std::mutex mutex;
  std::condition_variable allArrived;
  int arrived = 0;
  recipient->setOnMessage([&](std::shared_ptr<kmp::Message> message) {
    auto now = Clock::now();
    int index = std::stoi(std::static_pointer_cast<kmp::ChatMessage>(message)->message());
    std::lock_guard lock(mutex);
    latencies.push_back(
        std::chrono::duration<double, std::micro>(now - sentAt[static_cast<std::size_t>(index)]).count());
    if (++arrived == batch) allArrived.notify_all();
  });

  for (auto _ : state) {
    {
      std::lock_guard lock(mutex);
      arrived = 0;
    }
    for (int i = 0; i < batch; ++i) {
      auto message = std::make_shared<kmp::ChatMessage>("", to, "", std::to_string(i),
                                                        std::vector<std::shared_ptr<kmp::Attachment>>{});
      {
        std::lock_guard lock(mutex);
        sentAt[static_cast<std::size_t>(i)] = Clock::now();
      }
      sender->send(message, {});
    }
    std::unique_lock lock(mutex);
    if (!allArrived.wait_for(lock, std::chrono::seconds(60), [&] { return arrived == batch; })) {
      state.SkipWithError("messages did not arrive");
      break;
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * batch);
  std::vector<double> collected;
  {
    std::lock_guard lock(mutex);
    collected = latencies;
  }
  finish(state, collected, sender, recipient, root);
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

}  // namespace

BENCHMARK_MAIN();
