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
  // Every element is set below, so the array is not zero-filled first.
  auto array = ovra_mobile_kmp::ByteArray::arrayWithSizeForOverwrite(count);
  ovra_mobile_kmp::ByteArray& target = *array;
  // One check of the count against the array's size: with it the compiler knows that every index of
  // the loop passes set()'s bounds check, drops that check and copies in wide steps.
  if (target.size() < count) preconditionFailure("the core made a byte array smaller than asked for");
  // One element at a time through the array's own setter; the core's bulk conversion (toByteArray)
  // takes a vector and is the core's own path.
  const std::uint8_t* source = bytes.data();
  for (std::int32_t index = 0; index < count; ++index) {
    target.set(index, static_cast<std::int8_t>(source[index]));
  }
  return array;
}

Data toData(const std::shared_ptr<ovra_mobile_kmp::ByteArray>& array) {
  if (!array) return {};
  return array->toNSData();
}

}  // namespace ovra
