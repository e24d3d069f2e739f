/*
 * Tests backup and restore of an account on the simulated network, with a fixture that installs
 * divide and combine hooks which split the backup key into three shares by exclusive or. Each test
 * builds a registered account, backs it up with backedUp, and compares a State snapshot from
 * stateOf before and after a restore, whether it succeeds or fails. Under mutex_, the hooks record
 * every key and share they produce, so tests can then search the backup directory for them.
 * hookThreads_ records whether each hook call ran on the main thread.
 */
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "platform/dispatch/Dispatch.hpp"
#include "tests/platform/ovra_mobile_kmp/CoreFixture.hpp"

namespace ovra_mobile_kmp::test {
namespace {

// Reads the file as raw bytes into one string; if the file cannot be opened, nothing is streamed
// and the result is empty.
std::string readFile(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

// Backup hooks that split the key into three parts that all must take part (exclusive or), as a
// stand-in for the SDK's secret sharing; they note what they saw.
class CoreBackupTest : public CoreTest {
 protected:
  // The base setup runs first because it clears all hooks; installing the backup hooks before it
  // would see them cleared at once.
  void SetUp() override {
    CoreTest::SetUp();
    auto& sodium = SodiumManager::companion();
    // The third share is key ^ first ^ second, so XOR of all three shares gives the key back: key
    // byte 0x5A with pads 0x0F and 0xF0 gives 0xA5, and 0x0F ^ 0xF0 ^ 0xA5 = 0x5A.
    OvraSdkKMP::companion().setOnDivideBackupKeys([this, &sodium](const std::shared_ptr<ByteArray>& key) {
      auto bytes = key->toNSData();
      // Noted before any work, so every hook call counts in the restore test's check that none ran
      // on the main thread.
      hookThreads_.add(dispatch::isMainThread());
      {
        // The lock is needed because the hook may run on another thread while a test body reads
        // keys_.
        std::lock_guard lock(mutex_);
        keys_.push_back(bytes);
      }
      // Both pads have the key's length, so the XOR loop below stays within all three buffers.
      auto first = sodium.randomByteArray(static_cast<std::int32_t>(bytes.size()))->toNSData();
      auto second = sodium.randomByteArray(static_cast<std::int32_t>(bytes.size()))->toNSData();
      std::vector<std::uint8_t> third(bytes.size());
      for (std::size_t i = 0; i < bytes.size(); ++i) third[i] = bytes[i] ^ first[i] ^ second[i];
      // The order first, second, third is kept in shares_; the directory test expects the first of
      // them in share.txt.
      std::vector<std::string> shares{sodium.bin2base64(toByteArray(first)),
                                      sodium.bin2base64(toByteArray(second)),
                                      sodium.bin2base64(toByteArray(third))};
      // This guard holds until the return, so the three shares of one call are appended together.
      std::lock_guard lock(mutex_);
      shares_.insert(shares_.end(), shares.begin(), shares.end());
      return shares;
    });
    // Decodes the three shares and XORs them back into x; shares of unequal length give an empty
    // array.
    OvraSdkKMP::companion().setOnCombineBackupKeys(
        [this, &sodium](const std::string& a, const std::string& b, const std::string& c) {
          hookThreads_.add(dispatch::isMainThread());
          auto x = sodium.base64ToBin(a)->toNSData(), y = sodium.base64ToBin(b)->toNSData(),
               z = sodium.base64ToBin(c)->toNSData();
          // A share that fails to decode becomes an empty array, so it lands here whenever the
          // other shares are not empty too.
          if (x.size() != y.size() || y.size() != z.size()) return ByteArray::arrayWithSize(0);
          for (std::size_t i = 0; i < x.size(); ++i) x[i] ^= y[i] ^ z[i];
          return toByteArray(x);
        });
  }

  // An account with a record, a setting and its liveness attestation, backed up.
  std::string backedUp(Account& account) {
    // The record and the setting are what stateOf reads back, so a restore must carry both.
    account.store(std::make_shared<KeyValue>("email", "alice@example.org", "text/plain", false));
    account.saveSetting("SettingKeyLivenessErrorNumber", "1");
    // The backup writes a new directory inside this target and returns its path, which the tests
    // later hand to restore.
    return await(account.backup(path("Documents/backup/")));
  }

  // Compared field by field with the defaulted ==, so a difference in any part of an account fails
  // the comparison.
  struct State {
    std::optional<std::string> identifier;
    std::string keyIdentifier;
    std::optional<std::string> email;
    std::optional<std::string> setting;
    std::size_t attestations;
    bool operator==(const State&) const = default;
  };
  // keyIdentifier is empty when sign gives null, so an account that cannot sign never equals one
  // that can.
  State stateOf(Account& account) {
    auto signable = account.sign("x");
    auto record = account.get("email", {});
    return {account.identifier(), signable ? signable->signer()->keyIdentifier() : std::string(),
            record ? std::optional(record->value()) : std::nullopt,
            account.getSetting("SettingKeyLivenessErrorNumber"), account.attestations().size()};
  }

  // Guards keys_ and shares_ only; hookThreads_ is an Inbox with its own lock.
  std::mutex mutex_;
  // Each key handed to the divide hook, in call order.
  std::vector<std::vector<std::uint8_t>> keys_;
  // Three entries per divide call, in the order the hook returned them.
  std::vector<std::string> shares_;
  // One entry per hook call: true when that call ran on the main thread.
  Inbox<bool> hookThreads_;
};

TEST_F(CoreBackupTest, ARestoreBringsBackIdentityKeyRecordsAttestationsAndSettings) {
  auto alice = registeredAccount("alice");
  std::string directory = backedUp(*alice);
  State before = stateOf(*alice);
  ASSERT_TRUE(before.identifier.has_value());

  auto device = createdAccount("new-device");
  Inbox<std::shared_ptr<Message>> arrived;
  device->setOnMessage([&](std::shared_ptr<Message> message) { arrived.add(message); });
  // The restore succeeds with a 40 by 30 selfie although registration used a 16 by 16 one.
  await(device->restore(directory, bytes(testing::makeJpeg(40, 30))));
  // Equal identifiers and key identifiers show that the restored device signs with the backed-up
  // key.
  EXPECT_EQ(before, stateOf(*device));
  EXPECT_TRUE(device->verify(device->sign("restored")));

  // The restored account receives what is sent to the identity.
  auto bob = registeredAccount("bob", Environment::staging, 24);
  // Addressed to the restored identifier, so arrival on the device's handler shows the network now
  // delivers to it.
  await(bob->send(std::make_shared<ChatMessage>("", *before.identifier, "", "welcome back",
                                                std::vector<std::shared_ptr<Attachment>>{}),
                  {}));
  EXPECT_TRUE(arrived.waitFor(1));
  // Checked last, when every hook that the backup and the restore called has run.
  for (bool onMain : hookThreads_.values()) EXPECT_FALSE(onMain);
}

TEST_F(CoreBackupTest, TheBackupDirectoryHoldsOneShareAndNoSecretInTheClear) {
  auto alice = registeredAccount("alice");
  std::string directory = backedUp(*alice);
  // The returned directory is a child of the target given to backup.
  EXPECT_EQ(fs::path(path("Documents/backup")), fs::path(directory).parent_path());
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(directory)) {
    names.insert(entry.path().filename().string());
    // A zeroed stat, so the mode check reads only what ::stat filled in.
    struct stat status {};
    ASSERT_EQ(0, ::stat(entry.path().c_str(), &status));
    // Any group or other permission bit (mask 0077) fails, so each file must be readable by its
    // owner only.
    EXPECT_EQ(0u, status.st_mode & 0077) << entry.path();
  }
  EXPECT_EQ((std::set<std::string>{"manifest.json", "share.txt", "state.bin"}), names);

  // Locked because the hooks write these vectors from another thread.
  std::lock_guard lock(mutex_);
  ASSERT_EQ(1u, keys_.size());
  // One backup called the divide hook once, with a 32 byte key.
  EXPECT_EQ(32u, keys_[0].size());
  ASSERT_EQ(3u, shares_.size());
  // Exactly one of the three shares lies in the directory.
  EXPECT_EQ(shares_[0], readFile(fs::path(directory) / "share.txt"));
  // All files are joined so each search below covers the whole directory at once.
  std::string everything;
  for (const auto& entry : fs::directory_iterator(directory)) everything += readFile(entry.path());
  EXPECT_EQ(std::string::npos, everything.find(shares_[1]));
  EXPECT_EQ(std::string::npos, everything.find(shares_[2]));
  EXPECT_EQ(std::string::npos, everything.find("alice@example.org"));
  // The key is searched in the base64 form that the hooks use.
  EXPECT_EQ(std::string::npos, everything.find(SodiumManager::companion().bin2base64(toByteArray(keys_[0]))));
}

TEST_F(CoreBackupTest, EveryFailedRestoreLeavesTheAccountAsItWas) {
  auto alice = registeredAccount("alice");
  std::string directory = backedUp(*alice);
  // A second account with its own selfie size and record, so its state differs from the backed-up
  // one.
  auto other = registeredAccount("other", Environment::staging, 24);
  other->store(std::make_shared<KeyValue>("email", "other@example.org", "text/plain", false));
  auto elsewhere = registeredAccount("elsewhere", Environment::production, 20);
  // A backup made in production, used as the foreign-environment case against a staging account.
  std::string foreignDirectory = await(elsewhere->backup(path("foreign")));

  // Copies the good backup recursively under a new name and applies one change, so each copy
  // differs from it in one respect only.
  auto copyWith = [&](const std::string& name, const std::function<void(const fs::path&)>& change) {
    fs::path copy = path(name);
    fs::copy(directory, copy, fs::copy_options::recursive);
    change(copy);
    return copy.string();
  };
  auto damaged = copyWith("damaged", [](const fs::path& copy) {
    std::string state = readFile(copy / "state.bin");
    // Flips the lowest bit of the middle byte of the state file.
    state[state.size() / 2] ^= 1;
    std::ofstream(copy / "state.bin", std::ios::binary | std::ios::trunc) << state;
  });
  auto withoutShare = copyWith("no-share", [](const fs::path& copy) { fs::remove(copy / "share.txt"); });
  auto otherShare = copyWith("other-share", [&](const fs::path& copy) {
    // A random 32 byte share in base64, from a different key than the backup's.
    std::ofstream(copy / "share.txt", std::ios::trunc)
        << SodiumManager::companion().bin2base64(SodiumManager::companion().randomByteArray(32));
  });
  auto badManifest = copyWith("bad-manifest", [](const fs::path& copy) {
    std::ofstream(copy / "manifest.json", std::ios::trunc) << "{\"format\": \"something else\"}";
  });
  auto unknownBackup = copyWith("unknown-backup", [](const fs::path& copy) {
    std::string manifest = readFile(copy / "manifest.json");
    // Adding 13 skips the quote, the eight letters, the quote, colon, space and opening quote,
    // landing on the first character of the id.
    auto at = manifest.find("\"backupId\": \"") + 13;
    // Any character other than '0' becomes '0', so the id always changes.
    manifest[at] = manifest[at] == '0' ? '1' : '0';
    std::ofstream(copy / "manifest.json", std::ios::trunc) << manifest;
  });
  auto selfie = bytes(testing::makeJpeg());

  // prepare, when set, changes the global hooks and is never undone, so such cases stand last in
  // the list.
  struct Case {
    const char* name;
    std::string directory;
    std::shared_ptr<ByteArray> selfie;
    std::function<void()> prepare;
    std::string failure;
  } cases[] = {
      {"selfie that is not a JPEG", directory, bytes({1, 2, 3}), {}, Errors::INVALID_SELFIE},
      {"missing directory", path("nowhere"), selfie, {}, Errors::BACKUP_FAILED},
      {"damaged state", damaged, selfie, {}, Errors::BACKUP_FAILED},
      {"missing share", withoutShare, selfie, {}, Errors::BACKUP_FAILED},
      {"share of another key", otherShare, selfie, {}, Errors::BACKUP_FAILED},
      {"another format", badManifest, selfie, {}, Errors::BACKUP_FAILED},
      {"a backup the network does not know", unknownBackup, selfie, {}, Errors::BACKUP_FAILED},
      {"a backup of another environment", foreignDirectory, selfie, {}, Errors::BACKUP_FAILED},
      {"a join that gives no key", directory, selfie,
       [] {
         OvraSdkKMP::companion().setOnCombineBackupKeys(
             [](const std::string&, const std::string&, const std::string&) {
               return ByteArray::arrayWithSize(0);
             });
       },
       Errors::BACKUP_FAILED},
      {"no combine hook", directory, selfie, [] { OvraSdkKMP::companion().setOnCombineBackupKeys({}); },
       Errors::HOOK_FAILED},
  };
  // One snapshot for all cases: each failed restore must leave the account exactly as it was here.
  State before = stateOf(*other);
  for (const auto& item : cases) {
    SCOPED_TRACE(item.name);
    if (item.prepare) item.prepare();
    // Each case must fail with its own error; the hook cases show whether a missing hook and an
    // empty join are told apart.
    EXPECT_EQ(item.failure, failureOf(other->restore(item.directory, item.selfie)));
    EXPECT_EQ(before, stateOf(*other));
  }
}

// A manifest is looked at only within bounds of size and nesting, before it is parsed; brackets in
// its texts are no nesting.
TEST_F(CoreBackupTest, AManifestBeyondItsBoundsIsRefusedBeforeParsing) {
  auto alice = registeredAccount("alice");
  const fs::path directory = backedUp(*alice);
  const std::string manifest = readFile(directory / "manifest.json");
  // Everything before the last '}', so appending ", key: value}" keeps the object well formed
  // while growing it.
  const std::string body = manifest.substr(0, manifest.rfind('}'));
  struct Case {
    const char* name;
    std::string manifest;
    std::string failure;
  };
  // Padding adds 1 << 20 spaces; nesting opens 5000 arrays; the third case puts 5000 '[' and an
  // escaped quote inside a string and must restore.
  const Case cases[] = {
      {"padded past its bound", body + std::string(1 << 20, ' ') + "}",
       "OvraException(BACKUP_FAILED): manifest.json is too large"},
      {"nested deep", body + ", \"extra\": " + std::string(5000, '[') + std::string(5000, ']') + "}",
       "OvraException(BACKUP_FAILED): the backup manifest nests too deep"},
      {"brackets in a text", body + ", \"note\": \"" + std::string(5000, '[') + "\\\"{\"}", "none"},
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    // Overwrites the manifest in the one backup directory; each case writes a complete manifest of
    // its own.
    std::ofstream(directory / "manifest.json", std::ios::binary | std::ios::trunc) << testCase.manifest;
    // A fresh device for each case, closed at the end so the next case can reuse the same storage
    // name.
    auto device = createdAccount("device");
    auto restoring = device->restore(directory.string(), bytes(testing::makeJpeg()));
    // The whole text of the error is compared, so the reason that is given matters as well as the
    // type.
    ASSERT_TRUE(restoring.waitFor(patience));
    std::string failure = "none";
    if (auto error = restoring.error()) {
      try {
        std::rethrow_exception(error);
      } catch (const Throwable& exception) {
        failure = exception.toString();
      }
    }
    EXPECT_EQ(failure, testCase.failure);
    await(device->close());
  }
}

TEST_F(CoreBackupTest, ABackupNeedsAnIdentityAndADivideHookThatGivesThreeShares) {
  auto unregistered = createdAccount("unregistered");
  // Without an identity, the backup fails as not registered.
  EXPECT_EQ(Errors::NOT_REGISTERED, failureOf(unregistered->backup(path("backup"))));

  auto alice = registeredAccount("alice");
  struct Case {
    const char* name;
    OvraSdkKMP::DivideBackupKeys hook;
  } cases[] = {
      {"no hook", {}},
      {"no shares", [](const std::shared_ptr<ByteArray>&) { return std::vector<std::string>{}; }},
      {"two shares",
       [](const std::shared_ptr<ByteArray>&) {
         return std::vector<std::string>{"a", "b"};
       }},
      {"an empty share",
       [](const std::shared_ptr<ByteArray>&) {
         return std::vector<std::string>{"a", "", "c"};
       }},
  };
  // Each case replaces the divide hook set by the case before it.
  for (const auto& item : cases) {
    SCOPED_TRACE(item.name);
    OvraSdkKMP::companion().setOnDivideBackupKeys(item.hook);
    // Every hook result here, missing, empty, two shares or one empty share, is refused as a hook
    // failure.
    EXPECT_EQ(Errors::HOOK_FAILED, failureOf(alice->backup(path("backup"))));
  }
  // Nothing is left behind by a failed backup.
  EXPECT_TRUE(!fs::exists(path("backup")) || fs::is_empty(path("backup")));
}

}  // namespace
}  // namespace ovra_mobile_kmp::test
