/*
 * Wraps a chip's transport so tests can inject a cancel, a lost connection, a per-command delay
 * and a held-back connect, and builds changed copies of virtual passports. Each call of the
 * factory that faultyTransport returns builds a FaultyTransport around a fresh inner transport,
 * and all of them share one ChipCounters. The copy helpers take a passport's files and MRZ key,
 * change one of them, and return a new immutable passport.
 */
#include "platform/nfcpassport/Testing.hpp"

#include "platform/dispatch/Dispatch.hpp"
#include "platform/nfcpassport/NFCPassportReaderError.hpp"
#include "platform/nfcpassport/TestIssuer.hpp"

namespace nfcpassport::testing {
namespace {

using Case = NFCPassportReaderError::Case;

class FaultyTransport : public ApduTransport {
 public:
  FaultyTransport(std::unique_ptr<ApduTransport> inner, ChipFaults faults,
                  std::shared_ptr<ChipCounters> counters)
      : inner_(std::move(inner)), faults_(faults), counters_(std::move(counters)) {}

  void connect() override {
    // The wait comes before the cancel check, so a test can hold the read at connect and then
    // release it; an invalid future skips the wait.
    if (faults_.connectAfter.valid()) faults_.connectAfter.wait();
    if (faults_.cancelAtStart) throw NFCPassportReaderError(Case::userCanceled);
    inner_->connect();
  }

  Bytes transmit(const Bytes& command) override {
    // answered_ counts only commands that got answers, so with cancelAfterCommands = 2 the third
    // command throws before it reaches the chip; this check runs first, so a cancel wins when both
    // limits are reached.
    if (faults_.cancelAfterCommands && answered_ >= *faults_.cancelAfterCommands) {
      throw NFCPassportReaderError(Case::userCanceled);
    }
    if (faults_.loseAfterCommands && answered_ >= *faults_.loseAfterCommands) {
      throw NFCPassportReaderError(Case::connectionError);
    }
    if (faults_.delayPerCommand.count() > 0) waitOnDispatchClock(faults_.delayPerCommand);
    Bytes response = inner_->transmit(command);
    ++answered_;
    // The counters go up only after the inner transport answered; a throw from it leaves them
    // unchanged.
    if (counters_) {
      ++counters_->commands;
      counters_->commandBytes += command.size();
      counters_->responseBytes += response.size();
    }
    return response;
  }

  void display(std::string_view text) override { inner_->display(text); }
  void disconnect() noexcept override { inner_->disconnect(); }

 private:
  static void waitOnDispatchClock(std::chrono::nanoseconds delay) {
    // The semaphore is held by a shared_ptr so the queued block keeps it alive; the wait ends when
    // the dispatch clock reaches the deadline.
    auto done = std::make_shared<dispatch::Semaphore>();
    dispatch::globalQueue()->asyncAfter(dispatch::Time::now() + delay, [done] { done->signal(); });
    done->wait();
  }

  std::unique_ptr<ApduTransport> inner_;
  ChipFaults faults_;
  std::shared_ptr<ChipCounters> counters_;
  std::size_t answered_ = 0;
};

}  // namespace

TransportFactory faultyTransport(TransportFactory inner, ChipFaults faults,
                                 std::shared_ptr<ChipCounters> counters) {
  return [inner = std::move(inner), faults, counters]() -> std::unique_ptr<ApduTransport> {
    return std::make_unique<FaultyTransport>(inner(), faults, counters);
  };
}

std::shared_ptr<const VirtualPassport> withoutFile(const VirtualPassport& passport, DataGroupId id) {
  auto files = passport.files();
  files.erase(id);
  return std::make_shared<const VirtualPassport>(std::move(files), passport.mrzKey());
}

std::shared_ptr<const VirtualPassport> withAlteredFile(const VirtualPassport& passport, DataGroupId id) {
  auto files = passport.files();
  // Flipping the lowest bit of the last byte keeps the length and TLV structure, so only the hash
  // check can notice it; a missing or empty file is left as it is.
  if (auto file = files.find(id); file != files.end() && !file->second.empty()) file->second.back() ^= 0x01;
  return std::make_shared<const VirtualPassport>(std::move(files), passport.mrzKey());
}

std::shared_ptr<const VirtualPassport> withFileSigned(const VirtualPassport& passport, DataGroupId id,
                                                      Bytes bytes) {
  auto files = passport.files();
  files[id] = std::move(bytes);
  files[DataGroupId::SOD] =
      signWithTestDocumentSigner({{1, files[DataGroupId::DG1]}, {2, files[DataGroupId::DG2]}});
  return std::make_shared<const VirtualPassport>(std::move(files), passport.mrzKey());
}

std::shared_ptr<const VirtualPassport> withAccessKey(const VirtualPassport& passport, std::string mrzKey) {
  // The files stay as they are, so the chip derives its keys from the new key while DG1 still
  // shows the old MRZ.
  return std::make_shared<const VirtualPassport>(passport.files(), std::move(mrzKey));
}

}  // namespace nfcpassport::testing
