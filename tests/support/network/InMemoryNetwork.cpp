// Linked into every test and benchmark program that reaches the core: the simulated network keeps
// its state in memory, so that programs neither share state through the user's data folder nor
// leave any there, and each starts from an empty network.
#include "platform/ovra_mobile_kmp/SimulatedNetwork.hpp"

namespace {

[[maybe_unused]] const bool inMemory = [] {
  ovra_mobile_kmp::SimulatedNetwork::keepInMemory();
  return true;
}();

}  // namespace
