/*
 * Issues a location attestation after checking that the location is plausible: finite coordinates
 * within the latitude and longitude ranges, a finite altitude, accuracies from zero up to the
 * bound, and a time from one up to the latest allowed second. The attestation's value is the
 * coordinates printed to six decimals.
 */
#include <cmath>
#include <cstdint>
#include <cstdio>

#include "platform/ovra_mobile_kmp/Attestations.hpp"
#include "platform/ovra_mobile_kmp/internal/SimulatedCore.hpp"

namespace ovra_mobile_kmp::detail {
namespace {

constexpr double largestLocationAccuracy = 2e7;            // metres
constexpr std::int64_t latestLocationTime = 253402300799;  // 9999-12-31T23:59:59Z

// NaN fails both comparisons and so counts as implausible.
bool plausibleAccuracy(double accuracy) { return accuracy >= 0 && accuracy <= largestLocationAccuracy; }

bool plausible(const LocationData& location) {
  double latitude = location.latitude(), longitude = location.longitude();
  // Altitude must be finite, but its value is not range-checked.
  return std::isfinite(latitude) && std::isfinite(longitude) && std::isfinite(location.altitude()) &&
         latitude >= -90 && latitude <= 90 && longitude >= -180 && longitude <= 180 &&
         plausibleAccuracy(location.coordinateAccuracy()) && plausibleAccuracy(location.altitudeAccuracy()) &&
         location.time() >= 1 && location.time() <= latestLocationTime;
}

std::string coordinates(const LocationData& location) {
  char text[64];
  // For example, 52.5 and 13.4 give "52.500000,13.400000"; in-range values reach at most
  // "-90.000000,-180.000000", well within 64 bytes.
  std::snprintf(text, sizeof text, "%.6f,%.6f", location.latitude(), location.longitude());
  return text;
}

}  // namespace

dispatch::Future<Attestations> SimulatedCore::verifyLocation(const AccountPointer& account,
                                                             std::shared_ptr<LocationData> locationData) {
  return runOperation<Attestations>(
      account, "verifyLocation", [locationData = std::move(locationData)](AccountState& impl) {
        // Checked before ensureCreated, so a bad location does not trigger account creation.
        if (!locationData || !plausible(*locationData))
          fail(Errors::INVALID_LOCATION, "the location is not plausible");
        ensureCreated(impl);
        return std::vector{keepIssued(impl, locationFact, coordinates(*locationData))};
      });
}

}  // namespace ovra_mobile_kmp::detail
