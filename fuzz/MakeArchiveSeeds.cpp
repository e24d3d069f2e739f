// Writes the seed corpus of the archive-extraction fuzzer into the folder named on the command line:
// a backup archive as the SDK writes it, foreign archives (compressed, several top-level entries)
// and hostile ones (climbing paths, absolute paths, links leading out).
#include <sys/stat.h>
#include <zip.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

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

void writeOwnBackup(const fs::path& corpus, const fs::path& scratch) {
  fs::path tree = scratch / "backup-1700000000";
  fs::create_directories(tree / "store" / "empty");
  std::ofstream(tree / "store" / "account.sqlite") << std::string(300, 'S');
  std::ofstream(tree / "share.txt") << "c2hhcmU=";
  fs::create_symlink("../share.txt", tree / "store" / "share-link");
  ziparchive::archiveDirectory(tree, corpus / "own-backup.zip");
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
  fs::remove(corpus / "own-backup.zip");  // the writer never replaces a file

  writeOwnBackup(corpus, scratch);
  const std::string text(2000, 'x');
  writeSeed(corpus / "foreign-deflated.zip",
            {{"one/", ""}, {"one/text", text, false, ZIP_CM_DEFLATE}, {"two.txt", "second top entry"}});
  writeSeed(corpus / "climbing.zip", {{"D/", ""}, {"../evil", "x"}, {"a/../../up", "y"}});
  writeSeed(corpus / "absolute.zip", {{"/abs", "x"}, {"C:/drive", "y"}, {"D\\back\\slash", "z"}});
  writeSeed(corpus / "link-out.zip", {{"D/in", "fine"}, {"D/out", "../../x", true}});
  // Each link alone stays inside; one followed through the other leads out.
  writeSeed(corpus / "link-chain.zip", {{"D/s", "..", true}, {"D/t", "s/../escaped", true}});
  fs::remove_all(scratch);
  return 0;
}
