#include "platform/foundation/UUID.hpp"

#include <uuid/uuid.h>

namespace foundation {

UUID::UUID() { uuid_generate_random(bytes_.data()); }

std::string UUID::uuidString() const {
  char text[37];  // 36 characters and the terminating zero
  uuid_unparse_upper(bytes_.data(), text);
  return std::string(text, 36);
}

}  // namespace foundation
