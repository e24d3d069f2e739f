// Location attestation: one fix from the location service, verified by the core.
//
// At most one request is pending per account. It holds its own location manager, so a fix or a
// failure ends only the request whose manager reported it: a manager of a request that has ended
// (or was replaced) is released and hears nothing more, and a late report never ends a newer call.
#include <cmath>
#include <cstdint>
#include <exception>
#include <limits>
#include <memory>
#include <mutex>
#include <type_traits>
#include <utility>
#include <vector>

#include "ovra_ios_sdk/Account.hpp"
#include "ovra_ios_sdk/Attestation.hpp"
#include "ovra_ios_sdk/core/OvraError.hpp"
#include "ovra_ios_sdk/core/Print.hpp"
#include "ovra_ios_sdk/internal/ModelAccess.hpp"
#include "platform/corelocation/CLLocationManager.hpp"
#include "platform/dispatch/Dispatch.hpp"
#include "platform/dispatch/Future.hpp"
#include "platform/ovra_mobile_kmp/OvraMobileKmp.hpp"

namespace ovra {

using corelocation::CLAuthorizationStatus;
using corelocation::CLLocationManager;
using Attestations = std::vector<std::shared_ptr<Attestation>>;

struct Account::LocationRequest {
  dispatch::Promise<Attestations> completion;
  // Held from the start of the request until it ends: the service tells nothing to a manager that
  // nobody holds. Guarded by the account's locationMutex_.
  std::shared_ptr<CLLocationManager> manager;

  // The pending request of the account whose manager is `manager`, or null.
  static std::shared_ptr<LocationRequest> pendingFor(Account& account,
                                                     const std::shared_ptr<CLLocationManager>& manager) {
    std::lock_guard lock(account.locationMutex_);
    auto& pending = account.pendingLocation_;
    return pending && pending->manager && pending->manager == manager ? pending : nullptr;
  }

  // Ends the request with `outcome`: it is no longer pending, lets go of its manager, and its call
  // completes (only the first ending counts).
  template <class Outcome>
  static void end(Account& account, const std::shared_ptr<LocationRequest>& request, Outcome&& outcome) {
    std::shared_ptr<CLLocationManager> released;
    {
      std::lock_guard lock(account.locationMutex_);
      if (account.pendingLocation_ == request) account.pendingLocation_.reset();
      released = std::move(request->manager);
    }
    if constexpr (std::is_same_v<std::decay_t<Outcome>, std::exception_ptr>) {
      request->completion.setException(std::forward<Outcome>(outcome));
    } else {
      request->completion.setValue(std::forward<Outcome>(outcome));
    }
  }

  // On the main queue: makes and holds the manager and asks for a fix when location is authorised.
  static void start(Account& account, const std::shared_ptr<LocationRequest>& request) {
    std::shared_ptr<CLLocationManager> manager;
    {
      std::lock_guard lock(account.locationMutex_);
      if (account.pendingLocation_ != request) return;  // replaced before it started; already ended
      manager = CLLocationManager::create();
      manager->setDelegate(account.shared_from_this());
      manager->setDesiredAccuracy(corelocation::kCLLocationAccuracyBest);
      request->manager = manager;
    }
    const CLAuthorizationStatus status = manager->authorizationStatus();
    if (status != CLAuthorizationStatus::authorizedAlways &&
        status != CLAuthorizationStatus::authorizedWhenInUse) {
      end(account, request,
          std::make_exception_ptr(OvraError::PermissionRequired(
              "Location permission required, authorizationStatus=" + corelocation::description(status))));
      return;
    }
    manager->requestLocation();
    print("requestLocation");
  }
};

namespace {

// Whole seconds since 1970, the fraction dropped toward zero. Readings no 64-bit count can hold
// (not a number, or beyond its range) give 0 or the nearest limit instead of undefined behaviour.
std::int64_t wholeSeconds(double seconds) {
  if (std::isnan(seconds)) return 0;
  constexpr double limit = 9223372036854775808.0;  // 2^63
  if (seconds >= limit) return std::numeric_limits<std::int64_t>::max();
  if (seconds <= -limit) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(seconds);
}

std::shared_ptr<ovra_mobile_kmp::LocationData> locationRecord(const corelocation::CLLocation& fix) {
  auto record = std::make_shared<ovra_mobile_kmp::LocationData>();
  record->setTime(wholeSeconds(fix.timestamp().timeIntervalSince1970()));
  record->setLongitude(fix.coordinate().longitude);
  record->setLatitude(fix.coordinate().latitude);
  record->setCoordinateAccuracy(fix.horizontalAccuracy());
  record->setAltitude(fix.altitude());
  record->setAltitudeAccuracy(fix.verticalAccuracy());
  return record;
}

}  // namespace

dispatch::Future<Attestations> Account::location() {
  auto request = std::make_shared<LocationRequest>();
  std::shared_ptr<LocationRequest> replaced;
  {
    std::lock_guard lock(locationMutex_);
    replaced = std::exchange(pendingLocation_, request);
  }
  // The earlier call must not wait for ever; its manager goes with it, so its answer reaches no one.
  if (replaced) {
    LocationRequest::end(
        *this, replaced,
        std::make_exception_ptr(OvraError::UnknownError("The location request was replaced by a newer one")));
  }
  dispatch::mainQueue()->async(
      [self = shared_from_this(), request] { LocationRequest::start(*self, request); });
  return request->completion.future();
}

void Account::locationManagerDidChangeAuthorization(const std::shared_ptr<CLLocationManager>& manager) {
  print("status: " + corelocation::description(manager->authorizationStatus()));
}

void Account::locationManager(const std::shared_ptr<CLLocationManager>& manager,
                              const std::vector<corelocation::CLLocation>& locations) {
  if (locations.empty()) return;
  auto record = locationRecord(locations.front());  // later fixes are ignored
  // A fix that ends no pending request is still verified; its attestations go nowhere.
  auto request = LocationRequest::pendingFor(*this, manager);
  dispatch::detachTask([self = shared_from_this(), record, request] {
    self->account_->verifyLocation(record).then(
        [self,
         request](dispatch::Future<std::vector<std::shared_ptr<ovra_mobile_kmp::Attestation>>> verified) {
          if (!request) return;
          if (auto failure = verified.error()) {
            LocationRequest::end(*self, request, failure);
          } else {
            LocationRequest::end(*self, request, internal::ModelAccess::wrapAll<Attestation>(verified.get()));
          }
        });
  });
}

void Account::locationManager(const std::shared_ptr<CLLocationManager>& manager,
                              const corelocation::CLError& error) {
  print(error.what());
  if (auto request = LocationRequest::pendingFor(*this, manager)) {
    LocationRequest::end(*this, request, std::make_exception_ptr(error));
  }
}

}  // namespace ovra
