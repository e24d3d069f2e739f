// Walking the cases of an enumeration in declaration order.
//
// C++ cannot list an enumeration's cases by itself, so the enumeration's author states how many
// there are by specialising EnumCaseCount:
//
//   enum class Fruit { apple, pear, plum };
//   template <> struct ovra::EnumCaseCount<Fruit> : std::integral_constant<std::size_t, 3> {};
//
// The cases must be declared without explicit values, so that the case with ordinal n (counting from
// 0 in declaration order) has the value n. The count must then match the declaration: a smaller one
// drops the last cases, a larger one yields values that are no case.
#pragma once

#include <cstddef>
#include <iterator>
#include <optional>
#include <type_traits>

namespace ovra {

template <class Enum>
struct EnumCaseCount;  // specialise with a `value`, as above

// A lazy, single-pass sequence of the cases: next() gives each case once in declaration order, then
// nothing at every later call. It is also an input range, for a range-for loop.
template <class Enum>
class EnumIterator {
  static_assert(std::is_enum_v<Enum>, "EnumIterator walks the cases of an enumeration");

 public:
  using value_type = Enum;

  std::optional<Enum> next() {
    if (counter_ >= EnumCaseCount<Enum>::value) return std::nullopt;
    return static_cast<Enum>(counter_++);
  }

  class iterator {
   public:
    using value_type = Enum;
    using difference_type = std::ptrdiff_t;

    iterator() = default;
    explicit iterator(EnumIterator* owner) : owner_(owner), current_(owner->next()) {}
    Enum operator*() const { return *current_; }
    iterator& operator++() {
      current_ = owner_->next();
      return *this;
    }
    void operator++(int) { ++*this; }
    bool operator==(std::default_sentinel_t) const { return !current_.has_value(); }

   private:
    EnumIterator* owner_ = nullptr;
    std::optional<Enum> current_;
  };

  // Continues from where next() stopped; the sequence is consumed as it is walked.
  iterator begin() { return iterator(this); }
  std::default_sentinel_t end() const { return {}; }

 private:
  std::size_t counter_ = 0;
};

}  // namespace ovra
