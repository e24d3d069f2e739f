// libzip sources over files, reading and writing through large buffers of our own. libzip's own file
// source goes through stdio: a seek and a few kilobytes per call, which costs several system calls
// per entry when an archive holds many small files. Not part of the public interface.
#pragma once

#include <sys/stat.h>
#include <zip.h>

#include <filesystem>

#include "platform/ziparchive/Internal.hpp"

namespace ziparchive::detail {

// A seekable source reading the archive open at `archiveFd`, which it takes over, of the size and
// time in `status`. Reads ahead in large blocks, so that the headers and data of consecutive small
// entries come from one read. Gives nullptr with `error` set when libzip cannot make the source.
zip_source_t* archiveReadingSource(UniqueFd archiveFd, const struct stat& status, zip_error_t* error);

// A source giving the contents of the regular file at `path` (`status` as found when it was listed),
// for adding it to `archive`. The file is opened, never through a symbolic link, only while libzip
// reads it, so that an archive of many files holds one of them open at a time. Gives nullptr with
// the archive's error set on failure.
zip_source_t* inputFileSource(zip_t* archive, const std::filesystem::path& path, const struct stat& status);

// A source for writing a new archive into the empty file open at `fd`, which stays the caller's to
// close. Writes go through a large buffer; libzip's going back to complete an entry's header is
// mostly served in memory. Reading it gives an empty file. Gives nullptr with `error` set on failure.
zip_source_t* archiveWritingSource(int fd, zip_error_t* error);

}  // namespace ziparchive::detail
