// Backing an account up into one archive in the Documents folder, and restoring it from an archive
// the user picked.
//
// Every failure is printed and ends the operation; neither operation fails its future. An archive
// from elsewhere is untrusted: it is unpacked only by the checked extraction into its own folder,
// and only an extraction that succeeded reaches the core.
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>

#include "ovra_ios_sdk/Account.hpp"
#include "ovra_ios_sdk/core/Print.hpp"
#include "ovra_ios_sdk/internal/BackupArchiveLimits.hpp"
#include "platform/dispatch/Future.hpp"
#include "platform/foundation/FileManager.hpp"
#include "platform/foundation/URL.hpp"
#include "platform/foundation/UUID.hpp"
#include "platform/ovra_mobile_kmp/OvraMobileKmp.hpp"
#include "platform/ziparchive/ZipArchive.hpp"

namespace ovra {
namespace {

namespace fs = std::filesystem;
using foundation::FileManager;
using foundation::URL;

constexpr const char* archiveExtension = ".ovra_backup";

std::optional<fs::path> documentsDirectory() {
  auto folders = FileManager::default_().urls(foundation::SearchPathDirectory::documentDirectory,
                                              foundation::SearchPathDomainMask::userDomainMask);
  if (folders.empty()) return std::nullopt;
  return folders.front();
}

// The path without trailing slashes ("/" stays), as a file URL's path gives it.
fs::path withoutTrailingSlashes(const fs::path& path) {
  std::string text = path.string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

std::string lastPathComponent(const fs::path& path) {
  return withoutTrailingSlashes(path).filename().string();
}


// Whether `path` is `folder` or lies inside it, once links and ".." are resolved.
bool isAtOrInside(const fs::path& path, const fs::path& folder) {
  std::error_code ignored;
  const fs::path resolvedPath = fs::weakly_canonical(path, ignored);
  const fs::path resolvedFolder = fs::weakly_canonical(folder, ignored);
  auto pathPart = resolvedPath.begin();
  for (const auto& folderPart : resolvedFolder) {
    if (folderPart.empty()) continue;  // the empty last part of "a/b/"
    if (pathPart == resolvedPath.end() || *pathPart != folderPart) return false;
    ++pathPart;
  }
  return true;
}

// The archive "<name of directory>.ovra_backup" of the directory in the Documents folder,
// replacing an older one; nothing when there is no Documents folder or archiving fails.
std::optional<URL> zipBackup(const fs::path& directory) {
  const std::string archiveName = lastPathComponent(directory) + archiveExtension;
  auto documents = documentsDirectory();
  if (!documents) return std::nullopt;
  const fs::path archive = *documents / archiveName;
  auto& files = FileManager::default_();
  try {
    if (files.fileExists(archive)) files.removeItem(archive);
    ziparchive::archiveDirectory(withoutTrailingSlashes(directory), archive);
  } catch (...) {
    print("ZIP archive failed with error:" + text::describe(std::current_exception()));
    return std::nullopt;
  }
  if (!files.fileExists(archive)) return std::nullopt;
  return URL::fileURLWithPath(archive, false);
}

// Removes the item if there is one (a link itself, also one that leads nowhere).
void removeIgnoringFailure(const fs::path& path) {
  try {
    FileManager::default_().removeItem(path);
  } catch (const FileManager::Error&) {
    // Nothing there, or nothing more can be done about a copy that will not go.
  }
}

bool isFileURL(const URL& url) {
  std::string scheme = url.scheme();
  for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return scheme == "file";
}

// Ends security-scoped access when it goes out of scope, whatever happened meanwhile.
class ScopedAccessEnd {
 public:
  explicit ScopedAccessEnd(fs::path path) : path_(std::move(path)) {}
  ~ScopedAccessEnd() { FileManager::default_().stopAccessingSecurityScopedResource(path_); }
  ScopedAccessEnd(const ScopedAccessEnd&) = delete;
  ScopedAccessEnd& operator=(const ScopedAccessEnd&) = delete;

 private:
  fs::path path_;
};

// Refuses what would make the extraction folder something other than a fresh folder of its own
// beside the user's files: a folder name that is empty, "." or ".." (the Documents folder itself or
// its parent would be emptied), and a picked file lying at or inside that folder (it would be
// deleted with it).
void checkExtractionFolder(const std::string& folderName, const fs::path& folder, const fs::path& picked) {
  if (folderName.empty() || folderName == "." || folderName == "..") {
    throw std::invalid_argument("The file name " + picked.filename().string() +
                                " gives no folder to unpack into");
  }
  if (isAtOrInside(picked, folder)) {
    throw std::invalid_argument("The file " + picked.string() +
                                " lies in the folder it would be unpacked into");
  }
}

[[noreturn]] void failWithErrno(const std::string& action, const fs::path& path, int errnum) {
  const std::error_code code(errnum, std::generic_category());
  throw FileManager::Error("Cannot " + action + " " + path.string() + ": " + code.message(), code);
}

// A file descriptor closed when it goes out of scope.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// What a restore makes in the Documents folder besides the extraction folder: the temporary copy
// "<UUID>.zip" and the folder ".<UUID>.unpacking" that the archive is unpacked into before it takes
// the extraction folder's name. Both are open to their owner only, which with the name tells them
// from a user's files when an interrupted restore left them behind.
constexpr const char* temporaryCopyExtension = ".zip";
constexpr const char* unpackingFolderExtension = ".unpacking";

bool isUUIDText(std::string_view text) {
  if (text.size() != 36) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    const char c = text[i];
    if (dash ? c != '-' : !(std::isdigit(static_cast<unsigned char>(c)) || (c >= 'A' && c <= 'F')))
      return false;
  }
  return true;
}

bool isRestoreLeftover(const std::string& name, const fs::file_status& status) {
  const fs::perms mode = status.permissions() & fs::perms::all;
  if (fs::is_regular_file(status) && name.ends_with(temporaryCopyExtension)) {
    return mode == (fs::perms::owner_read | fs::perms::owner_write) &&
           isUUIDText(std::string_view(name).substr(0, name.size() - std::strlen(temporaryCopyExtension)));
  }
  if (fs::is_directory(status) && name.starts_with('.') && name.ends_with(unpackingFolderExtension)) {
    return mode == fs::perms::owner_all && isUUIDText(std::string_view(name).substr(
                                               1, name.size() - 1 - std::strlen(unpackingFolderExtension)));
  }
  return false;
}

// Marks a restore in progress for as long as it lives: every restore holds the Documents folder's
// lock shared. One that finds the lock free removes the leftovers of restores that were interrupted
// (a process that ends releases its lock, whatever ended it), so it never takes what a running
// restore still uses, in this process or another.
class RestoreInProgress {
 public:
  explicit RestoreInProgress(const fs::path& documents)
      : folder_(::open(documents.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    if (folder_.get() < 0) failWithErrno("open the folder", documents, errno);
    if (::flock(folder_.get(), LOCK_EX | LOCK_NB) == 0) removeLeftovers(documents);
    while (::flock(folder_.get(), LOCK_SH) != 0) {
      if (errno != EINTR) failWithErrno("lock the folder", documents, errno);
    }
  }

 private:
  static void removeLeftovers(const fs::path& documents) {
    for (const auto& name : FileManager::default_().contentsOfDirectory(documents)) {
      std::error_code error;
      const auto status = fs::symlink_status(documents / name, error);
      if (!error && isRestoreLeftover(name, status)) removeIgnoringFailure(documents / name);
    }
  }

  Descriptor folder_;
};

// Copies the picked file into a new file open to its owner only, whatever the picked file's mode.
void copyOwnerOnly(const fs::path& source, const fs::path& destination) {
  const std::string action = "copy " + source.string() + " to";
  Descriptor in(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
  if (in.get() < 0) failWithErrno(action, destination, errno);
  Descriptor out(::open(destination.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (out.get() < 0 || ::fchmod(out.get(), 0600) != 0) failWithErrno(action, destination, errno);
  char buffer[64 * 1024];
  while (true) {
    const ssize_t count = ::read(in.get(), buffer, sizeof buffer);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) failWithErrno(action, destination, errno);
    if (count == 0) break;
    for (ssize_t written = 0; written < count;) {
      const ssize_t step = ::write(out.get(), buffer + written, static_cast<std::size_t>(count - written));
      if (step < 0 && errno == EINTR) continue;
      if (step < 0) failWithErrno(action, destination, errno);
      written += step;
    }
  }
}

void createOwnerOnlyFolder(const fs::path& path) {
  if (::mkdir(path.c_str(), 0700) != 0 || ::chmod(path.c_str(), 0700) != 0)
    failWithErrno("create the folder", path, errno);
}

void moveWithoutReplacing(const fs::path& from, const fs::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0)
    failWithErrno("move " + from.string() + " to", to, errno);
}

struct Extracted {
  // The folder named after the picked file, and the backup directory in it handed to the core.
  fs::path folder;
  fs::path backupDirectory;
};

// Unpacks the picked archive into the folder named after it in the Documents folder and gives the
// backup directory in it: its single entry, or the folder itself when it holds more or fewer. The
// archive is unpacked beside that folder and takes its name only once complete, so a failure leaves
// no half-unpacked folder. Neither the temporary copy of the picked file nor the unfinished folder
// outlives the call (unless removing it fails).
std::optional<Extracted> unzipBackup(const URL& file) {
  const fs::path picked = withoutTrailingSlashes(file.path());
  const std::string folderName = fs::path(lastPathComponent(picked)).stem().string();
  auto documents = documentsDirectory();
  if (!documents) return std::nullopt;
  auto& files = FileManager::default_();
  const std::string uuid = foundation::UUID().uuidString();
  const fs::path temporaryCopy = *documents / (uuid + temporaryCopyExtension);
  const fs::path unpacking = *documents / ("." + uuid + unpackingFolderExtension);
  const fs::path folder = *documents / folderName;
  bool unpacked = false;
  try {
    if (!isFileURL(file)) throw std::invalid_argument("Not a file URL: " + file.absoluteString());
    checkExtractionFolder(folderName, folder, picked);
    RestoreInProgress restoring(*documents);
    if (files.fileExists(temporaryCopy)) files.removeItem(temporaryCopy);
    // Without access nothing is copied, and the extraction below fails for want of the copy.
    if (files.startAccessingSecurityScopedResource(picked)) {
      ScopedAccessEnd accessEnd(picked);
      copyOwnerOnly(picked, temporaryCopy);
    }
    if (files.fileExists(folder)) files.removeItem(folder);
    createOwnerOnlyFolder(unpacking);
    ziparchive::extractArchive(temporaryCopy, unpacking, backupArchiveLimits);
    files.removeItem(temporaryCopy);
    moveWithoutReplacing(unpacking, folder);
    unpacked = true;
    const auto names = files.contentsOfDirectory(folder);
    return Extracted{folder, names.size() == 1 ? folder / names.front() : folder};
  } catch (...) {
    print("UNZIP archive failed with error:" + text::describe(std::current_exception()));
    removeIgnoringFailure(temporaryCopy);
    removeIgnoringFailure(unpacking);
    if (unpacked) removeIgnoringFailure(folder);
    return std::nullopt;
  }
}

}  // namespace

dispatch::Future<std::optional<URL>> Account::backup() {
  return dispatch::startTask([self = shared_from_this()]() -> std::optional<URL> {
    auto documents = documentsDirectory();
    if (!documents) return std::nullopt;
    const fs::path root = *documents / "backup";
    print("rootDirURL: " + URL::fileURLWithPath(root, true).absoluteString());
    // The future outlives the reading of its failure (see text::describe).
    auto writing = self->account_->backup(root.string());
    if (auto failure = writing.error()) {
      print(text::describe(failure));
      return std::nullopt;
    }
    const std::string backupDirectory = writing.get();
    print("backupDir: " + backupDirectory);
    return zipBackup(backupDirectory);
  });
}

dispatch::Future<void> Account::restore(const URL& backupFile, const Data& selfieImage) {
  return dispatch::startTask([self = shared_from_this(), backupFile, selfieImage] {
    auto extracted = unzipBackup(backupFile);
    if (!extracted) return;
    print("extracted backupDir: " + extracted->backupDirectory.string());
    // The unpacked backup stays only for a restore that worked.
    bool restored = false;
    try {
      auto selfie = ovra_mobile_kmp::toByteArray(selfieImage);
      auto restoring = self->account_->restore(extracted->backupDirectory.string(), selfie);
      if (auto failure = restoring.error()) {
        print(text::describe(failure));
      } else {
        restored = true;
      }
    } catch (const std::length_error&) {  // more bytes than a core array holds
      print(text::describe(std::current_exception()));
    }
    if (!restored) removeIgnoringFailure(extracted->folder);
  });
}

}  // namespace ovra
