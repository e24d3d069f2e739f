// What an archive picked for a restore may hold before anything of it is unpacked.
#pragma once

#include "platform/ziparchive/ZipArchive.hpp"

namespace ovra {

// A backup is one folder with a manifest of a few hundred bytes, the encrypted account state (the
// core writes and reads at most 64 MiB of it) and a key share of a few hundred bytes; its entries are
// stored, so nothing in it is compressed, and lie two levels deep (the folder, then a file). The
// limits leave room for a backup packed by another tool: 1 MiB beside the state, four times the
// entries, compression far beyond what encrypted data allows, and eight levels, enough for the folder
// packed inside a few others or beside a tool's own (macOS adds "__MACOSX/<folder>/._<file>"), while
// 16 entries then make at most 128 folders.
inline constexpr ziparchive::ExtractionLimits backupArchiveLimits{
    .totalSize = 65u << 20, .entryCount = 16, .compressionRatio = 100, .pathDepth = 8};

}  // namespace ovra
