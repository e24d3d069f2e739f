// Messages relayed from the core to a host listener: the core's delivery thread hands each chat
// message to the account's relay, which converts it into a model and calls the listener.
#include <benchmark/benchmark.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "ovra_ios_sdk/Account.hpp"
#include "ovra_ios_sdk/ChatMessage.hpp"
#include "ovra_ios_sdk/internal/AccountInternals.hpp"
#include "platform/ovra_mobile_kmp/OvraMobileKmp.hpp"
#include "platform/ovra_mobile_kmp/Testing.hpp"

namespace {

void RelayedChatMessages(benchmark::State& state) {
  ovra_mobile_kmp::testing::resetNetwork();
  auto account = ovra::Account::Builder().withEnvironment(ovra::Environment::sandbox).withStoragePath("").build();
  std::mutex mutex;
  std::condition_variable arrived;
  std::int64_t received = 0;
  // The listener is called off the benchmark thread; it counts each message under the mutex and
  // wakes the waiting loop.
  account->setOnMessageListener([&](std::shared_ptr<ovra::Message> message) {
    benchmark::DoNotOptimize(message->id());
    std::lock_guard lock(mutex);
    ++received;
    arrived.notify_one();
  });
  // Delivery goes straight into the core account behind the SDK account, so the timing covers the
  // core's hand-off, the relay's conversion and the listener call.
  auto& core = *ovra::AccountInternals::coreAccount(*account);
  const auto batch = state.range(0);
  // The batch is built once, outside the timed loop, and the same messages are delivered every
  // iteration.
  std::vector<std::shared_ptr<ovra_mobile_kmp::Message>> messages;
  for (std::int64_t i = 0; i < batch; ++i) {
    messages.push_back(std::make_shared<ovra_mobile_kmp::ChatMessage>(
        "m" + std::to_string(i), "ovra:me", "ovra:peer", "hello",
        std::vector<std::shared_ptr<ovra_mobile_kmp::Attachment>>{}));
  }
  // expected grows by batch each iteration and received only grows, so each wait ends when every
  // message delivered so far has arrived, e.g. 3,000 after the third iteration of 1,000.
  std::int64_t expected = 0;
  for (auto _ : state) {
    for (const auto& message : messages) ovra_mobile_kmp::testing::deliver(core, ovra_mobile_kmp::testing::Channel::message, message);
    expected += batch;
    std::unique_lock lock(mutex);
    arrived.wait(lock, [&] { return received == expected; });
  }
  state.SetItemsProcessed(expected);
  // kIsRate divides the total by the elapsed time, giving messages per second.
  state.counters["messages_per_second"] = benchmark::Counter(static_cast<double>(expected), benchmark::Counter::kIsRate);
  dispatch::awaitResult(account->close());
  ovra_mobile_kmp::testing::resetNetwork();
}
// Real time is used because the work finishes on the delivery thread, not the benchmark's.
BENCHMARK(RelayedChatMessages)->Arg(1000)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
