// The file manager: the user's Documents folder, and the file operations the SDK needs on it.
//
// Every operation may be called from any thread. The file operations are thin, synchronous calls
// over the file system and fail by throwing FileManager::Error, whose what() names the operation,
// the path and the system's reason ("Cannot remove /a/b: No such file or directory").
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

namespace foundation {

enum class SearchPathDirectory { documentDirectory };
enum class SearchPathDomainMask { userDomainMask };

class FileManager {
 public:
  class Error : public std::runtime_error {
   public:
    Error(const std::string& message, std::error_code code) : std::runtime_error(message), code_(code) {}
    // The system's reason (std::errc::no_such_file_or_directory, std::errc::file_exists, ...).
    std::error_code code() const { return code_; }

   private:
    std::error_code code_;
  };

  // The process's file manager.
  static FileManager& default_();

  // Sets the user domain's Documents folder; a host calls it once at start-up (tests use a folder of
  // their own). The folder is created, with its parents, when missing; throws Error when that fails.
  // An empty path takes the Documents folder away again.
  void setDocumentsDirectory(const std::filesystem::path& folder);

  // The folders of a kind in a domain: the Documents folder when one is set, else an empty list.
  std::vector<std::filesystem::path> urls(SearchPathDirectory directory, SearchPathDomainMask domain) const;

  // Whether an item exists at the path; a symbolic link counts by what it points at.
  bool fileExists(const std::filesystem::path& path) const;
  // Removes the item at the path, a folder with everything in it; a symbolic link itself, never what it
  // points at. Throws Error when nothing is there or removal fails.
  void removeItem(const std::filesystem::path& path) const;
  // Copies a file, or a folder with everything in it (symbolic links copied as links), to
  // `destination`, which must not exist yet. Throws Error otherwise.
  void copyItem(const std::filesystem::path& source, const std::filesystem::path& destination) const;
  // Creates a folder. With intermediates, missing parents are created too and an existing folder is
  // fine; without, the parent must exist and the folder must not. Throws Error otherwise.
  void createDirectory(const std::filesystem::path& path, bool withIntermediateDirectories) const;
  // The names of the items in a folder (not its subfolders' items), sorted. Throws Error when the
  // path is not a readable folder.
  std::vector<std::string> contentsOfDirectory(const std::filesystem::path& path) const;

  // Starts access to a file the user picked outside the application's own folders; gives whether
  // access was granted. Each successful start is to be balanced by a stop once the file has been read.
  bool startAccessingSecurityScopedResource(const std::filesystem::path& path);
  void stopAccessingSecurityScopedResource(const std::filesystem::path& path);

 private:
  FileManager() = default;
};

}  // namespace foundation
