// Many open accounts at once: the threads the process runs and the resident memory each account
// adds, for 100 and 1,000 accounts on their own storage (created, not yet registered). The thread
// count should not depend on the number of accounts. CI's smoke run (OVRA_BENCHMARK_SMOKE set)
// opens 2 and 10.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/ovra_mobile_kmp/OvraMobileKmp.hpp"
#include "platform/ovra_mobile_kmp/Testing.hpp"

namespace {

namespace kmp = ovra_mobile_kmp;

// A stalled core call throws after 120 seconds instead of hanging the run; otherwise get returns
// the answered value.
template <class T>
T await(const dispatch::Future<T>& future) {
  if (!future.waitFor(std::chrono::seconds(120))) throw std::runtime_error("the core did not answer in time");
  return future.get();
}

// On Linux each thread of the process has one entry under /proc/self/task, so the entry count is
// the thread count.
int threadsOfProcess() {
  int count = 0;
  for ([[maybe_unused]] auto& entry : std::filesystem::directory_iterator("/proc/self/task")) ++count;
  return count;
}

// statm's first two fields are total and resident pages; resident pages times the page size, over
// 1,024, gives KiB, e.g. 2,000 pages of 4,096 bytes is 8,000 KiB.
double residentKiB() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0;
  long resident = 0;
  statm >> pages >> resident;
  return static_cast<double>(resident) * static_cast<double>(::sysconf(_SC_PAGESIZE)) / 1024.0;
}

void BM_OpenAccounts(benchmark::State& state) {
  const auto count = static_cast<int>(state.range(0));
  kmp::testing::resetNetwork();
  auto root =
      std::filesystem::temp_directory_path() / ("ovra_open_accounts_bench_" + std::to_string(::getpid()));
  for (auto _ : state) {
    // Both baselines are taken inside the iteration, so the counters cover only the accounts
    // opened below.
    const int threadsBefore = threadsOfProcess();
    const double residentBefore = residentKiB();
    std::vector<std::shared_ptr<kmp::Account>> accounts;
    accounts.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
      // Each account gets its own folder under root, named by its index, used by both its
      // preference manager and its storage.
      auto storage = (root / std::to_string(i)).string();
      accounts.push_back(std::make_shared<kmp::Account>(std::make_shared<kmp::PreferenceManager>(storage),
                                                        kmp::Environment::sandbox, storage));
    }
    // Creations are awaited one by one, so every account exists before the counters are read.
    for (auto& account : accounts) await(account->createAccount());
    state.counters["threads"] = threadsOfProcess();
    state.counters["added_threads"] = threadsOfProcess() - threadsBefore;
    // The growth is divided evenly, e.g. 51,200 KiB more for 100 accounts records 512 KiB per
    // account.
    state.counters["KiB_per_account"] = (residentKiB() - residentBefore) / count;
    // Every account is closed before the list is cleared and root removed, so no account still
    // uses its folder.
    for (auto& account : accounts) await(account->close());
    accounts.clear();
    std::filesystem::remove_all(root);
  }
}
void accountCounts(benchmark::internal::Benchmark* benchmark) {
  if (std::getenv("OVRA_BENCHMARK_SMOKE") != nullptr) {
    benchmark->Arg(2)->Arg(10);
  } else {
    benchmark->Arg(100)->Arg(1000);
  }
}
// One iteration per count, since each iteration opens and closes the whole set.
BENCHMARK(BM_OpenAccounts)->Apply(accountCounts)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
