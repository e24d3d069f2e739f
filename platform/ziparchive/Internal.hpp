// Pieces shared by the archive writer and reader. Not part of the public interface.
#pragma once

#include <zip.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ziparchive/ZipArchive.hpp"

namespace ziparchive::detail {

// A file descriptor closed when it goes out of scope.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd();

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_ = -1;
};

// A name in a folder that is unlinked when this goes out of scope, unless cleared first.
struct ScopedUnlink {
  int directoryFd = -1;
  std::string name;
  ScopedUnlink(int fd, std::string n) : directoryFd(fd), name(std::move(n)) {}
  ScopedUnlink(const ScopedUnlink&) = delete;
  ScopedUnlink& operator=(const ScopedUnlink&) = delete;
  ~ScopedUnlink();
};

// Creates a new, empty file (mode 0600) under a temporary name beside `finalName` in `directoryFd`
// and gives its name, to be unlinked unless it is moved into place. Throws fileSystem on failure.
std::string createTemporaryFile(int directoryFd, std::string_view finalName, UniqueFd* openedFd = nullptr);

// An Error for a libzip failure, "<what>: <libzip's text>", its kind chosen from libzip's code.
Error libzipError(const std::string& what, zip_error_t* error);
Error libzipError(const std::string& what, int code);
// An Error for a failed system call, "<what>: <strerror(errnum)>".
Error systemError(const std::string& what, int errnum);

// Opens an archive for reading with libzip's consistency checks on.
zip_t* openForReading(const std::filesystem::path& archiveFile);

// Writes all `size` bytes of `data` at `offset` in `fd`, going on after short writes and interruptions.
// Gives 0 or the errno of the failure.
int writeAllAt(int fd, const char* data, std::size_t size, std::uint64_t offset);

// Moves `from` to `to` (both names in `directoryFd`) unless something already exists at `to`, in one
// step that cannot replace an item created meanwhile. Gives 0 or the errno of the failure (EEXIST
// when `to` is taken).
int moveWithoutReplacing(int directoryFd, const std::string& from, const std::string& to);

// The '/'-separated components of an entry path, or nothing when the path is not safe to unpack:
// empty, absolute, a drive letter, a backslash, or an empty, "." or ".." component. A single
// trailing '/' (a folder entry) is allowed and not part of the components.
bool splitSafeEntryPath(std::string_view name, std::vector<std::string>& components);

// Whether a symbolic link that sits in the folder `linkFolderDepth` levels below the destination and
// points at `target` stays inside the destination when read lexically (the target may climb with
// "..", but not above the destination; absolute targets, drive letters and backslashes never pass).
bool isContainedLinkTarget(std::string_view target, std::size_t linkFolderDepth);

}  // namespace ziparchive::detail
