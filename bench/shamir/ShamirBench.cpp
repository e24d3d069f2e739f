// Time per split and per join of one 64-byte message, in nanoseconds.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "platform/shamir/Shamir.hpp"

namespace {

// A fixed byte pattern of messageSize bytes, so every split works on the same input.
std::vector<std::uint8_t> sampleMessage() {
  std::vector<std::uint8_t> message(shamir::messageSize);
  for (std::size_t i = 0; i < message.size(); ++i) message[i] = static_cast<std::uint8_t>(i * 37 + 11);
  return message;
}

void BM_Split(benchmark::State& state) {
  // The argument pair is passed to split as n and k, e.g. {5, 3}.
  const int n = static_cast<int>(state.range(0));
  const int k = static_cast<int>(state.range(1));
  const auto message = sampleMessage();
  for (auto _ : state) benchmark::DoNotOptimize(shamir::split(message, n, k));
}
BENCHMARK(BM_Split)->Args({3, 2})->Args({5, 3})->Args({255, 128})->Unit(benchmark::kNanosecond);

void BM_Join(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const int k = static_cast<int>(state.range(1));
  // Shares are made once outside the loop so only join is timed; join receives all n shares each
  // time.
  const auto shares = shamir::split(sampleMessage(), n, k);
  for (auto _ : state) benchmark::DoNotOptimize(shamir::join(shares));
}
BENCHMARK(BM_Join)->Args({3, 2})->Args({5, 3})->Args({255, 128})->Unit(benchmark::kNanosecond);

}  // namespace

BENCHMARK_MAIN();
