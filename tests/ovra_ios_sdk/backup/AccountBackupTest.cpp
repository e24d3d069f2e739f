// Backing an account up into an archive in the Documents folder and restoring it from a picked file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "ovra_ios_sdk/Account.hpp"
#include "ovra_ios_sdk/Attestation.hpp"
#include "ovra_ios_sdk/KeyValue.hpp"
#include "ovra_ios_sdk/Signable.hpp"
#include "ovra_ios_sdk/core/OvraSDK.hpp"
#include "ovra_ios_sdk/internal/AccountInternals.hpp"
#include "platform/dispatch/Dispatch.hpp"
#include "platform/foundation/Console.hpp"
#include "platform/foundation/FileManager.hpp"
#include "platform/foundation/Testing.hpp"
#include "platform/foundation/URL.hpp"
#include "platform/ovra_mobile_kmp/OvraMobileKmp.hpp"
#include "platform/ovra_mobile_kmp/Testing.hpp"
#include "platform/ziparchive/ZipArchive.hpp"
#include "tests/support/ArchiveFixture.hpp"
#include "tests/support/TempDirectory.hpp"

namespace ovra {
namespace {

namespace fs = std::filesystem;
namespace kmp = ovra_mobile_kmp;
namespace kmptest = ovra_mobile_kmp::testing;
using foundation::FileManager;
using foundation::URL;
using kmptest::CallRecorder;
using kmptest::Operation;
using kmptest::Outcome;
using testsupport::FixtureEntry;
using Lines = std::vector<std::string>;
using Type = FixtureEntry::Type;

// The Documents folder and the picked files live below one folder, so that an escape from the
// Documents folder stays visible; the accounts' storage lies elsewhere.
class AccountBackupTest : public ::testing::Test {
 protected:
  // Clears the simulated network and any scripted outcomes left by an earlier test before the SDK
  // starts, so each test sees only what it scripts itself.
  void SetUp() override {
    kmptest::resetNetwork();
    kmptest::clearHooks();
    OvraSDK::initialize();
    // Backups need only the division and combination of keys; the other hooks would add log lines
    // and wait on the main queue.
    kmp::OvraSdkKMP::companion().setupLog({}, {});
    kmp::OvraSdkKMP::companion().setOnAttatestationInfo({});
    // The picked folder must exist before tests copy or write into it; pointing Documents below
    // root lets every path the backup code builds be checked against this test's own folders.
    fs::create_directories(picked);
    FileManager::default_().setDocumentsDirectory(documents);
  }

  // Every account made through build() is closed here; the security-scoped refusal is switched off
  // because one refused case turns it on and it would otherwise carry into the next test.
  void TearDown() override {
    for (auto& account : accounts) dispatch::awaitResult(account->close());
    FileManager::default_().setDocumentsDirectory({});
    foundation::testing::refuseSecurityScopedAccess(false);
    kmptest::clearHooks();
    kmptest::resetNetwork();
  }

  // Drives the dispatch loop until the future is ready, so work the account posts to queues
  // actually runs on this thread.
  template <class T>
  static T await(const dispatch::Future<T>& future) {
    EXPECT_TRUE(dispatch::runUntil([&] { return future.isReady(); })) << "the operation did not end";
    return future.get();
  }

  // Each account gets its own folder below storage, kept apart from root, and is recorded in
  // accounts so that TearDown closes it.
  std::shared_ptr<Account> build(const std::string& name) {
    auto account = Account::Builder()
                       .withEnvironment(Environment::sandbox)
                       .withStoragePath((storage / name).string())
                       .build();
    accounts.push_back(account);
    return account;
  }

  // The attestations from verifying the selfie are what register_ takes along with that same
  // selfie; the EXPECT fails the test if registration answers false.
  std::shared_ptr<Account> registered(const std::string& name) {
    auto account = build(name);
    auto attestations = await(AccountInternals::verifySelfieImage(*account, selfie));
    EXPECT_TRUE(await(account->register_(selfie, attestations)));
    return account;
  }

