// Bytes as the SDK takes and gives them: an owned, contiguous buffer of unsigned 8-bit values.
#pragma once

#include <cstdint>
#include <vector>

namespace ovra {

using Data = std::vector<std::uint8_t>;

}  // namespace ovra
