// Writes the seed corpus of the restore fuzzer into the folder named on the command line: backup
// archives as the SDK writes them (with a state in the clear, for the state's parser), foreign
// archives (compressed, several top-level entries) and the hostile ones the tests use (climbing and
// absolute paths, links leading out, damaged data, sizes in a missing ZIP64 field, more entries or
// more compression than a backup has, nesting beyond the path limit, a manifest nested deep).
#include <sys/stat.h>
#include <zip.h>

#include <climits>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/ovra_mobile_kmp/BackupFormat.hpp"
#include "platform/ziparchive/ZipArchive.hpp"

namespace {

namespace fs = std::filesystem;

struct SeedEntry {
  std::string name;
  std::string data;
  bool link = false;
  zip_int32_t method = ZIP_CM_STORE;
};

void writeSeed(const fs::path& file, const std::vector<SeedEntry>& entries) {
  int code = 0;
  zip_t* archive = zip_open(file.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
  if (archive == nullptr) throw std::runtime_error("cannot write " + file.string());
  for (const auto& entry : entries) {
    zip_int64_t index;
    if (entry.name.back() == '/') {
      index = zip_dir_add(archive, entry.name.c_str(), ZIP_FL_ENC_RAW);
    } else {
      zip_source_t* source = zip_source_buffer(archive, entry.data.data(), entry.data.size(), 0);
      index = zip_file_add(archive, entry.name.c_str(), source, ZIP_FL_ENC_RAW);
    }
    if (index < 0) throw std::runtime_error("cannot add " + entry.name);
    zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), entry.method, 0);
    if (entry.link) {
      zip_file_set_external_attributes(archive, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX,
                                       (S_IFLNK | 0777u) << 16);
    }
  }
  if (zip_close(archive) != 0) throw std::runtime_error("cannot write " + file.string());
}

std::string readAll(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeAll(const fs::path& file, const std::string& bytes) {
  std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

const char* const manifest =
    R"({"format": "ovra-core-backup", "version": 1, "environment": "sandbox", "identifier": "ovra:1", )"
    R"("backupId": "00112233aabbccdd"})";

// An account's state as the core writes it before encrypting it.
std::string stateInTheClear() {
  ovra_mobile_kmp::detail::Snapshot snapshot;
  snapshot.identity = {std::vector<std::uint8_t>(64, 7), "ovra:1", "c2VsZmll"};
  snapshot.records = {{"email", "a@example.org", "text/plain", false}};
  snapshot.attestations = {{"a1", "{}"}};
  snapshot.settings = {{"SettingKeyLivenessErrorNumber", "1"}};
  return ovra_mobile_kmp::detail::serialiseBackupState(snapshot);
}

void writeOwnBackup(const fs::path& corpus, const fs::path& scratch) {
  fs::path tree = scratch / "backup-1700000000";
  fs::create_directories(tree / "store" / "empty");
  std::ofstream(tree / "store" / "account.sqlite") << std::string(300, 'S');
  std::ofstream(tree / "share.txt") << "c2hhcmU=";
  fs::create_symlink("../share.txt", tree / "store" / "share-link");
  ziparchive::archiveDirectory(tree, corpus / "own-backup.zip");

  fs::path backup = scratch / "ovra_backup_00112233aabbccdd";
  fs::create_directories(backup);
  std::ofstream(backup / "manifest.json") << manifest;
  std::ofstream(backup / "state.bin") << stateInTheClear();
  std::ofstream(backup / "share.txt") << "c2hhcmU=";
  ziparchive::archiveDirectory(backup, corpus / "backup-state-in-the-clear.zip");
}

// The archive with the first entry's sizes in the central directory set to "see the ZIP64 field",
// which is not there.
void writeSizesInAMissingZip64Field(const fs::path& file) {
  writeSeed(file, {{"D/", ""}, {"D/state.bin", "state"}});
  std::string bytes = readAll(file);
  const auto central = bytes.find("PK\x01\x02");
  if (central != std::string::npos) bytes.replace(central + 20, 8, std::string(8, '\xFF'));
  writeAll(file, bytes);
}

void writeDamaged(const fs::path& file) {
  writeSeed(file, {{"D/", ""}, {"D/first.txt", "first"}, {"D/second.txt", "SECOND-ENTRY-DATA"}});
  std::string bytes = readAll(file);
  const auto at = bytes.find("SECOND-ENTRY-DATA");
  if (at != std::string::npos) bytes[at] ^= 0x20;
  writeAll(file, bytes);
}

void writeTestArchives(const fs::path& corpus) {
  std::vector<SeedEntry> many{{"D/", ""}};
  for (int i = 0; i < 20; ++i) many.push_back({"D/" + std::to_string(i), "tiny"});
  writeSeed(corpus / "more-entries-than-a-backup.zip", many);
  writeSeed(corpus / "compressed-like-no-backup.zip",
            {{"D/manifest.json", "{}"}, {"D/state.bin", std::string(4 << 20, '\0'), false, ZIP_CM_DEFLATE}});
  std::string deep = "D";
  while (deep.size() <= 2 * PATH_MAX) deep += "/" + std::string(200, 'n');
  writeSeed(corpus / "beyond-the-path-limit.zip", {{deep + "/file", "deep down"}, {"D/last", "x"}});
  writeSizesInAMissingZip64Field(corpus / "sizes-in-a-missing-zip64-field.zip");
  writeDamaged(corpus / "damaged.zip");
  writeSeed(corpus / "two-top-entries.zip",
            {{"D/", ""}, {"D/manifest.json", "{}"}, {"E/", ""}, {"E/other.txt", "other"}});
  const std::string nested = std::string(manifest).substr(0, std::string(manifest).size() - 1) +
                             ", \"extra\": " + std::string(3000, '[') + std::string(3000, ']') + "}";
  writeSeed(corpus / "manifest-nested-deep.zip",
            {{"D/", ""}, {"D/manifest.json", nested}, {"D/state.bin", stateInTheClear()}});
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_archive_seeds CORPUS_FOLDER\n");
    return 2;
  }
  const fs::path corpus = argv[1];
  const fs::path scratch = corpus / ".scratch";
  fs::create_directories(corpus);
  fs::remove_all(scratch);
  fs::create_directories(scratch);
  // The writer never replaces a file.
  fs::remove(corpus / "own-backup.zip");
  fs::remove(corpus / "backup-state-in-the-clear.zip");

  writeOwnBackup(corpus, scratch);
  const std::string text(2000, 'x');
  writeSeed(corpus / "foreign-deflated.zip",
            {{"one/", ""}, {"one/text", text, false, ZIP_CM_DEFLATE}, {"two.txt", "second top entry"}});
  writeSeed(corpus / "climbing.zip", {{"D/", ""}, {"../evil", "x"}, {"a/../../up", "y"}});
  writeSeed(corpus / "absolute.zip", {{"/abs", "x"}, {"C:/drive", "y"}, {"D\\back\\slash", "z"}});
  writeSeed(corpus / "link-out.zip", {{"D/in", "fine"}, {"D/out", "../../x", true}});
  // Each link alone stays inside; one followed through the other leads out.
  writeSeed(corpus / "link-chain.zip", {{"D/s", "..", true}, {"D/t", "s/../escaped", true}});
  writeTestArchives(corpus);
  fs::remove_all(scratch);
  return 0;
}
