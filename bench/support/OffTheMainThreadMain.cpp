// The main of a benchmark program whose benchmarks wait (Future::get) or hand work to the main
// thread: they run on a thread of their own while the main thread runs the main run loop, as a
// host's does; a blocking wait on the main thread would stop the program.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/dispatch/Dispatch.hpp"

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  std::atomic<bool> finished{false};
  std::thread runner([&] {
    benchmark::RunSpecifiedBenchmarks();
    finished = true;
  });
  while (!dispatch::runUntil([&] { return finished.load(); }, std::chrono::hours(1))) {
  }
  runner.join();
  benchmark::Shutdown();
  return 0;
}
