// What an archive picked for a restore may hold before anything of it is unpacked.
#pragma once

#include "platform/ziparchive/ZipArchive.hpp"

namespace ovra {

// A backup is one folder with a manifest of a few hundred bytes, the encrypted account state (the
// core writes and reads at most 64 MiB of it) and a key share of a few hundred bytes; its entries are
// stored, so nothing in it is compressed. The limits leave room for a backup packed by another tool:
// 1 MiB beside the state, four times the entries, and compression far beyond what encrypted data
// allows.
inline constexpr ziparchive::ExtractionLimits backupArchiveLimits{
    .totalSize = 65u << 20, .entryCount = 16, .compressionRatio = 100};

}  // namespace ovra
