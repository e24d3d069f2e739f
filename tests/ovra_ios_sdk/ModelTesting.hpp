// Shared pieces of the model tests: core objects to wrap, and the table of precondition stops.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <string>

#include "ovra_ios_sdk/Attestation.hpp"
#include "ovra_ios_sdk/internal/ModelAccess.hpp"
#include "platform/ovra_mobile_kmp/Models.hpp"

namespace ovra::testing {

using internal::ModelAccess;

// A core attestation of the fact name=value, signed by "ovra:signer" with key "key-1" at 1700000000000.
inline std::shared_ptr<ovra_mobile_kmp::Attestation> coreAttestation(const std::string& id,
                                                                     const std::string& value = "value") {
  return std::make_shared<ovra_mobile_kmp::Attestation>(
      id, std::make_shared<ovra_mobile_kmp::Fact>("source", "name", value), "payload of " + id,
      "signature of " + id, std::make_shared<ovra_mobile_kmp::Signer>("ovra:signer", "key-1", 1700000000000));
}

// An SDK attestation as the account would give it.
inline std::shared_ptr<Attestation> attestation(const std::string& id) {
  return ModelAccess::make<Attestation>(coreAttestation(id));
}

// The death-test pattern of a precondition failure with exactly this message.
inline std::string stopPattern(const std::string& message) { return "Fatal error: " + message + "\n"; }

// One way to stop the process, with the message it must stop with.
struct StopCase {
  std::string name;  // letters, digits and underscores: it names the test case
  std::function<void()> action;
  std::string message;
};

inline std::ostream& operator<<(std::ostream& out, const StopCase& stopCase) { return out << stopCase.name; }

// Instantiate with INSTANTIATE_TEST_SUITE_P(Group, PreconditionStop, ::testing::Values(StopCase...),
// stopCaseName); the one test body lives in ModelExtensionsTest.cpp.
class PreconditionStop : public ::testing::TestWithParam<StopCase> {};

inline std::string stopCaseName(const ::testing::TestParamInfo<StopCase>& info) { return info.param.name; }

}  // namespace ovra::testing
