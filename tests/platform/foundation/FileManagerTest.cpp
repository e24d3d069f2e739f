/*
 * Tests FileManager::default_ against temporary folders: the documents folder the host sets,
 * creating, copying, listing and removing with symbolic links, removing trees deeper than the path
 * limit while open descriptors are capped, errors that carry both an errc and the path, and the
 * count of security-scoped accesses kept by the test hooks.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <fstream>
#include <functional>
#include <sstream>

#include "platform/foundation/FileManager.hpp"
#include "platform/foundation/Testing.hpp"
#include "tests/support/TempDirectory.hpp"

namespace {

namespace fs = std::filesystem;
using foundation::FileManager;

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

void writeFile(const fs::path& path, const std::string& content) {
  std::ofstream(path, std::ios::binary) << content;
}

FileManager& files() { return FileManager::default_(); }

// Empty until the host sets a documents folder, and again after it clears it.
std::vector<fs::path> documents() {
  return files().urls(foundation::SearchPathDirectory::documentDirectory,
                      foundation::SearchPathDomainMask::userDomainMask);
}

TEST(FileManagerTest, DocumentsFolderIsWhatTheHostSet) {
  testsupport::TempDirectory root;
  EXPECT_TRUE(documents().empty());

  fs::path folder = root / "app/Documents";
  // Setting the folder also creates it, intermediate folders included.
  files().setDocumentsDirectory(folder);
  EXPECT_EQ(documents(), std::vector<fs::path>{folder});
  EXPECT_TRUE(fs::is_directory(folder));

  files().setDocumentsDirectory({});
  EXPECT_TRUE(documents().empty());
}

TEST(FileManagerTest, CreatesCopiesListsAndRemoves) {
  testsupport::TempDirectory root;
  fs::path tree = root / "a/b/tree";
  files().createDirectory(tree, true);
  files().createDirectory(tree, true);  // existing folder is fine with intermediates
  files().createDirectory(tree / "sub", false);
  writeFile(tree / "z.txt", "zed");
  writeFile(tree / "sub/inner.bin", "inner");
  fs::create_symlink("z.txt", tree / "link");
  // A link whose target does not exist, to see how listing, existence checks and removal treat it.
  fs::create_symlink("missing", tree / "dangling");

  // The listing comes back sorted by name, not in creation order, and includes the dangling link.
  EXPECT_EQ(files().contentsOfDirectory(tree),
            (std::vector<std::string>{"dangling", "link", "sub", "z.txt"}));
  EXPECT_TRUE(files().fileExists(tree / "link"));
  // Existence follows links: a link to a file counts, a link to nothing does not.
  EXPECT_FALSE(files().fileExists(tree / "dangling"));
  EXPECT_FALSE(files().fileExists(tree / "nothing"));

  files().copyItem(tree / "z.txt", root / "copy.txt");
  EXPECT_EQ(readFile(root / "copy.txt"), "zed");
  // A folder is copied recursively and its links are copied as links with the same relative
  // target.
  files().copyItem(tree, root / "tree-copy");
  EXPECT_EQ(readFile(root / "tree-copy/sub/inner.bin"), "inner");
  EXPECT_TRUE(fs::is_symlink(root / "tree-copy/link"));
  EXPECT_EQ(fs::read_symlink(root / "tree-copy/link"), "z.txt");

  // A link goes, not what it points at; a folder goes with everything in it.
  files().removeItem(tree / "link");
  EXPECT_TRUE(fs::exists(tree / "z.txt"));
  files().removeItem(tree / "dangling");
  EXPECT_FALSE(fs::is_symlink(tree / "dangling"));
  // The copy made earlier is independent, so removing the original tree leaves it intact.
  files().removeItem(root / "a");
  EXPECT_FALSE(fs::exists(root / "a"));
  EXPECT_EQ(readFile(root / "tree-copy/z.txt"), "zed");
}

// Lowers the limit on open descriptors for the scope: a walk that holds one per level runs out.
class DescriptorLimit {
 public:
  // Only the soft limit is lowered; the destructor puts the saved limits back when the scope ends.
  explicit DescriptorLimit(rlim_t limit) {
    ::getrlimit(RLIMIT_NOFILE, &saved_);
    rlimit lowered = saved_;
    lowered.rlim_cur = limit;
    ::setrlimit(RLIMIT_NOFILE, &lowered);
  }
  ~DescriptorLimit() { ::setrlimit(RLIMIT_NOFILE, &saved_); }

 private:
  rlimit saved_{};
};

// Nested beyond the path limit, and deeper than there are descriptors: everything goes all the same.
TEST(FileManagerTest, RemovesTreesDeeperThanThePathLimitAndTheDescriptors) {
  testsupport::TempDirectory root;
  const std::string name(100, 'n');
  // The tree is built with calls relative to an open folder, since full paths this deep exceed
  // PATH_MAX; each step closes the parent, so only one descriptor is open at a time.
  int folder = ::open(root.path().c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(folder, 0);
  // With 100-character names the loop runs while depth * 100 <= 4 * PATH_MAX; where PATH_MAX is
  // 4096 that is 164 levels, about 16,400 characters of path.
  for (std::size_t depth = 0; depth * name.size() <= 4 * PATH_MAX; ++depth) {
    ASSERT_EQ(::mkdirat(folder, name.c_str(), 0700), 0);
    int next = ::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY);
    ::close(folder);
    folder = next;
    ASSERT_GE(folder, 0);
    // A file on every seventh level, so removal must delete files as well as folders.
    if (depth % 7 == 0) ::close(::openat(folder, "file", O_WRONLY | O_CREAT, 0600));
  }
  ::close(folder);
  {
    // 64 descriptors against more than 160 levels: a removal that keeps one descriptor open per
    // level runs out.
    DescriptorLimit limit(64);
    files().removeItem(root / name);
  }
  EXPECT_FALSE(fs::exists(root / name));
  EXPECT_TRUE(fs::is_empty(root.path()));
}

TEST(FileManagerTest, FailuresNameThePathAndTheReason) {
  testsupport::TempDirectory root;
  writeFile(root / "file", "original");
  fs::create_directory(root / "folder");
  struct Case {
    const char* name;
    std::function<void()> call;
    std::errc reason;
    fs::path named;
  };
  // Each case names the path the error must mention: for a copy onto an existing file that is the
  // destination, for a missing source the source itself.
  const Case cases[] = {
      {"remove a missing item", [&] { files().removeItem(root / "missing"); },
       std::errc::no_such_file_or_directory, root / "missing"},
      {"copy onto an existing file", [&] { files().copyItem(root / "folder", root / "file"); },
       std::errc::file_exists, root / "file"},
      {"copy a missing item", [&] { files().copyItem(root / "missing", root / "new"); },
       std::errc::no_such_file_or_directory, root / "missing"},
      {"create an existing folder", [&] { files().createDirectory(root / "folder", false); },
       std::errc::file_exists, root / "folder"},
      {"create without its parent", [&] { files().createDirectory(root / "x/y", false); },
       std::errc::no_such_file_or_directory, root / "x/y"},
      {"create where a file is", [&] { files().createDirectory(root / "file", true); },
       std::errc::not_a_directory, root / "file"},
      {"list a file", [&] { files().contentsOfDirectory(root / "file"); }, std::errc::not_a_directory,
       root / "file"},
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    try {
      testCase.call();
      ADD_FAILURE() << "no error";
    } catch (const FileManager::Error& error) {
      EXPECT_EQ(error.code(), std::make_error_code(testCase.reason)) << error.what();
      EXPECT_NE(std::string(error.what()).find(testCase.named.string()), std::string::npos) << error.what();
    }
  }
  // The failed copy onto the file left its content untouched.
  EXPECT_EQ(readFile(root / "file"), "original");
}

// The test hooks count open accesses: two starts give 2, three stops bring it to 0 and not below,
// and a refused start returns false without counting.
TEST(FileManagerTest, SecurityScopedAccessIsGrantedUnlessATestRefusesIt) {
  FileManager& manager = files();
  const fs::path picked = "/picked/backup.ovra_backup";
  ASSERT_EQ(foundation::testing::openSecurityScopedAccesses(), 0);

  EXPECT_TRUE(manager.startAccessingSecurityScopedResource(picked));
  EXPECT_TRUE(manager.startAccessingSecurityScopedResource(picked));
  EXPECT_EQ(foundation::testing::openSecurityScopedAccesses(), 2);
  manager.stopAccessingSecurityScopedResource(picked);
  manager.stopAccessingSecurityScopedResource(picked);
  manager.stopAccessingSecurityScopedResource(picked);  // one stop too many changes nothing
  EXPECT_EQ(foundation::testing::openSecurityScopedAccesses(), 0);

  foundation::testing::refuseSecurityScopedAccess(true);
  EXPECT_FALSE(manager.startAccessingSecurityScopedResource(picked));
  EXPECT_EQ(foundation::testing::openSecurityScopedAccesses(), 0);
  foundation::testing::refuseSecurityScopedAccess(false);
  EXPECT_TRUE(manager.startAccessingSecurityScopedResource(picked));
  manager.stopAccessingSecurityScopedResource(picked);
}

}  // namespace
