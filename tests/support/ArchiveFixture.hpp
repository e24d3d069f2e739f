// Files and ZIP archives for tests of archiving and unpacking: archives written with libzip the way
// a hostile or foreign tool would, damage done to them, and snapshots of folder trees.
// Header-only; a test program that includes it links libzip (PkgConfig::LIBZIP).
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zip.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

inline std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

// Writes the file, creating its folders.
inline void writeFile(const std::filesystem::path& path, const std::string& content) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << content;
}

// Short contents as they are, long ones as their size and a hash, to keep failure output readable.
inline std::string summary(const std::string& content) {
  if (content.size() <= 64) return content;
  std::uint64_t hash = 1469598103934665603ull;
  for (unsigned char c : content) hash = (hash ^ c) * 1099511628211ull;
  return std::to_string(content.size()) + " bytes, hash " + std::to_string(hash);
}

// Every item below `folder`, by relative path: "file:<content>", "folder" or "link:<target>".
inline std::map<std::string, std::string> snapshot(const std::filesystem::path& folder) {
  namespace fs = std::filesystem;
  std::map<std::string, std::string> items;
  for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it) {
    std::string relative = it->path().lexically_relative(folder).string();
    if (it->is_symlink()) {
      items[relative] = "link:" + fs::read_symlink(it->path()).string();
    } else if (it->is_directory()) {
      items[relative] = "folder";
    } else {
      items[relative] = "file:" + summary(readFile(it->path()));
    }
  }
  return items;
}

// One entry of an archive written as a hostile or foreign tool would: the name exactly as given.
struct FixtureEntry {
  enum class Type { file, folder, link };
  std::string name;
  // A file's content, or a link's target.
  std::string data;
  Type type = Type::file;
  zip_int32_t method = ZIP_CM_STORE;
};

inline void writeFixture(const std::filesystem::path& file, const std::vector<FixtureEntry>& entries) {
  int code = 0;
  zip_t* archive = zip_open(file.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
  ASSERT_NE(archive, nullptr);
  // libzip refuses a name twice; a repeated name is written with a stand-in last byte, patched after.
  std::set<std::string> used;
  std::vector<std::pair<std::string, std::string>> patches;
  for (const auto& entry : entries) {
    std::string name = entry.name;
    if (!used.insert(name).second) {
      name.back() = '\x01';
      patches.emplace_back(name, entry.name);
    }
    zip_int64_t index;
    if (entry.type == FixtureEntry::Type::folder) {
      index = zip_dir_add(archive, name.c_str(), ZIP_FL_ENC_RAW);
    } else {
      zip_source_t* source = zip_source_buffer(archive, entry.data.data(), entry.data.size(), 0);
      index = zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_RAW);
    }
    ASSERT_GE(index, 0) << entry.name << ": " << zip_strerror(archive);
    auto at = static_cast<zip_uint64_t>(index);
    zip_set_file_compression(archive, at, entry.method, 0);
    if (entry.type == FixtureEntry::Type::link) {
      zip_file_set_external_attributes(archive, at, 0, ZIP_OPSYS_UNIX, (S_IFLNK | 0777u) << 16);
    }
  }
  // The entries' data must live until the archive is written.
  ASSERT_EQ(zip_close(archive), 0) << zip_strerror(archive);
  if (patches.empty()) return;
  std::string bytes = readFile(file);
  for (const auto& [from, to] : patches) {
    for (auto at = bytes.find(from); at != std::string::npos; at = bytes.find(from, at + 1)) {
      bytes.replace(at, from.size(), to);
    }
  }
  std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

// Flips one byte of the first occurrence of `marker` in the file: stored data damaged in place.
inline void damageStoredData(const std::filesystem::path& file, const std::string& marker) {
  std::string bytes = readFile(file);
  auto at = bytes.find(marker);
  ASSERT_NE(at, std::string::npos);
  bytes[at] = static_cast<char>(bytes[at] ^ 0x20);
  std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

}  // namespace testsupport
