// Time per division of a 32-byte backup key into three share texts, and per combination of them, in
// nanoseconds: the sharing library's work plus the core's random bytes, byte arrays and base64.
#include <benchmark/benchmark.h>

#include "ovra_ios_sdk/core/BackupKeySharing.hpp"

namespace {

ovra::Data sampleKey() {
  ovra::Data key(32);
  for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(i * 11 + 5);
  return key;
}

void BM_DivideBackupKey(benchmark::State& state) {
  const auto key = sampleKey();
  for (auto _ : state) benchmark::DoNotOptimize(ovra::divideBackupKey(key, 3, 2));
}
BENCHMARK(BM_DivideBackupKey)->Unit(benchmark::kNanosecond);

void BM_CombineBackupKeys(benchmark::State& state) {
  const auto texts = ovra::divideBackupKey(sampleKey(), 3, 2);
  for (auto _ : state) benchmark::DoNotOptimize(ovra::combineBackupKeys(texts[0], texts[1], texts[2]));
}
BENCHMARK(BM_CombineBackupKeys)->Unit(benchmark::kNanosecond);

}  // namespace

BENCHMARK_MAIN();
