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
  // Only the array's own functions can name it; explicit, so that `{}` cannot stand in for it.
  struct ForOverwrite {
    explicit ForOverwrite() = default;
  };

 public:
  // A new array of `size` zero elements. A negative size throws std::invalid_argument.
  static std::shared_ptr<ByteArray> arrayWithSize(std::int32_t size);
  // A new array of `size` elements for a caller that sets every one of them with set() before the
  // array is read or handed on (a conversion of a whole buffer): the elements are not zero-filled
  // first. A negative size throws std::invalid_argument.
  static std::shared_ptr<ByteArray> arrayWithSizeForOverwrite(std::int32_t size);

  explicit ByteArray(std::int32_t size);
  ByteArray(std::int32_t size, ForOverwrite);

  // Sets one element. Inline, without a virtual call or a lock: callers convert whole buffers one
  // element at a time. An index outside [0, size) throws std::out_of_range. A caller that checks its
  // count against size() once before a loop of set() lets the compiler drop the test per element.
  void set(std::int32_t index, std::int8_t value) {
    if (index < 0 || index >= size_) outOfRange(index);
    elements_[index] = static_cast<Element>(value);
  }

  // The element at `index`; an index outside [0, size) throws std::out_of_range.
  std::int8_t get(std::int32_t index) const {
    if (index < 0 || index >= size_) outOfRange(index);
    return static_cast<std::int8_t>(elements_[index]);
  }

  std::int32_t size() const { return size_; }

  // A copy of the elements as unsigned bytes with the same bit patterns.
  std::vector<std::uint8_t> toNSData() const;

 private:
  friend std::shared_ptr<ByteArray> toByteArray(const std::vector<std::uint8_t>& bytes);
  [[noreturn]] static void outOfRange(std::int32_t index);
  static std::int32_t checkedSize(std::int32_t size);

  // An element type of its own instead of int8_t: a store through a character type may change any
  // object, so after each one the compiler would reload size_ and elements_ and could not turn a
  // loop of set() into wide copies.
  enum class Element : std::int8_t {};

  std::int32_t size_;
  std::unique_ptr<Element[]> elements_;
};

// The core's own conversion of a buffer into a new byte array holding the same bit patterns. A
// buffer of more than 2,147,483,647 bytes throws std::length_error; nothing is created then.
std::shared_ptr<ByteArray> toByteArray(const std::vector<std::uint8_t>& bytes);

}  // namespace ovra_mobile_kmp
