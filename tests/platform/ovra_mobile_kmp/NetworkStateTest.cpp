/*
 * Checks whether the simulated network keeps what it learned across a restart, and how it lays out
 * and protects its folder. A table of cases runs each case twice, once with a folder and once in
 * memory. Each run stores a value from a `before` step, restarts, and hands that value to an
 * `after` step that reports whether the network still knew it. Other tests check permissions on
 * the folder and its databases, the log and in-memory fallback when the folder path is a file, and
 * the default folder worked out from `XDG_DATA_HOME` and `HOME`.
 */
#include <sys/stat.h>

#include <any>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>

#include "platform/ovra_mobile_kmp/Crypto.hpp"
#include "platform/ovra_mobile_kmp/PassiveAuthentication.hpp"
#include "platform/ovra_mobile_kmp/SimulatedNetwork.hpp"
#include "tests/platform/ovra_mobile_kmp/CoreFixture.hpp"

namespace ovra_mobile_kmp::test {
namespace {

// Keeps the setuid, setgid and sticky bits along with the permission bits. A failed `stat` gives
// 0, so a missing file fails a 0700 or 0600 expectation instead of aborting the test.
mode_t modeOf(const fs::path& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return 0;
  return status.st_mode & 07777;
}

// Sets an environment variable for the scope, or unsets it for nullopt; the old value comes back.
class ScopedVariable {
 public:
  // The old value is read before `set`, so the destructor can put it back.
  ScopedVariable(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    set(value);
  }
  // When the variable was absent before, `old_` is nullopt and the variable is unset again.
  ~ScopedVariable() { set(old_); }

