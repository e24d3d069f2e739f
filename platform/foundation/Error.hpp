// An error value: the domain it belongs to, a code within that domain and a text for people.
#pragma once

#include <string>

namespace foundation {

struct Error {
  std::string domain;
  long code = 0;
  std::string localizedDescription;

  bool operator==(const Error&) const = default;
};

}  // namespace foundation
