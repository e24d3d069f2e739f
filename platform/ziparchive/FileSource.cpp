#include "platform/ziparchive/FileSource.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

namespace ziparchive::detail {
namespace {

// Reading ahead this much serves the headers and data of a few hundred small entries with one read,
// while staying small enough to be copied out of the processor's cache.
constexpr std::size_t archiveReadAheadSize = 256 * 1024;
// libzip asks for a few kilobytes at a time; files are read in blocks of up to this size.
constexpr std::size_t inputReadSize = 1024 * 1024;
constexpr std::size_t writeBufferSize = 1024 * 1024;

// What every source of ours answers alike; the rest is the concrete source's.
class Source {
 public:
  Source() { zip_error_init(&error_); }
  virtual ~Source() { zip_error_fini(&error_); }
  Source(const Source&) = delete;
  Source& operator=(const Source&) = delete;

  static zip_int64_t callback(void* state, void* data, zip_uint64_t length, zip_source_cmd_t command) {
    auto* source = static_cast<Source*>(state);
    switch (command) {
      case ZIP_SOURCE_ERROR:
        return zip_error_to_data(&source->error_, data, length);
      case ZIP_SOURCE_FREE:
        delete source;
        return 0;
      case ZIP_SOURCE_SUPPORTS:
        return source->supported();
      default:
        return source->handle(data, length, command);
    }
  }

 protected:
  virtual zip_int64_t supported() const = 0;
  virtual zip_int64_t handle(void* data, zip_uint64_t length, zip_source_cmd_t command) = 0;

  zip_int64_t fail(int zipCode, int errnum) {
    zip_error_set(&error_, zipCode, errnum);
    return -1;
  }

  // Fills libzip's zip_stat_t with a size and, when known, a modification time.
  zip_int64_t describe(void* data, zip_uint64_t length, zip_uint64_t size, const time_t* modified) {
    auto* status = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, length, &error_);
    if (status == nullptr) return -1;
    zip_stat_init(status);
    status->size = size;
    status->valid |= ZIP_STAT_SIZE;
    if (modified != nullptr) {
      status->mtime = *modified;
      status->valid |= ZIP_STAT_MTIME;
    }
    return sizeof(zip_stat_t);
  }

  // Moves `position` as a seek command asks, within [0, size].
  zip_int64_t seek(zip_uint64_t& position, zip_uint64_t size, void* data, zip_uint64_t length) {
    zip_int64_t offset = zip_source_seek_compute_offset(position, size, data, length, &error_);
    if (offset < 0) return -1;
    position = static_cast<zip_uint64_t>(offset);
    return 0;
  }

  zip_error_t error_;
};

zip_source_t* adopt(std::unique_ptr<Source> source, zip_error_t* error) {
  zip_source_t* result = zip_source_function_create(&Source::callback, source.get(), error);
  // From here on libzip frees the source with ZIP_SOURCE_FREE.
  if (result != nullptr) static_cast<void>(source.release());
  return result;
}

// Reads a file with pread through a buffer: whatever lies in the buffer costs no system call, and
// requests at least as large as the buffer go straight into the caller's memory.
class ReadSource final : public Source {
 public:
  // An empty `path` reads `fd` for the source's whole life; otherwise the file at `path` is opened
  // on ZIP_SOURCE_OPEN and closed on ZIP_SOURCE_CLOSE.
  ReadSource(UniqueFd fd, std::filesystem::path path, const struct stat& status, std::size_t bufferSize)
      : fd_(std::move(fd)),
        path_(std::move(path)),
        size_(static_cast<zip_uint64_t>(status.st_size)),
        modified_(status.st_mtime),
        bufferCapacity_(bufferSize) {}

 private:
  zip_int64_t supported() const override { return ZIP_SOURCE_SUPPORTS_SEEKABLE; }

  zip_int64_t handle(void* data, zip_uint64_t length, zip_source_cmd_t command) override {
    switch (command) {
      case ZIP_SOURCE_OPEN:
        return open();
      case ZIP_SOURCE_READ:
        return read(static_cast<char*>(data), length);
      case ZIP_SOURCE_CLOSE:
        if (!path_.empty()) fd_ = UniqueFd();
        buffer_.reset();
        bufferLength_ = 0;
        return 0;
      case ZIP_SOURCE_STAT:
        return describe(data, length, size_, &modified_);
      case ZIP_SOURCE_SEEK:
        return seek(position_, size_, data, length);
      case ZIP_SOURCE_TELL:
        return static_cast<zip_int64_t>(position_);
      default:
        return fail(ZIP_ER_OPNOTSUPP, 0);
    }
  }

