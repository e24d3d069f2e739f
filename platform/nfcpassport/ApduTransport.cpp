/*
 * Keeps one process-wide transport factory behind a mutex. The getter returns a copy or the PC/SC
 * default, so setting another later leaves reads already started untouched.
 */
#include "platform/nfcpassport/ApduTransport.hpp"

#include <mutex>

#include "platform/nfcpassport/PcscTransport.hpp"

namespace nfcpassport {
namespace {

std::mutex mutex;
TransportFactory current;

}  // namespace

void setDefaultTransportFactory(TransportFactory factory) {
  std::lock_guard lock(mutex);
  current = std::move(factory);
}

TransportFactory defaultTransportFactory() {
  std::lock_guard lock(mutex);
  if (current) return current;
  return [] { return std::make_unique<PcscTransport>(); };
}

}  // namespace nfcpassport