 private:
  void set(const std::optional<std::string>& value) {
    if (value) {
      ::setenv(name_, value->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }
  // Only the pointer is stored, so the name has to outlive the object; the callers here pass
  // string literals.
  const char* name_;
  std::optional<std::string> old_;
};

// The network kept in a folder of the test's own; a restart lets go of every network and account
// and opens them again, as a new process does.
class NetworkStateTest : public CoreTest {
 public:
  // For the cases of a table.
  using CoreTest::createdAccount;
  using CoreTest::path;
  using CoreTest::registeredAccount;

 protected:
  // Every test of this fixture starts with the network kept in a `network` folder under the test's
  // path.
  void SetUp() override {
    CoreTest::SetUp();
    SimulatedNetwork::setDirectory(path("network"));
    // Backup hooks that keep the key whole in the first share: enough to follow the shares around.
    OvraSdkKMP::companion().setOnDivideBackupKeys([](const std::shared_ptr<ByteArray>& key) {
      // Only the first share carries the key, as base64; the other two shares are fixed strings
      // and are ignored when combining.
      return std::vector<std::string>{crypto::toBase64(key->toNSData()), "second", "third"};
    });
    OvraSdkKMP::companion().setOnCombineBackupKeys(
        [](const std::string& first, const std::string&, const std::string&) {
          // Input that does not decode becomes empty bytes, so combining never throws here.
          return toByteArray(crypto::fromBase64(first).value_or(crypto::Bytes()));
        });
  }
  void TearDown() override {
    // Puts the network back in memory, so the folder setting does not carry over to the next test.
    SimulatedNetwork::keepInMemory();
    CoreTest::TearDown();
  }

  void restart() { testing::resetNetwork(); }
};

TEST_F(NetworkStateTest, WhatTheNetworkKnowsSurvivesARestartOnlyWhenKeptInAFolder) {
  const auto selfie = testing::makeJpeg(24, 24);
  using Before = std::function<std::any(NetworkStateTest&)>;
  using After = std::function<bool(NetworkStateTest&, const std::any&)>;
  // `after` must `any_cast` to exactly the type `before` stored in the `std::any`, or the cast
  // throws `std::bad_any_cast`.
  struct Case {
    const char* name;
    Before before;  // runs before the restart, on accounts of its own
    After after;    // runs after it, on a fresh account; true when the network still knew
  } cases[] = {
      {"its liveness attestation verifies",
       [](NetworkStateTest& test) -> std::any { return test.registeredAccount("a")->attestations().at(0); },
       [](NetworkStateTest& test, const std::any& kept) {
         return test.createdAccount("b")->verify(std::any_cast<std::shared_ptr<Attestation>>(kept));
       }},
      {"an account's signature verifies",
       [](NetworkStateTest& test) -> std::any { return test.registeredAccount("a")->sign("signed"); },
       [](NetworkStateTest& test, const std::any& kept) {
         return test.createdAccount("b")->verify(std::any_cast<std::shared_ptr<Signable>>(kept));
       }},
      {"the identity registers on another device",
       [&](NetworkStateTest& test) -> std::any {
         auto account = test.createdAccount("a");
         auto liveness = await(account->verifySelfieImage(bytes(selfie)));
         // The registration result is dereferenced into a `std::string`, which is what `after`
         // casts `kept` to.
         return *await(account->register_(bytes(selfie), liveness));
       },
       [&](NetworkStateTest& test, const std::any& kept) {
         // `failureOf` gives "none" when the call succeeded, so this is true only when account b
         // could register the identity from a.
         return failureOf(test.createdAccount("b")->register_(std::any_cast<std::string>(kept),
                                                              crypto::toBase64(selfie))) == "none";
       }},
      {"an upload downloads",
       [](NetworkStateTest& test) -> std::any {
         auto object = std::make_shared<DataObject>();
         object->setData(toByteArray({7, 8, 9}));
         return await(test.createdAccount("a")->upload(object));
       },
       [](NetworkStateTest& test, const std::any& kept) {
         auto account = test.createdAccount("b");
         auto download = account->download(std::any_cast<std::shared_ptr<DataObjectLink>>(kept));
         return failureOf(download) == "none" &&
                download.get()->content()->toNSData() == crypto::Bytes{7, 8, 9};
       }},
      {"a backup restores",
       [](NetworkStateTest& test) -> std::any {
         return await(test.registeredAccount("a")->backup(test.path("backups")));
       },
       [&](NetworkStateTest& test, const std::any& kept) {
         return failureOf(test.createdAccount("b")->restore(std::any_cast<std::string>(kept),
                                                            bytes(selfie))) == "none";
       }},
      {"production's trusted country signing CAs stay",
       [](NetworkStateTest&) -> std::any {
         // Stores a single three-byte certificate; `after` compares against exactly that
         // one-element list.
         passport::setProductionCountrySigningCertificates({{0x30, 0x01, 0x02}});
         return {};
       },
       [](NetworkStateTest&, const std::any&) {
         return passport::trustedCountrySigningCertificates(Environment::production) ==
                std::vector<passport::Certificate>{{0x30, 0x01, 0x02}};
       }},
  };
  // Each case runs twice, giving twelve runs. Only the folder run is expected to remember.
  for (const auto& item : cases) {
    for (bool inFolder : {true, false}) {
      SCOPED_TRACE(std::string(item.name) + (inFolder ? ", in a folder" : ", in memory"));
      // Removes the previous run's accounts and network files, so each run starts empty.
      fs::remove_all(root_);
      if (inFolder) {
        SimulatedNetwork::setDirectory(path("network"));
      } else {
        SimulatedNetwork::keepInMemory();
      }
      std::any kept = item.before(*this);
      restart();
      // In the folder run `after` must return true; in the memory run the restart has dropped
      // everything, so it must return false.
      EXPECT_EQ(inFolder, item.after(*this, kept));
      // A second restart stops in-memory state from this run leaking into the next.
      restart();
    }
  }
}

TEST_F(NetworkStateTest, TheFolderAndItsDatabasesAreOpenToTheirOwnerOnly) {
  fs::create_directories(path("network"));
  // The folder is made open to all and the umask is cleared, so the 0700 and 0600 results below
  // can only come from the network tightening them itself.
  fs::permissions(path("network"), fs::perms::all, fs::perm_options::replace);
  // `umask` returns the previous mask, which is put back once both accounts exist.
  const mode_t oldMask = ::umask(0);
  registeredAccount("a", Environment::staging);
  registeredAccount("b", Environment::production);
  ::umask(oldMask);

  EXPECT_EQ(0700u, modeOf(path("network")));
  std::set<std::string> names;
  // Every entry must be 0600, and the names must include one database per environment used:
  // `staging` and `production`.
  for (const auto& entry : fs::directory_iterator(path("network"))) {
    names.insert(entry.path().filename().string());
    EXPECT_EQ(0600u, modeOf(entry.path())) << entry.path();
  }
  EXPECT_TRUE(names.contains("staging.sqlite"));
  EXPECT_TRUE(names.contains("production.sqlite"));
  // The chosen folder is still reported after it was used.
  EXPECT_EQ(std::optional(path("network")), SimulatedNetwork::directory());
}

TEST_F(NetworkStateTest, AFolderThatCannotBeUsedLeavesTheNetworkInMemoryAndSaysSo) {
  auto logs = captureLogs();
  std::ofstream(path("not-a-folder")) << "a file";
  // The path names a regular file, so it cannot serve as a folder.
  SimulatedNetwork::setDirectory(path("not-a-folder"));
  auto alice = registeredAccount("alice");
  // Signing and verifying still work, with the network kept in memory.
  EXPECT_TRUE(createdAccount("bob")->verify(alice->sign("still works")));
  bool reported = false;
  for (const auto& line : logs->values()) {
    // A single matching log line anywhere is enough for `reported` to stay true.
    reported = reported || line.starts_with("error: Keeping the staging network in " + path("not-a-folder"));
  }
  EXPECT_TRUE(reported);
}

// An absolute `XDG_DATA_HOME` is used with `ovra/network` appended. A relative, empty or missing
// one falls back to `HOME` plus `.local/share/ovra/network`.
TEST(SimulatedNetworkDefault, IsTheUsersDataFolder) {
  struct Case {
    const char* name;
    std::optional<std::string> dataHome, home;
    std::string expected;
  } cases[] = {
      {"data home set", "/data/home", "/home/user", "/data/home/ovra/network"},
      {"relative data home ignored", "relative/data", "/home/user", "/home/user/.local/share/ovra/network"},
      {"empty data home ignored", "", "/home/user", "/home/user/.local/share/ovra/network"},
      {"no data home", std::nullopt, "/home/user", "/home/user/.local/share/ovra/network"},
  };
  for (const auto& item : cases) {
    SCOPED_TRACE(item.name);
    // Both variables are restored at the end of each iteration, in reverse order of creation.
    ScopedVariable dataHome("XDG_DATA_HOME", item.dataHome);
    ScopedVariable home("HOME", item.home);
    EXPECT_EQ(std::optional(item.expected), SimulatedNetwork::defaultDirectory());
  }
  // Without HOME the user database names the home folder.
  ScopedVariable dataHome("XDG_DATA_HOME", std::nullopt);
  ScopedVariable home("HOME", std::nullopt);
  auto fallback = SimulatedNetwork::defaultDirectory();
  // Stops the test before the dereference below if no folder was found.
  ASSERT_TRUE(fallback.has_value());
  EXPECT_TRUE(fallback->ends_with("/.local/share/ovra/network")) << *fallback;
}

}  // namespace
}  // namespace ovra_mobile_kmp::test
