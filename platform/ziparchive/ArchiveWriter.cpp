/*
 * Writes a directory tree into a new zip archive whose entries are stored uncompressed and keep
 * their Unix modes. archiveDirectory checks the paths, lists the top folder and everything below
 * it, and creates a temporary file beside the destination. It then opens libzip over that file's
 * descriptor and adds each item in order. After closing the archive, it moves the file to its
 * final name without replacing anything. ArchiveHandle discards a half-built archive whenever an
 * exception leaves the function before zip_close succeeds.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "platform/ziparchive/FileSource.hpp"
#include "platform/ziparchive/Internal.hpp"
#include "platform/ziparchive/ZipArchive.hpp"

namespace ziparchive {
namespace {

namespace fs = std::filesystem;
using detail::UniqueFd;

// A libzip archive being written; discarded unless closed.
struct ArchiveHandle {
  zip_t* archive = nullptr;
  ~ArchiveHandle() {
    if (archive != nullptr) zip_discard(archive);
  }
};

// One entry to add: where it is on disk, its name inside the archive (folders end in '/'), and its
// lstat status, whose mode and size decide how it is added.
struct Item {
  fs::path path;
  std::string entryName;
  struct stat status {};
};

// The directory's items below it, each folder before its contents, names sorted so that the same
// tree always gives the same archive. Symbolic links are listed, never followed.
void collectItems(const fs::path& folder, const std::string& entryPrefix, std::vector<Item>& items) {
  std::vector<fs::path> children;
  std::error_code error;
  // Iteration stops at the first error, which is then thrown below.
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    children.push_back(it->path());
  }
  if (error) throw detail::systemError("Cannot list the folder " + folder.string(), error.value());
  // All children share one parent, so sorting whole paths orders them by file name.
  std::sort(children.begin(), children.end());
  for (const auto& child : children) {
    Item item{child, entryPrefix + child.filename().string(), {}};
    if (::lstat(child.c_str(), &item.status) != 0) {
      throw detail::systemError("Cannot read " + child.string(), errno);
    }
    bool isFolder = S_ISDIR(item.status.st_mode);
    // The '/' marks a folder entry and ends the prefix of its children, as in "top/sub/" + "f" =
    // "top/sub/f".
    if (isFolder) item.entryName += '/';
    // Sockets, devices and FIFOs are rejected rather than skipped.
    if (!isFolder && !S_ISREG(item.status.st_mode) && !S_ISLNK(item.status.st_mode)) {
      throw Error(Error::Kind::unsupportedEntry,
                  "Cannot archive " + child.string() + ": it is not a file, folder or symbolic link");
    }
    // Copied first, because the item is moved from on the next line.
    std::string prefix = item.entryName;
    items.push_back(std::move(item));
    if (isFolder) collectItems(child, prefix, items);
  }
}

zip_source_t* linkSource(zip_t* archive, const Item& item) {
  // A link's st_size is its target's length, so a target of "../x" gives st_size 4 and a 5-byte
  // buffer; readlink adds no terminator, and the entry stores the 4 bytes only.
  std::vector<char> target(static_cast<std::size_t>(item.status.st_size) + 1);
  ssize_t length = ::readlink(item.path.c_str(), target.data(), target.size());
  if (length < 0) throw detail::systemError("Cannot read the link " + item.path.string(), errno);
  // libzip frees the copy once the archive is written.
  void* copy = std::malloc(static_cast<std::size_t>(length) + 1);
  if (copy == nullptr) throw Error(Error::Kind::fileSystem, "Out of memory");
  std::memcpy(copy, target.data(), static_cast<std::size_t>(length));
  // With freep set to 1, libzip owns the copy once the source exists; on failure it is still ours
  // to free.
  zip_source_t* source = zip_source_buffer(archive, copy, static_cast<zip_uint64_t>(length), 1);
  if (source == nullptr) std::free(copy);
  return source;
}

void addItem(zip_t* archive, const Item& item) {
  zip_int64_t index;
  if (S_ISDIR(item.status.st_mode)) {
    index = zip_dir_add(archive, item.entryName.c_str(), ZIP_FL_ENC_GUESS);
  } else {
    zip_source_t* source = S_ISLNK(item.status.st_mode)
                               ? linkSource(archive, item)
                               : detail::inputFileSource(archive, item.path, item.status);
    if (source == nullptr)
      throw detail::libzipError("Cannot add " + item.path.string(), zip_get_error(archive));
    index = zip_file_add(archive, item.entryName.c_str(), source, ZIP_FL_ENC_GUESS);
    // A source that zip_file_add refused stays ours to free.
    if (index < 0) zip_source_free(source);
  }
  // Each entry is stored, not compressed, and its mode goes into the upper 16 bits of the external
  // attributes under the Unix host system.
  if (index < 0 ||
      zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0) != 0 ||
      zip_file_set_external_attributes(archive, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX,
                                       static_cast<zip_uint32_t>(item.status.st_mode) << 16) != 0) {
    throw detail::libzipError("Cannot add " + item.path.string(), zip_get_error(archive));
  }
}

// A new archive written into the empty file open at `fd` through a buffer of our own.
zip_t* openForWriting(int fd, const std::string& what) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = detail::archiveWritingSource(fd, &error);
  zip_t* archive =
      source == nullptr ? nullptr : zip_open_from_source(source, ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (archive == nullptr) {
    // When opening fails, the source is not taken by libzip and must be freed here.
    zip_source_free(source);
    // Built before zip_error_fini, since it reads the error.
    Error failure = detail::libzipError(what, &error);
    zip_error_fini(&error);
    throw failure;
  }
  return archive;
}

// The name the archive's entries start with: the directory's own name, also when the path ends in '/'.
std::string topFolderName(const fs::path& directory) {
  fs::path normal = directory.lexically_normal();
  // "a/b/" normalizes to a path with an empty filename, so its parent "a/b" gives "b"; "/" stays
  // nameless and is rejected.
  if (!normal.has_filename()) normal = normal.parent_path();
  std::string name = normal.filename().string();
  if (name.empty() || name == "." || name == "..") {
    throw Error(Error::Kind::fileSystem, "Cannot archive " + directory.string() + ": the folder has no name");
  }
  return name;
}

}  // namespace

void archiveDirectory(const fs::path& directory, const fs::path& archiveFile) {
  const std::string what = "Cannot archive " + directory.string() + " into " + archiveFile.string();
  struct stat status {};
  // stat follows links, so a link to a folder is accepted as the top folder.
  if (::stat(directory.c_str(), &status) != 0) throw detail::systemError(what, errno);
  if (!S_ISDIR(status.st_mode)) throw detail::systemError(what, ENOTDIR);
  // Fail early when the name is taken; the final move checks again.
  if (::lstat(archiveFile.c_str(), &status) == 0) throw detail::systemError(what, EEXIST);

  const std::string top = topFolderName(directory);
  std::vector<Item> items;
  Item topItem{directory, top + "/", {}};
  ::stat(directory.c_str(), &topItem.status);
  items.push_back(topItem);
  collectItems(directory, topItem.entryName, items);

  // A bare file name lives in the current directory.
  fs::path folder = archiveFile.parent_path().empty() ? fs::path(".") : archiveFile.parent_path();
  UniqueFd folderFd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folderFd.valid()) throw detail::systemError(what, errno);
  const std::string finalName = archiveFile.filename().string();
  UniqueFd archiveFd;
  // The temporary file sits in the destination folder, so the final move stays within one
  // directory.
  detail::ScopedUnlink temporary(folderFd.get(),
                                 detail::createTemporaryFile(folderFd.get(), finalName, &archiveFd));
  // The backup holds secrets: owner only, whatever the process's umask.
  if (::fchmod(archiveFd.get(), 0600) != 0) throw detail::systemError(what, errno);

  ArchiveHandle handle{openForWriting(archiveFd.get(), what)};
  for (const auto& item : items) addItem(handle.archive, item);
  // zip_close writes every entry through the writing source; if it fails, handle still holds the
  // archive and discards it.
  if (zip_close(handle.archive) != 0) throw detail::libzipError(what, zip_get_error(handle.archive));
  // After a successful close the archive is freed, so the destructor must not discard it.
  handle.archive = nullptr;
  // Write errors can surface only at close, so its result is checked.
  if (::close(archiveFd.release()) != 0) throw detail::systemError(what, errno);

  // A nonzero result is an errno value, for example EEXIST when the name was taken after the early
  // check.
  if (int failure = detail::moveWithoutReplacing(folderFd.get(), temporary.name, finalName)) {
    throw detail::systemError(what, failure);
  }
  // An empty name marks the temporary file as moved into place.
  temporary.name.clear();
}

}  // namespace ziparchive
