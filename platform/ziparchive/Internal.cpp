/*
 * Maps libzip error codes and errno values onto the Error kinds the public interface throws, and
 * opens archives for reading through the large-buffer source from FileSource.hpp. Also holds the
 * file-system helpers that writing and extraction build on: descriptor ownership, positional
 * writes that finish what they start, a rename that refuses a taken name, and hidden temporary
 * files. Two lexical checks decide whether an entry path or a symbolic link target may be
 * unpacked. No state is shared between calls except a random generator kept per thread.
 */
#include "platform/ziparchive/Internal.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <random>

#include "platform/ziparchive/FileSource.hpp"

namespace ziparchive::detail {

// The self-check matters: without it, moving a UniqueFd onto itself would close the descriptor it
// then keeps.
UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.release();
  }
  return *this;
}

UniqueFd::~UniqueFd() {
  if (fd_ >= 0) ::close(fd_);
}

namespace {

// Codes not listed here, including open and read failures, fall through to fileSystem.
Error::Kind kindOfLibzipCode(int code) {
  switch (code) {
    case ZIP_ER_NOZIP:
      return Error::Kind::notAnArchive;
    case ZIP_ER_CRC:
    case ZIP_ER_INCONS:
    case ZIP_ER_EOF:
    case ZIP_ER_ZLIB:
    case ZIP_ER_COMPRESSED_DATA:
    case ZIP_ER_MULTIDISK:
      return Error::Kind::damagedArchive;
    case ZIP_ER_COMPNOTSUPP:
    case ZIP_ER_ENCRNOTSUPP:
    case ZIP_ER_NOPASSWD:
    case ZIP_ER_WRONGPASSWD:
      return Error::Kind::unsupportedEntry;
    case ZIP_ER_EXISTS:
      return Error::Kind::destinationExists;
    default:
      return Error::Kind::fileSystem;
  }
}

}  // namespace

Error libzipError(const std::string& what, zip_error_t* error) {
  return Error(kindOfLibzipCode(zip_error_code_zip(error)), what + ": " + zip_error_strerror(error));
}

// For a bare libzip code with no system errno: a temporary zip_error_t gives libzip's wording and
// is finalised before returning.
Error libzipError(const std::string& what, int code) {
  zip_error_t error;
  zip_error_init_with_code(&error, code);
  Error result = libzipError(what, &error);
  zip_error_fini(&error);
  return result;
}

Error systemError(const std::string& what, int errnum) {
  return Error(errnum == EEXIST ? Error::Kind::destinationExists : Error::Kind::fileSystem,
               what + ": " + std::strerror(errnum));
}

zip_t* openForReading(const std::filesystem::path& archiveFile) {
  const std::string what = "Cannot read the archive " + archiveFile.string();
  zip_error_t error;
  zip_error_init(&error);
  UniqueFd fd(::open(archiveFile.c_str(), O_RDONLY | O_CLOEXEC));
  struct stat status {};
  if (!fd.valid() || ::fstat(fd.get(), &status) != 0) {
    // Worded as libzip words it when it opens the file itself.
    if (errno == ENOENT) throw libzipError(what, ZIP_ER_NOENT);
    // ZIP_ER_OPEN paired with errno makes libzip's text carry the system reason, whether open or
    // fstat failed.
    zip_error_set(&error, ZIP_ER_OPEN, errno);
    Error failure = libzipError(what, &error);
    zip_error_fini(&error);
    throw failure;
  }
  // The descriptor is handed over here, so this function no longer closes it itself.
  zip_source_t* source = archiveReadingSource(std::move(fd), status, &error);
  zip_t* archive =
      source == nullptr ? nullptr : zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error);
  if (archive != nullptr) return archive;
  // A failed zip_open_from_source leaves the source with the caller, so it is freed here.
  zip_source_free(source);
  const int code = zip_error_code_zip(&error);
  zip_error_fini(&error);
  // kindOfLibzipCode would call ZIP_ER_EXISTS destinationExists; while opening it means duplicate
  // entry names, so the kind is chosen here instead.
  if (code == ZIP_ER_EXISTS) {
    throw Error(Error::Kind::conflictingEntry, what + ": it holds two entries of the same name");
  }
  // libzip reports an entry whose size or position is marked as held in a ZIP64 field that is not
  // there as a missing file; the file is open here, its entry list is what is wrong.
  if (code == ZIP_ER_NOENT) {
    throw Error(Error::Kind::damagedArchive,
                what + ": an entry's size or position is missing from the entry list");
  }
  throw libzipError(what, code);
}

