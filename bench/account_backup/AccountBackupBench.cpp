// Backing up a registered account into an archive in the Documents folder and restoring it into a
// second account: the whole path a host takes, the core's own backup and restore included.
//
// The account holds `records` key-value records of 100 bytes each, so the archive is the size of
// the account's state (small); the archive layer's figures on a 200 MiB tree are in
// bench/ziparchive. Every figure is wall-clock time; outputs are removed between iterations, outside
// the timed part.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "ovra_ios_sdk/Account.hpp"
#include "ovra_ios_sdk/KeyValue.hpp"
#include "ovra_ios_sdk/core/OvraSDK.hpp"
#include "ovra_ios_sdk/internal/AccountInternals.hpp"
#include "platform/foundation/FileManager.hpp"
#include "platform/ovra_mobile_kmp/OvraMobileKmp.hpp"
#include "platform/ovra_mobile_kmp/Testing.hpp"

namespace {

namespace fs = std::filesystem;

struct Setup {
  fs::path root;
  ovra::Data selfie = ovra_mobile_kmp::testing::makeJpeg();
  std::shared_ptr<ovra::Account> account;

  explicit Setup(std::int64_t records) {
    std::string pattern = (fs::temp_directory_path() / "ovra-account-backup-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    root = pattern;
    ovra_mobile_kmp::testing::resetNetwork();
    ovra::OvraSDK::initialize();
    // Only the key division and combination take part; the rest would log and wait on the main queue.
    ovra_mobile_kmp::OvraSdkKMP::companion().setupLog({}, {});
    ovra_mobile_kmp::OvraSdkKMP::companion().setOnAttatestationInfo({});
    foundation::FileManager::default_().setDocumentsDirectory(root / "Documents");
    account = build("source");
    auto attestations = dispatch::awaitResult(ovra::AccountInternals::verifySelfieImage(*account, selfie));
    if (!dispatch::awaitResult(account->register_(selfie, attestations))) std::abort();
    for (std::int64_t i = 0; i < records; ++i) {
      account->store(ovra::KeyValue::Builder()
                         .withKey("record-" + std::to_string(i))
                         .withValue(std::string(100, 'v'))
                         .build());
    }
  }

  ~Setup() {
    dispatch::awaitResult(account->close());
    foundation::FileManager::default_().setDocumentsDirectory({});
    fs::remove_all(root);
    ovra_mobile_kmp::testing::clearHooks();
    ovra_mobile_kmp::testing::resetNetwork();
  }

  std::shared_ptr<ovra::Account> build(const std::string& name) const {
    return ovra::Account::Builder()
        .withEnvironment(ovra::Environment::sandbox)
        .withStoragePath((root / "storage" / name).string())
        .build();
  }

  // Everything a backup left in the Documents folder.
  void clearDocuments() const {
    for (const auto& item : fs::directory_iterator(root / "Documents")) fs::remove_all(item.path());
  }
};

void AccountBackup(benchmark::State& state) {
  Setup setup(state.range(0));
  std::int64_t bytes = 0;
  for (auto _ : state) {
    auto archive = dispatch::awaitResult(setup.account->backup());
    if (!archive) std::abort();
    state.PauseTiming();
    bytes += static_cast<std::int64_t>(fs::file_size(archive->path()));
    setup.clearDocuments();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(bytes);
}

void AccountRestore(benchmark::State& state) {
  Setup setup(state.range(0));
  auto archive = dispatch::awaitResult(setup.account->backup());
  if (!archive) std::abort();
  const fs::path picked = setup.root / "picked.ovra_backup";
  fs::copy_file(archive->path(), picked);
  const auto url = foundation::URL::fileURLWithPath(picked, false);
  auto restored = setup.build("restored");
  for (auto _ : state) {
    dispatch::awaitResult(restored->restore(url, setup.selfie));
  }
  if (restored->identifier() != setup.account->identifier()) std::abort();
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * fs::file_size(picked)));
  dispatch::awaitResult(restored->close());
}

}  // namespace

BENCHMARK(AccountBackup)->Arg(0)->Arg(1000)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(AccountRestore)->Arg(0)->Arg(1000)->UseRealTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
