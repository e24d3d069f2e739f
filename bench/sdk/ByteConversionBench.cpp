// Bytes per second of the conversions between a byte buffer and the core's byte array, in both
// directions, beside plain memcpy anchors in the same run: into a fresh buffer that is not filled
// first (the ceiling), and into a fresh zero-filled vector.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <memory>

#include "ovra_ios_sdk/ModelExtensions.hpp"
#include "platform/ovra_mobile_kmp/ByteArray.hpp"

namespace {

ovra::Data sampleBytes(std::size_t size) {
  ovra::Data bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 131 + 7);
  return bytes;
}

void setBytes(benchmark::State& state) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

// Into the core: the SDK's element-by-element conversion and the core's own one.
void BM_ToCoreByteArray(benchmark::State& state) {
  const auto bytes = sampleBytes(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    auto array = ovra::toCoreByteArray(bytes);
    benchmark::DoNotOptimize(array.get());
    benchmark::ClobberMemory();
  }
  setBytes(state);
}
BENCHMARK(BM_ToCoreByteArray)->Arg(64 << 10)->Arg(1 << 20)->Arg(64 << 20)->Unit(benchmark::kMicrosecond);

void BM_CoreToByteArray(benchmark::State& state) {
  const auto bytes = sampleBytes(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    auto array = ovra_mobile_kmp::toByteArray(bytes);
    benchmark::DoNotOptimize(array.get());
    benchmark::ClobberMemory();
  }
  setBytes(state);
}
BENCHMARK(BM_CoreToByteArray)->Arg(64 << 10)->Arg(1 << 20)->Unit(benchmark::kMicrosecond);

// Out of the core: the array's toNSData, as the SDK's toData reads it.
void BM_ToData(benchmark::State& state) {
  const auto array = ovra::toCoreByteArray(sampleBytes(static_cast<std::size_t>(state.range(0))));
  for (auto _ : state) {
    auto bytes = ovra::toData(array);
    benchmark::DoNotOptimize(bytes.data());
    benchmark::ClobberMemory();
  }
  setBytes(state);
}
BENCHMARK(BM_ToData)->Arg(64 << 10)->Arg(1 << 20)->Unit(benchmark::kMicrosecond);

// Anchor: a fresh destination each time, as each conversion makes a fresh buffer, not filled first.
void BM_MemcpyIntoFreshBuffer(benchmark::State& state) {
  const auto bytes = sampleBytes(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    auto copy = std::make_unique_for_overwrite<std::uint8_t[]>(bytes.size());
    std::memcpy(copy.get(), bytes.data(), bytes.size());
    benchmark::DoNotOptimize(copy.get());
    benchmark::ClobberMemory();
  }
  setBytes(state);
}
BENCHMARK(BM_MemcpyIntoFreshBuffer)->Arg(64 << 10)->Arg(1 << 20)->Arg(64 << 20)->Unit(benchmark::kMicrosecond);

// The same into a fresh zero-filled vector.
void BM_Memcpy(benchmark::State& state) {
  const auto bytes = sampleBytes(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    ovra::Data copy(bytes.size());
    std::memcpy(copy.data(), bytes.data(), bytes.size());
    benchmark::DoNotOptimize(copy.data());
    benchmark::ClobberMemory();
  }
  setBytes(state);
}
BENCHMARK(BM_Memcpy)->Arg(64 << 10)->Arg(1 << 20)->Arg(64 << 20)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