// Worked case: with 10 bytes, a pwrite of 4 moves data and offset on by 4 and leaves 6 for the
// next round. EINTR retries the same call.
int writeAllAt(int fd, const char* data, std::size_t size, std::uint64_t offset) {
  while (size > 0) {
    ssize_t written = ::pwrite(fd, data, size, static_cast<off_t>(offset));
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) return errno;
    data += written;
    size -= static_cast<std::size_t>(written);
    offset += static_cast<std::uint64_t>(written);
  }
  return 0;
}

int moveWithoutReplacing(int directoryFd, const std::string& from, const std::string& to) {
  // RENAME_NOREPLACE makes the kernel refuse with EEXIST when `to` exists, with no gap between the
  // check and the move.
  if (::renameat2(directoryFd, from.c_str(), directoryFd, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  // Only the errnos meaning the flag or call is unsupported fall back; EEXIST and every other
  // failure are returned as they are.
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return errno;
  // File systems without the atomic no-replace rename still refuse a hard link onto a taken name.
  if (::linkat(directoryFd, from.c_str(), directoryFd, to.c_str(), 0) != 0) return errno;
  ::unlinkat(directoryFd, from.c_str(), 0);
  return 0;
}

// An empty name means the file was moved into place and must be kept.
ScopedUnlink::~ScopedUnlink() {
  if (!name.empty()) ::unlinkat(directoryFd, name.c_str(), 0);
}

std::string createTemporaryFile(int directoryFd, std::string_view finalName, UniqueFd* openedFd) {
  // Seeded once per thread, so concurrent calls share no generator.
  static thread_local std::mt19937_64 generator{std::random_device{}()};
  for (int attempt = 0;; ++attempt) {
    char suffix[17];
    // 16 hex digits plus the terminating NUL fill the 17 bytes.
    std::snprintf(suffix, sizeof suffix, "%016llx", static_cast<unsigned long long>(generator()));
    // Hidden, and within NAME_MAX however long the final name is.
    std::string name = ".";
    // "out.zip" gives ".out.zip.part-" followed by 16 hex digits; at most 1 + 200 + 6 + 16 = 223
    // bytes.
    name.append(finalName.substr(0, 200)).append(".part-").append(suffix);
    UniqueFd fd(
        ::openat(directoryFd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (fd.valid()) {
      if (openedFd != nullptr) *openedFd = std::move(fd);
      return name;
    }
    // Only a name collision is retried, nine tries in all (attempts 0 to 8); any other errno
    // throws at once.
    if (errno != EEXIST || attempt >= 8) {
      throw systemError("Cannot create a temporary file beside " + std::string(finalName), errno);
    }
  }
}

namespace {

// "C:" and "c:x" count; a lone "C" does not.
bool hasDriveLetter(std::string_view path) {
  return path.size() >= 2 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':';
}

// An empty path counts as unsafe, so callers need no separate empty check.
bool isUnsafeStart(std::string_view path) {
  return path.empty() || path.front() == '/' || hasDriveLetter(path) ||
         path.find('\\') != std::string_view::npos;
}

}  // namespace

// On false, `components` may hold the parts accepted before the bad one. "D/sub/" gives {"D",
// "sub"}; "D//a", "D/./a" and "D/../a" fail.
bool splitSafeEntryPath(std::string_view name, std::vector<std::string>& components) {
  components.clear();
  if (isUnsafeStart(name)) return false;
  if (name.back() == '/') name.remove_suffix(1);
  if (name.empty()) return false;
  std::size_t start = 0;
  while (true) {
    std::size_t end = name.find('/', start);
    std::string_view component = name.substr(start, end == std::string_view::npos ? name.npos : end - start);
    if (component.empty() || component == "." || component == "..") return false;
    components.emplace_back(component);
    if (end == std::string_view::npos) return true;
    start = end + 1;
  }
}

// Tracks depth below the destination: from depth 1, "../a" drops to 0 and climbs to 1 and passes,
// while "../../a" would need to go below 0 and fails. Empty and "." components leave the depth
// alone.
bool isContainedLinkTarget(std::string_view target, std::size_t linkFolderDepth) {
  if (isUnsafeStart(target)) return false;
  std::size_t depth = linkFolderDepth;
  std::size_t start = 0;
  // Using <= also handles the last component after the final '/'; a trailing '/' yields an empty
  // component, which is ignored.
  while (start <= target.size()) {
    std::size_t end = target.find('/', start);
    if (end == std::string_view::npos) end = target.size();
    std::string_view component = target.substr(start, end - start);
    if (component == "..") {
      if (depth == 0) return false;
      --depth;
    } else if (!component.empty() && component != ".") {
      ++depth;
    }
    start = end + 1;
  }
  return true;
}

}  // namespace ziparchive::detail
