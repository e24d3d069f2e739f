// Feeds arbitrary bytes down the road of a backup file picked by the user: unpacked within the limits
// a restore sets, then the unpacked backup's manifest and state read and parsed as the core reads
// them. Checks what must hold whatever the bytes are:
// - the reader either unpacks the archive or throws ziparchive::Error, nothing else;
// - reading the manifest and the state either gives them or throws the core's BACKUP_FAILED;
// - nothing ever appears outside the destination folder (the destination sits two folders deep in
//   a sandbox, so that an entry climbing out lands where it is seen);
// - a refused archive leaves the destination empty;
// - after a success every symbolic link in the destination resolves inside it.
// The sanitizers catch memory and undefined-behaviour faults on the way.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "ovra_ios_sdk/internal/BackupArchiveLimits.hpp"
#include "platform/ovra_mobile_kmp/BackupFormat.hpp"
#include "platform/ovra_mobile_kmp/Errors.hpp"
#include "platform/ziparchive/ZipArchive.hpp"

namespace {

namespace fs = std::filesystem;

fs::path sandbox;

void removeSandbox() {
  std::error_code ignored;
  fs::remove_all(sandbox, ignored);
}

[[noreturn]] void violated(const char* what, const fs::path& path) {
  std::fprintf(stderr, "archive extraction invariant broken: %s: %s\n", what, path.c_str());
  std::abort();
}

bool isInside(const fs::path& root, const fs::path& path) {
  auto [rootEnd, pathEnd] = std::mismatch(root.begin(), root.end(), path.begin(), path.end());
  return rootEnd == root.end();
}

void checkSandbox(const fs::path& destination, bool extracted) {
  // Only the archive and the folders leading to the destination may be in the sandbox.
  for (auto it = fs::recursive_directory_iterator(sandbox); it != fs::recursive_directory_iterator(); ++it) {
    const fs::path& path = it->path();
    if (isInside(destination, path)) {
      if (path != destination && !extracted) violated("a refused archive left an item behind", path);
      if (it->is_symlink()) {
        // Resolved from the link's folder: a dangling link still says where a write through it would go.
        std::error_code error;
        fs::path resolved =
            fs::weakly_canonical(fs::canonical(path.parent_path()) / fs::read_symlink(path), error);
        if (!error && !isInside(fs::canonical(destination), resolved)) violated("a link leads outside", path);
      }
      continue;
    }
    if (path != sandbox / "archive.zip" && path != sandbox / "a" && path != sandbox / "a" / "b") {
      violated("an item appeared outside the destination", path);
    }
  }
}

void expectBackupFailure(const ovra_mobile_kmp::OvraException& failure) {
  if (failure.type() != ovra_mobile_kmp::Errors::BACKUP_FAILED) {
    std::fprintf(stderr, "backup reading failed otherwise: %s\n", failure.toString().c_str());
    std::abort();
  }
}

// The core's reading of an unpacked backup: its single top entry, or the folder itself.
void readUnpackedBackup(const fs::path& destination) {
  fs::path directory = destination;
  auto first = fs::directory_iterator(destination);
  if (first != fs::directory_iterator() && std::next(first) == fs::directory_iterator())
    directory = first->path();
  try {
    ovra_mobile_kmp::detail::readBackupManifest(directory);
  } catch (const ovra_mobile_kmp::OvraException& failure) {
    expectBackupFailure(failure);
  }
  // In a real backup the state is encrypted; read as it is here, the parser sees the bytes directly.
  try {
    ovra_mobile_kmp::detail::parseBackupState(
        ovra_mobile_kmp::detail::readBackupFile(directory / "state.bin"));
  } catch (const ovra_mobile_kmp::OvraException& failure) {
    expectBackupFailure(failure);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const char* base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : P_tmpdir;
  std::string pattern = std::string(base) + "/ovra-archive-fuzz-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) std::abort();
  sandbox = pattern;
  std::atexit(removeSandbox);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const fs::path archive = sandbox / "archive.zip";
  const fs::path destination = sandbox / "a" / "b" / "out";
  std::ofstream(archive, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  fs::create_directories(destination);

  bool extracted = true;
  try {
    ziparchive::extractArchive(archive, destination, ovra::backupArchiveLimits);
  } catch (const ziparchive::Error&) {
    extracted = false;
  }
  checkSandbox(destination, extracted);
  if (extracted) readUnpackedBackup(destination);

  // Next input starts from an empty sandbox again.
  for (const auto& item : fs::directory_iterator(sandbox)) fs::remove_all(item.path());
  return 0;
}
