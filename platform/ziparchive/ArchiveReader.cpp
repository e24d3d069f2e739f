#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <utility>

#include "platform/foundation/FileRemoval.hpp"
#include "platform/ziparchive/Internal.hpp"
#include "platform/ziparchive/ZipArchive.hpp"

namespace ziparchive {
namespace {

namespace fs = std::filesystem;
using detail::UniqueFd;

// Longer link targets are not paths any file system here would follow.
constexpr zip_uint64_t maximumLinkTargetLength = 4096;
// Entries up to this size are unpacked with one read and one write.
constexpr std::size_t entryBufferSize = 1024 * 1024;
// How many levels of folders are kept open for the entries that follow; deeper ones are opened
// anew for each entry, so that an absurdly deep archive cannot use up the process's descriptors.
constexpr std::size_t maximumOpenFolders = 32;

struct ReadArchive {
  zip_t* archive;
  explicit ReadArchive(const fs::path& file) : archive(detail::openForReading(file)) {}
  ~ReadArchive() { zip_discard(archive); }
  ReadArchive(const ReadArchive&) = delete;
  ReadArchive& operator=(const ReadArchive&) = delete;
};

struct EntryFile {
  zip_file_t* file;
  ~EntryFile() {
    if (file != nullptr) zip_fclose(file);
  }
};

enum class EntryKind { file, folder, link };

struct PlannedEntry {
  zip_uint64_t index = 0;
  std::string name;
  std::vector<std::string> components;
  EntryKind kind = EntryKind::file;
  zip_uint64_t size = 0;
  zip_uint64_t compressedSize = 0;
  std::string linkTarget;
};

std::string inQuotes(const std::string& name) { return "\"" + name + "\""; }

// Reads the whole entry, handing each piece to `consume`. libzip reports a CRC mismatch only once the
// data has been read to its end, so nothing counts as good before this returns.
// `buffer` holds `capacity` bytes, reused from entry to entry.
template <class Consume>
void readEntry(zip_t* archive, const PlannedEntry& entry, char* buffer, std::size_t capacity,
               Consume&& consume) {
  const std::string what = "Cannot read the entry " + inQuotes(entry.name);
  EntryFile file{zip_fopen_index(archive, entry.index, 0)};
  if (file.file == nullptr) throw detail::libzipError(what, zip_get_error(archive));
  zip_uint64_t total = 0;
  while (true) {
    zip_int64_t count = zip_fread(file.file, buffer, capacity);
    if (count < 0) throw detail::libzipError(what, zip_file_get_error(file.file));
    if (count == 0) break;
    total += static_cast<zip_uint64_t>(count);
    if (total > entry.size)
      throw Error(Error::Kind::damagedArchive, what + ": more data than the entry claims");
    consume(buffer, static_cast<std::size_t>(count));
  }
  int code = zip_fclose(file.file);
  file.file = nullptr;
  if (code != 0) throw detail::libzipError(what, code);
  if (total != entry.size)
    throw Error(Error::Kind::damagedArchive, what + ": less data than the entry claims");
}

EntryKind kindOf(const std::string& name, zip_uint8_t system, zip_uint32_t attributes) {
  if (name.back() == '/') return EntryKind::folder;
  if (system != ZIP_OPSYS_UNIX) return EntryKind::file;
  mode_t mode = attributes >> 16;
  if (S_ISLNK(mode)) return EntryKind::link;
  if (S_ISDIR(mode)) return EntryKind::folder;
  if (S_ISREG(mode) || (mode & S_IFMT) == 0) return EntryKind::file;
  throw Error(Error::Kind::unsupportedEntry, "The entry " + inQuotes(name) + " is a special file");
}

std::string beyond(std::uint64_t allowed) {
  return ", more than the " + std::to_string(allowed) + " allowed";
}

void checkDeclaredCount(zip_int64_t count, const ExtractionLimits& limits) {
  if (count >= 0 && static_cast<std::uint64_t>(count) > limits.entryCount) {
    throw Error(Error::Kind::beyondLimits,
                "The archive holds " + std::to_string(count) + " entries" + beyond(limits.entryCount));
  }
}

void checkPathDepth(const PlannedEntry& entry, const ExtractionLimits& limits) {
  if (entry.components.size() > limits.pathDepth) {
    throw Error(Error::Kind::beyondLimits, "The archive holds an entry " +
                                               std::to_string(entry.components.size()) + " levels deep" +
                                               beyond(limits.pathDepth));
  }
}

// Adds the entry's declared size to the running total, refusing a total or a ratio beyond the limits.
void checkDeclaredSize(const PlannedEntry& entry, const ExtractionLimits& limits, std::uint64_t& total) {
  total = entry.size > UINT64_MAX - total ? UINT64_MAX : total + entry.size;
  if (total > limits.totalSize) {
    throw Error(Error::Kind::beyondLimits, "The archive declares at least " + std::to_string(total) +
                                               " bytes in all" + beyond(limits.totalSize));
  }
  if (entry.size <= compressionRatioExemptSize) return;
  const std::uint64_t ratio = entry.size / std::max<zip_uint64_t>(entry.compressedSize, 1);
  if (ratio > limits.compressionRatio) {
    throw Error(Error::Kind::beyondLimits, "The entry " + inQuotes(entry.name) + " expands " +
                                               std::to_string(ratio) + " times its compressed size" +
                                               beyond(limits.compressionRatio));
  }
}

// Every entry checked before anything is written: a hostile archive leaves no trace.
std::vector<PlannedEntry> planEntries(zip_t* archive, const ExtractionLimits& limits) {
  zip_int64_t count = zip_get_num_entries(archive, 0);
  checkDeclaredCount(count, limits);
  std::uint64_t declaredTotal = 0;
  std::vector<PlannedEntry> entries;
  entries.reserve(static_cast<std::size_t>(std::max<zip_int64_t>(count, 0)));
  for (zip_uint64_t index = 0; index < static_cast<zip_uint64_t>(count); ++index) {
    zip_stat_t status;
    zip_stat_init(&status);
    if (zip_stat_index(archive, index, 0, &status) != 0) {
      throw detail::libzipError("Cannot read the archive's entry list", zip_get_error(archive));
    }
    PlannedEntry entry;
    entry.index = index;
    entry.name = status.name;
    entry.size = status.size;
    entry.compressedSize = status.comp_size;
    checkDeclaredSize(entry, limits, declaredTotal);
    if (!detail::splitSafeEntryPath(entry.name, entry.components)) {
      throw Error(Error::Kind::unsafeEntryPath,
                  "The entry " + inQuotes(entry.name) + " leads outside the destination folder");
    }
    checkPathDepth(entry, limits);
    if ((status.valid & ZIP_STAT_ENCRYPTION_METHOD) && status.encryption_method != ZIP_EM_NONE) {
      throw Error(Error::Kind::unsupportedEntry, "The entry " + inQuotes(entry.name) + " is encrypted");
    }
    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(archive, index, 0, &system, &attributes) != 0) {
      throw detail::libzipError("Cannot read the entry " + inQuotes(entry.name), zip_get_error(archive));
    }
    entry.kind = kindOf(entry.name, system, attributes);
    if (entry.kind == EntryKind::link) {
      if (entry.size > maximumLinkTargetLength) {
        throw Error(Error::Kind::unsafeSymbolicLink,
                    "The link " + inQuotes(entry.name) + " has an overlong target");
      }
      char target[maximumLinkTargetLength + 1];
      readEntry(archive, entry, target, sizeof target,
                [&](const char* data, std::size_t size) { entry.linkTarget.append(data, size); });
      if (entry.linkTarget.find('\0') != std::string::npos ||
          !detail::isContainedLinkTarget(entry.linkTarget, entry.components.size() - 1)) {
        throw Error(Error::Kind::unsafeSymbolicLink,
                    "The link " + inQuotes(entry.name) + " leads outside the destination folder");
      }
    }
    entries.push_back(std::move(entry));
  }
  return entries;
}

std::string joined(const std::vector<std::string>& components, std::size_t count) {
  std::string path;
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) path += '/';
    path += components[i];
  }
  return path;
}

