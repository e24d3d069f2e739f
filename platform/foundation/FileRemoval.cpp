#include "platform/foundation/FileRemoval.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace foundation {
namespace {

constexpr int folderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

struct Identity {
  dev_t device;
  ino_t inode;
  bool operator==(const Identity&) const = default;
};

// A folder on the way down: its name in its parent and the parent's identity, to check that ".."
// leads back to the same parent on the way up.
struct Level {
  std::string name;
  Identity parent;
};

bool identityOf(int fd, Identity& identity) {
  struct stat status {};
  if (::fstat(fd, &status) != 0) return false;
  identity = {status.st_dev, status.st_ino};
  return true;
}

bool isFolder(int folderFd, const dirent* entry) {
  if (entry->d_type != DT_UNKNOWN) return entry->d_type == DT_DIR;
  struct stat status {};
  return ::fstatat(folderFd, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(status.st_mode);
}

// Removes the files and links in the open folder `fd` and gives the name of its first subfolder,
// or an empty name once the folder is empty. Gives the errno of a failure in `error`.
std::string emptyUpToFirstSubfolder(int fd, int& error) {
  int listing = ::dup(fd);
  DIR* folder = listing < 0 ? nullptr : ::fdopendir(listing);
  if (folder == nullptr) {
    error = errno;
    if (listing >= 0) ::close(listing);
    return {};
  }
  ::rewinddir(folder);
  std::string subfolder;
  errno = 0;
  while (const dirent* entry = ::readdir(folder)) {
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    if (isFolder(fd, entry)) {
      subfolder = entry->d_name;
      break;
    }
    if (::unlinkat(fd, entry->d_name, 0) != 0 && errno != ENOENT) {
      error = errno;
      break;
    }
    errno = 0;
  }
  if (error == 0 && subfolder.empty() && errno != 0) error = errno;
  ::closedir(folder);
  return subfolder;
}

}  // namespace

int removeTreeAt(int folderFd, const std::string& name) {
  struct stat status {};
  if (::fstatat(folderFd, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) return errno;
  if (!S_ISDIR(status.st_mode)) return ::unlinkat(folderFd, name.c_str(), 0) == 0 ? 0 : errno;

  Identity top{};
  if (!identityOf(folderFd, top)) return errno;
  std::vector<Level> path{{name, top}};
  int current = ::openat(folderFd, name.c_str(), folderFlags);
  if (current < 0) return errno;
  int error = 0;
  while (error == 0) {
    std::string subfolder = emptyUpToFirstSubfolder(current, error);
    if (error != 0) break;
    if (!subfolder.empty()) {
      Identity here{};
      int next = identityOf(current, here) ? ::openat(current, subfolder.c_str(), folderFlags) : -1;
      if (next < 0) {
        error = errno;
        break;
      }
      ::close(current);
      current = next;
      path.push_back({std::move(subfolder), here});
      continue;
    }
    // Empty: climb to the parent and remove this folder from there.
    const Level level = std::move(path.back());
    path.pop_back();
    if (path.empty()) {
      ::close(current);
      current = -1;
      if (::unlinkat(folderFd, level.name.c_str(), AT_REMOVEDIR) != 0) error = errno;
      break;
    }
    int parent = ::openat(current, "..", folderFlags);
    Identity parentIdentity{};
    if (parent < 0 || !identityOf(parent, parentIdentity) || !(parentIdentity == level.parent)) {
      error = parent < 0 ? errno : EAGAIN;
      if (parent >= 0) ::close(parent);
      break;
    }
    ::close(current);
    current = parent;
    if (::unlinkat(current, level.name.c_str(), AT_REMOVEDIR) != 0) error = errno;
  }
  if (current >= 0) ::close(current);
  return error;
}

}  // namespace foundation