  std::vector<std::string> documentsListing() const {
    return FileManager::default_().contentsOfDirectory(documents);
  }

  // root is declared before documents and picked because members initialize in declaration order
  // and both paths are built from it.
  testsupport::TempDirectory storage;
  testsupport::TempDirectory root;
  const fs::path documents = root / "Documents";
  const fs::path picked = root / "picked";
  const Data selfie = kmptest::makeJpeg();
  std::vector<std::shared_ptr<Account>> accounts;
  // Records what the code prints; tests clear it right before the step whose lines they compare.
  foundation::testing::ConsoleCapture console;
};

TEST_F(AccountBackupTest, BackupRestoredIntoANewAccountGivesTheSameIdentityKeyRecordsAndSettings) {
  auto alice = registered("alice");
  alice->store(KeyValue::Builder().withKey("colour").withValue("teal").build());
  AccountInternals::coreAccount(*alice)->saveSetting("retries", "2");
  // The signer's key identifier before the backup is kept to show that the restored account signs
  // with the very same key.
  const std::string aliceKey = alice->sign("before")->signer().keyIdentifier;

  // Clearing here leaves only the two lines the backup itself prints.
  console.clear();
  auto archive = await(alice->backup());
  ASSERT_TRUE(archive);
  const fs::path archivePath = archive->path();
  EXPECT_EQ(archive->absoluteString(), "file://" + archivePath.string());
  EXPECT_EQ(archivePath.parent_path(), documents);
  // ASSERT rather than EXPECT, since the stem taken next names the backup directory and every
  // later check depends on it.
  ASSERT_EQ(archivePath.extension(), ".ovra_backup");
  const std::string name = archivePath.stem().string();
  EXPECT_EQ(console.lines(), (Lines{"rootDirURL: file://" + documents.string() + "/backup/",
                                    "backupDir: " + (documents / "backup" / name).string()}));

  // One top folder named after the backup directory, every entry stored as it is.
  std::vector<std::string> names;
  // Compression method 0 is the ZIP stored method, so each entry holds its bytes uncompressed.
  for (const auto& entry : ziparchive::listEntries(archivePath)) {
    EXPECT_TRUE(entry.name.starts_with(name + "/")) << entry.name;
    EXPECT_EQ(entry.compressionMethod, 0) << entry.name;
    names.push_back(entry.name);
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (Lines{name + "/", name + "/manifest.json", name + "/share.txt", name + "/state.bin"}));

  // The user hands the archive to a new installation: another storage path, the same network.
  fs::copy_file(archivePath, picked / archivePath.filename());
  // A second account on its own storage path stands for a new installation; both accounts talk to
  // the same simulated network.
  auto restored = build("restored");
  console.clear();
  CallRecorder recorder;
  await(restored->restore(URL::fileURLWithPath(picked / archivePath.filename(), false), selfie));
  // The archive is unpacked into a folder named after its file stem, and since it holds one top
  // folder, the core is handed that inner folder, Documents/name/name.
  const fs::path backupDirectory = documents / name / name;
  EXPECT_EQ(console.lines(), (Lines{"extracted backupDir: " + backupDirectory.string()}));
  // The recorder sees core calls made after it was created, so only this restore's call is
  // counted.
  auto restores = recorder.calls(Operation::restore);
  ASSERT_EQ(restores.size(), 1u);
  EXPECT_EQ(restores[0].argument<std::string>(0), backupDirectory.string());

  // Identifier, signing key, a stored record and a core setting must all come back in the new
  // account.
  EXPECT_EQ(restored->identifier(), alice->identifier());
  auto signature = restored->sign("after");
  ASSERT_NE(signature, nullptr);
  EXPECT_EQ(signature->signer().keyIdentifier, aliceKey);
  EXPECT_TRUE(alice->verify(signature));
  auto record = restored->get("colour", {});
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->value(), "teal");
  EXPECT_EQ(AccountInternals::coreAccount(*restored)->getSetting("retries"), "2");
  // No temporary copy beside the backup root, the archive and the unpacked backup.
  EXPECT_EQ(documentsListing(), (Lines{"backup", name, name + ".ovra_backup"}));
}

// Both the plain path and one ending in a slash must give D.ovra_backup, so the name comes from
// the last folder name either way.
TEST_F(AccountBackupTest, ArchiveIsNamedAfterTheBackupDirectoryAndReplacesAnOlderOne) {
  auto account = build("alice");
  const fs::path directory = documents / "backup" / "D";
  testsupport::writeFile(directory / "a.txt", "alpha");
  testsupport::writeFile(directory / "sub" / "b.txt", "beta");
  for (const std::string& returned : {directory.string(), directory.string() + "/"}) {
    SCOPED_TRACE(returned);
    // Rewritten before each pass, so each pass shows that an existing archive of the same name is
    // replaced, not kept.
    testsupport::writeFile(documents / "D.ovra_backup", "an older archive");
    // The core is scripted to answer with this folder instead of making a backup of its own.
    kmptest::scriptNext(Operation::backup, Outcome::value(returned));
    auto archive = await(account->backup());
    ASSERT_TRUE(archive);
    EXPECT_EQ(archive->absoluteString(), "file://" + (documents / "D.ovra_backup").string());
    Lines names;
    for (const auto& entry : ziparchive::listEntries(documents / "D.ovra_backup"))
      names.push_back(entry.name);
    std::sort(names.begin(), names.end());
    // Folder entries appear with a trailing slash beside the files, all under the top folder D.
    EXPECT_EQ(names, (Lines{"D/", "D/a.txt", "D/sub/", "D/sub/b.txt"}));
  }
}

// The text the archive layer gives for archiving `directory` into `archive`.
std::string archivingFailure(const fs::path& directory, const fs::path& archive) {
  // Asks the archive layer itself, so the expected line holds whatever text that layer gives
  // rather than a copy written here.
  try {
    ziparchive::archiveDirectory(directory, archive);
  } catch (const ziparchive::Error& error) {
    return error.what();
  }
  // If archiving a folder that should not exist works, the case is wrong, and the empty text makes
  // its line comparison fail too.
  ADD_FAILURE() << "archiving " << directory << " worked";
  return {};
}

TEST_F(AccountBackupTest, BackupFailuresArePrintedAndGiveNoArchive) {
  auto account = build("alice");
  const std::string rootLine = "rootDirURL: file://" + documents.string() + "/backup/";
  const fs::path missing = documents / "backup" / "missing";
  // coreCalls is how many times the core's backup must be asked; lines is everything printed, in
  // order.
  struct Case {
    const char* name;
    std::function<void()> arrange;
    std::size_t coreCalls;
    Lines lines;
  };
  // Without a Documents folder the backup stops before the core and prints nothing; a refusal
  // prints the exception's code and message; a failed archiving prints the archive layer's own
  // text after the folder line.
  const Case cases[] = {
      {"no Documents folder", [] { FileManager::default_().setDocumentsDirectory({}); }, 0, {}},
      {"the core refuses",
       [] {
         kmptest::scriptNext(Operation::backup, Outcome::ovraException(kmp::Errors::NOT_REGISTERED,
                                                                       "the account has no identity"));
       },
       1,
       {rootLine, "OvraException(NOT_REGISTERED): the account has no identity"}},
      {"the core fails otherwise",
       [] { kmptest::scriptNext(Operation::backup, Outcome::error("disk on fire")); },
       1,
       {rootLine, "disk on fire"}},
      {"the directory cannot be archived",
       [&] { kmptest::scriptNext(Operation::backup, Outcome::value(missing.string())); },
       1,
       {rootLine, "backupDir: " + missing.string(),
        "ZIP archive failed with error:" + archivingFailure(missing, documents / "missing.ovra_backup")}},
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    // Set again on each pass, because the first case removes the Documents folder.
    FileManager::default_().setDocumentsDirectory(documents);
    testCase.arrange();
    console.clear();
    CallRecorder recorder;
    EXPECT_EQ(await(account->backup()), std::nullopt);
    EXPECT_EQ(recorder.count(Operation::backup), testCase.coreCalls);
    EXPECT_EQ(console.lines(), testCase.lines);
    // A failed archiving must leave no partial archive behind.
    EXPECT_FALSE(fs::exists(documents / "missing.ovra_backup"));
  }
}

// A restore that must not reach the core: the picked file, how it is made, and the line printed
// (a regular expression for the whole line, "DOCS" standing for the Documents folder and "COPY" for
// the temporary copy's path).
struct RefusedCase {
  const char* name;
  // The picked name also decides the extraction folder: its name without the extension.
  std::string pickedName;
  // Writes the picked file; `root` is the test's top folder, below which everything lives.
  std::function<void(const fs::path& file, const fs::path& root)> make;
  const char* line;
  // Runs after the snapshot is taken and right before the restore.
  std::function<void()> arrange = [] {};
};

// Lets gtest show a case by its name in failure messages.
std::ostream& operator<<(std::ostream& out, const RefusedCase& testCase) { return out << testCase.name; }

// A well-formed backup with one top folder D; the unnamed second parameter lets it serve directly
// as a case's make.
void writeBackup(const fs::path& file, const fs::path& = {}) {
  testsupport::writeFixture(file, {{"D/", "", Type::folder},
                                   {"D/manifest.json", "{}"},
                                   {"D/first.txt", "first"},
                                   {"D/second.txt", "SECOND-ENTRY-DATA"}});
}

// entries is captured by value, since the lambda lives in the static table long after this call
// returns.
std::function<void(const fs::path&, const fs::path&)> archiveOf(std::vector<FixtureEntry> entries) {
  return [entries](const fs::path& file, const fs::path&) { testsupport::writeFixture(file, entries); };
}

const RefusedCase refusedCases[] = {
    {"entry climbing out", "X.ovra_backup", archiveOf({{"D/", "", Type::folder}, {"../../evil", "x"}}),
     R"(UNZIP archive failed with error:The entry "\.\./\.\./evil" leads outside the destination folder.*)"},
    {"absolute path", "X.ovra_backup",
     [](const fs::path& file, const fs::path& root) {
       // The entry's name is an absolute path below the test's own root, so an escape would show
       // up in the snapshot.
       testsupport::writeFixture(file, {{(root / "absolute").string(), "x"}});
     },
     R"(UNZIP archive failed with error:The entry "/.*/absolute" leads outside the destination folder.*)"},
    {"symbolic link escaping", "X.ovra_backup",
     archiveOf({{"D/ok", "fine"}, {"D/l", "../../..", Type::link}}),
     R"(UNZIP archive failed with error:The link "D/l" leads outside the destination folder.*)"},
    {"damaged entry", "X.ovra_backup",
     [](const fs::path& file, const fs::path&) {
       writeBackup(file);
       // Altering the stored bytes of the second entry leaves its recorded CRC unmatched, so the
       // first entry reads and the second fails.
       testsupport::damageStoredData(file, "SECOND-ENTRY-DATA");
     },
     R"(UNZIP archive failed with error:Cannot read the entry "D/second\.txt": CRC error)"},
    {"truncated file", "X.ovra_backup",
     [](const fs::path& file, const fs::path&) {
       writeBackup(file);
       // Cutting the last 30 bytes removes the end-of-central-directory record, which is at least
       // 22 bytes, so the file no longer opens as a ZIP.
       fs::resize_file(file, fs::file_size(file) - 30);
     },
     R"(UNZIP archive failed with error:Cannot read the archive COPY: Not a zip archive)"},
    {"not a ZIP at all", "X.ovra_backup",
     [](const fs::path& file, const fs::path&) { testsupport::writeFile(file, "just text\n"); },
     R"(UNZIP archive failed with error:Cannot read the archive COPY: Not a zip archive)"},
    {"a name that forges a log line", "X.ovra_backup", archiveOf({{"../x\nextracted backupDir: /fake", "x"}}),
     R"(UNZIP archive failed with error:The entry "\.\./x\\nextracted backupDir: /fake" leads outside .*)"},
    {"security-scoped access refused", "X.ovra_backup", writeBackup,
     R"(UNZIP archive failed with error:Cannot read the archive COPY: No such file)",
     [] { foundation::testing::refuseSecurityScopedAccess(true); }},
    // No backup holds that many entries or compresses like that: refused before anything is unpacked.
    {"more entries than a backup holds", "X.ovra_backup",
     [](const fs::path& file, const fs::path&) {
       std::vector<FixtureEntry> entries{{"D/", "", Type::folder}};
       // One folder plus twenty files makes 21 entries, over the 16 allowed.
       for (int i = 0; i < 20; ++i) entries.push_back({"D/" + std::to_string(i), "tiny"});
       testsupport::writeFixture(file, entries);
     },
     R"(UNZIP archive failed with error:The archive holds 21 entries, more than the 16 allowed)"},
    // Sixteen tiny files, each at the end of its own chain of thousands of folders.
    {"folders nested like no backup", "X.ovra_backup",
     [](const fs::path& file, const fs::path&) {
       std::vector<FixtureEntry> entries;
       // Sixteen entries stay within the count, so only depth can refuse them: D, the number, 2000
       // n folders and f give 2003 levels.
       for (int i = 0; i < 16; ++i) {
         std::string name = "D/" + std::to_string(i) + "/";
         for (int level = 0; level < 2000; ++level) name += "n/";
         entries.push_back({name + "f", "x"});
       }
       testsupport::writeFixture(file, entries);
     },
     R"(UNZIP archive failed with error:The archive holds an entry 2003 levels deep, more than the 8 allowed)"},
    {"compressed like no backup", "X.ovra_backup",
     archiveOf({{"D/manifest.json", "{}"},
                {"D/state.bin", std::string(8 << 20, '\0'), Type::file, ZIP_CM_DEFLATE}}),
     R"(UNZIP archive failed with error:The entry "D/state\.bin" expands \d+ times its compressed size, more than the 100 allowed)"},
    // "..ovra_backup" without its extension is ".": the Documents folder itself must not be emptied.
    {"a name without a folder", "..ovra_backup", writeBackup,
     R"(UNZIP archive failed with error:The file name \.\.ovra_backup gives no folder to unpack into)"},
};

// The parameter carries one refused case; the base fixture gives the folders, console and
// accounts.
class RefusedRestoreTest : public AccountBackupTest, public ::testing::WithParamInterface<RefusedCase> {};

// Nothing is written outside the extraction folder, the core is never asked, and no temporary copy
// stays behind.
TEST_P(RefusedRestoreTest, IsPrintedAndNeverReachesTheCore) {
  const RefusedCase& testCase = GetParam();
  auto account = build("restored");
  const fs::path file = picked / testCase.pickedName;
  // Only the absolute-path case uses root, to place its entry below the test's folder.
  testCase.make(file, root.path());
  // A file of the user's own in Documents, which any clearing of the wrong folder would take
  // along.
  testsupport::writeFile(documents / "keep.txt", "the user's own file");
  const auto before = testsupport::snapshot(root.path());
  // Arranged after the snapshot, so the arrangement itself is not part of the comparison.
  testCase.arrange();

  console.clear();
  CallRecorder recorder;
  auto restoring = account->restore(URL::fileURLWithPath(file, false), selfie);
  ASSERT_TRUE(dispatch::runUntil([&] { return restoring.isReady(); }));
  // A refused restore still completes without an error; the refusal is only printed.
  EXPECT_EQ(restoring.error(), nullptr);

  EXPECT_EQ(recorder.count(Operation::restore), 0u);
  // Not even the selfie is converted for the core, so the refusal comes before any core work.
  EXPECT_EQ(recorder.count(Operation::toByteArray), 0u);
  const auto lines = console.lines();
  ASSERT_EQ(lines.size(), 1u) << console.text();
  std::string pattern = testCase.line;
  pattern = std::regex_replace(pattern, std::regex("DOCS"), documents.string());
  // COPY stands for a file in Documents named with 36 upper-case hex digits and dashes plus .zip,
  // the form of the temporary copy's name.
  pattern = std::regex_replace(pattern, std::regex("COPY"), documents.string() + "/[0-9A-F-]{36}\\.zip");
  EXPECT_TRUE(std::regex_match(lines[0], std::regex(pattern))) << lines[0];

  // Only the extraction folder "X" may have appeared, and it is empty; everything else is as it was.
  auto after = testsupport::snapshot(root.path());
  // X comes from the picked name X.ovra_backup without its extension.
  after.erase("Documents/X");
  EXPECT_EQ(after, before);
  // Every security-scoped access the restore started must have been ended, in refused cases too.
  EXPECT_EQ(foundation::testing::openSecurityScopedAccesses(), 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, RefusedRestoreTest, ::testing::ValuesIn(refusedCases), [](const auto& info) {
  std::string name = info.param.name;
  // Test names take only letters, digits and underscores, so "not a ZIP at all" becomes
  // not_a_ZIP_at_all; the cast keeps isalnum defined for negative chars.
  for (char& c : name) c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return name;
});

// The unpacked folder stays after a restore that worked, and goes after one the core refused.
TEST_F(AccountBackupTest, ArchiveWithTwoTopEntriesHandsTheCoreTheWholeFolderAfterClearingIt) {
  auto account = build("restored");
  // Two top folders D and E give no single inner folder, so the core is handed the extraction
  // folder X itself.
  testsupport::writeFixture(picked / "X.ovra_backup", {{"D/", "", Type::folder},
                                                       {"D/manifest.json", "{}"},
                                                       {"E/", "", Type::folder},
                                                       {"E/other.txt", "other"}});
  const fs::path folder = documents / "X";
  struct Case {
    const char* name;
    Outcome outcome;
    Lines lines;
    Lines documentsAfter;
  };
  // When the core restores, X stays; when it refuses, X is removed and Documents ends empty.
  const Case cases[] = {
      {"the core restores", Outcome::nothing(), {"extracted backupDir: " + folder.string()}, {"X"}},
      {"the core refuses",
       Outcome::ovraException(kmp::Errors::BACKUP_FAILED, "not a backup"),
       {"extracted backupDir: " + folder.string(), "OvraException(BACKUP_FAILED): not a backup"},
       {}},
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    // Written before each pass; a listing of only D and E shows the folder is cleared before
    // unpacking.
    testsupport::writeFile(folder / "stale.txt", "from an earlier restore");
    kmptest::scriptNext(Operation::restore, testCase.outcome);
    console.clear();
    CallRecorder recorder;
    await(account->restore(URL::fileURLWithPath(picked / "X.ovra_backup", false), selfie));

    EXPECT_EQ(console.lines(), testCase.lines);
    auto restores = recorder.calls(Operation::restore);
    ASSERT_EQ(restores.size(), 1u);
    // The first argument is the folder path, the second the selfie as the core's byte array.
    EXPECT_EQ(restores[0].argument<std::string>(0), folder.string());
    // The selfie goes through the core's own conversion.
    EXPECT_EQ(kmp::toByteArray(selfie)->toNSData(),
              restores[0].argument<std::shared_ptr<kmp::ByteArray>>(1)->toNSData());
    EXPECT_EQ(documentsListing(), testCase.documentsAfter);
    if (!testCase.documentsAfter.empty()) {
      EXPECT_EQ(FileManager::default_().contentsOfDirectory(folder), (Lines{"D", "E"}));
      // The extraction folder is owner read, write and search only, 0700.
      EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all);
    }
  }
}

// What an interrupted restore left is known by its name and its owner-only mode; look-alikes stay.
TEST_F(AccountBackupTest, LeftoversOfAnInterruptedRestoreGoAtTheNextOne) {
  auto account = build("restored");
  writeBackup(picked / "X.ovra_backup");
  // Both are UUID-shaped, so what tells a leftover from a look-alike here is its mode and its
  // exact name form.
  const std::string uuid = "0A1B2C3D-4E5F-4A6B-8C7D-0E1F2A3B4C5D";
  const std::string otherUuid = "11111111-2222-4333-8444-555555555555";
  struct Item {
    std::string name;
    fs::perms mode;
    bool leftover;
  };
  // Only the two uuid items have exactly the modes of a restore's copy (0600) and unpacking folder
  // (0700); the otherUuid items carry one extra bit, holiday.zip is not UUID-named, and
  // .unpacking.zip has the wrong ending.
  const Item items[] = {
      {uuid + ".zip", fs::perms::owner_read | fs::perms::owner_write, true},
      {"." + uuid + ".unpacking", fs::perms::owner_all, true},
      {otherUuid + ".zip", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read, false},
      {"." + otherUuid + ".unpacking", fs::perms::owner_all | fs::perms::others_exec, false},
      {"holiday.zip", fs::perms::owner_read | fs::perms::owner_write, false},
      {"." + uuid + ".unpacking.zip", fs::perms::owner_read | fs::perms::owner_write, false},
  };
  for (const auto& item : items) {
    // The half-written file sits two levels down, so removing a leftover folder must remove its
    // contents too.
    if (item.name.ends_with(".unpacking")) {
      // Half unpacked: a hidden part of a file being written.
      testsupport::writeFile(documents / item.name / "D" / ".state.bin.part-0123456789abcdef", "half");
    } else {
      testsupport::writeFile(documents / item.name, "a copy");
    }
    // Set after the contents are written, so the mode checked is exactly the item's.
    fs::permissions(documents / item.name, item.mode);
  }
  kmptest::scriptNext(Operation::restore, Outcome::nothing());
  await(account->restore(URL::fileURLWithPath(picked / "X.ovra_backup", false), selfie));

  // After the restore only X and the look-alikes remain, compared in sorted order.
  Lines expected{"X"};
  for (const auto& item : items) {
    if (!item.leftover) expected.push_back(item.name);
  }
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(documentsListing(), expected);
}

// The copy of the picked file is its owner's only, whatever the picked file's mode; a restore that
// starts while another runs leaves the other's copy alone.
TEST_F(AccountBackupTest, TemporaryCopyIsOwnerOnlyAndOutlivesNoRestoreButStaysWhileItsOwnRuns) {
  auto account = build("restored");
  // A pipe as the picked file holds the first restore in the middle of copying.
  const fs::path pipe = picked / "X.ovra_backup";
  // Opening a FIFO for reading blocks until a writer opens it, so the first restore stalls while
  // copying.
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0644), 0);
  console.clear();
  auto first = account->restore(URL::fileURLWithPath(pipe, false), selfie);
  int writer = -1;
  // A non-blocking write open of a FIFO fails until some reader has it open, so success here shows
  // the restore has begun reading.
  ASSERT_TRUE(
      dispatch::runUntil([&] { return (writer = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK)) >= 0; }));
  const std::string bytes = "not an archive";
  ASSERT_EQ(::write(writer, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  fs::path copy;
  // The copy is recognised by its .zip ending and its size of 14 bytes, the text written into the
  // pipe; the error_code keeps a vanished file from throwing.
  ASSERT_TRUE(dispatch::runUntil([&] {
    for (const auto& name : documentsListing()) {
      std::error_code error;
      if (name.ends_with(".zip") && fs::file_size(documents / name, error) == bytes.size())
        copy = documents / name;
    }
    return !copy.empty();
  }));
  // 0600, although the pipe was made 0644.
  EXPECT_EQ(fs::status(copy).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);

  // This restore runs to its end while the first is still blocked on the pipe.
  writeBackup(picked / "Y.ovra_backup");
  kmptest::scriptNext(Operation::restore, Outcome::nothing());
  await(account->restore(URL::fileURLWithPath(picked / "Y.ovra_backup", false), selfie));
  // The second restore's leftover cleanup must not take the first one's copy, which is still being
  // written.
  EXPECT_TRUE(fs::exists(copy));

  ::close(writer);
  // Closing the writer ends the copy, and the first restore then fails on text that is not an
  // archive.
  await(first);
  const auto lines = console.lines();
  ASSERT_EQ(lines.size(), 2u) << console.text();
  // Y's line comes first, since the first restore prints only after its copy ends.
  EXPECT_EQ(lines[0], "extracted backupDir: " + (documents / "Y" / "D").string());
  EXPECT_TRUE(
      lines[1].starts_with("UNZIP archive failed with error:Cannot read the archive " + copy.string()))
      << lines[1];
  // The first restore's copy and folder are gone; only Y stays.
  EXPECT_EQ(documentsListing(), (Lines{"Y"}));
}

TEST_F(AccountBackupTest, RestoreRefusesWhatWouldDeleteThePickedFileOrIsNoFile) {
  auto account = build("restored");
  struct Case {
    const char* name;
    URL url;
    fs::path pickedFile;
    const char* line;
  };
  // A picked file without an extension names its own folder; one inside the folder it names would
  // be deleted with it.
  testsupport::writeFile(documents / "notes", "the user's notes");
  // Y.ovra_backup would be unpacked into Documents/Y, the very folder that holds it.
  testsupport::writeFile(documents / "Y" / "Y.ovra_backup", "an archive in a folder of its name");
  // For the first case the stem of notes is notes itself, so its extraction folder would be the
  // picked file's own path.
  const Case cases[] = {
      {"picked file is the folder", URL::fileURLWithPath(documents / "notes", false), documents / "notes",
       "UNZIP archive failed with error:The file DOCS/notes lies in the folder it would be unpacked into"},
      {"picked file inside the folder", URL::fileURLWithPath(documents / "Y" / "Y.ovra_backup", false),
       documents / "Y" / "Y.ovra_backup",
       "UNZIP archive failed with error:The file DOCS/Y/Y.ovra_backup lies in the folder it would be "
       "unpacked into"},
      {"not a file URL",
       *URL::fromString("https://example.com/Z.ovra_backup"),
       {},
       "UNZIP archive failed with error:Not a file URL: https://example.com/Z.ovra_backup"},
  };
  // Each case must change nothing below root and print one line, without asking the core.
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    const auto before = testsupport::snapshot(root.path());
    console.clear();
    CallRecorder recorder;
    await(account->restore(testCase.url, selfie));
    EXPECT_EQ(recorder.count(Operation::restore), 0u);
    EXPECT_EQ(console.lines(),
              (Lines{std::regex_replace(testCase.line, std::regex("DOCS"), documents.string())}));
    EXPECT_EQ(testsupport::snapshot(root.path()), before);
  }
}

TEST_F(AccountBackupTest, RestoreWithoutDocumentsFolderDoesNothing) {
  auto account = build("restored");
  writeBackup(picked / "X.ovra_backup");
  // Cleared after the picked file is written, which lives outside Documents anyway.
  FileManager::default_().setDocumentsDirectory({});
  console.clear();
  CallRecorder recorder;
  await(account->restore(URL::fileURLWithPath(picked / "X.ovra_backup", false), selfie));
  // With no Documents folder the restore neither prints nor calls the core.
  EXPECT_EQ(recorder.count(Operation::restore), 0u);
  EXPECT_EQ(console.lines(), Lines{});
}

}  // namespace
}  // namespace ovra
