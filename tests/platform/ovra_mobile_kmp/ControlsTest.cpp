/*
 * Tests the core's testing controls: scripted outcomes that take the place of the next call to one
 * operation, the call recorder, the hooks the core runs, log capture and service doubles installed
 * by a scope. Scripts queue per operation and each call takes the oldest one; once the queue is
 * empty, calls reach the simulated core again. Hooks live on the process-wide OvraSdkKMP
 * companion, which the fixture clears before and after each test.
 */
#include <sodium.h>
#include <sqlite3.h>

#include <thread>

#include "platform/dispatch/Dispatch.hpp"
#include "platform/ovra_mobile_kmp/internal/SimulatedCore.hpp"
#include "tests/platform/ovra_mobile_kmp/CoreFixture.hpp"

namespace ovra_mobile_kmp::test {
namespace {

using testing::Operation;
using testing::Outcome;
using CoreControlsTest = CoreTest;

TEST_F(CoreControlsTest, AScriptReplacesTheNextCallOnly) {
  auto account = createdAccount("alice");
  // Five scripts are queued for one operation and used in the order they were added.
  testing::scriptNext(Operation::registerWithSelfie, Outcome::ovraException(Errors::INVALID_ATTESTATION));
  testing::scriptNext(Operation::registerWithSelfie, Outcome::ovraException("SOMETHING_ELSE"));
  // A plain error is no OvraException, so failureOf reports it as "other: ...".
  testing::scriptNext(Operation::registerWithSelfie, Outcome::error("disk on fire"));
  testing::scriptNext(Operation::registerWithSelfie, Outcome::nothing());
  testing::scriptNext(Operation::registerWithSelfie, Outcome::value("ovra:scripted"));
  EXPECT_EQ(5u, testing::pendingScripts(Operation::registerWithSelfie));

  auto selfie = bytes(testing::makeJpeg());
  EXPECT_EQ(Errors::INVALID_ATTESTATION, failureOf(account->register_(selfie, {})));
  EXPECT_EQ("SOMETHING_ELSE", failureOf(account->register_(selfie, {})));
  EXPECT_EQ("other: disk on fire", failureOf(account->register_(selfie, {})));
  // A scripted nothing completes without an identifier.
  EXPECT_EQ(std::nullopt, await(account->register_(selfie, {})));
  EXPECT_EQ("ovra:scripted", await(account->register_(selfie, {})));
  // Scripts are used up: the real network answers again.
  EXPECT_EQ(Errors::INVALID_ATTESTATION, failureOf(account->register_(selfie, {})));
  // No scripted value, not even the identifier one, registered the account.
  EXPECT_EQ(std::nullopt, account->identifier());
}

TEST_F(CoreControlsTest, ScriptsServeSynchronousOperationsToo) {
  auto account = createdAccount("alice");
  auto signable = std::make_shared<Signable>("p", "s", std::make_shared<Signer>("i", "k", 1));
  testing::scriptNext(Operation::identifier, Outcome::value(std::string("ovra:somebody")));
  testing::scriptNext(Operation::sign, Outcome::value(signable));
  // Nothing for sign comes back to the caller as a null pointer.
  testing::scriptNext(Operation::sign, Outcome::nothing());
  testing::scriptNext(Operation::verify, Outcome::value(true));
  testing::scriptNext(Operation::getSetting, Outcome::value("7"));
  // A scripted exception on a synchronous call is thrown straight to the caller.
  testing::scriptNext(Operation::attestations, Outcome::ovraException(Errors::STORAGE_FAILED));

  EXPECT_EQ("ovra:somebody", account->identifier());
  EXPECT_EQ(signable, account->sign("x"));
  EXPECT_EQ(nullptr, account->sign("x"));
  EXPECT_TRUE(account->verify(signable));
  EXPECT_EQ("7", account->getSetting("SettingKeyLivenessErrorNumber"));
  EXPECT_THROW(account->attestations(), OvraException);
  // The sign queue is used up, so this call reaches the core and gives a signable.
  EXPECT_NE(nullptr, account->sign("x"));
}

TEST_F(CoreControlsTest, AScriptedSendAcknowledgesAsScripted) {
  auto account = registeredAccount("alice");
  auto message =
      std::make_shared<ChatMessage>("", "ovra:nobody", "", "hi", std::vector<std::shared_ptr<Attachment>>{});
  auto ackError = std::make_exception_ptr(OvraException("ACK", "late"));
  struct Case {
    const char* name;
    Outcome outcome;
    std::string failure;
    std::string acknowledgement;
  } cases[] = {
      {"success", Outcome::nothing(), "none", "none"},
      {"failure", Outcome::ovraException("NETWORK"), "NETWORK", "NETWORK"},
      {"success with a failed acknowledgement", Outcome::nothing().withAcknowledgement(ackError), "none",
       "ACK"},
      {"failure acknowledged without error", Outcome::error("boom").withAcknowledgement(nullptr),
       "other: boom", "none"},
  };
  for (const auto& item : cases) {
    SCOPED_TRACE(item.name);
    testing::scriptNext(Operation::send, item.outcome);
    Inbox<std::exception_ptr> acknowledgements;
    // The acknowledgement can arrive on another thread, so it goes through an Inbox.
    auto sent = account->send(message, [&](std::exception_ptr error) { acknowledgements.add(error); });
    EXPECT_EQ(item.failure, failureOf(sent));
    ASSERT_TRUE(acknowledgements.waitFor(1));
    std::string seen = "none";
    try {
      // A null error leaves "none"; an OvraException gives its type.
      if (auto error = acknowledgements.values()[0]) std::rethrow_exception(error);
    } catch (const OvraException& exception) {
      seen = exception.type();
    }
    EXPECT_EQ(item.acknowledgement, seen);
  }
  // A scripted send leaves the message as it was given.
  EXPECT_EQ("", message->id());
  EXPECT_EQ("", message->fromIdentifier());
}

TEST_F(CoreControlsTest, TheRecorderSeesCallsWithTheirArguments) {
  // The recorder exists before the account, so the account's construction is recorded too.
  testing::CallRecorder recorder;
  auto preference = std::make_shared<PreferenceManager>(path("alice"));
  // Built directly without createAccount, which is why no createAccount call is recorded.
  auto account = std::make_shared<Account>(preference, Environment::sandbox, path("alice"));
  preference->saveDeviceId("DEVICE");
  account->setDevMode(DevMode::enabled);
  account->setOnMessage({});
  auto selfie = testing::makeJpeg();
  auto selfieArray = toByteArray(selfie);
  await(account->verifySelfieImage(selfieArray));

  auto inits = recorder.calls(Operation::accountInit);
  ASSERT_EQ(1u, inits.size());
  EXPECT_EQ(account.get(), inits[0].target);
  // Arguments are read by position and type in the order the call took them.
  EXPECT_EQ(preference, inits[0].argument<std::shared_ptr<PreferenceManager>>(0));
  EXPECT_EQ(Environment::sandbox, inits[0].argument<Environment>(1));
  EXPECT_EQ(path("alice"), inits[0].argument<std::string>(2));
  EXPECT_EQ("DEVICE", recorder.calls(Operation::saveDeviceId).at(0).argument<std::string>(0));
  EXPECT_EQ(DevMode::enabled, recorder.calls(Operation::setDevMode).at(0).argument<DevMode>(0));
  // An empty handler is recorded as false.
  EXPECT_FALSE(recorder.calls(Operation::setOnMessage).at(0).argument<bool>(0));
  EXPECT_EQ(selfieArray,
            recorder.calls(Operation::verifySelfieImage).at(0).argument<std::shared_ptr<ByteArray>>(0));
  // The conversion of the selfie bytes is recorded with the vector it was given.
  EXPECT_EQ(selfie, recorder.calls(Operation::toByteArray).at(0).argument<std::vector<std::uint8_t>>(0));
  EXPECT_EQ(0u, recorder.count(Operation::createAccount));
  EXPECT_EQ(0u, recorder.count(Operation::getDeviceId));

  recorder.clear();
  EXPECT_TRUE(recorder.calls().empty());
}

TEST_F(CoreControlsTest, HooksRunOnACoreThreadAndFailWhenMissing) {
  // The fixture cleared every hook, so each run fails with a hook failure.
  EXPECT_EQ(Errors::HOOK_FAILED, failureOf(testing::runAttestationInfo()));
  EXPECT_EQ(Errors::HOOK_FAILED, failureOf(testing::runDivideBackupKeys(ByteArray::arrayWithSize(32))));
  EXPECT_EQ(Errors::HOOK_FAILED, failureOf(testing::runCombineBackupKeys("a", "b", "c")));
  EXPECT_EQ(Errors::HOOK_FAILED, failureOf(testing::runDebugLog("x")));

  auto caller = std::this_thread::get_id();
  Inbox<std::string> seen;
  // Adds " on the caller" when a hook runs on the test's thread or the main thread; the expected
  // list has no such suffix.
  auto note = [&](const std::string& what) {
    seen.add(what +
             (std::this_thread::get_id() == caller || dispatch::isMainThread() ? " on the caller" : ""));
  };
  auto& hooks = OvraSdkKMP::companion();
  hooks.setupLog([&](const std::string& message) { note("debug " + message); },
                 [&](const std::string& message, const std::shared_ptr<Throwable>& error) {
                   note("error " + message + " / " + error->toString());
                 });
  hooks.setOnAttatestationInfo([&] {
    note("attestation");
    return std::map<std::string, std::string>{{"keyId", "k"}};
  });
  hooks.setOnDivideBackupKeys([&](const std::shared_ptr<ByteArray>& key) {
    note("divide");
    // Three copies of the key's length as text, "32" for a 32 byte key.
    return std::vector<std::string>(3, std::to_string(key->size()));
  });
  hooks.setOnCombineBackupKeys([&](const std::string& a, const std::string& b, const std::string& c) {
    note("combine");
    // An array as long as all three texts together: 3 for "a", "b" and "c".
    return toByteArray(std::vector<std::uint8_t>(a.size() + b.size() + c.size()));
  });

  await(testing::runDebugLog("hello"));
  await(testing::runErrorLog("failed", std::make_shared<OvraException>("TYPE", "why")));
  EXPECT_EQ((std::map<std::string, std::string>{{"keyId", "k"}}), await(testing::runAttestationInfo()));
  EXPECT_EQ(std::vector<std::string>(3, "32"),
            await(testing::runDivideBackupKeys(ByteArray::arrayWithSize(32))));
  EXPECT_EQ(3, await(testing::runCombineBackupKeys("a", "b", "c"))->size());
  // The order shows that each run awaited its hook before the next one started.
  EXPECT_EQ((std::vector<std::string>{"debug hello", "error failed / OvraException(TYPE): why", "attestation",
                                      "divide", "combine"}),
            seen.values());
}

// The log hooks hear what happens, never a key, a share or a selfie.
TEST_F(CoreControlsTest, LogsNeverCarrySecrets) {
  auto lines = captureLogs();
  std::vector<std::string> shares;
  std::vector<std::uint8_t> backupKey;
  std::mutex mutex;
  auto& hooks = OvraSdkKMP::companion();
  hooks.setOnDivideBackupKeys([&](const std::shared_ptr<ByteArray>& key) {
    std::lock_guard lock(mutex);
    backupKey = key->toNSData();
    // The first share carries the key's first byte, so a leak of it would be seen.
    shares = {"share-one-" + std::to_string(key->get(0)), "share-two", "share-three"};
    return shares;
  });
  // The combine hook gives no key, so the restore below fails at the join.
  hooks.setOnCombineBackupKeys(
      [](const std::string&, const std::string&, const std::string&) { return ByteArray::arrayWithSize(0); });

  // 24 by 24, the same size as the registration selfie below.
  auto selfie = testing::makeJpeg(24, 24);
  auto account = registeredAccount("alice", Environment::staging, 24);
  account->sign("payload");
  std::string directory = await(account->backup(path("backup")));
  EXPECT_EQ(Errors::BACKUP_FAILED, failureOf(account->restore(directory, bytes(selfie))));
  EXPECT_EQ(Errors::INVALID_SELFIE, failureOf(account->verifySelfieImage(bytes({1}))));
  // Waits for at least four log lines.
  ASSERT_TRUE(lines->waitFor(4));

  // The account's secret key, read straight from its database.
  sqlite3* database = nullptr;
  // The secret key is read from the account's database so that logs can be searched for it.
  ASSERT_EQ(SQLITE_OK, sqlite3_open((fs::path(path("alice")) / "ovra_core.sqlite").c_str(), &database));
  sqlite3_stmt* query = nullptr;
  ASSERT_EQ(SQLITE_OK, sqlite3_prepare_v2(database, "SELECT secret_key FROM identity", -1, &query, nullptr));
  ASSERT_EQ(SQLITE_ROW, sqlite3_step(query));
  auto* key = static_cast<const std::uint8_t*>(sqlite3_column_blob(query, 0));
  std::vector<std::uint8_t> secretKey(key, key + sqlite3_column_bytes(query, 0));
  sqlite3_finalize(query);
  sqlite3_close(database);
  // A 64 byte secret key is expected.
  ASSERT_EQ(64u, secretKey.size());

  auto& sodium = SodiumManager::companion();
  // The base64 forms of both keys and the first 40 characters of the selfie's base64.
  std::vector<std::string> secrets{sodium.bin2base64(toByteArray(secretKey)),
                                   sodium.bin2base64(toByteArray(backupKey)),
                                   sodium.bin2base64(toByteArray(selfie)).substr(0, 40)};
  for (auto* bytes : {&secretKey, &backupKey}) {
    // Two hex digits per byte plus one for the terminator that sodium_bin2hex writes; the first 32
    // digits cover 16 bytes.
    std::string hex(bytes->size() * 2 + 1, '\0');
    sodium_bin2hex(hex.data(), hex.size(), bytes->data(), bytes->size());
    secrets.push_back(hex.substr(0, 32));
  }
  {
    std::lock_guard lock(mutex);
    secrets.insert(secrets.end(), shares.begin(), shares.end());
  }
  for (const auto& line : lines->values()) {
    for (const auto& secret : secrets) EXPECT_EQ(std::string::npos, line.find(secret)) << line;
  }
}

// A double of the core's service that overrides one call: uploads fail as on a full network store.
class FullUploadStore : public detail::SimulatedCore {
 public:
  // Only upload is overridden: its future fails at once with a storage failure, and each call is
  // counted.
  dispatch::Future<std::shared_ptr<DataObjectLink>> upload(const detail::AccountPointer&,
                                                           std::shared_ptr<DataObject>) override {
    ++uploads;
    dispatch::Promise<std::shared_ptr<DataObjectLink>> promise;
    promise.setException(std::make_exception_ptr(OvraException(Errors::STORAGE_FAILED, "full")));
    return promise.future();
  }
  // Atomic because upload may run on a core thread while the test reads it.
  std::atomic<int> uploads{0};
};

TEST_F(CoreControlsTest, ADoubleReplacesOneCallAndLeavesTheOthersToTheSimulatedCore) {
  auto account = registeredAccount("alice");
  auto object = std::make_shared<DataObject>();
  object->setData(bytes({1, 2, 3}));
  FullUploadStore store;
  {
    // The double serves calls only while the scope lives; sign and verify still reach the
    // simulated core.
    testing::ServiceScope scope(store);
    EXPECT_EQ(Errors::STORAGE_FAILED, failureOf(account->upload(object)));
    EXPECT_EQ(1, store.uploads.load());
    auto signable = account->sign("payload");
    ASSERT_NE(nullptr, signable);
    EXPECT_TRUE(account->verify(signable));
  }
  // Outside the scope the simulated core uploads again and the count stays at one.
  auto link = await(account->upload(object));
  ASSERT_NE(nullptr, link);
  EXPECT_EQ(1, store.uploads.load());
  EXPECT_EQ(std::vector<std::uint8_t>({1, 2, 3}), await(account->download(link))->content()->toNSData());
}

}  // namespace
}  // namespace ovra_mobile_kmp::test
