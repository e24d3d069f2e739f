/*
 * Keeps challenge scores in a vector sorted by a seeded hash of each key, so the order of
 * iteration follows the seed and not the order of insertion. set finds a key's place by binary
 * search on that hash. find and countPassed scan every entry.
 */
#include "ovra_ios_sdk/liveness/ChallengeResults.hpp"

#include <algorithm>
#include <random>

namespace ovra {

namespace {

// Two draws from the system's random source are combined into one 64-bit seed, one of them shifted
// into the high 32 bits.
std::uint64_t randomSeed() {
  std::random_device source;
  return (std::uint64_t{source()} << 32) ^ source();
}

// SplitMix64's finaliser over FNV-1a of the key: cheap, and every seed gives another order.
std::uint64_t mix(std::uint64_t value) {
  value += 0x9e3779b97f4a7c15ULL;
  value = (value ^ (value >> 30)) * 0xbf58476d1ce4e5b9ULL;
  value = (value ^ (value >> 27)) * 0x94d049bb133111ebULL;
  return value ^ (value >> 31);
}

}  // namespace

ChallengeResults::ChallengeResults() : seed_(randomSeed()) {}

// The seed is xored in before the finaliser, so two maps with different seeds order the same keys
// differently, while a fixed seed gives the same order every time.
std::uint64_t ChallengeResults::hashOf(const std::string& key) const {
  std::uint64_t hash = 0xcbf29ce484222325ULL;
  for (unsigned char byte : key) hash = (hash ^ byte) * 0x100000001b3ULL;
  return mix(hash ^ seed_);
}

void ChallengeResults::set(const std::string& key, bool value) {
  const auto hash = hashOf(key);
  // Hashes are not stored, so the comparator rehashes each entry it probes; lower_bound lands on
  // the first entry whose hash is not below the key's.
  auto position = std::lower_bound(entries_.begin(), entries_.end(), hash,
                                   [this](const auto& entry, std::uint64_t wanted) {
                                     return hashOf(entry.first) < wanted;
                                   });
  // Distinct keys can share a hash, so every entry with an equal hash is compared by key; on a
  // match only the value changes and the position stays.
  for (auto it = position; it != entries_.end() && hashOf(it->first) == hash; ++it) {
    if (it->first == key) {
      it->second = value;
      return;
    }
  }
  // With no match, inserting at the lower bound keeps the vector sorted by hash and puts the new
  // key before any entry with the same hash.
  entries_.insert(position, {key, value});
}

// Compares keys one by one and never uses the hash.
std::optional<bool> ChallengeResults::find(const std::string& key) const {
  for (const auto& [entryKey, value] : entries_) {
    if (entryKey == key) return value;
  }
  return std::nullopt;
}

std::vector<std::string> ChallengeResults::keys() const {
  std::vector<std::string> keys;
  keys.reserve(entries_.size());
  for (const auto& entry : entries_) keys.push_back(entry.first);
  return keys;
}

std::size_t ChallengeResults::countPassed() const {
  return static_cast<std::size_t>(
      std::count_if(entries_.begin(), entries_.end(), [](const auto& entry) { return entry.second; }));
}

}  // namespace ovra
