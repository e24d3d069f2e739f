#include "platform/ovra_mobile_kmp/Log.hpp"

#include <memory>

#include "platform/dispatch/Dispatch.hpp"
#include "platform/ovra_mobile_kmp/Errors.hpp"
#include "platform/ovra_mobile_kmp/OvraSdkKMP.hpp"

namespace ovra_mobile_kmp::detail {
namespace {

// Never destroyed: log lines may still be posted while the process exits.
dispatch::Queue& logQueue() {
  static auto* queue = new std::shared_ptr<dispatch::Queue>(dispatch::makeSerialQueue("ovra_mobile_kmp.log"));
  return **queue;
}

std::shared_ptr<Throwable> asThrowable(const std::exception_ptr& error) {
  try {
    if (error) std::rethrow_exception(error);
  } catch (const OvraException& exception) {
    return std::make_shared<OvraException>(exception);
  } catch (const Throwable& throwable) {
    return std::make_shared<Throwable>(throwable);
  } catch (const std::exception& exception) {
    // A host's listener may throw anything, a broken class whose what() is null too.
    if (const char* text = exception.what()) return std::make_shared<Throwable>(text);
  } catch (...) {
  }
  return std::make_shared<Throwable>("unknown failure");
}

}  // namespace

void logDebug(std::string message) {
  if (!OvraSdkKMP::companion().debugLog()) return;
  logQueue().async([message = std::move(message)] {
    if (auto hook = OvraSdkKMP::companion().debugLog()) hook(message);
  });
}

void logError(std::string message, std::exception_ptr error) {
  if (!OvraSdkKMP::companion().errorLog()) return;
  // A copy of its own: the failure itself stays with the caller's threads.
  auto throwable = asThrowable(error);
  error = nullptr;
  logQueue().async([message = std::move(message), throwable = std::move(throwable)] {
    if (auto hook = OvraSdkKMP::companion().errorLog()) hook(message, throwable);
  });
}

}  // namespace ovra_mobile_kmp::detail
