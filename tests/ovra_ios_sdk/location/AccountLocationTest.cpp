// Location attestation: one fix from the location service, verified by the core.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ovra_ios_sdk/Account.hpp"
#include "ovra_ios_sdk/Attestation.hpp"
#include "ovra_ios_sdk/core/OvraError.hpp"
#include "platform/corelocation/CLLocationManager.hpp"
#include "platform/corelocation/Testing.hpp"
#include "platform/dispatch/Dispatch.hpp"
#include "platform/dispatch/Testing.hpp"
#include "platform/foundation/Console.hpp"
#include "platform/foundation/Testing.hpp"
#include "platform/ovra_mobile_kmp/OvraMobileKmp.hpp"
#include "platform/ovra_mobile_kmp/Testing.hpp"
#include "tests/support/TempDirectory.hpp"

namespace ovra {
namespace {

namespace kmp = ovra_mobile_kmp;
namespace kmptest = ovra_mobile_kmp::testing;
namespace location = corelocation::testing;
using corelocation::CLAuthorizationStatus;
using corelocation::CLError;
using corelocation::CLLocation;
using kmptest::CallRecorder;
using kmptest::Operation;
using kmptest::Outcome;
using Attestations = std::vector<std::shared_ptr<Attestation>>;
using Lines = std::vector<std::string>;

// Builds a fix at the given coordinates with altitude 35.5, coordinate accuracy 4.0 and altitude
// accuracy 6.5, which the core record carries as altitude(), coordinateAccuracy() and
// altitudeAccuracy(); the default time of 1'700'000'000.25 seconds is recorded as 1'700'000'000.
CLLocation fix(double latitude, double longitude, double secondsSince1970 = 1'700'000'000.25) {
  return CLLocation({latitude, longitude}, 35.5, 4.0, 6.5,
                    foundation::Date::fromTimeIntervalSince1970(secondsSince1970));
}

// Each test gets a reset network and location service and a new sandbox account stored in its own
// temporary directory.
class AccountLocationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    kmptest::resetNetwork();
    location::reset();
    account =
        Account::Builder().withEnvironment(Environment::sandbox).withStoragePath(storage.path()).build();
    // Cleared after the account is built, so lines printed while building it never reach a test's
    // expected lines.
    console.clear();
  }

  void TearDown() override {
    // The account is closed and awaited before the shared location service and network are reset,
    // so they are reset only after the account has closed.
    dispatch::awaitResult(account->close());
    location::reset();
    kmptest::resetNetwork();
  }

  static void awaitEnd(const dispatch::Future<Attestations>& call) {
    // Runs the dispatch loop until the future is ready, and fails if runUntil gives up first.
    ASSERT_TRUE(dispatch::runUntil([&] { return call.isReady(); })) << "location() did not end";
  }

  // Waits until the location service holds a request of a manager that is still held.
  static void awaitWaitingRequest() {
    // Exactly one request must be held, so a request that was let go does not count.
    ASSERT_TRUE(dispatch::runUntil([] { return location::pendingRequestCount() == 1; }));
  }

  // The lines printed once the main queue has run what is due.
  Lines settledLines() {
    // Lines that are printed through the main queue appear only once it has run, so reading the
    // console without draining could miss them.
    dispatch::testing::drainMain();
    return console.lines();
  }

  // Returns the OvraError that awaiting the call throws; another exception, or a call that
  // succeeds, is reported as a failure, and the placeholder that is returned then makes the
  // caller's comparison fail too.
  static OvraError ovraErrorOf(const dispatch::Future<Attestations>& call) {
    try {
      dispatch::awaitResult(call);
    } catch (const OvraError& error) {
      return error;
    } catch (const std::exception& error) {
      ADD_FAILURE() << "another failure: " << error.what();
    }
    ADD_FAILURE() << "location() did not fail";
    return OvraError::UnknownError("none");
  }

  testsupport::TempDirectory storage;
  foundation::testing::ConsoleCapture console;
  std::shared_ptr<Account> account;
};

