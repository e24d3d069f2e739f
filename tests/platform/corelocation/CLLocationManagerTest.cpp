/*
 * Drives the location manager through the testing hooks, which set the authorisation status and
 * supply fixes or errors, and checks what a recording delegate hears. No delegate call appears
 * until the main queue is drained, so tests drain before reading the record, and a call heard off
 * the main thread is marked in its text. The cases cover the printed status, the initial and
 * changed authorisation calls, and silence towards released managers. They also cover one-shot
 * requests answered whichever of request and fix comes first, failures, answer order across
 * managers, and fixes supplied from another thread.
 */
#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <sstream>
#include <thread>

#include "platform/corelocation/CLLocationManager.hpp"
#include "platform/corelocation/Testing.hpp"
#include "platform/dispatch/Testing.hpp"

namespace {

using namespace corelocation;
namespace location = corelocation::testing;
using Status = CLAuthorizationStatus;

// Writes down every call it hears, as text, and whether each came on the main thread.
class RecordingDelegate : public CLLocationManagerDelegate {
 public:
  void locationManagerDidChangeAuthorization(const std::shared_ptr<CLLocationManager>& manager) override {
    record(manager, "authorization " + description(manager->authorizationStatus()));
  }
  void locationManager(const std::shared_ptr<CLLocationManager>& manager,
                       const std::vector<CLLocation>& locations) override {
    // Each fix prints as latitude,longitude@seconds after a space, so an empty list records just
    // "locations".
    std::ostringstream text;
    text << "locations";
    for (const auto& location : locations) {
      text << " " << location.coordinate().latitude << "," << location.coordinate().longitude << "@"
           << location.timestamp().timeIntervalSince1970();
    }
    record(manager, text.str());
  }
  void locationManager(const std::shared_ptr<CLLocationManager>& manager, const CLError& error) override {
    record(manager, "error " + std::to_string(static_cast<int>(error.code())) + " " + error.what());
  }

  std::vector<std::string> calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }
  const CLLocationManager* lastManager() const {
    std::lock_guard lock(mutex_);
    return lastManager_;
  }

 private:
  void record(const std::shared_ptr<CLLocationManager>& manager, std::string call) {
    std::lock_guard lock(mutex_);
    // The suffix makes any call heard off the main thread fail an equality check.
    calls_.push_back(dispatch::isMainThread() ? call : call + " (off the main thread)");
    // Kept as a raw pointer only to compare identities, so it does not keep the manager alive.
    lastManager_ = manager.get();
  }

  // Mutable so the const readers can lock it.
  mutable std::mutex mutex_;
  std::vector<std::string> calls_;
  const CLLocationManager* lastManager_ = nullptr;
};

CLLocation fix(double latitude, double longitude, double seconds) {
  // Only latitude, longitude and the timestamp vary; the other arguments are the same for every
  // fix and never reach the record.
  return CLLocation({latitude, longitude}, 410.5, 5, 3, foundation::Date{seconds});
}

using Calls = std::vector<std::string>;

class CLLocationManagerTest : public ::testing::Test {
 protected:
  void SetUp() override { location::reset(); }
  void TearDown() override {
    // Runs whatever this test left on the main queue before the hooks are reset.
    dispatch::testing::drainMain();
    location::reset();
  }

  // A manager with the recording delegate, its first authorisation call already heard.
  std::shared_ptr<CLLocationManager> makeManager() {
    auto manager = CLLocationManager::create();
    manager->setDelegate(delegate);
    // Draining here puts the initial authorisation call in the record before the test acts.
    dispatch::testing::drainMain();
    return manager;
  }

  std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
};

TEST_F(CLLocationManagerTest, StatusPrintsAsItsRawValue) {
  const std::pair<Status, const char*> cases[] = {{Status::notDetermined, "0"},
                                                  {Status::restricted, "1"},
                                                  {Status::denied, "2"},
                                                  {Status::authorizedAlways, "3"},
                                                  {Status::authorizedWhenInUse, "4"}};
  for (const auto& [status, text] : cases) {
    EXPECT_EQ(description(status), text);
    EXPECT_EQ(std::to_string(rawValue(status)), text);
  }
}

TEST_F(CLLocationManagerTest, AuthorizationIsToldOnceAtCreationAndOnEveryChange) {
  location::setAuthorizationStatus(Status::denied);
  auto manager = CLLocationManager::create();
  manager->setDelegate(delegate);
  EXPECT_TRUE(delegate->calls().empty()) << "told inside create()";
  dispatch::testing::drainMain();
  // Denied has raw value 2, so the initial call reads "authorization 2".
  EXPECT_EQ(delegate->calls(), Calls{"authorization 2"});
  EXPECT_EQ(delegate->lastManager(), manager.get());

  location::setAuthorizationStatus(Status::denied);  // no change, nothing told
  location::setAuthorizationStatus(Status::authorizedWhenInUse);
  dispatch::testing::drainMain();
  EXPECT_EQ(delegate->calls(), (Calls{"authorization 2", "authorization 4"}));
  EXPECT_EQ(manager->authorizationStatus(), Status::authorizedWhenInUse);
}

TEST_F(CLLocationManagerTest, NothingIsToldToAReleasedManagerOrDelegate) {
  auto released = CLLocationManager::create();
  released->setDelegate(delegate);
  released.reset();

  auto orphan = CLLocationManager::create();
  {
    auto shortLived = std::make_shared<RecordingDelegate>();
    orphan->setDelegate(shortLived);
  }
  location::setAuthorizationStatus(Status::authorizedAlways);
  orphan->requestLocation();
  location::supplyLocations({fix(1, 2, 3)});
  dispatch::testing::drainMain();
  // Only the fixture delegate is checked. It belonged to the released manager, so even its initial
  // authorisation call must not arrive, and the orphan manager must request and take a fix with no
  // delegate left to tell.
  EXPECT_TRUE(delegate->calls().empty());
}

