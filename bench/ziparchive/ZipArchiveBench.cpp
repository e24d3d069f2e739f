// Archiving and unpacking a 200 MiB directory of mixed file sizes, in bytes per second, beside the
// same work done by `zip -0 -r`, `unzip` and `cp -r` (the disk's own limit) in the same run; and
// unpacking many small files, where the cost per file outweighs the bytes, beside `unzip`.
//
// The trees are generated at start in a temporary folder on the default temporary file system.
// The mixed tree: 2,000 small files (1-16 KiB) in 20 folders, 200 medium ones (64 KiB-1 MiB) and
// large ones of 16 MiB up to the total. The small-file tree: 20,000 files of 1 KiB in 100 folders.
// Contents are random, so nothing is smaller for being compressible. Every figure is wall-clock
// time (the tools run as child processes); outputs are removed between iterations, outside the
// timed part.
//
// CI's smoke run (OVRA_BENCHMARK_SMOKE set) does the same work once on trees a hundredth of the size.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "platform/ziparchive/ZipArchive.hpp"

namespace {

namespace fs = std::filesystem;

const bool smokeRun = std::getenv("OVRA_BENCHMARK_SMOKE") != nullptr;
const int scale = smokeRun ? 100 : 1;

const std::uint64_t treeBytes = 200ull * 1024 * 1024 / scale;
const int mixedSmallFileCount = 2000 / scale;
const int mediumFileCount = 200 / scale;
const int smallFileCount = 20000 / scale;
constexpr int smallFileFolders = 100;
constexpr std::size_t smallFileSize = 1024;
const std::uint64_t smallTreeBytes = std::uint64_t(smallFileCount) * smallFileSize;

// At least three seconds of each figure; once in a smoke run.
void measuredLong(benchmark::internal::Benchmark* benchmark) {
  if (!smokeRun) benchmark->MinTime(3.0);
}

struct Workspace {
  fs::path root;
  fs::path tree;         // root/source/backup
  fs::path ourArchive;   // made once, for the unpacking figures
  fs::path toolArchive;  // made once by zip, for the unzip figure
  fs::path smallTree;    // root/small-source/small
  fs::path ourSmallArchive;
  fs::path toolSmallArchive;
};

Workspace workspace;

void writeRandomFile(const fs::path& path, std::size_t size, std::mt19937_64& random) {
  std::vector<std::uint64_t> words((size + 7) / 8);
  for (auto& word : words) word = random();
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(words.data()), static_cast<std::streamsize>(size));
}

void generateTree(const fs::path& tree) {
  std::mt19937_64 random(20240305);
  std::uint64_t written = 0;
  auto add = [&](const fs::path& path, std::size_t size) {
    fs::create_directories(path.parent_path());
    writeRandomFile(path, size, random);
    written += size;
  };
  for (int i = 0; i < mixedSmallFileCount; ++i) {
    add(tree / ("small-" + std::to_string(i % 20)) / ("file-" + std::to_string(i)),
        1024 + random() % (15 * 1024));
  }
  for (int i = 0; i < mediumFileCount; ++i) {
    add(tree / "medium" / ("file-" + std::to_string(i)), 64 * 1024 + random() % (960 * 1024));
  }
  for (int i = 0; written < treeBytes; ++i) {
    add(tree / "large" / ("file-" + std::to_string(i)),
        static_cast<std::size_t>(std::min<std::uint64_t>(16 * 1024 * 1024, treeBytes - written)));
  }
}

void generateSmallTree(const fs::path& tree) {
  std::mt19937_64 random(20240306);
  for (int folder = 0; folder < smallFileFolders; ++folder) {
    fs::create_directories(tree / ("folder-" + std::to_string(folder)));
  }
  for (int i = 0; i < smallFileCount; ++i) {
    writeRandomFile(tree / ("folder-" + std::to_string(i % smallFileFolders)) / ("file-" + std::to_string(i)),
                    smallFileSize, random);
  }
}

void run(const std::string& command) {
  if (std::system(command.c_str()) != 0) {
    std::fprintf(stderr, "command failed: %s\n", command.c_str());
    std::abort();
  }
}

std::string quoted(const fs::path& path) {
  std::string text = "'";
  text += path.string();
  text += '\'';
  return text;
}

