/*
 * Checks `unixTimestamp`, which turns a `Date`'s seconds into whole milliseconds toward zero and
 * stops the process when the result cannot be held. It also checks `toRFC3339String`, which writes
 * UTC with three fractional digits whatever the process time zone and locale.
 */
#include "ovra_ios_sdk/core/DateExtension.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ctime>

namespace ovra {
namespace {

// For example, -0.0015 s is -1.5 ms and becomes -1, not -2, while 0.0019999 s becomes 1.
TEST(UnixTimestamp, TruncatesTowardZero) {
  struct Case {
    double seconds;
    std::int64_t expected;
  } cases[] = {
      {0, 0}, {1.5, 1500}, {-0.0015, -1}, {0.0019999, 1}, {-1.9999, -1999}, {1700000000.123, 1700000000123},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(unixTimestamp(foundation::Date{c.seconds}), c.expected) << c.seconds;
  }
}

// 1e20 s is 1e23 ms, far past the int64 maximum of about 9.22e18. NaN has no value at all.
TEST(UnixTimestamp, OutOfRangeStopsTheProcess) {
  EXPECT_DEATH(unixTimestamp(foundation::Date{1e20}), "Fatal error: unixTimestamp");
  EXPECT_DEATH(unixTimestamp(foundation::Date{std::nan("")}), "Fatal error: unixTimestamp");
}

// Unlike `unixTimestamp`, -0.0005 s lands on the previous second at .999. Years below 1000 are
// zero-padded to four digits, and year 10000 is written with five.
TEST(RFC3339, FormatsInUtcWithTruncatedMilliseconds) {
  struct Case {
    double seconds;
    const char* expected;
  } cases[] = {
      {0, "1970-01-01T00:00:00.000Z"},
      {1.0009, "1970-01-01T00:00:01.000Z"},
      {1700000000.123, "2023-11-14T22:13:20.123Z"},
      {951782400, "2000-02-29T00:00:00.000Z"},
      {-0.0005, "1969-12-31T23:59:59.999Z"},
      {-62135596800.0, "0001-01-01T00:00:00.000Z"},
      {-59011459200.0, "0100-01-01T00:00:00.000Z"},
      {253402300799.999, "9999-12-31T23:59:59.999Z"},
      {253402300800.0, "10000-01-01T00:00:00.000Z"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(toRFC3339String(foundation::Date{c.seconds}), c.expected) << c.seconds;
  }
}

// Sets a zone far from UTC and a non-Latin locale, then clears both and calls `tzset` again so
// later tests run with the defaults.
TEST(RFC3339, IgnoresTheProcessTimeZoneAndLocale) {
  setenv("TZ", "Pacific/Kiritimati", 1);
  tzset();
  setenv("LC_ALL", "ar_SA.UTF-8", 1);
  EXPECT_EQ(toRFC3339String(foundation::Date{0}), "1970-01-01T00:00:00.000Z");
  unsetenv("TZ");
  unsetenv("LC_ALL");
  tzset();
}

}  // namespace
}  // namespace ovra
