#include "ovra_ios_sdk/core/CoreByteArray.hpp"

#include <string>

#include "ovra_ios_sdk/core/Print.hpp"
#include "platform/ovra_mobile_kmp/ByteArray.hpp"

namespace ovra {

void checkCoreByteArraySize(std::size_t count) {
  if (count <= coreByteArrayLimit) return;
  preconditionFailure("a buffer of " + std::to_string(count) +
                      " bytes exceeds the core byte array limit of " + std::to_string(coreByteArrayLimit) +
                      " bytes");
}

std::shared_ptr<ovra_mobile_kmp::ByteArray> toCoreByteArray(const Data& data) {
  return toCoreByteArray(std::span<const std::uint8_t>(data));
}

std::shared_ptr<ovra_mobile_kmp::ByteArray> toCoreByteArray(std::span<const std::uint8_t> bytes) {
  checkCoreByteArraySize(bytes.size());
  const auto count = static_cast<std::int32_t>(bytes.size());
  auto array = ovra_mobile_kmp::ByteArray::arrayWithSize(count);
  // Created with its size and filled index by index through the array's own setter.
  for (std::int32_t index = 0; index < count; ++index) {
    array->set(index, static_cast<std::int8_t>(bytes[static_cast<std::size_t>(index)]));
  }
  return array;
}

Data toData(const std::shared_ptr<ovra_mobile_kmp::ByteArray>& array) {
  if (!array) return {};
  return array->toNSData();
}

}  // namespace ovra