TEST_F(AccountLocationTest, WithoutPermissionFailsAtOnceAndRequestsNothing) {
  // The numbers in the messages follow the status: notDetermined gives 0, restricted 1 and denied
  // 2.
  const struct {
    CLAuthorizationStatus status;
    const char* message;
  } cases[] = {
      {CLAuthorizationStatus::notDetermined, "Location permission required, authorizationStatus=0"},
      {CLAuthorizationStatus::restricted, "Location permission required, authorizationStatus=1"},
      {CLAuthorizationStatus::denied, "Location permission required, authorizationStatus=2"},
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.message);
    location::setAuthorizationStatus(testCase.status);
    // A status change can print through the main queue, so the queue is drained before the console
    // is cleared, and only the call's own lines remain.
    dispatch::testing::drainMain();
    console.clear();
    auto call = account->location();
    awaitEnd(call);
    EXPECT_EQ(ovraErrorOf(call), OvraError::PermissionRequired(testCase.message));
    // The permission check comes before any request, so the location service is never asked.
    EXPECT_EQ(location::requestCount(), 0);
    // The manager is let go at once, so it tells nothing more.
    EXPECT_EQ(settledLines(), Lines{});
  }
}

TEST_F(AccountLocationTest, FirstFixOfSeveralBecomesTheCoreRecordAndItsAttestationsEndTheCall) {
  location::setAuthorizationStatus(CLAuthorizationStatus::authorizedWhenInUse);
  // The recorder is created before the call so that it sees the call's verifyLocation.
  CallRecorder recorder;
  auto call = account->location();
  awaitWaitingRequest();
  // Two fixes in one answer; only the first one reaches the core, as the record's coordinates
  // show.
  location::supplyLocations({fix(47.3769, 8.5417), fix(-33.8688, 151.2093)});
  awaitEnd(call);

  const Attestations attestations = dispatch::awaitResult(call);
  ASSERT_EQ(attestations.size(), 1u);
  EXPECT_TRUE(account->verify(attestations[0]));
  auto verifications = recorder.calls(Operation::verifyLocation);
  ASSERT_EQ(verifications.size(), 1u);
  auto record = verifications[0].argument<std::shared_ptr<kmp::LocationData>>(0);
  EXPECT_EQ(record->time(), 1'700'000'000);
  EXPECT_EQ(record->latitude(), 47.3769);
  EXPECT_EQ(record->longitude(), 8.5417);
  EXPECT_EQ(record->coordinateAccuracy(), 4.0);
  EXPECT_EQ(record->altitude(), 35.5);
  EXPECT_EQ(record->altitudeAccuracy(), 6.5);
  // One request was made, and none is held after the answer.
  EXPECT_EQ(location::requestCount(), 1);
  EXPECT_EQ(location::pendingRequestCount(), 0);
  EXPECT_EQ(settledLines(), (Lines{"requestLocation", "status: 4"}));
}

// The core attests only times after 1970 and before the year 10000; the others reach it all the same.
TEST_F(AccountLocationTest, FixTimeIsWholeSecondsTowardZero) {
  location::setAuthorizationStatus(CLAuthorizationStatus::authorizedAlways);
  // Whole seconds toward zero, not floor: -12.9 gives -12 rather than -13, and -0.5 gives 0.
  // Values outside the int64 range saturate (1e300 gives the maximum, -infinity the minimum), and
  // NaN gives 0.
  const struct {
    double seconds;
    std::int64_t recorded;
    bool attested;
  } cases[] = {
      {12.9, 12, true},
      {12.0, 12, true},
      {-0.5, 0, false},
      {-12.9, -12, false},
      // Readings no 64-bit count holds are clamped rather than left to undefined conversion.
      {std::nan(""), 0, false},
      {1e300, std::numeric_limits<std::int64_t>::max(), false},
      {-std::numeric_limits<double>::infinity(), std::numeric_limits<std::int64_t>::min(), false},
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.seconds);
    // A new recorder for each case, so the single verification that is checked belongs to this
    // case.
    CallRecorder recorder;
    // Supplied before the call: the location service keeps the answer and gives it to the next
    // request.
    location::supplyLocations({fix(1.0, 2.0, testCase.seconds)});
    auto call = account->location();
    awaitEnd(call);
    if (testCase.attested) {
      // Negative times are still sent to the core, which rejects them with an OvraException
      // instead of attesting them.
      EXPECT_EQ(dispatch::awaitResult(call).size(), 1u);
    } else {
      EXPECT_THROW(dispatch::awaitResult(call), kmp::OvraException);
    }
    auto verifications = recorder.calls(Operation::verifyLocation);
    ASSERT_EQ(verifications.size(), 1u);
    EXPECT_EQ(verifications[0].argument<std::shared_ptr<kmp::LocationData>>(0)->time(), testCase.recorded);
  }
}

