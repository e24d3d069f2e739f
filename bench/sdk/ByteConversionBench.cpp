// Bytes per second of the conversion into the core's byte array, beside a plain memcpy of the same
// buffer as the ceiling.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>

#include "ovra_ios_sdk/ModelExtensions.hpp"
#include "platform/ovra_mobile_kmp/ByteArray.hpp"

namespace {

ovra::Data sampleBytes(std::size_t size) {
  ovra::Data bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 131 + 7);
  return bytes;
}

void BM_ToCoreByteArray(benchmark::State& state) {
  const auto bytes = sampleBytes(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    auto array = ovra::toCoreByteArray(bytes);
    benchmark::DoNotOptimize(array.get());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_ToCoreByteArray)->Arg(1 << 20)->Arg(64 << 20)->Unit(benchmark::kMicrosecond);

void BM_Memcpy(benchmark::State& state) {
  const auto bytes = sampleBytes(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    // A fresh destination each time, as the conversion makes a fresh array.
    ovra::Data copy(bytes.size());
    std::memcpy(copy.data(), bytes.data(), bytes.size());
    benchmark::DoNotOptimize(copy.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_Memcpy)->Arg(1 << 20)->Arg(64 << 20)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
