/*
 * Implements a simulated location service that every manager in the process shares. One
 * LocationService under a single mutex holds the authorisation status, answers supplied before
 * anyone asked, a first-in first-out queue of managers waiting for a fix, the managers created so
 * far, and a request count. requestLocation fails at once when unauthorised, or takes the oldest
 * kept answer, or joins the queue. supply hands an answer to the oldest waiting manager still
 * held, or keeps it. Delegate calls are posted to the main queue after the mutex is released,
 * through weak handles only.
 */
#include "platform/corelocation/CLLocationManager.hpp"

#include <algorithm>
#include <deque>
#include <optional>
#include <variant>

#include "platform/corelocation/SimulatedLocation.hpp"
#include "platform/corelocation/internal/Seams.hpp"
#include "platform/dispatch/Dispatch.hpp"

namespace corelocation {

std::int32_t rawValue(CLAuthorizationStatus status) { return static_cast<std::int32_t>(status); }

std::string description(CLAuthorizationStatus status) { return std::to_string(rawValue(status)); }

// The code's raw value goes into the text: denied gives "... error 1.)".
CLError::CLError(Code code)
    : CLError(code, "The operation couldn't be completed. (kCLErrorDomain error " +
                        std::to_string(static_cast<std::int32_t>(code)) + ".)") {}

void CLLocationManagerDelegate::locationManagerDidChangeAuthorization(
    const std::shared_ptr<CLLocationManager>&) {}
void CLLocationManagerDelegate::locationManager(const std::shared_ptr<CLLocationManager>&,
                                                const std::vector<CLLocation>&) {}
void CLLocationManagerDelegate::locationManager(const std::shared_ptr<CLLocationManager>&, const CLError&) {}

namespace {

using Answer = std::variant<std::vector<CLLocation>, CLError>;
using ManagerHandle = std::weak_ptr<CLLocationManager>;

struct LocationService {
  std::mutex mutex;
  CLAuthorizationStatus status = CLAuthorizationStatus::notDetermined;
  std::deque<Answer> keptAnswers;
  std::deque<ManagerHandle> waiting;
  std::vector<ManagerHandle> managers;
  int requests = 0;
};

LocationService& service() {
  static auto* shared = new LocationService;  // outlives threads still using it at exit
  return *shared;
}

bool isAuthorized(CLAuthorizationStatus status) {
  return status == CLAuthorizationStatus::authorizedAlways ||
         status == CLAuthorizationStatus::authorizedWhenInUse;
}

// A template because waiting is a deque and managers a vector, and both need released handles
// pruned.
template <class Handles>
void dropReleased(Handles& handles) {
  handles.erase(
      std::remove_if(handles.begin(), handles.end(), [](const ManagerHandle& h) { return h.expired(); }),
      handles.end());
}

// An expired handle locks to null, which never equals the live manager passed in.
bool isWaiting(const LocationService& state, const std::shared_ptr<CLLocationManager>& manager) {
  return std::any_of(state.waiting.begin(), state.waiting.end(),
                     [&](const ManagerHandle& handle) { return handle.lock() == manager; });
}

// Runs `call` with the manager and its delegate on the main queue, if both are still held then.
template <class Call>
void tellDelegate(ManagerHandle handle, Call call) {
  // The task holds the manager only weakly, so a manager released before the main queue runs it
  // hears nothing.
  dispatch::mainQueue()->async([handle = std::move(handle), call = std::move(call)] {
    auto manager = handle.lock();
    if (!manager) return;
    // delegate() takes the manager's own mutex and returns a strong pointer, which keeps the
    // delegate alive through the call.
    if (auto delegate = manager->delegate()) call(*delegate, manager);
  });
}

void deliver(ManagerHandle handle, Answer answer) {
  tellDelegate(std::move(handle),
               [answer = std::move(answer)](CLLocationManagerDelegate& delegate,
                                            const std::shared_ptr<CLLocationManager>& manager) {
                 if (const auto* locations = std::get_if<std::vector<CLLocation>>(&answer)) {
                   delegate.locationManager(manager, *locations);
                 } else {
                   delegate.locationManager(manager, std::get<CLError>(answer));
                 }
               });
}

void tellAuthorizationChanged(ManagerHandle handle) {
  tellDelegate(std::move(handle),
               [](CLLocationManagerDelegate& delegate, const std::shared_ptr<CLLocationManager>& manager) {
                 delegate.locationManagerDidChangeAuthorization(manager);
               });
}

void supply(Answer answer) {
  ManagerHandle receiver;
  {
    std::lock_guard lock(service().mutex);
    auto& state = service();
    // Pruning first means a manager released after asking does not swallow the answer; the next
    // live one gets it.
    dropReleased(state.waiting);
    if (state.waiting.empty()) {
      state.keptAnswers.push_back(std::move(answer));
      return;
    }
    receiver = state.waiting.front();
    state.waiting.pop_front();
  }
  // Posted outside the mutex, so the delegate may call back into the service.
  deliver(std::move(receiver), std::move(answer));
}

}  // namespace

// Only this file can build a Private, so managers come only from create(), which make_shared needs
// a public constructor for.
struct CLLocationManager::Private {};

CLLocationManager::CLLocationManager(Private) {}

std::shared_ptr<CLLocationManager> CLLocationManager::create() {
  auto manager = std::make_shared<CLLocationManager>(Private{});
  {
    std::lock_guard lock(service().mutex);
    dropReleased(service().managers);
    service().managers.push_back(manager);
  }
  // Told at creation whatever the status is, so a new delegate learns the initial status.
  tellAuthorizationChanged(manager);
  return manager;
}

void CLLocationManager::setDelegate(const std::shared_ptr<CLLocationManagerDelegate>& delegate) {
  std::lock_guard lock(mutex_);
  delegate_ = delegate;
}

std::shared_ptr<CLLocationManagerDelegate> CLLocationManager::delegate() const {
  std::lock_guard lock(mutex_);
  return delegate_.lock();
}

CLLocationAccuracy CLLocationManager::desiredAccuracy() const {
  std::lock_guard lock(mutex_);
  return desiredAccuracy_;
}

void CLLocationManager::setDesiredAccuracy(CLLocationAccuracy accuracy) {
  std::lock_guard lock(mutex_);
  desiredAccuracy_ = accuracy;
}

CLAuthorizationStatus CLLocationManager::authorizationStatus() const {
  std::lock_guard lock(service().mutex);
  return service().status;
}

void CLLocationManager::requestLocation() {
  auto self = shared_from_this();
  std::optional<Answer> answer;
  {
    std::lock_guard lock(service().mutex);
    auto& state = service();
    // Counted before any check: denied and repeated requests count too.
    ++state.requests;
    if (!isAuthorized(state.status)) {
      answer = CLError(CLError::Code::denied);
    } else if (isWaiting(state, self)) {
      return;
    } else if (!state.keptAnswers.empty()) {
      answer = std::move(state.keptAnswers.front());
      state.keptAnswers.pop_front();
    } else {
      state.waiting.push_back(self);
      return;
    }
  }
  // Delivered after the mutex is released, like every other answer.
  deliver(self, std::move(*answer));
}

namespace simulation {

void setAuthorizationStatus(CLAuthorizationStatus status) {
  std::vector<ManagerHandle> managers;
  {
    std::lock_guard lock(service().mutex);
    // An unchanged status returns before anyone is told.
    if (service().status == status) return;
    service().status = status;
    dropReleased(service().managers);
    // The handles are copied so the notifications are posted after the mutex is released.
    managers = service().managers;
  }
  for (auto& manager : managers) tellAuthorizationChanged(std::move(manager));
}

void supplyLocations(std::vector<CLLocation> locations) { supply(std::move(locations)); }

void supplyError(CLError error) { supply(std::move(error)); }

}  // namespace simulation

namespace internal {

int requestCount() {
  std::lock_guard lock(service().mutex);
  return service().requests;
}

int pendingRequestCount() {
  std::lock_guard lock(service().mutex);
  // Pruned first so the count covers only managers still held.
  dropReleased(service().waiting);
  return static_cast<int>(service().waiting.size());
}

// The managers list is left as it is, so managers made before a reset still hear later status
// changes.
void reset() {
  std::lock_guard lock(service().mutex);
  auto& state = service();
  state.status = CLAuthorizationStatus::notDetermined;
  state.keptAnswers.clear();
  state.waiting.clear();
  state.requests = 0;
}

}  // namespace internal
}  // namespace corelocation
