#include <cmath>
#include <cstdio>

#include "platform/ovra_mobile_kmp/Attestations.hpp"
#include "platform/ovra_mobile_kmp/internal/SimulatedCore.hpp"

namespace ovra_mobile_kmp::detail {
namespace {

bool plausible(const LocationData& location) {
  double latitude = location.latitude(), longitude = location.longitude();
  double accuracy = location.coordinateAccuracy(), altitudeAccuracy = location.altitudeAccuracy();
  return std::isfinite(latitude) && std::isfinite(longitude) && std::isfinite(accuracy) &&
         std::isfinite(location.altitude()) && std::isfinite(altitudeAccuracy) && latitude >= -90 &&
         latitude <= 90 && longitude >= -180 && longitude <= 180 && accuracy >= 0 && altitudeAccuracy >= 0;
}

std::string coordinates(const LocationData& location) {
  char text[64];
  std::snprintf(text, sizeof text, "%.6f,%.6f", location.latitude(), location.longitude());
  return text;
}

}  // namespace

dispatch::Future<Attestations> SimulatedCore::verifyLocation(const AccountPointer& account,
                                                             std::shared_ptr<LocationData> locationData) {
  return runOperation<Attestations>(
      account, "verifyLocation", [locationData = std::move(locationData)](AccountState& impl) {
        if (!locationData || !plausible(*locationData))
          fail(Errors::INVALID_LOCATION, "the location is not plausible");
        ensureCreated(impl);
        return std::vector{keepIssued(impl, locationFact, coordinates(*locationData))};
      });
}

}  // namespace ovra_mobile_kmp::detail
