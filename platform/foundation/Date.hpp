// A point in time, held as seconds since 1970-01-01T00:00:00 UTC.
#pragma once

namespace foundation {

struct Date {
  double secondsSince1970 = 0;

  // The current wall-clock time.
  static Date now();
  static Date fromTimeIntervalSince1970(double seconds) { return Date{seconds}; }
  double timeIntervalSince1970() const { return secondsSince1970; }
  auto operator<=>(const Date&) const = default;
};

}  // namespace foundation