TEST_F(AccountLocationTest, ServiceFailureIsPrintedAndEndsTheCallWithIt) {
  location::setAuthorizationStatus(CLAuthorizationStatus::authorizedWhenInUse);
  const CLError failures[] = {CLError(CLError::Code::network, "The network connection was lost."),
                              CLError(CLError::Code::locationUnknown)};
  for (const auto& failure : failures) {
    SCOPED_TRACE(failure.what());
    // Drained and cleared on each pass, so the previous case's lines do not reach this one's
    // expected lines.
    dispatch::testing::drainMain();
    console.clear();
    location::supplyError(failure);
    CallRecorder recorder;
    auto call = account->location();
    awaitEnd(call);
    try {
      dispatch::awaitResult(call);
      ADD_FAILURE() << "location() did not fail";
    } catch (const CLError& error) {
      EXPECT_EQ(error.code(), failure.code());
      EXPECT_STREQ(error.what(), failure.what());
    }
    // A failed request never reaches the core.
    EXPECT_EQ(recorder.count(Operation::verifyLocation), 0u);
    EXPECT_EQ(settledLines(), (Lines{"requestLocation", "status: 4", failure.what()}));
  }
}

TEST_F(AccountLocationTest, CoreFailureEndsTheCallWithIt) {
  location::setAuthorizationStatus(CLAuthorizationStatus::authorizedWhenInUse);
  // Only the next verifyLocation throws; the later call at the end of this test gets the normal
  // outcome.
  kmptest::scriptNext(Operation::verifyLocation,
                      Outcome::ovraException(kmp::Errors::INVALID_LOCATION, "implausible"));
  location::supplyLocations({fix(10.0, 20.0)});
  auto call = account->location();
  awaitEnd(call);
  try {
    dispatch::awaitResult(call);
    ADD_FAILURE() << "location() did not fail";
  } catch (const kmp::OvraException& error) {
    EXPECT_EQ(error.type(), kmp::Errors::INVALID_LOCATION);
    EXPECT_EQ(error.message(), "implausible");
  }
  EXPECT_EQ(settledLines(), (Lines{"requestLocation", "status: 4"}));
  // Nothing is pending any more: a later call is answered on its own.
  location::supplyLocations({fix(10.0, 20.0)});
  auto next = account->location();
  awaitEnd(next);
  EXPECT_EQ(dispatch::awaitResult(next).size(), 1u);
}

TEST_F(AccountLocationTest, SecondCallReplacesAPendingOneWhichEndsWithAnError) {
  location::setAuthorizationStatus(CLAuthorizationStatus::authorizedWhenInUse);
  auto first = account->location();
  awaitWaitingRequest();
  // An empty answer changes nothing: the call keeps waiting.
  location::supplyLocations({});
  dispatch::testing::drainMain();
  EXPECT_FALSE(first.isReady());

  // Starting a second call ends the pending first call with an error instead of leaving it
  // waiting.
  auto second = account->location();
  awaitEnd(first);
  EXPECT_EQ(ovraErrorOf(first), OvraError::UnknownError("The location request was replaced by a newer one"));
  // The first manager is let go with its request; the second one waits for its own answer.
  awaitWaitingRequest();
  location::supplyLocations({fix(1.0, 2.0)});
  awaitEnd(second);
  EXPECT_EQ(dispatch::awaitResult(second).size(), 1u);
  // One request for each call, because the first request was not reused.
  EXPECT_EQ(location::requestCount(), 2);
  EXPECT_EQ(settledLines(), (Lines{"requestLocation", "status: 4", "requestLocation", "status: 4"}));
}

