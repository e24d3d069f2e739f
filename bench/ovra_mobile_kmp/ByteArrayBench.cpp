// Filling the core's byte array one element at a time with set(), beside a plain memcpy of the same
// 64 MiB: the element setter must stay close to a bulk copy.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/ovra_mobile_kmp/ByteArray.hpp"

namespace {

constexpr std::int32_t size = 64 << 20;

std::vector<std::uint8_t> sampleBytes() {
  std::vector<std::uint8_t> bytes(size);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 131 + 7);
  return bytes;
}

void BM_ByteArraySet(benchmark::State& state) {
  const auto bytes = sampleBytes();
  auto array = ovra_mobile_kmp::ByteArray::arrayWithSize(size);
  for (auto _ : state) {
    for (std::int32_t i = 0; i < size; ++i)
      array->set(i, static_cast<std::int8_t>(bytes[static_cast<std::size_t>(i)]));
    benchmark::DoNotOptimize(array.get());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * size);
}
BENCHMARK(BM_ByteArraySet)->Unit(benchmark::kMillisecond);

void BM_Memcpy(benchmark::State& state) {
  const auto bytes = sampleBytes();
  std::vector<std::uint8_t> copy(size);
  for (auto _ : state) {
    std::memcpy(copy.data(), bytes.data(), bytes.size());
    benchmark::DoNotOptimize(copy.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * size);
}
BENCHMARK(BM_Memcpy)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
