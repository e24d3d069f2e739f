// Backing an account up into one archive in the Documents folder, and restoring it from an archive
// the user picked.
//
// Every failure is printed and ends the operation; neither operation fails its future. An archive
// from elsewhere is untrusted: it is unpacked only by the checked extraction into its own folder,
// and only an extraction that succeeded reaches the core.
#include <cctype>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>

#include "ovra_ios_sdk/Account.hpp"
#include "ovra_ios_sdk/core/Print.hpp"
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

// Unpacks the picked archive into the folder named after it in the Documents folder and gives the
// backup directory in it: its single entry, or the folder itself when it holds more or fewer. The
// temporary copy of the picked file never outlives the call (unless removing it fails).
std::optional<fs::path> unzipBackup(const URL& file) {
  const fs::path picked = withoutTrailingSlashes(file.path());
  const std::string folderName = fs::path(lastPathComponent(picked)).stem().string();
  auto documents = documentsDirectory();
  if (!documents) return std::nullopt;
  auto& files = FileManager::default_();
  const fs::path temporaryCopy = *documents / (foundation::UUID().uuidString() + ".zip");
  const fs::path folder = *documents / folderName;
  try {
    if (!isFileURL(file)) throw std::invalid_argument("Not a file URL: " + file.absoluteString());
    checkExtractionFolder(folderName, folder, picked);
    if (files.fileExists(temporaryCopy)) files.removeItem(temporaryCopy);
    // Without access nothing is copied, and the extraction below fails for want of the copy.
    if (files.startAccessingSecurityScopedResource(picked)) {
      ScopedAccessEnd accessEnd(picked);
      files.copyItem(picked, temporaryCopy);
    }
    if (files.fileExists(folder)) files.removeItem(folder);
    files.createDirectory(folder, true);
    ziparchive::extractArchive(temporaryCopy, folder);
    files.removeItem(temporaryCopy);
    const auto names = files.contentsOfDirectory(folder);
    return names.size() == 1 ? folder / names.front() : folder;
  } catch (...) {
    print("UNZIP archive failed with error:" + text::describe(std::current_exception()));
    removeIgnoringFailure(temporaryCopy);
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
    // The future outlives the reading of its failure (see errorText).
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
    auto backupDirectory = unzipBackup(backupFile);
    if (!backupDirectory) return;
    print("extracted backupDir: " + backupDirectory->string());
    std::shared_ptr<ovra_mobile_kmp::ByteArray> selfie;
    try {
      selfie = ovra_mobile_kmp::toByteArray(selfieImage);
    } catch (const std::length_error&) {  // more bytes than a core array holds
      print(text::describe(std::current_exception()));
      return;
    }
    auto restoring = self->account_->restore(backupDirectory->string(), selfie);
    if (auto failure = restoring.error()) print(text::describe(failure));
  });
}

}  // namespace ovra
