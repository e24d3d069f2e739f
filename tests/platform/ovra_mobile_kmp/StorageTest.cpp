#include <signal.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "platform/ovra_mobile_kmp/Crypto.hpp"
#include "platform/ovra_mobile_kmp/Store.hpp"
#include "tests/platform/ovra_mobile_kmp/CoreFixture.hpp"

namespace ovra_mobile_kmp::test {
namespace {

using CoreStorageTest = CoreTest;

TEST_F(CoreStorageTest, PreferencesSurviveANewStoreOfTheSameName) {
  for (std::string name : {std::string("prefs"), std::string()}) {
    SCOPED_TRACE("name '" + name + "'");
    std::string storage = name.empty() ? name : path(name);
    {
      PreferenceManager first(storage);
      EXPECT_EQ(std::nullopt, first.getDeviceId());
      first.saveDeviceId("DEVICE-1");
      first.saveDeviceId("DEVICE-2");
      first.saveSetting("SettingKeyLivenessErrorNumber", "1");
    }
    PreferenceManager second(storage);
    EXPECT_EQ("DEVICE-2", second.getDeviceId());
    EXPECT_EQ("1", second.getSetting("SettingKeyLivenessErrorNumber"));
    EXPECT_EQ(std::nullopt, second.getSetting("other"));
  }
}

TEST_F(CoreStorageTest, AnAccountSettingIsAPreferenceSetting) {
  auto preference = std::make_shared<PreferenceManager>(path("a"));
  Account account(preference, Environment::review, path("a"));
  account.saveSetting("key", "value");
  EXPECT_EQ("value", preference->getSetting("key"));
  preference->saveSetting("key", "other");
  EXPECT_EQ("other", account.getSetting("key"));
}

// Every file the core writes is readable by its owner only, so the key never sits in a file that
// others can read; that holds for a storage folder the host made open to all as well.
TEST_F(CoreStorageTest, StorageFilesAreReadableByTheOwnerOnly) {
  fs::create_directories(path("existing"));
  fs::permissions(path("existing"), fs::perms::all);
  for (const char* name : {"private", "existing"}) {
    SCOPED_TRACE(name);
    ::umask(0);
    auto account = registeredAccount(name);
    ASSERT_TRUE(account->store(std::make_shared<KeyValue>("k", "v", "text/plain", false)));
    ::umask(022);
    int files = 0;
    for (const auto& entry : fs::recursive_directory_iterator(path(name))) {
      struct stat status {};
      ASSERT_EQ(0, ::stat(entry.path().c_str(), &status));
      SCOPED_TRACE(entry.path().string());
      EXPECT_EQ(0u, status.st_mode & 0077);
      ++files;
    }
    EXPECT_GE(files, 1);
    struct stat directory {};
    ASSERT_EQ(0, ::stat(path(name).c_str(), &directory));
    EXPECT_EQ(0u, directory.st_mode & 0077);
  }
}

TEST_F(CoreStorageTest, TheIdentityAndKeySurviveARestart) {
  std::string identifier, keyIdentifier;
  {
    auto account = registeredAccount("restart");
    identifier = *account->identifier();
    keyIdentifier = account->sign("x")->signer()->keyIdentifier();
    await(account->close());
  }
  auto again = createdAccount("restart");
  EXPECT_EQ(identifier, again->identifier());
  EXPECT_EQ(keyIdentifier, again->sign("x")->signer()->keyIdentifier());
  // The network learns the identity again, so others can reach it.
  auto other = registeredAccount("other", Environment::staging, 24);
  auto message = std::make_shared<ChatMessage>("", identifier, "", "hello again",
                                               std::vector<std::shared_ptr<Attachment>>{});
  EXPECT_EQ("none", failureOf(other->send(message, {})));
}

TEST_F(CoreStorageTest, AStoragePathThatCannotBeWrittenFailsTheCreationLoudly) {
  std::ofstream(path("plain-file")) << "not a directory";
  auto lines = captureLogs();
  auto account = makeAccount("plain-file/account");
  EXPECT_EQ(Errors::STORAGE_FAILED, failureOf(account->createAccount()));
  EXPECT_EQ(Errors::STORAGE_FAILED, failureOf(account->verifySelfieImage(bytes(testing::makeJpeg()))));
  EXPECT_EQ(nullptr, account->sign("x"));
  ASSERT_TRUE(lines->waitFor(3));
  for (const auto& line : lines->values()) EXPECT_EQ(0u, line.rfind("error: ", 0)) << line;
}

// A process killed while it writes leaves a database that the next process reads. The writer is a
// process started afresh, as a death test's child is: a bare fork of this process, which runs
// threads, may inherit a lock that one of them held at that moment (SQLite's among them) and hang.
TEST_F(CoreStorageTest, AProcessKilledMidWriteLeavesAReadableDatabase) {
  // The child runs this body again from its start: it keeps the folder its parent named.
  ASSERT_EQ(0, ::setenv("OVRA_KILLED_WRITER_STORAGE", path("killed").c_str(), 0));
  const std::string storage = std::getenv("OVRA_KILLED_WRITER_STORAGE");
  auto writeUntilKilled = [&] {
    fs::remove_all(root_);  // the child's own folder: it never reaches TearDown
    PreferenceManager writer(storage);
    std::atomic<int> written{0};
    std::thread killer([&] {
      while (written.load() <= 20) std::this_thread::yield();
      ::kill(::getpid(), SIGKILL);
    });
    for (int i = 0;; ++i) {
      writer.saveSetting("key" + std::to_string(i), std::string(512, 'x'));
      written = i + 1;
    }
  };
  EXPECT_EXIT(writeUntilKilled(), ::testing::KilledBySignal(SIGKILL), "");
  ::unsetenv("OVRA_KILLED_WRITER_STORAGE");

  PreferenceManager reader(storage);
  EXPECT_EQ(std::string(512, 'x'), reader.getSetting("key20"));
  sqlite3* database = nullptr;
  ASSERT_EQ(SQLITE_OK, sqlite3_open((fs::path(storage) / "ovra_core.sqlite").c_str(), &database));
  sqlite3_stmt* check = nullptr;
  ASSERT_EQ(SQLITE_OK, sqlite3_prepare_v2(database, "PRAGMA integrity_check", -1, &check, nullptr));
  ASSERT_EQ(SQLITE_ROW, sqlite3_step(check));
  EXPECT_STREQ("ok", reinterpret_cast<const char*>(sqlite3_column_text(check, 0)));
  sqlite3_finalize(check);
  sqlite3_close(database);
}

// The store keeps its statements prepared between calls; a read, also one that found a row, must
// still leave no transaction open: another connection can then write and fold the whole journal
// back into the database.
TEST_F(CoreStorageTest, ReusedStatementsLeaveNoTransactionOpenBetweenCalls) {
  std::string storage = path("statements");
  auto store = detail::Store::open(storage);
  store->addKeyValue({"name", "first", "text/plain", false});
  store->addKeyValue({"name", "second", "text/plain", true});
  ASSERT_TRUE(store->latestKeyValue("name"));
  EXPECT_EQ("second", store->latestKeyValue("name")->value);
  EXPECT_EQ(std::nullopt, store->latestKeyValue("other"));
  store->addAttestation({"a1", "{}"});
  EXPECT_TRUE(store->holdsAttestation("a1"));
  store->setSetting("key", "value");

  sqlite3* other = nullptr;
  ASSERT_EQ(SQLITE_OK, sqlite3_open((fs::path(storage) / "ovra_core.sqlite").c_str(), &other));
  sqlite3_busy_timeout(other, 0);
  EXPECT_EQ(SQLITE_OK, sqlite3_exec(other, "INSERT INTO settings (key, value) VALUES ('outside', 'x')",
                                    nullptr, nullptr, nullptr));
  sqlite3_stmt* checkpoint = nullptr;
  ASSERT_EQ(SQLITE_OK,
            sqlite3_prepare_v2(other, "PRAGMA wal_checkpoint(TRUNCATE)", -1, &checkpoint, nullptr));
  ASSERT_EQ(SQLITE_ROW, sqlite3_step(checkpoint));
  EXPECT_EQ(0, sqlite3_column_int(checkpoint, 0)) << "the checkpoint was blocked by an open read";
  sqlite3_finalize(checkpoint);
  sqlite3_close(other);

  EXPECT_EQ("x", store->setting("outside"));
  EXPECT_EQ("first", store->snapshot().records.front().value);
}

TEST_F(CoreStorageTest, AnEmptyStoragePathKeepsTheAccountInMemoryForTheProcess) {
  auto first = registeredAccount("");
  auto second = createdAccount("");
  EXPECT_EQ(first->identifier(), second->identifier());
  EXPECT_TRUE(fs::is_empty(root_));
}

// Every message sent reads the identifier while a registration on another thread may change it.
TEST_F(CoreStorageTest, TheIdentifierReadsSafelyWhileTheIdentityChanges) {
  auto store = detail::Store::openPrivateMemory();
  store->identityOrCreate(crypto::Bytes(64, 7));
  std::atomic<bool> done = false;
  std::thread reader([&] {
    while (!done) {
      const auto identifier = store->identifier();
      EXPECT_TRUE(identifier.empty() || identifier.rfind("ovra:", 0) == 0) << identifier;
    }
  });
  for (int round = 0; round < 200; ++round) {
    store->setRegistration("ovra:" + std::to_string(round), "fingerprint");
  }
  done = true;
  reader.join();
  EXPECT_EQ("ovra:199", store->identifier());
}
}  // namespace
}  // namespace ovra_mobile_kmp::test
