// Internal: the files of a backup directory and how they are read: "manifest.json" (what the
// backup is), "state.bin" (the account's state, encrypted) and "share.txt" (one share of the backup
// key).
//
// A backup directory comes from outside the process (a user's file, unpacked), so every reading
// here is bounded before anything is parsed. Failures throw OvraException BACKUP_FAILED.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/ovra_mobile_kmp/Store.hpp"

namespace ovra_mobile_kmp::detail {

// The largest backup file read: the encrypted state of an account.
inline constexpr std::uintmax_t largestBackupFile = 64u << 20;
// The manifest is a flat object of a few short texts; these bound it far above that.
inline constexpr std::uintmax_t largestBackupManifest = 64u << 10;
inline constexpr std::size_t deepestBackupManifestNesting = 8;

struct BackupManifest {
  std::string format;
  int version = 0;
  std::string environment;
  std::string identifier;
  std::string backupId;
};

// The content of a backup file of at most `largest` bytes: "<name> is missing" when it is not a
// regular file, "<name> is too large" past the bound.
std::string readBackupFile(const std::filesystem::path& path, std::uintmax_t largest = largestBackupFile);

// Reads and parses the directory's "manifest.json": "manifest.json is too large" past
// largestBackupManifest and "the backup manifest nests too deep" past deepestBackupManifestNesting,
// both before parsing; "the backup manifest is damaged" when a field is missing or of another type.
BackupManifest readBackupManifest(const std::filesystem::path& directory);
// The same for manifest text already read (no size bound).
BackupManifest parseBackupManifest(std::string_view text);

// The decrypted state as text, and back: "the backup state is damaged" for text that is not such a
// state, "the backup holds no key" for one without a well-formed secret key.
std::string serialiseBackupState(const Snapshot& snapshot);
Snapshot parseBackupState(const std::string& text);

}  // namespace ovra_mobile_kmp::detail