TEST_F(AccountLocationTest, FixOfNoPendingRequestIsVerifiedButEndsNoCall) {
  location::setAuthorizationStatus(CLAuthorizationStatus::authorizedWhenInUse);
  // A manager that the account did not create, so no call's request belongs to it.
  auto stranger = corelocation::CLLocationManager::create();
  CallRecorder recorder;

  // With nothing pending the fix still reaches the core, and its attestations go nowhere.
  account->locationManager(stranger, std::vector<CLLocation>{fix(1.0, 2.0)});
  // Verification runs asynchronously, so the test waits for it to be recorded.
  ASSERT_TRUE(recorder.waitForCount(Operation::verifyLocation, 1));

  // A late fix from a manager that is not the pending request's must not end that request: its
  // verification gives nothing here, while the pending call's own fix gives one attestation.
  auto call = account->location();
  awaitWaitingRequest();
  kmptest::scriptNext(Operation::verifyLocation, Outcome::nothing());
  account->locationManager(stranger, std::vector<CLLocation>{fix(3.0, 4.0)});
  // An error from the stranger must not end the pending call either.
  account->locationManager(stranger, CLError(CLError::Code::network));
  ASSERT_TRUE(recorder.waitForCount(Operation::verifyLocation, 2));
  // A call is recorded before it takes its script: wait until the stranger's verification has taken
  // it, or the pending call's verification could take it instead.
  ASSERT_TRUE(dispatch::runUntil([] { return kmptest::pendingScripts(Operation::verifyLocation) == 0; }));
  location::supplyLocations({fix(5.0, 6.0)});
  awaitEnd(call);
  EXPECT_EQ(dispatch::awaitResult(call).size(), 1u);
  // Three verifications: the stranger's two fixes and the pending call's own fix, which comes
  // third with latitude 5.0.
  ASSERT_EQ(recorder.count(Operation::verifyLocation), 3u);
  EXPECT_EQ(recorder.calls(Operation::verifyLocation)[2]
                .argument<std::shared_ptr<kmp::LocationData>>(0)
                ->latitude(),
            5.0);
}

TEST_F(AccountLocationTest, CallsFromManyThreadsEachEndExactlyOnce) {
  location::setAuthorizationStatus(CLAuthorizationStatus::authorizedWhenInUse);
  constexpr int callers = 8;
  // Each thread writes only its own slot, which was sized beforehand, so the vector is never
  // resized while the threads run.
  std::vector<dispatch::Future<Attestations>> calls(callers);
  std::vector<std::thread> threads;
  // i is captured by value, so each thread keeps its own index while the loop goes on.
  for (int i = 0; i < callers; ++i) threads.emplace_back([&, i] { calls[i] = account->location(); });
  for (auto& thread : threads) thread.join();

  // All but the last one to arrive were replaced; the last one waits for its fix.
  ASSERT_TRUE(dispatch::runUntil([&] {
    int ended = 0;
    for (const auto& call : calls) ended += call.isReady() ? 1 : 0;
    // Seven replaced calls have ended and a single request is held, the one of the last call to
    // arrive.
    return ended == callers - 1 && location::pendingRequestCount() == 1;
  }));
  location::supplyLocations({fix(1.0, 2.0)});
  int replaced = 0;
  int attested = 0;
  for (const auto& call : calls) {
    awaitEnd(call);
    // A replaced call ended with an error; the call that remained ends with attestations once the
    // fix arrives.
    if (call.error()) {
      EXPECT_EQ(ovraErrorOf(call),
                OvraError::UnknownError("The location request was replaced by a newer one"));
      ++replaced;
    } else {
      EXPECT_EQ(dispatch::awaitResult(call).size(), 1u);
      ++attested;
    }
  }
  EXPECT_EQ(replaced, callers - 1);
  EXPECT_EQ(attested, 1);
  // The supplied fix answered the last request, so nothing is left pending.
  EXPECT_EQ(location::pendingRequestCount(), 0);
}

}  // namespace
}  // namespace ovra
