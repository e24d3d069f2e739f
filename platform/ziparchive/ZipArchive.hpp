// Writing and reading ZIP archives of whole directories, with the checks that make it safe to
// unpack an archive that came from somewhere else.
//
// Every operation is synchronous, may be called from any thread, and shares no state with other
// calls; two calls on the same files at the same time are the caller's race. Failures are thrown
// as ziparchive::Error, whose what() is a whole sentence naming the file or entry concerned.
#pragma once

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace ziparchive {

class Error : public std::runtime_error {
 public:
  enum class Kind {
    // Something already exists where the archive was to be written.
    destinationExists,
    // The file is not a ZIP archive at all (also a file cut short before its central directory).
    notAnArchive,
    // The archive's structure or an entry's data is damaged: CRC-32 mismatch, inconsistent headers,
    // an entry shorter or longer than it claims.
    damagedArchive,
    // An entry's path is absolute, has a drive letter, a backslash, an empty, "." or ".." component.
    unsafeEntryPath,
    // A symbolic link whose target leads outside the destination folder.
    unsafeSymbolicLink,
    // An entry the reader cannot unpack (encrypted, unknown compression, an odd file type), or a file
    // in the directory being archived that is neither a file, a folder nor a symbolic link.
    unsupportedEntry,
    // Two entries for the same path, or an entry where a different kind of item already is.
    conflictingEntry,
    // A file system call failed (missing folder, permissions, full disk).
    fileSystem,
    // The archive declares or unpacks more than the extraction's limits allow.
    beyondLimits,
  };

  Error(Kind kind, const std::string& message) : std::runtime_error(message), kind_(kind) {}
  Kind kind() const { return kind_; }

 private:
  Kind kind_;
};

// Archives `directory` into a new ZIP file at `archiveFile`.
//
// - Every entry path begins with the directory's own name and "/": the directory "…/D" gives
//   "D/", "D/a.txt", "D/sub/", "D/sub/b.bin". Folders get entries of their own (empty folders
//   survive); the directory itself always gets "D/", so even an empty directory gives a valid
//   archive holding that one entry.
// - Every entry is stored uncompressed and carries its Unix permissions. Symbolic links are stored
//   as links (never followed); other special files (sockets, pipes, devices) are refused.
// - Never writes over anything: when an item already exists at `archiveFile` (checked at the moment
//   the finished archive is put in place, not only at the start) the call fails with
//   destinationExists and leaves that item as it was.
// - The archive is written under a temporary name in the destination's folder and appears at
//   `archiveFile` only once complete; it is readable and writable by its owner only.
// On failure nothing is left behind at `archiveFile` or under a temporary name.
void archiveDirectory(const std::filesystem::path& directory, const std::filesystem::path& archiveFile);

// Bounds on what one extraction may unpack, checked against what the archive declares before anything
// is written. They bound what is written too: no entry is unpacked past its declared size. The
// defaults bound nothing.
struct ExtractionLimits {
  // The sum of the entries' uncompressed sizes, in bytes.
  std::uint64_t totalSize = UINT64_MAX;
  // The number of entries, folders and links included.
  std::uint64_t entryCount = UINT64_MAX;
  // The largest uncompressed size of an entry per byte of its compressed data. Entries of at most
  // `compressionRatioExemptSize` bytes are exempt: short texts compress far better than data of size.
  std::uint64_t compressionRatio = UINT64_MAX;
  // The most components of an entry's path, its own name included ("D/a/b.txt" has three). With
  // `entryCount` it bounds the folders an extraction makes.
  std::uint64_t pathDepth = UINT64_MAX;
};
inline constexpr std::uint64_t compressionRatioExemptSize = 64 * 1024;

// Unpacks the archive `archiveFile` into the existing folder `destination`.
//
// Refused with beyondLimits, before anything is written, when the archive declares more entries,
// more bytes in all, a higher compression ratio or a deeper entry path than `limits` allow. While
// unpacking, an entry whose data runs past its declared size is refused as damagedArchive.
// Refused, before anything is written: entry paths that are absolute, begin with a drive letter,
// hold a backslash or an empty, "." or ".." component (unsafeEntryPath); symbolic links whose target
// is absolute or leads outside `destination` (unsafeSymbolicLink); encrypted entries.
// While unpacking, every entry is read to its end and its CRC-32 verified (damagedArchive); an entry
// is put in place only once its data has checked out. Entries never replace existing items and are
// never written through a symbolic link; symbolic links are checked once more against the finished
// tree, so that a chain of links cannot lead outside either.
// Unpacked files are readable and writable by their owner only, folders open to their owner only.
//
// On failure everything this call created is removed again, however deep it lies, so `destination`
// holds what it held before (unless that removal itself fails).
void extractArchive(const std::filesystem::path& archiveFile, const std::filesystem::path& destination,
                    const ExtractionLimits& limits = {});

struct Entry {
  // The entry's path as stored (decoded to UTF-8 where the archive does not say it is UTF-8).
  std::string name;
  // The ZIP compression method: 0 stored, 8 deflated, ...
  std::int32_t compressionMethod = 0;
  // The uncompressed size in bytes.
  std::uint64_t size = 0;
};

// The archive's entries in their stored order; reads only the central directory. Throws
// notAnArchive or damagedArchive for a file it cannot read as a ZIP archive.
std::vector<Entry> listEntries(const std::filesystem::path& archiveFile);

}  // namespace ziparchive
