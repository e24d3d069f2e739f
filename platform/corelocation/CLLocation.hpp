// A location fix: where the device was, how sure the reading is, and when it was taken.
#pragma once

#include "platform/foundation/Date.hpp"

namespace corelocation {

using CLLocationDegrees = double;
// Metres.
using CLLocationDistance = double;
// Metres; a negative accuracy means the value it belongs to is not known.
using CLLocationAccuracy = double;

// The best accuracy the device can give (the usual desired accuracy).
inline constexpr CLLocationAccuracy kCLLocationAccuracyBest = -1.0;

struct CLLocationCoordinate2D {
  CLLocationDegrees latitude = 0;
  CLLocationDegrees longitude = 0;
  bool operator==(const CLLocationCoordinate2D&) const = default;
};

// An immutable value: copies are interchangeable.
class CLLocation {
 public:
  CLLocation(CLLocationCoordinate2D coordinate, CLLocationDistance altitude,
             CLLocationAccuracy horizontalAccuracy, CLLocationAccuracy verticalAccuracy,
             foundation::Date timestamp)
      : coordinate_(coordinate),
        altitude_(altitude),
        horizontalAccuracy_(horizontalAccuracy),
        verticalAccuracy_(verticalAccuracy),
        timestamp_(timestamp) {}

  CLLocationCoordinate2D coordinate() const { return coordinate_; }
  // Above sea level.
  CLLocationDistance altitude() const { return altitude_; }
  // The radius of uncertainty around the coordinate.
  CLLocationAccuracy horizontalAccuracy() const { return horizontalAccuracy_; }
  // The uncertainty of the altitude.
  CLLocationAccuracy verticalAccuracy() const { return verticalAccuracy_; }
  foundation::Date timestamp() const { return timestamp_; }

  bool operator==(const CLLocation&) const = default;

 private:
  CLLocationCoordinate2D coordinate_;
  CLLocationDistance altitude_;
  CLLocationAccuracy horizontalAccuracy_;
  CLLocationAccuracy verticalAccuracy_;
  foundation::Date timestamp_;
};

}  // namespace corelocation
