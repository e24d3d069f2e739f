// Two readings of a date for hosts.
#pragma once

#include <cstdint>
#include <string>

#include "platform/foundation/Date.hpp"

namespace ovra {

// Milliseconds since 1970-01-01T00:00:00 UTC, truncated toward zero (1.5 ms before 1970 gives -1).
// A date whose millisecond count is not finite or outside the signed 64-bit range is a precondition
// failure.
std::int64_t unixTimestamp(const foundation::Date& date);

// "yyyy-MM-dd'T'HH:mm:ss.SSS'Z'" in UTC on the Gregorian calendar with ASCII digits, whatever the
// process's time zone or locale. The fraction is truncated to milliseconds; years below 1000 are
// zero-padded to four digits; years before 1 count as years of the era before it.
std::string toRFC3339String(const foundation::Date& date);

}  // namespace ovra
