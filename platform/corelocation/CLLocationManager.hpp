// The location service: a manager asks for one fix at a time and tells its delegate the outcome.
//
// Threads: every delegate call runs on the main queue, never inside the call that caused it, and only
// while both the manager and its delegate are still held by someone: the service keeps neither alive.
// The manager's own operations may be called from any thread.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/corelocation/CLLocation.hpp"

namespace corelocation {

// Whether the user lets the application use locations. The raw values are those of the platform.
enum class CLAuthorizationStatus : std::int32_t {
  notDetermined = 0,
  restricted = 1,
  denied = 2,
  authorizedAlways = 3,
  authorizedWhenInUse = 4,
};

std::int32_t rawValue(CLAuthorizationStatus status);
// The status as it prints in log lines and messages: its raw value ("2" for denied).
std::string description(CLAuthorizationStatus status);

// A failure of the location service.
class CLError : public std::runtime_error {
 public:
  enum class Code : std::int32_t { locationUnknown = 0, denied = 1, network = 2 };

  // With the service's generic text: "The operation couldn't be completed. (kCLErrorDomain error 1.)".
  explicit CLError(Code code);
  CLError(Code code, const std::string& description) : std::runtime_error(description), code_(code) {}
  Code code() const { return code_; }

 private:
  Code code_;
};

class CLLocationManager;

// What a manager tells. Every operation has an empty default, so a delegate overrides what it needs.
class CLLocationManagerDelegate {
 public:
  virtual ~CLLocationManagerDelegate() = default;
  // Once soon after the manager is made, and again whenever the authorisation status changes.
  virtual void locationManagerDidChangeAuthorization(const std::shared_ptr<CLLocationManager>& manager);
  // The fixes that answer a request, oldest first (the list may be empty).
  virtual void locationManager(const std::shared_ptr<CLLocationManager>& manager,
                               const std::vector<CLLocation>& locations);
  // The request could not be answered.
  virtual void locationManager(const std::shared_ptr<CLLocationManager>& manager, const CLError& error);
};

class CLLocationManager : public std::enable_shared_from_this<CLLocationManager> {
 public:
  // A new manager. Its delegate hears locationManagerDidChangeAuthorization once on the main queue,
  // if a delegate is set by then.
  static std::shared_ptr<CLLocationManager> create();

  // The delegate is held weakly: a delegate that is gone hears nothing.
  void setDelegate(const std::shared_ptr<CLLocationManagerDelegate>& delegate);
  std::shared_ptr<CLLocationManagerDelegate> delegate() const;

  // Kept and reported; the stand-in's fixes are whatever the host supplies. kCLLocationAccuracyBest
  // until set.
  CLLocationAccuracy desiredAccuracy() const;
  void setDesiredAccuracy(CLLocationAccuracy accuracy);

  // The application's current authorisation status (process-wide).
  CLAuthorizationStatus authorizationStatus() const;

  // Asks for one fix; returns at once. The delegate later hears exactly one answer on the main queue:
  // the fixes the host supplies (simulation::supplyLocations), or a failure (simulation::supplyError). A
  // request made while the application is not authorised fails with CLError::Code::denied. Asking again
  // while a request of this manager waits for its answer does not ask twice.
  void requestLocation();

  struct Private;
  explicit CLLocationManager(Private);

 private:
  mutable std::mutex mutex_;
  std::weak_ptr<CLLocationManagerDelegate> delegate_;
  CLLocationAccuracy desiredAccuracy_ = kCLLocationAccuracyBest;
};

}  // namespace corelocation
