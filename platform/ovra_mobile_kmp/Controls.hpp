// Internal: the core's side of the test controls (recording and scripts) and of the log hooks.
#pragma once

#include <any>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ovra_mobile_kmp/Errors.hpp"
#include "platform/ovra_mobile_kmp/Testing.hpp"

namespace ovra_mobile_kmp::detail {

// Records a call when a CallRecorder is active; costs one atomic load otherwise.
void record(testing::Operation operation, const void* target, std::vector<std::any> arguments = {});
// Whether a CallRecorder may be active: a caller whose arguments are costly to copy (a whole buffer)
// asks first.
bool isRecording();
// The scripted outcome for this call of the operation, if a test gave one.
std::optional<testing::Outcome> takeScript(testing::Operation operation);

// Converts a scripted value into the operation's result type ("nothing" gives the empty value);
// aborts the test with a message naming the operation when the value has another type.
template <class T>
T scriptedValue(testing::Operation operation, const testing::Outcome& outcome);

[[noreturn]] void badScriptedValue(testing::Operation operation, const char* expected);

// The result of a synchronous operation from its script: the value, or the scripted failure thrown.
template <class T>
T scriptedResult(testing::Operation operation, const testing::Outcome& outcome) {
  if (outcome.kind() == testing::Outcome::Kind::failure) std::rethrow_exception(outcome.failure());
  return scriptedValue<T>(operation, outcome);
}

template <class T>
T scriptedValue(testing::Operation operation, const testing::Outcome& outcome) {
  if (outcome.kind() != testing::Outcome::Kind::value) return T{};
  const std::any& value = outcome.heldValue();
  if (const T* held = std::any_cast<T>(&value)) return *held;
  if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, std::optional<std::string>>) {
    if (const auto* text = std::any_cast<const char*>(&value)) return T(std::string(*text));
    if constexpr (std::is_same_v<T, std::optional<std::string>>) {
      if (const auto* text = std::any_cast<std::string>(&value)) return T(*text);
    }
  }
  badScriptedValue(operation, typeid(T).name());
}

// Log lines go to the installed hooks on the core's log thread, in the order logged.
void logDebug(std::string message);
void logError(std::string message, std::exception_ptr error);

}  // namespace ovra_mobile_kmp::detail