// What an extraction has made, as a tree of names below the destination: each item knows whether
// this extraction created it, so that a rollback removes exactly that, relative to open folders and
// so at any depth. Kept flat, as a hostile archive may nest tens of thousands of levels deep.
class CreatedItems {
 public:
  static constexpr std::size_t destination = 0;

  CreatedItems() : items_{{destination, {}, false}} {}

  // The item `name` in the folder `parent`, added as pre-existing when it is not known yet.
  std::size_t child(std::size_t parent, const std::string& name) {
    auto [it, added] = byName_.try_emplace({parent, name}, items_.size());
    if (added) items_.push_back({parent, name, false});
    return it->second;
  }

  void markCreated(std::size_t item) { items_[item].created = true; }

  // Removes every created item whose folder was not created too (the rest goes with it).
  void removeAll(int destinationFd) const {
    std::map<std::size_t, std::vector<std::size_t>> topmostByFolder;
    for (std::size_t item = 1; item < items_.size(); ++item) {
      if (items_[item].created && !items_[items_[item].parent].created)
        topmostByFolder[items_[item].parent].push_back(item);
    }
    for (const auto& [folder, created] : topmostByFolder) {
      UniqueFd folderFd = open(destinationFd, folder);
      if (!folderFd.valid()) continue;
      for (std::size_t item : created) foundation::removeTreeAt(folderFd.get(), items_[item].name);
    }
  }

