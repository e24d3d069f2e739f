/*
 * Covers building, app notifications, dev mode and closing of Account with the core simulated. A
 * CallRecorder sees only core calls made after it is created, and a ConsoleCapture sees only lines
 * printed after it is created. Where a test creates them therefore decides what it checks. Every
 * build prints two deviceId lines: first what storage held, then the id in use. The simulated
 * network is reset before and after each test.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <regex>

#include "ovra_ios_sdk/Account.hpp"
#include "ovra_ios_sdk/internal/AccountInternals.hpp"
#include "platform/foundation/Console.hpp"
#include "platform/foundation/NotificationCenter.hpp"
#include "platform/foundation/Testing.hpp"
#include "platform/ovra_mobile_kmp/OvraMobileKmp.hpp"
#include "platform/ovra_mobile_kmp/Testing.hpp"
#include "platform/uikit/ApplicationNotifications.hpp"
#include "tests/support/TempDirectory.hpp"

namespace ovra {
namespace {

using core = ovra_mobile_kmp::testing::Operation;
namespace kmp = ovra_mobile_kmp;
namespace kmptest = ovra_mobile_kmp::testing;

class AccountConstruction : public ::testing::Test {
 protected:
  void SetUp() override { kmptest::resetNetwork(); }
  void TearDown() override { kmptest::resetNetwork(); }
  testsupport::TempDirectory storage;
};

// Each line is its own death test. A missing environment or a missing storage path stops the
// process; the pattern is searched anywhere in stderr, so the message may continue after it.
TEST_F(AccountConstruction, BuilderWithoutEnvironmentOrStoragePathStops) {
  EXPECT_DEATH(Account::Builder().withStoragePath(storage.path()).build(), "Fatal error: Account.Builder");
  EXPECT_DEATH(Account::Builder().withEnvironment(Environment::sandbox).build(),
               "Fatal error: Account.Builder");
}

TEST_F(AccountConstruction, RunsItsStepsInOrderAndPrintsBothDeviceIdLines) {
  foundation::testing::ConsoleCapture console;
  kmptest::CallRecorder recorder;
  auto account =
      Account::Builder().withEnvironment(Environment::staging).withStoragePath(storage.path()).build();

  // With fresh storage, the first lookup finds nothing and prints nil. The second line shows the
  // id now in use, as uppercase hex in 8-4-4-4-12 groups inside Optional("...").
  auto lines = console.lines();
  ASSERT_EQ(lines.size(), 2u) << console.text();
  EXPECT_EQ(lines[0], "deviceId: nil");
  EXPECT_TRUE(std::regex_match(
      lines[1],
      std::regex(R"(deviceId: Optional\("[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}"\))")))
      << lines[1];

  // The test waits for createAccount because it may come after build returns. Only the first nine
  // recorded calls are compared, so later calls do not matter. The device id is read twice: before
  // init and again before it is saved.
  ASSERT_TRUE(recorder.waitForCount(core::createAccount, 1));
  std::vector<core> order;
  for (const auto& call : recorder.calls()) order.push_back(call.operation);
  const std::vector<core> expected{core::preferenceManagerInit, core::getDeviceId,  core::accountInit,
                                   core::setOnMessage,          core::setOnRequest, core::setOnResponse,
                                   core::getDeviceId,           core::saveDeviceId, core::createAccount};
  ASSERT_GE(order.size(), expected.size());
  EXPECT_EQ(std::vector<core>(order.begin(), order.begin() + expected.size()), expected);

  // Argument 1 of accountInit is the environment and argument 2 is the storage path; argument 0 is
  // not checked. The preference manager gets the same path.
  auto init = recorder.calls(core::accountInit).front();
  EXPECT_EQ(init.argument<kmp::Environment>(1), kmp::Environment::staging);
  EXPECT_EQ(init.argument<std::string>(2), storage.path());
  EXPECT_EQ(recorder.calls(core::preferenceManagerInit).front().argument<std::string>(0), storage.path());
  dispatch::awaitResult(account->close());
}

TEST_F(AccountConstruction, AStoredDeviceIdIsKeptAndNeverReplaced) {
  auto first =
      Account::Builder().withEnvironment(Environment::sandbox).withStoragePath(storage.path()).build();
  // The capture and recorder start after the first account has stored its device id.
  foundation::testing::ConsoleCapture console;
  kmptest::CallRecorder recorder;
  auto builder = Account::Builder();
  builder.withEnvironment(Environment::sandbox).withStoragePath(storage.path());
  auto second = builder.build();
  auto third = builder.build();  // a builder builds again: a second independent account
  EXPECT_NE(second, third);
  EXPECT_NE(AccountInternals::coreAccount(*second), AccountInternals::coreAccount(*third));

  auto lines = console.lines();
  // Trace: two builds print four lines. The first three lines are equal and not nil, so both reads
  // in the second build and the first read in the third show the stored id. saveDeviceId is never
  // called.
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], lines[1]);
  EXPECT_EQ(lines[0], lines[2]);
  EXPECT_NE(lines[0], "deviceId: nil");
  EXPECT_EQ(recorder.count(core::saveDeviceId), 0u);
  for (auto& account : {first, second, third}) dispatch::awaitResult(account->close());
}

TEST_F(AccountConstruction, EmptyStoragePathBuildsAnInMemoryAccount) {
  // An empty path is accepted, and storagePath() returns it as given.
  auto account = Account::Builder().withEnvironment(Environment::review).withStoragePath("").build();
  ASSERT_NE(account, nullptr);
  EXPECT_EQ(account->storagePath(), "");
  dispatch::awaitResult(account->close());
}

TEST_F(AccountConstruction, FailedCreationIsSilent) {
  foundation::testing::ConsoleCapture console;
  kmptest::CallRecorder recorder;
  kmptest::scriptNext(core::createAccount, kmptest::Outcome::error("disk on fire"));
  auto account =
      Account::Builder().withEnvironment(Environment::sandbox).withStoragePath(storage.path()).build();
  ASSERT_TRUE(recorder.waitForCount(core::createAccount, 1));
  // The failure comes back after the call is recorded: a later operation on the same account ends
  // only after it, so whatever the failure could print is in the console by then.
  kmptest::scriptNext(core::handleSignInRequestForSDK, kmptest::Outcome::value(true));
  dispatch::awaitResult(account->handleSignInRequestForSDK("device", "key"));
  EXPECT_EQ(console.lines().size(), 2u);  // only the two deviceId lines
  dispatch::awaitResult(account->close());
}

TEST_F(AccountConstruction, BackgroundAndForegroundNotificationsReachTheCoreAlsoAfterClose) {
  auto account = Account::Builder().withEnvironment(Environment::sandbox).withStoragePath(storage.path()).build();
  // The account is closed before the capture and recorder start, so the counts cover only the two
  // posts below.
  dispatch::awaitResult(account->close());
  foundation::testing::ConsoleCapture console;
  kmptest::CallRecorder recorder;
  auto& center = foundation::NotificationCenter::defaultCenter();
  center.post(uikit::UIApplicationDidBecomeActiveNotification);  // without a background first
  center.post(uikit::UIApplicationDidEnterBackgroundNotification);
  // Each notification prints its line and calls the core exactly once, even though the account is
  // closed.
  EXPECT_EQ(console.lines(), (std::vector<std::string>{"appMovedToForeground", "appMovedToBackground"}));
  EXPECT_EQ(recorder.count(core::onForeground), 1u);
  EXPECT_EQ(recorder.count(core::onBackground), 1u);
}

TEST_F(AccountConstruction, DevModeFalseNeverReachesTheCore) {
  auto account =
      Account::Builder().withEnvironment(Environment::sandbox).withStoragePath(storage.path()).build();
  kmptest::CallRecorder recorder;
  // Only true reaches the core, so these three calls give one core call, with enabled.
  account->setDevMode(false);
  account->setDevMode(true);
  account->setDevMode(false);
  auto calls = recorder.calls(core::setDevMode);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].argument<kmp::DevMode>(0), kmp::DevMode::enabled);
  dispatch::awaitResult(account->close());
}

TEST_F(AccountConstruction, CloseFailurePassesOnUnchanged) {
  auto account =
      Account::Builder().withEnvironment(Environment::sandbox).withStoragePath(storage.path()).build();
  // The scripted close failure, of type ACCOUNT_CLOSED, passes through as the core's own
  // exception.
  kmptest::scriptNext(core::close, kmptest::Outcome::ovraException("ACCOUNT_CLOSED", "already"));
  try {
    dispatch::awaitResult(account->close());
    FAIL() << "close() should fail";
  } catch (const kmp::OvraException& error) {
    EXPECT_EQ(error.type(), "ACCOUNT_CLOSED");
  }
  // With nothing scripted, a second close succeeds, so the test ends with the account closed.
  dispatch::awaitResult(account->close());
}

}  // namespace
}  // namespace ovra