  zip_int64_t open() {
    if (!path_.empty()) {
      fd_ = UniqueFd(::open(path_.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
      if (!fd_.valid()) return fail(ZIP_ER_OPEN, errno);
    }
    buffer_ = std::make_unique_for_overwrite<char[]>(bufferCapacity_);
    position_ = 0;
    bufferStart_ = 0;
    bufferLength_ = 0;
    return 0;
  }

  zip_int64_t read(char* out, zip_uint64_t length) {
    zip_uint64_t done = 0;
    // A read that gives less than asked has met the file's end; the next call finds out for sure.
    bool metEnd = false;
    while (done < length) {
      if (position_ >= bufferStart_ && position_ < bufferStart_ + bufferLength_) {
        const zip_uint64_t count = std::min(length - done, bufferStart_ + bufferLength_ - position_);
        std::memcpy(out + done, buffer_.get() + (position_ - bufferStart_), count);
        done += count;
        position_ += count;
        continue;
      }
      if (metEnd) break;
      const bool direct = length - done >= bufferCapacity_;
      const std::size_t wanted = direct ? length - done : bufferCapacity_;
      const ssize_t count =
          ::pread(fd_.get(), direct ? out + done : buffer_.get(), wanted, static_cast<off_t>(position_));
      if (count < 0 && errno == EINTR) continue;
      if (count < 0) return fail(ZIP_ER_READ, errno);
      if (count == 0) break;
      metEnd = static_cast<std::size_t>(count) < wanted;
      if (direct) {
        done += static_cast<zip_uint64_t>(count);
        position_ += static_cast<zip_uint64_t>(count);
      } else {
        bufferStart_ = position_;
        bufferLength_ = static_cast<zip_uint64_t>(count);
      }
    }
    return static_cast<zip_int64_t>(done);
  }

  UniqueFd fd_;
  std::filesystem::path path_;
  zip_uint64_t size_;
  time_t modified_;
  std::size_t bufferCapacity_;
  std::unique_ptr<char[]> buffer_;
  zip_uint64_t position_ = 0;
  zip_uint64_t bufferStart_ = 0;
  zip_uint64_t bufferLength_ = 0;
};

// Writes a new archive through a buffer that covers the latest stretch of the file. libzip goes
// back to complete each entry's local header once its data is written: for small entries the
// header is still in the buffer, for large ones it is written in place.
class WriteSource final : public Source {
 public:
  explicit WriteSource(int fd) : fd_(fd) {}

 private:
  zip_int64_t supported() const override { return ZIP_SOURCE_SUPPORTS_WRITABLE; }

  zip_int64_t handle(void* data, zip_uint64_t length, zip_source_cmd_t command) override {
    switch (command) {
      // Reading sees the empty file the archive starts from.
      case ZIP_SOURCE_OPEN:
      case ZIP_SOURCE_READ:
      case ZIP_SOURCE_CLOSE:
      case ZIP_SOURCE_TELL:
        return 0;
      case ZIP_SOURCE_STAT:
        return describe(data, length, 0, nullptr);
      case ZIP_SOURCE_SEEK: {
        zip_uint64_t position = 0;
        return seek(position, 0, data, length);
      }
      case ZIP_SOURCE_BEGIN_WRITE:
        buffer_ = std::make_unique_for_overwrite<char[]>(writeBufferSize);
        position_ = bufferStart_ = bufferLength_ = end_ = 0;
        return 0;
      case ZIP_SOURCE_WRITE:
        return write(static_cast<const char*>(data), length);
      case ZIP_SOURCE_SEEK_WRITE:
        return seek(position_, end_, data, length);
      case ZIP_SOURCE_TELL_WRITE:
        return static_cast<zip_int64_t>(position_);
      case ZIP_SOURCE_COMMIT_WRITE:
        if (flush() < 0) return -1;
        buffer_.reset();
        return 0;
      case ZIP_SOURCE_ROLLBACK_WRITE:
        buffer_.reset();
        bufferLength_ = 0;
        return 0;
      // The file's name is the caller's to remove (libzip asks this of an archive left with no entries).
      case ZIP_SOURCE_REMOVE:
        return 0;
      default:
        return fail(ZIP_ER_OPNOTSUPP, 0);
    }
  }

  zip_int64_t write(const char* data, zip_uint64_t length) {
    const zip_uint64_t bufferEnd = bufferStart_ + bufferLength_;
    if (position_ >= bufferStart_ && position_ <= bufferEnd &&
        position_ + length <= bufferStart_ + writeBufferSize) {
      std::memcpy(buffer_.get() + (position_ - bufferStart_), data, length);
      bufferLength_ = std::max(bufferLength_, position_ + length - bufferStart_);
    } else if (position_ + length <= bufferStart_) {
      // A header of an entry already written out.
      if (int failure = writeAllAt(fd_, data, length, position_)) return fail(ZIP_ER_WRITE, failure);
    } else {
      if (flush() < 0) return -1;
      if (length >= writeBufferSize) {
        if (int failure = writeAllAt(fd_, data, length, position_)) return fail(ZIP_ER_WRITE, failure);
        bufferStart_ = position_ + length;
      } else {
        std::memcpy(buffer_.get(), data, length);
        bufferStart_ = position_;
        bufferLength_ = length;
      }
    }
    position_ += length;
    end_ = std::max(end_, position_);
    return static_cast<zip_int64_t>(length);
  }

  zip_int64_t flush() {
    if (bufferLength_ == 0) return 0;
    if (int failure = writeAllAt(fd_, buffer_.get(), bufferLength_, bufferStart_))
      return fail(ZIP_ER_WRITE, failure);
    bufferLength_ = 0;
    return 0;
  }

  int fd_;
  std::unique_ptr<char[]> buffer_;
  zip_uint64_t position_ = 0;
  zip_uint64_t bufferStart_ = 0;
  zip_uint64_t bufferLength_ = 0;
  zip_uint64_t end_ = 0;
};

}  // namespace

zip_source_t* archiveReadingSource(UniqueFd archiveFd, const struct stat& status, zip_error_t* error) {
  return adopt(std::make_unique<ReadSource>(std::move(archiveFd), std::filesystem::path(), status,
                                            archiveReadAheadSize),
               error);
}

zip_source_t* inputFileSource(zip_t* archive, const std::filesystem::path& path, const struct stat& status) {
  const auto size = static_cast<std::size_t>(std::max<off_t>(status.st_size, 0));
  // A file smaller than the block needs no more room than itself and the read that finds its end.
  const std::size_t bufferSize = std::min(inputReadSize, size + 1);
  return adopt(std::make_unique<ReadSource>(UniqueFd(), path, status, bufferSize), zip_get_error(archive));
}

zip_source_t* archiveWritingSource(int fd, zip_error_t* error) {
  return adopt(std::make_unique<WriteSource>(fd), error);
}

}  // namespace ziparchive::detail
