// The score of one run of challenges: challenge raw value -> passed.
//
// The challenge engine walks the keys in the map's own iteration order, which it treats as
// unpredictable for each new map and stable while the map is only updated: it picks the next
// challenge by position in that order. The order is the order of the keys' hashes under a seed drawn
// from the system's random source when the map is made, so it is unrelated to the insertion order
// and differs from map to map.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ovra {

class ChallengeResults {
 public:
  // An empty map with a fresh random seed.
  ChallengeResults();
  // An empty map with the given seed, for a reproducible order.
  explicit ChallengeResults(std::uint64_t seed) : seed_(seed) {}

  // Inserts the key with the value, or updates the value of a key already present (its position
  // stays).
  void set(const std::string& key, bool value);
  // The value of the key, or nothing when it is absent.
  std::optional<bool> find(const std::string& key) const;

  // The keys in iteration order.
  std::vector<std::string> keys() const;
  std::size_t size() const { return entries_.size(); }
  std::size_t countPassed() const;
  bool empty() const { return entries_.empty(); }

  const std::vector<std::pair<std::string, bool>>& entries() const { return entries_; }

 private:
  std::uint64_t hashOf(const std::string& key) const;

  std::uint64_t seed_;
  // Sorted by hashOf(key); few entries, so a vector beats a node-based table.
  std::vector<std::pair<std::string, bool>> entries_;
};

}  // namespace ovra
