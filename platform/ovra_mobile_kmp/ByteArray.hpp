// The core's byte array: a fixed-size array of signed 8-bit elements with 32-bit signed size and
// indices (at most 2,147,483,647 elements). Bytes cross into and out of the core only as this type.
//
// Threads: a byte array is a plain buffer without a lock. One thread fills it; hand it to another
// thread (or to the core) only through a synchronising step such as a queue or a future.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace ovra_mobile_kmp {

class ByteArray {
 public:
  // A new array of `size` zero elements. A negative size throws std::invalid_argument.
  static std::shared_ptr<ByteArray> arrayWithSize(std::int32_t size);

  explicit ByteArray(std::int32_t size);

  // Sets one element. Inline, without a virtual call or a lock: callers convert whole buffers one
  // element at a time. An index outside [0, size) throws std::out_of_range.
  void set(std::int32_t index, std::int8_t value) {
    if (static_cast<std::uint32_t>(index) >= static_cast<std::uint32_t>(elements_.size())) outOfRange(index);
    elements_[static_cast<std::size_t>(index)] = value;
  }

  // The element at `index`; an index outside [0, size) throws std::out_of_range.
  std::int8_t get(std::int32_t index) const {
    if (static_cast<std::uint32_t>(index) >= static_cast<std::uint32_t>(elements_.size())) outOfRange(index);
    return elements_[static_cast<std::size_t>(index)];
  }

  std::int32_t size() const { return static_cast<std::int32_t>(elements_.size()); }

  // A copy of the elements as unsigned bytes with the same bit patterns.
  std::vector<std::uint8_t> toNSData() const;

 private:
  friend std::shared_ptr<ByteArray> toByteArray(const std::vector<std::uint8_t>& bytes);
  [[noreturn]] static void outOfRange(std::int32_t index);

  std::vector<std::int8_t> elements_;
};

// The core's own conversion of a buffer into a new byte array holding the same bit patterns. A
// buffer of more than 2,147,483,647 bytes throws std::length_error; nothing is created then.
std::shared_ptr<ByteArray> toByteArray(const std::vector<std::uint8_t>& bytes);

}  // namespace ovra_mobile_kmp