 private:
  struct Item {
    std::size_t parent;
    std::string name;
    bool created;
  };

  // Opens a pre-existing folder by walking down from the destination, never through a link.
  UniqueFd open(int destinationFd, std::size_t folder) const {
    std::vector<const std::string*> names;
    for (std::size_t at = folder; at != destination; at = items_[at].parent)
      names.push_back(&items_[at].name);
    UniqueFd current(::dup(destinationFd));
    for (auto it = names.rbegin(); it != names.rend() && current.valid(); ++it) {
      current =
          UniqueFd(::openat(current.get(), (*it)->c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    }
    return current;
  }

  std::vector<Item> items_;
  std::map<std::pair<std::size_t, std::string>, std::size_t> byName_;
};

class Extraction {
 public:
  Extraction(zip_t* archive, const fs::path& destination) : archive_(archive), destination_(destination) {
    root_ = UniqueFd(::open(destination.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!root_.valid()) throw detail::systemError("Cannot open the folder " + destination.string(), errno);
    // Without /proc an unnamed file may have no way to get its name.
    unnamedFiles_ = ::access("/proc/self/fd", X_OK) == 0;
  }

  // Removes what this extraction created, unless it was committed.
  ~Extraction() {
    if (!committed_) created_.removeAll(root_.get());
  }

  void write(const PlannedEntry& entry) {
    UniqueFd deepFolder;
    // A folder entry is made and opened like the folders above it, ready for the entries inside.
    if (entry.kind == EntryKind::folder) {
      enterFolders(entry, entry.components.size(), deepFolder);
      return;
    }
    const Folder parent = enterFolders(entry, entry.components.size() - 1, deepFolder);
    const std::string& last = entry.components.back();
    const std::size_t item = created_.child(parent.item, last);
    if (entry.kind == EntryKind::link) {
      if (::symlinkat(entry.linkTarget.c_str(), parent.fd, last.c_str()) != 0) {
        throw placementError(entry.name, errno);
      }
      created_.markCreated(item);
      links_.push_back(&entry);
    } else {
      writeFile(parent.fd, entry, item);
    }
  }

  // Links are checked once more against the finished tree: each one alone stays inside, but a link
  // that climbs through another link could still lead out.
  void checkLinksInFinishedTree() const {
    std::error_code error;
    const fs::path root = fs::canonical(destination_, error);
    if (error) throw detail::systemError("Cannot resolve " + destination_.string(), error.value());
    for (const PlannedEntry* link : links_) {
      fs::path folder = root / joined(link->components, link->components.size() - 1);
      fs::path resolved = fs::weakly_canonical(folder / link->linkTarget, error);
      auto [rootEnd, resolvedEnd] = std::mismatch(root.begin(), root.end(), resolved.begin(), resolved.end());
      if (error || rootEnd != root.end()) {
        throw Error(Error::Kind::unsafeSymbolicLink,
                    "The link " + inQuotes(link->name) + " leads outside the destination folder");
      }
    }
  }

  void commit() { committed_ = true; }

 private:
  static Error placementError(const std::string& name, int errnum) {
    if (errnum == EEXIST) {
      return Error(Error::Kind::conflictingEntry,
                   "The entry " + inQuotes(name) + " would replace an existing item");
    }
    return detail::systemError("Cannot unpack the entry " + inQuotes(name), errnum);
  }

  struct Folder {
    int fd;
    std::size_t item;
  };

  // Opens the folder named by the entry's first `depth` components, creating what is missing, never
  // through a link. Keeps the folders it opens for the next entries, which usually lie in the same
  // ones; a folder beyond that cache is held by `deepFolder`.
  Folder enterFolders(const PlannedEntry& entry, std::size_t depth, UniqueFd& deepFolder) {
    std::size_t kept = 0;
    while (kept < depth && kept < openFolders_.size() && openFolders_[kept].name == entry.components[kept]) {
      ++kept;
    }
    if (kept < depth)
      openFolders_.erase(openFolders_.begin() + static_cast<std::ptrdiff_t>(kept), openFolders_.end());
    Folder folder{root_.get(), CreatedItems::destination};
    if (kept > 0) folder = {openFolders_[kept - 1].fd.get(), openFolders_[kept - 1].item};
    for (std::size_t level = kept; level < depth; ++level) {
      const std::string& name = entry.components[level];
      const std::size_t item = created_.child(folder.item, name);
      UniqueFd next = enterFolder(folder.fd, name, item, entry, level + 1 == entry.components.size());
      if (!next.valid()) return {-1, item};
      if (level < maximumOpenFolders) {
        openFolders_.push_back({name, item, std::move(next)});
        folder = {openFolders_.back().fd.get(), item};
      } else {
        deepFolder = std::move(next);
        folder = {deepFolder.get(), item};
      }
    }
    return folder;
  }

  // Makes the folder `name` in `parent` unless it is there, and opens it. `isEntry` tells whether the
  // folder is the entry itself rather than one on its way; such a folder that was there already and
  // may not be read is left closed (nothing of the entry goes into it).
  UniqueFd enterFolder(int parent, const std::string& name, std::size_t item, const PlannedEntry& entry,
                       bool isEntry) {
    if (::mkdirat(parent, name.c_str(), 0700) == 0) {
      created_.markCreated(item);
    } else if (errno != EEXIST) {
      throw placementError(entry.name, errno);
    }
    UniqueFd folder(::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (folder.valid()) return folder;
    const int failure = errno;
    struct stat status {};
    if (isEntry && failure == EACCES && ::fstatat(parent, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISDIR(status.st_mode)) {
      return folder;
    }
    if (failure == ELOOP || failure == ENOTDIR) {
      if (isEntry) throw placementError(entry.name, EEXIST);
      throw Error(Error::Kind::conflictingEntry,
                  "The entry " + inQuotes(entry.name) + " passes through an item that is not a folder");
    }
    throw placementError(entry.name, failure);
  }

  // The entry's data goes into a file without a name, which gets the entry's name only once the data
  // has checked out. Where unnamed files are not available, a hidden temporary name stands in and is
  // moved to the entry's name.
  void writeFile(int parent, const PlannedEntry& entry, std::size_t item) {
    const std::string& last = entry.components.back();
    UniqueFd fd;
    if (unnamedFiles_) {
      fd = UniqueFd(::openat(parent, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600));
      if (!fd.valid() && errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
        throw placementError(entry.name, errno);
      }
      unnamedFiles_ = fd.valid();
    }
    std::optional<detail::ScopedUnlink> temporary;
    if (!fd.valid()) temporary.emplace(parent, detail::createTemporaryFile(parent, last, &fd));
    writeData(fd.get(), entry);
    if (temporary.has_value()) {
      if (::close(fd.release()) != 0)
        throw detail::systemError("Cannot write the entry " + inQuotes(entry.name), errno);
      if (int failure = detail::moveWithoutReplacing(parent, temporary->name, last)) {
        throw placementError(entry.name, failure);
      }
      temporary->name.clear();
      created_.markCreated(item);
      return;
    }
    if (int failure = giveName(fd.get(), parent, last)) throw placementError(entry.name, failure);
    created_.markCreated(item);
    if (::close(fd.release()) != 0)
      throw detail::systemError("Cannot write the entry " + inQuotes(entry.name), errno);
  }

  // Links the unnamed file `fd` as `name` in `parent`. Linking never replaces: a name taken meanwhile
  // fails with EEXIST. Gives 0 or the errno of the failure.
  int giveName(int fd, int parent, const std::string& name) {
    if (linkByDescriptor_) {
      if (::linkat(fd, "", parent, name.c_str(), AT_EMPTY_PATH) == 0) return 0;
      // Kernels that allow this only to privileged processes say ENOENT; the path in /proc serves.
      if (errno != ENOENT) return errno;
      linkByDescriptor_ = false;
    }
    char fdPath[32];
    std::snprintf(fdPath, sizeof fdPath, "/proc/self/fd/%d", fd);
    return ::linkat(AT_FDCWD, fdPath, parent, name.c_str(), AT_SYMLINK_FOLLOW) == 0 ? 0 : errno;
  }

  void writeData(int fd, const PlannedEntry& entry) {
    std::uint64_t offset = 0;
    readEntry(archive_, entry, buffer_.get(), entryBufferSize, [&](const char* data, std::size_t size) {
      if (int failure = detail::writeAllAt(fd, data, size, offset)) {
        throw detail::systemError("Cannot write the entry " + inQuotes(entry.name), failure);
      }
      offset += size;
    });
  }

  zip_t* archive_;
  fs::path destination_;
  UniqueFd root_;
  CreatedItems created_;
  struct OpenFolder {
    std::string name;
    std::size_t item;
    UniqueFd fd;
  };
  // The folders of the latest entry's path, from the destination down.
  std::vector<OpenFolder> openFolders_;
  std::unique_ptr<char[]> buffer_ = std::make_unique_for_overwrite<char[]>(entryBufferSize);
  std::vector<const PlannedEntry*> links_;
  bool unnamedFiles_ = false;
  bool linkByDescriptor_ = true;
  bool committed_ = false;
};

}  // namespace

void extractArchive(const fs::path& archiveFile, const fs::path& destination,
                    const ExtractionLimits& limits) {
  ReadArchive archive(archiveFile);
  const std::vector<PlannedEntry> entries = planEntries(archive.archive, limits);
  Extraction extraction(archive.archive, destination);
  for (const auto& entry : entries) extraction.write(entry);
  extraction.checkLinksInFinishedTree();
  extraction.commit();
}

std::vector<Entry> listEntries(const fs::path& archiveFile) {
  ReadArchive archive(archiveFile);
  zip_int64_t count = zip_get_num_entries(archive.archive, 0);
  std::vector<Entry> entries;
  for (zip_uint64_t index = 0; index < static_cast<zip_uint64_t>(count); ++index) {
    zip_stat_t status;
    zip_stat_init(&status);
    if (zip_stat_index(archive.archive, index, 0, &status) != 0) {
      throw detail::libzipError("Cannot read the entry list of " + archiveFile.string(),
                                zip_get_error(archive.archive));
    }
    entries.push_back({status.name, static_cast<std::int32_t>(status.comp_method), status.size});
  }
  return entries;
}

}  // namespace ziparchive
