/*
 * Turns a platform date into a millisecond count or a fixed-format UTC text, computing the
 * calendar fields itself rather than through a formatter. Both first scale the seconds since 1970
 * to milliseconds and stop on values that cannot fit a signed 64-bit integer. The text form then
 * splits the count into days, second of day and millisecond, flooring negatives, and maps the days
 * to a civil date.
 */
#include "ovra_ios_sdk/core/DateExtension.hpp"

#include <cmath>
#include <cstdio>

#include "ovra_ios_sdk/core/Print.hpp"

namespace ovra {
namespace {

// 2^63, exactly representable as a double, used as the range bound.
constexpr double twoTo63 = 9223372036854775808.0;

struct CivilDate {
  std::int64_t year;
  unsigned month;
  unsigned day;
};

// Days since 1970-01-01 to the proleptic Gregorian date (Howard Hinnant's algorithm).
CivilDate civilFromDays(std::int64_t days) {
  // Moves the day count to one starting at 0000-03-01, so each year starts in March and a leap day
  // falls at its end.
  days += 719468;
  // An era is 400 years, 146097 days; subtracting 146096 first makes the division floor for
  // negative counts.
  const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const auto dayOfEra = static_cast<unsigned>(days - era * 146097);
  const unsigned yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const unsigned shiftedMonth = (5 * dayOfYear + 2) / 153;
  const unsigned day = dayOfYear - (153 * shiftedMonth + 2) / 5 + 1;
  // Example: day 0 gives era 4, day of era 135080, year of era 369, day of year 306 and shifted
  // month 10, hence month 1, day 1 and year 369 + 1600 + 1 = 1970.
  const unsigned month = shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9;
  const std::int64_t year = static_cast<std::int64_t>(yearOfEra) + era * 400 + (month <= 2 ? 1 : 0);
  return {year, month, day};
}

}  // namespace

std::int64_t unixTimestamp(const foundation::Date& date) {
  const double milliseconds = date.timeIntervalSince1970() * 1000.0;
  if (!std::isfinite(milliseconds) || milliseconds >= twoTo63 || milliseconds < -twoTo63) {
    preconditionFailure("unixTimestamp: the date's millisecond count is outside the signed 64-bit range");
  }
  return static_cast<std::int64_t>(milliseconds);  // truncates toward zero
}

std::string toRFC3339String(const foundation::Date& date) {
  // Whole milliseconds first, floored like a calendar formatter does, so a date just before a
  // second still shows that second.
  const double milliseconds = std::floor(date.timeIntervalSince1970() * 1000.0);
  if (!std::isfinite(milliseconds) || std::fabs(milliseconds) >= twoTo63) {
    preconditionFailure("toRFC3339String: the date is outside the representable range");
  }
  const auto totalMilliseconds = static_cast<std::int64_t>(milliseconds);
  std::int64_t totalSeconds = totalMilliseconds / 1000;
  std::int64_t millisecond = totalMilliseconds % 1000;
  // Division truncates toward zero, so a negative remainder is moved up one unit: -1 ms becomes
  // second -1 with millisecond 999, and then 1969-12-31T23:59:59.999Z.
  if (millisecond < 0) {
    millisecond += 1000;
    totalSeconds -= 1;
  }
  std::int64_t days = totalSeconds / 86400;
  std::int64_t secondOfDay = totalSeconds % 86400;
  if (secondOfDay < 0) {
    secondOfDay += 86400;
    days -= 1;
  }
  const CivilDate civil = civilFromDays(days);
  // Year 0 prints as 0001 and year -1 as 0002.
  const std::int64_t yearOfEra = civil.year > 0 ? civil.year : 1 - civil.year;
  char text[64];
  std::snprintf(text, sizeof text, "%04lld-%02u-%02uT%02lld:%02lld:%02lld.%03lldZ",
                static_cast<long long>(yearOfEra), civil.month, civil.day,
                static_cast<long long>(secondOfDay / 3600), static_cast<long long>(secondOfDay / 60 % 60),
                static_cast<long long>(secondOfDay % 60), static_cast<long long>(millisecond));
  return text;
}

}  // namespace ovra
