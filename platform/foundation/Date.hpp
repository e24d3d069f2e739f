// A point in time, held as seconds since 1970-01-01T00:00:00 UTC.
#pragma once

#include <functional>

namespace foundation {

struct Date {
  double secondsSince1970 = 0;

  // The current wall-clock time (or the test source's, see below).
  static Date now();
  static Date fromTimeIntervalSince1970(double seconds) { return Date{seconds}; }
  double timeIntervalSince1970() const { return secondsSince1970; }
  auto operator<=>(const Date&) const = default;
};

}  // namespace foundation

namespace foundation::testing {

// Makes Date::now() give what `source` gives, on every thread, until it is called again; an empty
// function restores the wall clock. Host code never calls it.
void setDateSource(std::function<Date()> source);

}  // namespace foundation::testing
