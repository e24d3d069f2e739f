/*
 * Tests the ZIP layer end to end. archiveDirectory packs a folder under its own name, listEntries
 * reads entry names and methods back, and extractArchive unpacks under limits and path checks.
 * Each test works inside a temporary directory, building source trees with writeFile or crafted
 * archives with writeFixture, and compares whole trees with snapshot, a map from relative paths to
 * "folder", "file:…" or "link:…". Every failure is an Error carrying a Kind. The tests require
 * that a refused archive or a failed packing leaves the destination and what lies beside it
 * exactly as before.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "platform/ziparchive/ZipArchive.hpp"
#include "tests/support/ArchiveFixture.hpp"
#include "tests/support/TempDirectory.hpp"

namespace {

namespace fs = std::filesystem;
using ziparchive::Error;
using Kind = ziparchive::Error::Kind;
using testsupport::damageStoredData;
using testsupport::FixtureEntry;
using testsupport::readFile;
using testsupport::snapshot;
using testsupport::summary;
using testsupport::writeFile;
using testsupport::writeFixture;

// Deterministic filler with a period of 251 bytes. Because % binds as tightly as *, byte i is seed
// plus (i * 31) % 251, wrapped to char. With seed 'b', byte 0 is 'b' and byte 1 is 'b' + 31.
std::string pattern(std::size_t size, char seed) {
  std::string data(size, '\0');
  for (std::size_t i = 0; i < size; ++i) data[i] = static_cast<char>(seed + i * 31 % 251);
  return data;
}

// Names come in the order listEntries returns them, and the round-trip test compares that order
// with a sorted list.
std::vector<std::string> entryNames(const fs::path& archive) {
  std::vector<std::string> names;
  for (const auto& entry : ziparchive::listEntries(archive)) names.push_back(entry.name);
  return names;
}

class ZipArchiveTest : public ::testing::Test {
 protected:
  // A tree with files of several sizes (one larger than a read buffer), nested and empty folders,
  // a private file and a link that stays inside.
  fs::path makeTree(const std::string& name) {
    fs::path top = folder / "source" / name;
    writeFile(top / "a.txt", "alpha");
    writeFile(top / "empty.bin", "");
    // 200 KiB plus 7 bytes, so the size does not fall on a power-of-two boundary.
    writeFile(top / "sub" / "big.bin", pattern(200 * 1024 + 7, 'b'));
    writeFile(top / "sub" / "deeper" / "c.txt", "gamma");
    fs::create_directories(top / "empty-folder");
    fs::permissions(top / "a.txt", fs::perms::owner_read | fs::perms::owner_write);
    // Resolved from sub, "../a.txt" points at top/a.txt, inside the tree.
    fs::create_symlink("../a.txt", top / "sub" / "link-to-a");
    return top;
  }

  // Each test's scratch space; "folder / name" builds paths inside it.
  testsupport::TempDirectory folder;
};

TEST_F(ZipArchiveTest, RoundTripKeepsTheFolderNameOnTopAndStoresEveryEntry) {
  fs::path tree = makeTree("D");
  fs::path archive = folder / "D.ovra_backup";
  // A folder path ending in '/' names the same folder.
  ziparchive::archiveDirectory(tree.string() + "/", archive);

  auto entries = ziparchive::listEntries(archive);
  ASSERT_FALSE(entries.empty());
  // The packed folder is the first entry, and every other name starts with it.
  EXPECT_EQ(entries.front().name, "D/");
  for (const auto& entry : entries) {
    EXPECT_EQ(entry.name.rfind("D/", 0), 0u) << entry.name;
    // Every entry is stored without compression.
    EXPECT_EQ(entry.compressionMethod, ZIP_CM_STORE) << entry.name;
  }
  // The expected list is in byte order of names: "empty-folder/" comes before "empty.bin" because
  // '-' sorts before '.'. The empty folder and the link each appear as entries of their own.
  EXPECT_EQ(entryNames(archive), (std::vector<std::string>{"D/", "D/a.txt", "D/empty-folder/", "D/empty.bin",
                                                           "D/sub/", "D/sub/big.bin", "D/sub/deeper/",
                                                           "D/sub/deeper/c.txt", "D/sub/link-to-a"}));
  // The archive file itself is created readable and writable by its owner only.
  EXPECT_EQ(fs::status(archive).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);

  fs::path destination = folder / "restored";
  fs::create_directory(destination);
  ziparchive::extractArchive(archive, destination);
  EXPECT_EQ(snapshot(destination / "D"), snapshot(tree));
  // The destination holds the tree's items plus the top "D" folder itself, hence one more.
  EXPECT_EQ(snapshot(destination).size(), snapshot(tree).size() + 1);
  // Unpacked items are private to their owner, whatever the archive says.
  EXPECT_EQ(fs::status(destination / "D" / "sub" / "big.bin").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  // Folders come out with owner read, write and search, and files with owner read and write only.
  EXPECT_EQ(fs::status(destination / "D" / "sub").permissions() & fs::perms::all, fs::perms::owner_all);
}

TEST_F(ZipArchiveTest, EmptyFolderGivesAnArchiveWithItsTopFolderOnly) {
  fs::create_directories(folder / "source" / "E");
  // A folder path without a trailing '/' works as well.
  ziparchive::archiveDirectory(folder / "source" / "E", folder / "E.zip");
  EXPECT_EQ(entryNames(folder / "E.zip"), std::vector<std::string>{"E/"});

  fs::create_directory(folder / "out");
  ziparchive::extractArchive(folder / "E.zip", folder / "out");
  EXPECT_EQ(snapshot(folder / "out"), (std::map<std::string, std::string>{{"E", "folder"}}));
}

// Packing refuses any existing item at the archive path. This includes a link that leads nowhere,
// which a check that follows links would report as absent.
TEST_F(ZipArchiveTest, NeverWritesOverAnExistingItem) {
  fs::path tree = makeTree("D");
  struct Case {
    const char* name;
    void (*prepare)(const fs::path& target);
  };
  const Case cases[] = {
      {"file", [](const fs::path& target) { writeFile(target, "older archive"); }},
      {"folder", [](const fs::path& target) { fs::create_directory(target); }},
      {"dangling link", [](const fs::path& target) { fs::create_symlink("nowhere", target); }},
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    testsupport::TempDirectory out;
    fs::path target = out / "D.ovra_backup";
    testCase.prepare(target);
    auto before = snapshot(out.path());
    try {
      ziparchive::archiveDirectory(tree, target);
      ADD_FAILURE() << "an existing item was overwritten";
    } catch (const Error& error) {
      EXPECT_EQ(error.kind(), Kind::destinationExists) << error.what();
      // The message names the full target path.
      EXPECT_NE(std::string(error.what()).find(target.string()), std::string::npos) << error.what();
    }
    // Unchanged, and no temporary file left beside it.
    EXPECT_EQ(snapshot(out.path()), before);
  }
}

TEST_F(ZipArchiveTest, ArchivingFailuresLeaveNoFileBehind) {
  fs::path tree = makeTree("D");
  // A FIFO is neither file, folder nor link, so the tree holds one entry that cannot be packed.
  ASSERT_EQ(::mkfifo((tree / "sub" / "pipe").c_str(), 0600), 0);
  writeFile(folder / "source" / "plain.txt", "not a folder");
  struct Case {
    const char* name;
    fs::path directory;
    fs::path archive;
    Kind kind;
  };
  const Case cases[] = {
      {"special file in the tree", tree, folder / "out" / "D.zip", Kind::unsupportedEntry},
      {"missing folder", folder / "source" / "missing", folder / "out" / "missing.zip", Kind::fileSystem},
      {"a file, not a folder", folder / "source" / "plain.txt", folder / "out" / "plain.zip",
       Kind::fileSystem},
      {"destination folder missing", tree / "sub" / "deeper", folder / "nowhere" / "x.zip", Kind::fileSystem},
  };
  // All cases share this folder, so it has to be empty again after each failure.
  fs::create_directory(folder / "out");
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    try {
      ziparchive::archiveDirectory(testCase.directory, testCase.archive);
      ADD_FAILURE() << "archiving succeeded";
    } catch (const Error& error) {
      EXPECT_EQ(error.kind(), testCase.kind) << error.what();
    }
    EXPECT_TRUE(fs::is_empty(folder / "out"));
  }
}

// A crafted archive, the Kind and message text it must raise, and the limits to extract it under.
// A case that sets no limits gets a value-initialized ExtractionLimits and so its default values.
struct HostileCase {
  const char* name;
  std::vector<FixtureEntry> entries;
  Kind kind;
  // A fragment the error text must hold.
  const char* message;
  ziparchive::ExtractionLimits limits = {};
};

// Lets the test framework print a parameter by its name.
std::ostream& operator<<(std::ostream& out, const HostileCase& testCase) { return out << testCase.name; }

using Type = FixtureEntry::Type;

// A case that tests a limit sets only that field with a designated initializer. Examples:
// "a/../../up" climbs one level past where "a" begins. In the chain case, "s" is ".." from D,
// which is the destination, so "s/.." leaves it. Four entries, the folder included, exceed 3. 600
// + 600 = 1200 bytes exceed 1000. "D/b/c/d" is 4 levels deep against 3.
const HostileCase hostileCases[] = {
    {"parent component",
     {{"D/", "", Type::folder}, {"../evil", "x"}},
     Kind::unsafeEntryPath,
     "The entry \"../evil\" leads outside the destination folder"},
    {"absolute path", {{"/abs", "x"}}, Kind::unsafeEntryPath, "\"/abs\""},
    {"climbing inside the path", {{"D/a", "ok"}, {"a/../../up", "x"}}, Kind::unsafeEntryPath, "a/../../up"},
    {"backslashes", {{"D\\..\\..\\evil", "x"}}, Kind::unsafeEntryPath, "evil"},
    {"drive letter", {{"C:/evil", "x"}}, Kind::unsafeEntryPath, "C:/evil"},
    {"drive-relative", {{"c:evil", "x"}}, Kind::unsafeEntryPath, "c:evil"},
    {"empty component", {{"D//x", "x"}}, Kind::unsafeEntryPath, "D//x"},
    {"dot component", {{"./D/x", "x"}}, Kind::unsafeEntryPath, "./D/x"},
    {"link climbing out",
     {{"D/ok", "fine"}, {"D/l", "../../outside", Type::link}},
     Kind::unsafeSymbolicLink,
     "The link \"D/l\" leads outside the destination folder"},
    {"link to an absolute path", {{"D/l", "/etc/passwd", Type::link}}, Kind::unsafeSymbolicLink, "D/l"},
    // Each link alone stays inside; followed one through the other they lead out.
    {"chain of links",
     {{"D/s", "..", Type::link}, {"D/t", "s/../escaped", Type::link}},
     Kind::unsafeSymbolicLink,
     "D/t"},
    {"writing through a link",
     {{"D/sub/", "", Type::folder}, {"D/l", "sub", Type::link}, {"D/l/f", "x"}},
     Kind::conflictingEntry,
     "D/l/f"},
    {"the same entry twice",
     {{"D/a", "first"}, {"D/a", "second"}},
     Kind::conflictingEntry,
     "two entries of the same name"},
    {"a file where a folder must be", {{"D/a", "file"}, {"D/a/b", "x"}}, Kind::conflictingEntry, "D/a/b"},
    {"more entries than allowed",
     {{"D/", "", Type::folder}, {"D/a", "x"}, {"D/b", "y"}, {"D/c", "z"}},
     Kind::beyondLimits,
     "The archive holds 4 entries, more than the 3 allowed",
     {.entryCount = 3}},
    {"more bytes than allowed",
     {{"D/a", std::string(600, 'a')}, {"D/b", std::string(600, 'b')}},
     Kind::beyondLimits,
     "The archive declares at least 1200 bytes in all, more than the 1000 allowed",
     {.totalSize = 1000}},
    {"compressed far beyond the ratio allowed",
     {{"D/a", "first"}, {"D/zeros", std::string(1 << 20, '\0'), Type::file, ZIP_CM_DEFLATE}},
     Kind::beyondLimits,
     "The entry \"D/zeros\" expands",
     {.compressionRatio = 100}},
    {"nested deeper than allowed",
     {{"D/", "", Type::folder}, {"D/a", "x"}, {"D/b/c/d", "y"}},
     Kind::beyondLimits,
     "The archive holds an entry 4 levels deep, more than the 3 allowed",
     {.pathDepth = 3}},
};

// Combines the temporary-folder fixture with a case parameter, so every case gets the fixture's
// folder.
class HostileArchiveTest : public ZipArchiveTest, public ::testing::WithParamInterface<HostileCase> {};

// Nothing of a refused archive stays in the destination, and nothing ever appears beside it.
TEST_P(HostileArchiveTest, IsRefusedAndLeavesNoTrace) {
  const HostileCase& testCase = GetParam();
  fs::path archive = folder / "hostile.zip";
  writeFixture(archive, testCase.entries);
  // The destination sits inside "box", so the last checks can see anything written next to it.
  fs::path destination = folder / "box" / "destination";
  fs::create_directories(destination);

  try {
    ziparchive::extractArchive(archive, destination, testCase.limits);
    ADD_FAILURE() << "the archive was accepted";
  } catch (const Error& error) {
    EXPECT_EQ(error.kind(), testCase.kind) << error.what();
    EXPECT_NE(std::string(error.what()).find(testCase.message), std::string::npos) << error.what();
  }
  // The message is built only if the check fails. At that point the map is not empty, so begin()
  // shows the first leftover item.
  EXPECT_TRUE(fs::is_empty(destination)) << snapshot(destination).begin()->first;
  // box holds the destination alone: no temporary file or partial extraction beside it.
  EXPECT_EQ(snapshot(folder / "box"), (std::map<std::string, std::string>{{"destination", "folder"}}));
  EXPECT_EQ(snapshot(folder / "box").size(), 1u);
}

// Test names allow only letters, digits and underscores, so every other character becomes '_',
// turning "drive-relative" into "drive_relative".
INSTANTIATE_TEST_SUITE_P(Cases, HostileArchiveTest, ::testing::ValuesIn(hostileCases), [](const auto& info) {
  std::string name = info.param.name;
  for (char& c : name) c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return name;
});

TEST_F(ZipArchiveTest, DamagedOrForeignFilesAreRefusedAndRolledBack) {
  const std::string good = "first entry, intact";
  // Passed to damageStoredData so it can find the second entry's data.
  const std::string marker = "SECOND-ENTRY-DATA-" + pattern(300, 's');
  struct Case {
    const char* name;
    void (*damage)(const fs::path& archive, const std::string& marker);
    Kind kind;
  };
  const Case cases[] = {
      {"CRC mismatch in stored data", [](const fs::path& a, const std::string& m) { damageStoredData(a, m); },
       Kind::damagedArchive},
      {"truncated file",
       [](const fs::path& a, const std::string&) { fs::resize_file(a, fs::file_size(a) - 30); },
       Kind::notAnArchive},
      {"cut in the middle",
       [](const fs::path& a, const std::string&) { fs::resize_file(a, fs::file_size(a) / 2); },
       Kind::notAnArchive},
      {"not a ZIP at all",
       [](const fs::path& a, const std::string&) { writeFile(a, "just some text, no archive here\n"); },
       Kind::notAnArchive},
      // Sizes of 0xFFFFFFFF say "see the ZIP64 field", which is not there.
      {"sizes in a missing ZIP64 field",
       [](const fs::path& a, const std::string&) {
         std::string bytes = readFile(a);
         // The standard central directory header signature. Within that header the compressed size
         // sits at offset 20 and the uncompressed size at 24, so eight 0xFF bytes set both to
         // 0xFFFFFFFF.
         const auto central = bytes.find("PK\x01\x02");
         ASSERT_NE(central, std::string::npos);
         bytes.replace(central + 20, 8, std::string(8, '\xFF'));
         std::ofstream(a, std::ios::binary | std::ios::trunc) << bytes;
       },
       Kind::damagedArchive},
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    testsupport::TempDirectory work;
    fs::path archive = work / "backup.zip";
    writeFixture(archive, {{"D/", "", Type::folder}, {"D/first.txt", good}, {"D/second.txt", marker}});
    testCase.damage(archive, marker);
    fs::create_directory(work / "out");
    try {
      ziparchive::extractArchive(archive, work / "out");
      ADD_FAILURE() << "the damage went unnoticed";
    } catch (const Error& error) {
      EXPECT_EQ(error.kind(), testCase.kind) << error.what();
    }
    EXPECT_TRUE(fs::is_empty(work / "out"));
    // work should hold only the archive and the empty out folder.
    EXPECT_EQ(snapshot(work.path()).size(), 2u) << "a temporary file was left behind";
  }
}

// Each limit equals exactly what the archive needs, so reaching a limit is allowed. The total size
// is zeros plus text, there are 3 entries counting the folder, and "D/zeros" has a depth of 2. The
// zeros pass ratio 2 only because they are exactly at the exempt size.
TEST_F(ZipArchiveTest, ArchiveAtItsLimitsUnpacks) {
  // A short text compresses beyond any ratio without counting against it.
  const std::string zeros(ziparchive::compressionRatioExemptSize, '\0');
  const std::string text = pattern(1000, 't');
  fs::path archive = folder / "fits.zip";
  writeFixture(archive,
               {{"D/", "", Type::folder}, {"D/zeros", zeros, Type::file, ZIP_CM_DEFLATE}, {"D/text", text}});
  fs::create_directory(folder / "out");
  ziparchive::extractArchive(
      archive, folder / "out",
      {.totalSize = zeros.size() + text.size(), .entryCount = 3, .compressionRatio = 2, .pathDepth = 2});
  EXPECT_EQ(
      snapshot(folder / "out"),
      (std::map<std::string, std::string>{
          {"D", "folder"}, {"D/text", "file:" + summary(text)}, {"D/zeros", "file:" + summary(zeros)}}));
}

// A tree nested deeper than the system's path limit is rolled back as completely as a shallow one.
TEST_F(ZipArchiveTest, RollbackRemovesWhatLiesBeyondThePathLimit) {
  // Each step adds 201 characters, "/" plus 200 'n'. The loop stops once the name is longer than
  // twice PATH_MAX, so no full path to the deep file fits the system's limit.
  std::string deep = "D";
  while (deep.size() <= 2 * PATH_MAX) deep += "/" + std::string(200, 'n');
  const std::string marker = "DAMAGED-" + pattern(100, 'd');
  fs::path archive = folder / "deep.zip";
  // The damaged entry is listed after the deep file, so the failure must be rolled back through
  // the deep tree.
  writeFixture(archive, {{deep + "/file", "deep down"}, {"D/last", marker}});
  damageStoredData(archive, marker);
  fs::create_directory(folder / "out");
  EXPECT_THROW(ziparchive::extractArchive(archive, folder / "out"), Error);
  EXPECT_TRUE(fs::is_empty(folder / "out"));
}

TEST_F(ZipArchiveTest, DamagedCompressedDataIsRefused) {
  const std::string text = pattern(5000, 'z');
  fs::path archive = folder / "deflated.zip";
  writeFixture(archive, {{"D/text", text, Type::file, ZIP_CM_DEFLATE}});
  // Corrupt the middle of the compressed stream: between the local header and the central directory.
  std::string bytes = readFile(archive);
  // Every bit of the byte one third into the file is inverted. That position is relied on to fall
  // inside the compressed stream.
  bytes[bytes.size() / 3] = static_cast<char>(bytes[bytes.size() / 3] ^ 0xff);
  std::ofstream(archive, std::ios::binary | std::ios::trunc) << bytes;
  fs::create_directory(folder / "out");
  // The inner catch checks the Kind and then rethrows, so EXPECT_THROW still sees an Error.
  EXPECT_THROW(
      try { ziparchive::extractArchive(archive, folder / "out"); } catch (const Error& error) {
        EXPECT_EQ(error.kind(), Kind::damagedArchive) << error.what();
        throw;
      },
      Error);
  EXPECT_TRUE(fs::is_empty(folder / "out"));
}

// There are no folder entries, so "one" and "one/inner" must be made from the file paths.
// "one/root-link" points to "..", which from "one" is the destination itself, so it stays inside.
TEST_F(ZipArchiveTest, ForeignArchiveWithSeveralTopEntriesAndCompressionUnpacks) {
  const std::string text = pattern(10000, 'f');
  fs::path archive = folder / "foreign.zip";
  writeFixture(archive, {{"one/inner/file", text, Type::file, ZIP_CM_DEFLATE},
                         {"two.txt", "second top entry"},
                         {"one/link", "inner/file", Type::link},
                         {"one/root-link", "..", Type::link}});
  fs::create_directory(folder / "out");
  ziparchive::extractArchive(archive, folder / "out");
  EXPECT_EQ(snapshot(folder / "out"),
            (std::map<std::string, std::string>{{"one", "folder"},
                                                {"one/inner", "folder"},
                                                {"one/inner/file", "file:" + summary(text)},
                                                {"one/link", "link:inner/file"},
                                                {"one/root-link", "link:.."},
                                                {"two.txt", "file:second top entry"}}));
}

// The snapshot covers the destination and the outside folder together, so any write through the
// link would show.
TEST_F(ZipArchiveTest, ExtractionNeverReplacesOrFollowsWhatIsAlreadyThere) {
  fs::path archive = folder / "backup.zip";
  writeFixture(archive, {{"D/", "", Type::folder}, {"D/new.txt", "new"}, {"D/a.txt", "from the archive"}});
  struct Case {
    const char* name;
    void (*prepare)(const fs::path& destination, const fs::path& outside);
  };
  const Case cases[] = {
      {"an existing file",
       [](const fs::path& destination, const fs::path&) { writeFile(destination / "D" / "a.txt", "mine"); }},
      {"a link to a folder outside",
       [](const fs::path& destination, const fs::path& outside) {
         // D in the destination is a link to the outside folder, so writing D/new.txt would land
         // outside.
         fs::create_symlink(outside, destination / "D");
       }},
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    testsupport::TempDirectory work;
    fs::create_directories(work / "destination");
    fs::create_directories(work / "outside");
    testCase.prepare(work / "destination", work / "outside");
    auto before = snapshot(work.path());
    try {
      ziparchive::extractArchive(archive, work / "destination");
      ADD_FAILURE() << "extraction went ahead";
    } catch (const Error& error) {
      EXPECT_EQ(error.kind(), Kind::conflictingEntry) << error.what();
    }
    EXPECT_EQ(snapshot(work.path()), before);
  }
}

// Errors from reading must name the archive path in their text.
TEST_F(ZipArchiveTest, ReadingFailuresNameTheFile) {
  writeFile(folder / "not-a-zip", "plain text");
  struct Case {
    const char* name;
    fs::path archive;
    Kind kind;
  };
  const Case cases[] = {
      {"missing archive", folder / "missing.zip", Kind::fileSystem},
      {"not an archive", folder / "not-a-zip", Kind::notAnArchive},
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    try {
      ziparchive::listEntries(testCase.archive);
      ADD_FAILURE() << "listing succeeded";
    } catch (const Error& error) {
      EXPECT_EQ(error.kind(), testCase.kind) << error.what();
      EXPECT_NE(std::string(error.what()).find(testCase.archive.string()), std::string::npos) << error.what();
    }
  }
  writeFixture(folder / "ok.zip", {{"D/a", "x"}});
  // A missing destination folder is an error; it is not created on demand.
  EXPECT_THROW(ziparchive::extractArchive(folder / "ok.zip", folder / "no-such-folder"), Error);
}

// Files larger than the reading and writing buffers, around many small ones, survive both ways; so
// do entries that go back and forth between folders instead of coming grouped by folder.
TEST_F(ZipArchiveTest, LargeFilesAndScatteredEntriesRoundTrip) {
  fs::path tree = folder / "source" / "L";
  // 3 MiB plus 123 bytes.
  writeFile(tree / "huge.bin", pattern(3 * 1024 * 1024 + 123, 'h'));
  for (int i = 0; i < 40; ++i)
    writeFile(tree / ("f" + std::to_string(i % 4)) / std::to_string(i), pattern(i * 97, 's'));
  writeFile(tree / "f1" / "deep" / "mid.bin", pattern(1024 * 1024, 'm'));
  writeFile(tree / "z-last.bin", pattern(2 * 1024 * 1024 + 1, 'z'));
  ziparchive::archiveDirectory(tree, folder / "L.zip");
  fs::create_directory(folder / "out");
  ziparchive::extractArchive(folder / "L.zip", folder / "out");
  EXPECT_EQ(snapshot(folder / "out" / "L"), snapshot(tree));

  std::vector<FixtureEntry> scattered;
  // Folders that have no entry of their own are expected anyway, made from the file paths.
  std::map<std::string, std::string> expected{{"S", "folder"}, {"S/b", "folder"}, {"S/b/c", "folder"}};
  for (const char* name : {"S/a/1", "S/b/c/2", "S/a/3", "S/b/4", "S/b/c/5", "S/6", "S/a/x/7", "S/b/c/8"}) {
    scattered.push_back({name, name});
    expected[name] = std::string("file:") + name;
  }
  // The folder entry for S/a comes after the files inside it, while S/a/x gets no entry at all.
  scattered.push_back({"S/a/", "", Type::folder});
  expected.insert({{"S/a", "folder"}, {"S/a/x", "folder"}});
  writeFixture(folder / "scattered.zip", scattered);
  fs::create_directory(folder / "scattered");
  ziparchive::extractArchive(folder / "scattered.zip", folder / "scattered");
  EXPECT_EQ(snapshot(folder / "scattered"), expected);
}

// The archives are standard ZIP files: the common command-line tools read ours and we read theirs.
TEST_F(ZipArchiveTest, InteroperatesWithTheZipAndUnzipTools) {
  // Skipped rather than failed where either tool is missing.
  if (std::system("command -v zip >/dev/null && command -v unzip >/dev/null") != 0) {
    GTEST_SKIP() << "zip and unzip are not installed";
  }
  fs::path tree = makeTree("D");
  ziparchive::archiveDirectory(tree, folder / "ours.zip");
  fs::create_directory(folder / "by-unzip");
  std::string command =
      "unzip -q " + (folder / "ours.zip").string() + " -d " + (folder / "by-unzip").string();
  // Our archive must unpack with the standard tool to the very tree it came from.
  ASSERT_EQ(std::system(command.c_str()), 0);
  EXPECT_EQ(snapshot(folder / "by-unzip" / "D"), snapshot(tree));

  command =
      "cd " + (folder / "source").string() + " && zip -q -0 -r -y " + (folder / "theirs.zip").string() + " D";
  ASSERT_EQ(std::system(command.c_str()), 0);
  fs::create_directory(folder / "by-us");
  ziparchive::extractArchive(folder / "theirs.zip", folder / "by-us");
  EXPECT_EQ(snapshot(folder / "by-us" / "D"), snapshot(tree));
}

}  // namespace
