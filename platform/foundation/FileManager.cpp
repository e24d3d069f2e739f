/*
 * Keeps one process-wide state, shared by every FileManager, for the Documents folder and the
 * security-scoped access counts, guarded by one mutex. The file operations use no shared state and
 * report failures as FileManager::Error.
 */
#include "platform/foundation/FileManager.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <mutex>

#include "platform/foundation/FileRemoval.hpp"
#include "platform/foundation/internal/Seams.hpp"

namespace foundation {
namespace {

namespace fs = std::filesystem;

struct FileManagerState {
  std::mutex mutex;
  fs::path documents;
  bool refuseAccess = false;
  std::map<fs::path, int> openAccesses;
};

FileManagerState& state() {
  static auto* shared = new FileManagerState;  // outlives threads still using it at exit
  return *shared;
}

[[noreturn]] void fail(const std::string& action, const fs::path& path, std::error_code code) {
  throw FileManager::Error("Cannot " + action + " " + path.string() + ": " + code.message(), code);
}

void failIf(std::error_code code, const std::string& action, const fs::path& path) {
  if (code) fail(action, path, code);
}

}  // namespace

FileManager& FileManager::default_() {
  static FileManager manager;
  return manager;
}

void FileManager::setDocumentsDirectory(const fs::path& folder) {
  // The folder is created before the lock is taken, so a failure throws and the old folder stays
  // set.
  if (!folder.empty()) createDirectory(folder, true);
  std::lock_guard lock(state().mutex);
  state().documents = folder;
}

// The kind and domain are ignored: the Documents folder is the only folder.
std::vector<fs::path> FileManager::urls(SearchPathDirectory, SearchPathDomainMask) const {
  std::lock_guard lock(state().mutex);
  if (state().documents.empty()) return {};
  return {state().documents};
}

bool FileManager::fileExists(const fs::path& path) const {
  std::error_code ignored;
  return fs::exists(path, ignored);
}

void FileManager::removeItem(const fs::path& path) const {
  std::error_code code;
  // symlink_status looks at a link itself, so a link whose target is gone still counts as an item
  // to remove.
  if (!fs::exists(fs::symlink_status(path, code))) {
    fail("remove", path, code ? code : std::make_error_code(std::errc::no_such_file_or_directory));
  }
  // Relative to the parent folder, so that a tree deeper than the path limit goes as well.
  fs::path item = path;
  // A trailing separator leaves no filename: "a/b/" becomes "a/b", removed as "b" inside "a".
  if (!item.has_filename()) item = item.parent_path();
  const fs::path parent = item.has_parent_path() ? item.parent_path() : fs::path(".");
  const int parentFd = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (parentFd < 0) fail("remove", path, std::error_code(errno, std::generic_category()));
  const int failure = removeTreeAt(parentFd, item.filename().string());
  ::close(parentFd);
  if (failure != 0) fail("remove", path, std::error_code(failure, std::generic_category()));
}

void FileManager::copyItem(const fs::path& source, const fs::path& destination) const {
  std::error_code code;
  // A dangling link at the destination also counts as existing and stops the copy.
  if (fs::exists(fs::symlink_status(destination, code))) {
    fail("copy " + source.string() + " to", destination, std::make_error_code(std::errc::file_exists));
  }
  fs::copy(source, destination, fs::copy_options::recursive | fs::copy_options::copy_symlinks, code);
  failIf(code, "copy " + source.string() + " to", destination);
}

void FileManager::createDirectory(const fs::path& path, bool withIntermediateDirectories) const {
  std::error_code code;
  if (withIntermediateDirectories) {
    // An existing folder gives neither an error nor a creation, so the check below is what rejects
    // a file at the path.
    fs::create_directories(path, code);
    // An existing file at the path is no folder.
    if (!code && !fs::is_directory(path, code) && !code)
      code = std::make_error_code(std::errc::not_a_directory);
  } else if (!fs::create_directory(path, code) && !code) {
    // create_directory returns false without an error when something already exists at the path.
    code = std::make_error_code(std::errc::file_exists);
  }
  failIf(code, "create the folder", path);
}

std::vector<std::string> FileManager::contentsOfDirectory(const fs::path& path) const {
  std::vector<std::string> names;
  std::error_code code;
  // The error code is checked at each step, so a failure partway through the listing ends the loop
  // and is thrown below.
  for (fs::directory_iterator it(path, code), end; !code && it != end; it.increment(code)) {
    names.push_back(it->path().filename().string());
  }
  failIf(code, "list the folder", path);
  std::sort(names.begin(), names.end());
  return names;
}

bool FileManager::startAccessingSecurityScopedResource(const fs::path& path) {
  std::lock_guard lock(state().mutex);
  // While access is refused, a start is not counted and needs no stop.
  if (state().refuseAccess) return false;
  ++state().openAccesses[path];
  return true;
}

void FileManager::stopAccessingSecurityScopedResource(const fs::path& path) {
  std::lock_guard lock(state().mutex);
  auto it = state().openAccesses.find(path);
  // A stop for a path with no open start does nothing; a count that reaches zero drops the path.
  if (it != state().openAccesses.end() && --it->second == 0) state().openAccesses.erase(it);
}

namespace internal {

void refuseSecurityScopedAccess(bool refuse) {
  std::lock_guard lock(state().mutex);
  state().refuseAccess = refuse;
}

int openSecurityScopedAccesses() {
  std::lock_guard lock(state().mutex);
  int open = 0;
  // Totals every path's count: one path started twice and another started once give 3.
  for (const auto& [path, count] : state().openAccesses) open += count;
  return open;
}

}  // namespace internal
}  // namespace foundation