// Runs `work` once per iteration with a fresh output path, removing it afterwards untimed.
template <class Work>
void measure(benchmark::State& state, const fs::path& output, bool outputIsFolder, Work work,
             std::uint64_t bytes = treeBytes) {
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove_all(output);
    if (outputIsFolder) fs::create_directories(output);
    state.ResumeTiming();
    work();
  }
  fs::remove_all(output);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

void ArchiveDirectory(benchmark::State& state) {
  fs::path output = workspace.root / "out.ovra_backup";
  measure(state, output, false, [&] { ziparchive::archiveDirectory(workspace.tree, output); });
}

void ZipTool(benchmark::State& state) {
  fs::path output = workspace.root / "out-zip.zip";
  measure(state, output, false, [&] {
    run("cd " + quoted(workspace.tree.parent_path()) + " && zip -q -0 -r -y " + quoted(output) + " backup");
  });
}

void ExtractArchive(benchmark::State& state) {
  fs::path output = workspace.root / "extracted";
  measure(state, output, true, [&] { ziparchive::extractArchive(workspace.ourArchive, output); });
}

void UnzipTool(benchmark::State& state) {
  fs::path output = workspace.root / "unzipped";
  measure(state, output, true,
          [&] { run("unzip -q " + quoted(workspace.toolArchive) + " -d " + quoted(output)); });
}

void ExtractSmallFiles(benchmark::State& state) {
  fs::path output = workspace.root / "extracted-small";
  measure(
      state, output, true, [&] { ziparchive::extractArchive(workspace.ourSmallArchive, output); },
      smallTreeBytes);
}

void UnzipSmallFiles(benchmark::State& state) {
  fs::path output = workspace.root / "unzipped-small";
  measure(
      state, output, true,
      [&] { run("unzip -q " + quoted(workspace.toolSmallArchive) + " -d " + quoted(output)); },
      smallTreeBytes);
}

void CopyTool(benchmark::State& state) {
  fs::path output = workspace.root / "copied";
  measure(state, output, false, [&] { run("cp -r " + quoted(workspace.tree) + " " + quoted(output)); });
}

}  // namespace

BENCHMARK(ArchiveDirectory)->UseRealTime()->Unit(benchmark::kMillisecond)->Apply(measuredLong);
BENCHMARK(ZipTool)->UseRealTime()->Unit(benchmark::kMillisecond)->Apply(measuredLong);
BENCHMARK(ExtractArchive)->UseRealTime()->Unit(benchmark::kMillisecond)->Apply(measuredLong);
BENCHMARK(UnzipTool)->UseRealTime()->Unit(benchmark::kMillisecond)->Apply(measuredLong);
BENCHMARK(CopyTool)->UseRealTime()->Unit(benchmark::kMillisecond)->Apply(measuredLong);
BENCHMARK(ExtractSmallFiles)->UseRealTime()->Unit(benchmark::kMillisecond)->Apply(measuredLong);
BENCHMARK(UnzipSmallFiles)->UseRealTime()->Unit(benchmark::kMillisecond)->Apply(measuredLong);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  if (std::system("command -v zip >/dev/null && command -v unzip >/dev/null") != 0) {
    std::fprintf(stderr, "zip and unzip are needed (scripts/setup installs them)\n");
    return 1;
  }

  std::string pattern = (fs::temp_directory_path() / "ovra-zip-bench-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) return 1;
  workspace.root = pattern;
  workspace.tree = workspace.root / "source" / "backup";
  workspace.ourArchive = workspace.root / "reference.ovra_backup";
  workspace.toolArchive = workspace.root / "reference.zip";
  generateTree(workspace.tree);
  ziparchive::archiveDirectory(workspace.tree, workspace.ourArchive);
  run("cd " + quoted(workspace.tree.parent_path()) + " && zip -q -0 -r -y " + quoted(workspace.toolArchive) +
      " backup");
  workspace.smallTree = workspace.root / "small-source" / "small";
  workspace.ourSmallArchive = workspace.root / "small.ovra_backup";
  workspace.toolSmallArchive = workspace.root / "small.zip";
  generateSmallTree(workspace.smallTree);
  ziparchive::archiveDirectory(workspace.smallTree, workspace.ourSmallArchive);
  run("cd " + quoted(workspace.smallTree.parent_path()) + " && zip -q -0 -r -y " +
      quoted(workspace.toolSmallArchive) + " small");

  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  fs::remove_all(workspace.root);
  return 0;
}
