/*
 * Holds the process-wide test controls and sends log lines to the installed hooks. Core operations
 * call record and takeScript, and both first read an atomic flag, so no lock is taken while no
 * recorder is alive and no script has been queued. A CallRecorder installs its own log as the
 * active one and reinstates the previous log when destroyed. scriptNext queues outcomes per
 * operation, and takeScript hands them out oldest first. Log lines are posted to one serial queue
 * and go to whichever hook is installed when they run.
 */
#include "platform/ovra_mobile_kmp/Controls.hpp"

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <map>
#include <mutex>
#include <stdexcept>

#include "platform/dispatch/Dispatch.hpp"
#include "platform/ovra_mobile_kmp/OvraSdkKMP.hpp"

namespace ovra_mobile_kmp {

namespace testing {

// One recorder's calls. changed is notified on each append so waitForCount can wake.
struct CallRecorder::Log {
  mutable std::mutex mutex;
  std::condition_variable changed;
  std::vector<Call> calls;
};

}  // namespace testing

namespace detail {
namespace {

// Never destroyed: core threads may still record or look for scripts while the process exits.
struct ControlState {
  // recorderMutex guards only the activeLog pointer; each Log has its own mutex for its calls.
  std::mutex recorderMutex;
  std::shared_ptr<testing::CallRecorder::Log> activeLog;
  std::mutex scriptMutex;
  std::map<testing::Operation, std::deque<testing::Outcome>> scripts;
};

ControlState& controls() {
  static auto* state = new ControlState;
  return *state;
}

// These flags are read before any lock is taken. recording mirrors whether activeLog is set, and
// anyScript whether a script was queued since the last clearScripts.
std::atomic<bool> recording{false};
std::atomic<bool> anyScript{false};

// Never destroyed: log lines may still be posted while the process exits.
dispatch::Queue& logQueue() {
  static auto* queue = new std::shared_ptr<dispatch::Queue>(dispatch::makeSerialQueue("ovra_mobile_kmp.log"));
  return **queue;
}

// Builds a separate Throwable from a captured failure. Rethrowing lets the first matching handler
// choose the copy's type, so an OvraException stays one, while any other std::exception keeps only
// its what() text. A null pointer, or a thrown value that is not a std::exception, ends as
// "unknown failure".
std::shared_ptr<Throwable> asThrowable(const std::exception_ptr& error) {
  try {
    if (error) std::rethrow_exception(error);
  } catch (const OvraException& exception) {
    return std::make_shared<OvraException>(exception);
  } catch (const Throwable& throwable) {
    return std::make_shared<Throwable>(throwable);
  } catch (const std::exception& exception) {
    return std::make_shared<Throwable>(exception.what());
  } catch (...) {
  }
  return std::make_shared<Throwable>("unknown failure");
}

}  // namespace

bool isRecording() { return recording.load(std::memory_order_acquire); }

void record(testing::Operation operation, const void* target, std::vector<std::any> arguments) {
  if (!recording.load(std::memory_order_acquire)) return;
  // The log pointer is copied under the lock and used after the lock is released. If the recorder
  // ends in the meantime, this shared pointer keeps its log alive until the call is appended.
  std::shared_ptr<testing::CallRecorder::Log> log;
  {
    std::lock_guard lock(controls().recorderMutex);
    log = controls().activeLog;
  }
  if (!log) return;
  std::lock_guard lock(log->mutex);
  log->calls.push_back(testing::Call{operation, target, std::move(arguments)});
  log->changed.notify_all();
}

std::optional<testing::Outcome> takeScript(testing::Operation operation) {
  // anyScript stays true after every queued outcome is taken, until clearScripts runs. A true flag
  // can therefore still find an empty deque below.
  if (!anyScript.load(std::memory_order_acquire)) return std::nullopt;
  std::lock_guard lock(controls().scriptMutex);
  auto& scripts = controls().scripts;
  auto found = scripts.find(operation);
  if (found == scripts.end() || found->second.empty()) return std::nullopt;
  testing::Outcome outcome = std::move(found->second.front());
  found->second.pop_front();
  return outcome;
}

// Aborts rather than throws, because a mismatch means the test scripted the wrong type. A throw
// would reach the code under test as an ordinary failure of the operation.
void badScriptedValue(testing::Operation operation, const char* expected) {
  std::fprintf(stderr, "ovra_mobile_kmp::testing: the value scripted for %.*s is not of type %s\n",
               static_cast<int>(testing::name(operation).size()), testing::name(operation).data(), expected);
  std::abort();
}

void logDebug(std::string message) {
  // The first check means that with no hook installed, nothing is copied or posted. The hook is
  // read again on the queue because it may be removed or replaced before the line runs.
  if (!OvraSdkKMP::companion().debugLog()) return;
  logQueue().async([message = std::move(message)] {
    if (auto hook = OvraSdkKMP::companion().debugLog()) hook(message);
  });
}

void logError(std::string message, std::exception_ptr error) {
  if (!OvraSdkKMP::companion().errorLog()) return;
  // A copy of its own: the failure itself stays with the caller's threads.
  auto throwable = asThrowable(error);
  // Clears this frame's reference, so only the copy travels to the log thread.
  error = nullptr;
  logQueue().async([message = std::move(message), throwable = std::move(throwable)] {
    if (auto hook = OvraSdkKMP::companion().errorLog()) hook(message, throwable);
  });
}

}  // namespace detail

namespace testing {

std::string_view name(Operation operation) {
  switch (operation) {
#define OVRA_OPERATION_NAME(name) \
  case Operation::name:           \
    return #name;
    OVRA_OPERATION_NAME(preferenceManagerInit)
    OVRA_OPERATION_NAME(getDeviceId)
    OVRA_OPERATION_NAME(saveDeviceId)
    OVRA_OPERATION_NAME(accountInit)
    OVRA_OPERATION_NAME(createAccount)
    OVRA_OPERATION_NAME(setOnMessage)
    OVRA_OPERATION_NAME(setOnRequest)
    OVRA_OPERATION_NAME(setOnResponse)
    OVRA_OPERATION_NAME(onBackground)
    OVRA_OPERATION_NAME(onForeground)
    OVRA_OPERATION_NAME(setDevMode)
    OVRA_OPERATION_NAME(close)
    OVRA_OPERATION_NAME(identifier)
    OVRA_OPERATION_NAME(registerWithSelfie)
    OVRA_OPERATION_NAME(registerWithOvraId)
    OVRA_OPERATION_NAME(verifySelfieImage)
    OVRA_OPERATION_NAME(handleSignInRequestForSDK)
    OVRA_OPERATION_NAME(send)
    OVRA_OPERATION_NAME(accept)
    OVRA_OPERATION_NAME(reject)
    OVRA_OPERATION_NAME(attestations)
    OVRA_OPERATION_NAME(sign)
    OVRA_OPERATION_NAME(verify)
    OVRA_OPERATION_NAME(store)
    OVRA_OPERATION_NAME(get)
    OVRA_OPERATION_NAME(makeOvraSignedAttestation)
    OVRA_OPERATION_NAME(upload)
    OVRA_OPERATION_NAME(download)
    OVRA_OPERATION_NAME(backup)
    OVRA_OPERATION_NAME(restore)
    OVRA_OPERATION_NAME(verifyLocation)
    OVRA_OPERATION_NAME(getSetting)
    OVRA_OPERATION_NAME(saveSetting)
    OVRA_OPERATION_NAME(toByteArray)
    OVRA_OPERATION_NAME(arrayWithSize)
#undef OVRA_OPERATION_NAME
  }
  // Reached for any value that no case above names.
  return "unknown operation";
}

Outcome Outcome::value(std::any value) {
  Outcome outcome;
  outcome.kind_ = Kind::value;
  outcome.value_ = std::move(value);
  return outcome;
}

Outcome Outcome::nothing() { return Outcome(); }

Outcome Outcome::ovraException(std::string type, std::string message) {
  return error(std::make_exception_ptr(OvraException(std::move(type), std::move(message))));
}

Outcome Outcome::error(std::exception_ptr error) {
  Outcome outcome;
  outcome.kind_ = Kind::failure;
  outcome.failure_ = std::move(error);
  return outcome;
}

Outcome Outcome::error(const std::string& message) {
  return error(std::make_exception_ptr(std::runtime_error(message)));
}

// Returns a copy with the acknowledgement attached and leaves the original unchanged, so one base
// outcome can be reused.
Outcome Outcome::withAcknowledgement(std::exception_ptr acknowledgement) const {
  Outcome outcome = *this;
  outcome.acknowledgement_ = std::move(acknowledgement);
  return outcome;
}

void scriptNext(Operation operation, Outcome outcome) {
  std::lock_guard lock(detail::controls().scriptMutex);
  detail::controls().scripts[operation].push_back(std::move(outcome));
  // The flag is set after the push, while the mutex is held, with release order. A takeScript that
  // sees true then finds the queued outcome once it takes the lock.
  detail::anyScript.store(true, std::memory_order_release);
}

std::size_t pendingScripts(Operation operation) {
  std::lock_guard lock(detail::controls().scriptMutex);
  auto& scripts = detail::controls().scripts;
  auto found = scripts.find(operation);
  return found == scripts.end() ? 0 : found->second.size();
}

void clearScripts() {
  std::lock_guard lock(detail::controls().scriptMutex);
  detail::controls().scripts.clear();
  // Lowering the flag lets takeScript return again without taking the lock.
  detail::anyScript.store(false, std::memory_order_release);
}

void Call::badArgument(std::size_t index) const {
  std::fprintf(stderr, "ovra_mobile_kmp::testing: argument %zu of the recorded %.*s call has another type\n",
               index, static_cast<int>(name(operation).size()), name(operation).data());
  std::abort();
}

CallRecorder::CallRecorder() : log_(std::make_shared<Log>()) {
  std::lock_guard lock(detail::controls().recorderMutex);
  // Recorders nest like a stack. Each keeps the log that was active when it was built, and its
  // destructor reinstates that log, so recording stays on while an outer recorder is alive.
  previous_ = detail::controls().activeLog;
  detail::controls().activeLog = log_;
  detail::recording.store(true, std::memory_order_release);
}

CallRecorder::~CallRecorder() {
  std::lock_guard lock(detail::controls().recorderMutex);
  detail::controls().activeLog = previous_;
  detail::recording.store(previous_ != nullptr, std::memory_order_release);
}

std::vector<Call> CallRecorder::calls() const {
  std::lock_guard lock(log_->mutex);
  // Returns a copy, so the caller can read it while core threads keep appending.
  return log_->calls;
}

std::vector<Call> CallRecorder::calls(Operation operation) const {
  std::lock_guard lock(log_->mutex);
  std::vector<Call> matching;
  for (const auto& call : log_->calls) {
    if (call.operation == operation) matching.push_back(call);
  }
  return matching;
}

std::size_t CallRecorder::count(Operation operation) const { return calls(operation).size(); }

bool CallRecorder::waitForCount(Operation operation, std::size_t count,
                                std::chrono::milliseconds timeout) const {
  std::unique_lock lock(log_->mutex);
  // The predicate recounts the matching calls on each wake. The result is false only when the
  // timeout passes with fewer than count calls; a count of zero returns true at once.
  return log_->changed.wait_for(lock, timeout, [&] {
    std::size_t seen = 0;
    for (const auto& call : log_->calls) seen += call.operation == operation ? 1 : 0;
    return seen >= count;
  });
}

void CallRecorder::clear() {
  std::lock_guard lock(log_->mutex);
  log_->calls.clear();
}

}  // namespace testing
}  // namespace ovra_mobile_kmp