TEST_F(CLLocationManagerTest, RequestIsAnsweredOnceWithTheSuppliedFixesWhicheverComesFirst) {
  const std::vector<CLLocation> fixes = {fix(47.5, 8.25, 12.9), fix(48, 9, 20)};
  for (bool supplyFirst : {true, false}) {
    SCOPED_TRACE(supplyFirst ? "fixes supplied before the request" : "request before the fixes");
    // Each pass starts from reset hooks and a fresh delegate, so the counts and the record cover
    // that pass only.
    location::reset();
    location::setAuthorizationStatus(Status::authorizedWhenInUse);
    delegate = std::make_shared<RecordingDelegate>();
    auto manager = makeManager();
    if (supplyFirst) location::supplyLocations(fixes);
    manager->requestLocation();
    if (!supplyFirst) {
      // A request made before any fix waits in the hooks until one is supplied.
      EXPECT_EQ(location::pendingRequestCount(), 1);
      location::supplyLocations(fixes);
    }
    EXPECT_EQ(delegate->calls(), Calls{"authorization 4"}) << "answered inside the call";
    dispatch::testing::drainMain();
    EXPECT_EQ(delegate->calls(), (Calls{"authorization 4", "locations 47.5,8.25@12.9 48,9@20"}));
    EXPECT_EQ(location::pendingRequestCount(), 0);
    // There is one request per pass, because the reset cleared the count from the first pass.
    EXPECT_EQ(location::requestCount(), 1);
    EXPECT_EQ(manager->desiredAccuracy(), kCLLocationAccuracyBest);
  }
}

TEST_F(CLLocationManagerTest, FailuresReachTheDelegate) {
  struct Case {
    const char* name;
    Status status;
    std::function<void()> supply;
    std::string expected;
  };
  // Without permission (not determined, restricted or denied), the request fails with code 1 and
  // the generic text. A supplied failure keeps its own code and text, and an empty list still
  // answers as "locations".
  const Case cases[] = {
      {"not determined", Status::notDetermined, [] {},
       "error 1 The operation couldn't be completed. (kCLErrorDomain error 1.)"},
      {"restricted", Status::restricted, [] {},
       "error 1 The operation couldn't be completed. (kCLErrorDomain error 1.)"},
      {"denied", Status::denied, [] {},
       "error 1 The operation couldn't be completed. (kCLErrorDomain error 1.)"},
      {"supplied failure", Status::authorizedAlways,
       [] { location::supplyError(CLError(CLError::Code::locationUnknown, "No fix in this tunnel")); },
       "error 0 No fix in this tunnel"},
      {"supplied empty list", Status::authorizedAlways, [] { location::supplyLocations({}); }, "locations"},
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    location::reset();
    delegate = std::make_shared<RecordingDelegate>();
    location::setAuthorizationStatus(testCase.status);
    auto manager = makeManager();
    manager->requestLocation();
    testCase.supply();
    dispatch::testing::drainMain();
    // Two calls: the initial authorisation and the answer.
    ASSERT_EQ(delegate->calls().size(), 2u);
    EXPECT_EQ(delegate->calls()[1], testCase.expected);
  }
}

TEST_F(CLLocationManagerTest, AnswersGoToWaitingManagersInRequestOrderSkippingReleasedOnes) {
  location::setAuthorizationStatus(Status::authorizedAlways);
  auto first = makeManager();
  auto released = CLLocationManager::create();
  released->setDelegate(delegate);
  auto second = makeManager();
  dispatch::testing::drainMain();
  // Later checks look only past this point, skipping the authorisation calls heard so far.
  auto before = delegate->calls().size();

  first->requestLocation();
  first->requestLocation();  // already waiting: still one request
  released->requestLocation();
  released.reset();
  second->requestLocation();
  // Four calls are counted but only two wait: the repeat joins first's request, and released's
  // request no longer waits once that manager is gone.
  EXPECT_EQ(location::requestCount(), 4);
  EXPECT_EQ(location::pendingRequestCount(), 2);

  // Supplies reach waiting managers in request order: the first fix goes to first and the second
  // to second.
  location::supplyLocations({fix(1, 1, 1)});
  location::supplyLocations({fix(2, 2, 2)});
  location::supplyLocations({fix(3, 3, 3)});  // kept for a later request
  dispatch::testing::drainMain();
  auto calls = delegate->calls();
  EXPECT_EQ(Calls(calls.begin() + static_cast<long>(before), calls.end()),
            (Calls{"locations 1,1@1", "locations 2,2@2"}));
  EXPECT_EQ(delegate->lastManager(), second.get());

  // A new request takes the fix kept from earlier once the main queue is drained.
  first->requestLocation();
  dispatch::testing::drainMain();
  EXPECT_EQ(delegate->calls().back(), "locations 3,3@3");
}

TEST_F(CLLocationManagerTest, FixesSuppliedFromAnotherThreadArriveOnTheMainThread) {
  location::setAuthorizationStatus(Status::authorizedWhenInUse);
  auto manager = makeManager();
  manager->requestLocation();
  // runUntil keeps the main queue running until both calls are recorded. A last call without the
  // off-thread suffix shows it arrived on the main thread.
  std::thread supplier([] { location::supplyLocations({fix(5, 6, 7)}); });
  EXPECT_TRUE(dispatch::runUntil([&] { return delegate->calls().size() == 2; }));
  supplier.join();
  EXPECT_EQ(delegate->calls().back(), "locations 5,6@7");
}

}  // namespace
