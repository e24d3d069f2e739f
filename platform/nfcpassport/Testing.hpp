// Test controls of the passport chip stand-in: faults of a chip during a read, and passports
// changed after issuing. Host code never calls these.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <future>
#include <memory>
#include <optional>
#include <string>

#include "platform/nfcpassport/ApduTransport.hpp"
#include "platform/nfcpassport/VirtualPassport.hpp"

namespace nfcpassport::testing {

struct ChipFaults {
  bool cancelAtStart = false;                      // the user cancels before the chip answers
  std::optional<std::size_t> cancelAfterCommands;  // the user cancels once this many commands got answers
  std::optional<std::size_t> loseAfterCommands;    // the chip leaves the field after this many answers
  // Each command's answer waits this long on the dispatch clock (a virtual clock in tests).
  std::chrono::nanoseconds delayPerCommand{0};
  // When valid, the connection waits until it is ready: the test's go-ahead for the chip to answer.
  std::shared_future<void> connectAfter;
};

// What the chips of a faulty transport were asked; shared by every transport the factory makes.
struct ChipCounters {
  std::atomic<std::size_t> commands{0};
  std::atomic<std::size_t> commandBytes{0};
  std::atomic<std::size_t> responseBytes{0};
};

// Transports that pass every command to `inner`'s transports and apply the faults; the counters,
// when given, count what crossed.
TransportFactory faultyTransport(TransportFactory inner, ChipFaults faults,
                                 std::shared_ptr<ChipCounters> counters = nullptr);

// A copy of the passport without the file (the chip answers "file not found" for it).
std::shared_ptr<const VirtualPassport> withoutFile(const VirtualPassport& passport, DataGroupId id);
// A copy of the passport whose file has its last byte changed after signing.
std::shared_ptr<const VirtualPassport> withAlteredFile(const VirtualPassport& passport, DataGroupId id);
// A copy of the passport whose file is replaced by `bytes` before signing: EF.SOD is signed anew
// over the new DG1 and DG2, so only the content of the file is wrong.
std::shared_ptr<const VirtualPassport> withFileSigned(const VirtualPassport& passport, DataGroupId id,
                                                      Bytes bytes);
// A copy of the passport whose chip takes another MRZ key than its data page shows.
std::shared_ptr<const VirtualPassport> withAccessKey(const VirtualPassport& passport, std::string mrzKey);

}  // namespace nfcpassport::testing
